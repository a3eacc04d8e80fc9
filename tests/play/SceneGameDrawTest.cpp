// The play screen drawn by a scene whose fields the tests set, into a 1280x720
// screen read back pixel by pixel: where notes, long notes, connectors, bar
// lines, judge frames, gauges and the combo land, and the rolling score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/ArchiveKey.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/FontFiles.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "frontend/songs/SongTable.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/internal/Handles.h"
#include "play/SceneGame.h"
#include "play/ScoreWeights.h"
#include "support/DataPack.h"
#include "support/HeadlessKit.h"

namespace {

constexpr int kTicksPerSecond = 4800;  // at 120 beats per minute
constexpr int kBarWidth = 500;         // pixels per second
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kRed = 0xFFFF0000u;

// The tick that lies `d` pixels above the judgement line when the chart stands at tick 0.
int TickAt(int d) { return d * kTicksPerSecond / kBarWidth; }

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }
bool Near(uint32_t argb, int r, int g, int b, int tol) {
  return std::abs(Channel(argb, 16) - r) <= tol && std::abs(Channel(argb, 8) - g) <= tol &&
         std::abs(Channel(argb, 0) - b) <= tol;
}

class SceneGameDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
    savedNotice_ = Singleton<Config>::get()->noticeNote;
    savedScore_ = *Singleton<ScoreWeights>::get();
    scene_ = std::make_unique<SceneGame>();
    target_ = KitMakeScreen(1280, 720, 0);
    ASSERT_NE(target_, -1);
    KitSetDrawScreen(target_);
    KitClearDrawScreen();
    Lanes(5);
  }
  void TearDown() override {
    scene_.reset();
    Singleton<Config>::get()->noticeNote = savedNotice_;
    *Singleton<ScoreWeights>::get() = savedScore_;
    apptest::DeleteKitObjects();
    kit_.Stop();
  }

  // A chart at a steady 120 beats per minute and the lane layout of `lanes`.
  void Lanes(int lanes) {
    SceneGame& s = *scene_;
    s.chart.Clear();
    s.chart.events[3].push_back(BmsEvent{0, 120, 120.0f, 1, 0, 0});
    s.chart.LINE = lanes;
    s.laneCount = lanes;
    if (lanes == 3) {
      s.laneX = {420, 640, 860, 0, 0};
      s.laneChannel = {1, 3, 7, 0, 0};
    } else {
      s.laneX = {370, 505, 640, 775, 910};
      s.laneChannel = {1, 2, 3, 4, 7};
    }
    s.barWidth = kBarWidth;
    s.currentTick = 0;
    s.channelCursor.fill(0);
  }
  void AddNote(int channel, int tick, int alive = 1) {
    scene_->chart.events[channel].push_back(BmsEvent{tick, 1, 1.0f, alive, 0, 0});
  }

  // An opaque image of one colour (or a transparent one for a = 0).
  KitHandle Solid(int w, int h, int r, int g, int b, bool transparent = false) {
    KitHandle image = KitMakeScreen(w, h, 1);
    KitHandle previous = KitGetDrawScreen();
    KitSetDrawScreen(image);
    KitClearDrawScreen();
    if (!transparent) KitDrawBox(0, 0, w, h, KitGetColor(r, g, b), 1);
    KitSetDrawScreen(previous);
    return image;
  }
  // An 80x500 image that is transparent but for columns 0..9 in one colour.
  KitHandle Stripe(int r, int g, int b) {
    KitHandle image = Solid(80, 500, 0, 0, 0, true);
    KitHandle previous = KitGetDrawScreen();
    KitSetDrawScreen(image);
    KitDrawBox(0, 0, 10, 500, KitGetColor(r, g, b), 1);
    KitSetDrawScreen(previous);
    return image;
  }
  void NoteImages() {
    scene_->images["notesBlue"] = Solid(130, 130, 0, 0, 255);
    scene_->images["notesRed"] = Solid(130, 130, 255, 0, 0);
  }
  uint32_t At(int x, int y) const { return KitGetPixel(target_, x, y); }

  std::unique_ptr<SceneGame> scene_;
  KitHandle target_ = -1;
  testkit::HeadlessKit kit_;
  bool savedNotice_ = true;
  ScoreWeights savedScore_;
};

// ---- Notes ----------------------------------------------------------------------------------

TEST_F(SceneGameDrawTest, TapNotesAreSquaresThatShrinkWithDistance) {
  Singleton<Config>::get()->noticeNote = false;
  NoteImages();
  struct Case {
    int lane, d, half;
  };
  // s(d) = (650 - d) * 75 / 650 + 55; half of it, both truncated.
  const Case cases[] = {{0, 0, 65}, {1, 250, 50}, {2, 300, 47}, {3, 650, 27}};
  for (const Case& c : cases) AddNote(0x11 + scene_->laneChannel[c.lane], TickAt(c.d));
  scene_->DrawNotes();
  for (const Case& c : cases) {
    const int x = scene_->laneX[c.lane];
    const int y = 650 - c.d;
    SCOPED_TRACE(testing::Message() << "d " << c.d);
    EXPECT_EQ(At(x, y), kBlue);
    EXPECT_EQ(At(x - c.half, y), kBlue);
    EXPECT_EQ(At(x + c.half - 1, y), kBlue);
    EXPECT_EQ(At(x - c.half - 1, y), kBlack);
    EXPECT_EQ(At(x + c.half + 1, y), kBlack);
    if (y - c.half - 1 >= 0) {
      EXPECT_EQ(At(x, y - c.half - 1), kBlack);
      EXPECT_EQ(At(x, y - c.half), kBlue);
    }
  }
}

TEST_F(SceneGameDrawTest, NoticeShowsTheNextNoteAtTheTopOfItsLane) {
  NoteImages();
  struct Case {
    bool notice;
    int d;
    bool shown;  // blue at the top of the lane
  };
  const Case cases[] = {{true, 700, true}, {true, 899, true}, {true, 950, false},
                        {false, 700, false}, {true, 640, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "notice " << c.notice << " d " << c.d);
    KitClearDrawScreen();
    Lanes(5);
    Singleton<Config>::get()->noticeNote = c.notice;
    AddNote(0x12, TickAt(c.d));
    scene_->DrawNotes();
    // The notice square is (x - 27, -27)-(x + 27, 27); a note at 640 covers the top rows too.
    EXPECT_EQ(At(370, 5) == kBlue, c.shown);
  }
  // Only the first note beyond 650 pixels shows as a notice; the lane ends there.
  KitClearDrawScreen();
  Lanes(5);
  Singleton<Config>::get()->noticeNote = true;
  AddNote(0x12, TickAt(100));
  AddNote(0x12, TickAt(700));
  AddNote(0x12, TickAt(760));
  scene_->DrawNotes();
  EXPECT_EQ(At(370, 550), kBlue);
  EXPECT_EQ(At(370, 5), kBlue);
}

TEST_F(SceneGameDrawTest, JudgedAndPassedNotesAreNotDrawn) {
  Singleton<Config>::get()->noticeNote = false;
  NoteImages();
  AddNote(0x12, TickAt(250), 0);  // judged
  AddNote(0x13, TickAt(250));
  scene_->channelCursor[0x13] = 1;  // already passed by the judgement
  scene_->DrawNotes();
  EXPECT_EQ(At(370, 400), kBlack);
  EXPECT_EQ(At(505, 400), kBlack);
}

TEST_F(SceneGameDrawTest, LongNoteBodiesAndHeads) {
  Singleton<Config>::get()->noticeNote = false;
  NoteImages();
  // Lane 0 not held: start on the line, end 250 above. Lane 2 held: only its end is left.
  AddNote(0x52, TickAt(0));
  AddNote(0x52, TickAt(250));
  AddNote(0x54, TickAt(250));
  scene_->laneHolding[2] = 1;
  scene_->DrawNotes();

  // Lane 0: red heads at both ends, the body (white at alpha 150) between them.
  EXPECT_EQ(At(370, 640), kRed);
  EXPECT_EQ(At(370, 400), kRed);
  EXPECT_TRUE(Near(At(370, 520), 150, 150, 150, 3)) << std::hex << At(370, 520);
  // The body narrows upward: half width 26 at the start (65 x 0.4), 21 at the end
  // (50 x 0.42), so about 23.4 halfway.
  EXPECT_TRUE(Near(At(370 + 20, 520), 150, 150, 150, 3));
  EXPECT_EQ(At(370 + 27, 520), kBlack);

  // Lane 2 held: the body runs from the line, without a start head.
  EXPECT_TRUE(Near(At(640, 640), 150, 150, 150, 3)) << std::hex << At(640, 640);
  EXPECT_TRUE(Near(At(640, 600), 150, 150, 150, 3));
  EXPECT_EQ(At(640, 400), kRed);
}

TEST_F(SceneGameDrawTest, SimultaneousNotesAreJoinedAcrossTheirLanes) {
  Singleton<Config>::get()->noticeNote = false;
  struct Case {
    int lanes;
    std::vector<int> channels;
    int alive;
    int x1, x2;  // the joined lane centres; x1 == x2 when nothing joins
  };
  const Case cases[] = {
      {5, {0x12, 0x14}, 1, 370, 640},
      {5, {0x12, 0x55}, 1, 370, 775},   // a tap and a long-note start
      {3, {0x12, 0x18}, 1, 420, 860},   // numbers 1 and 5 of a three-lane chart: lanes 1 and 3
      {3, {0x14, 0x58}, 1, 640, 860},   // numbers 3 and 10: lanes 2 and 3
      {5, {0x12, 0x14}, 0, 0, 0},       // judged already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lanes << " lanes, " << c.x1 << "-" << c.x2);
    KitClearDrawScreen();
    Lanes(c.lanes);
    scene_->firstGroup = 0;
    for (int channel : c.channels) AddNote(channel, TickAt(250), c.alive);
    // Start ends so that long-note channels stay paired.
    for (int channel : c.channels)
      if (channel >= 0x51) AddNote(channel, TickAt(300), c.alive);
    scene_->chart.GroupSimultaneousNotes();
    ASSERT_EQ(scene_->chart.noteGroups.size(), 1u);
    scene_->DrawNotes();
    const int mid = (c.x1 + c.x2) / 2;
    if (c.x1 == c.x2) {
      EXPECT_EQ(At(500, 400), kBlack);
    } else {
      EXPECT_TRUE(Near(At(mid, 400), 255, 255, 220, 2)) << std::hex << At(mid, 400);
      EXPECT_EQ(At(mid, 395), kBlack);
      EXPECT_EQ(At(mid, 405), kBlack);
      // The bar ends at the lane centres (a long note's body stands there otherwise).
      if (c.channels.back() < 0x51) {
        EXPECT_EQ(At(c.x1 - 3, 400), kBlack);
        EXPECT_EQ(At(c.x2 + 3, 400), kBlack);
      }
    }
  }
}

// ---- Bar lines and judge frames ----------------------------------------------------------------

TEST_F(SceneGameDrawTest, BarLinesStandAtTheirDistanceAndPassedOnesAreSkipped) {
  SceneGame& s = *scene_;
  s.chart.maxMeasure = 3;
  for (int b = 0; b <= 3; ++b) s.chart.bars[b].startTick = b * 9600;  // 2 s a measure
  s.currentTick = 4800;  // one second in: bar 0 passed, bar 1 500 pixels up, bar 2 beyond
  s.Draw();
  EXPECT_EQ(At(600, 150), 0xFFFFFFFFu);
  EXPECT_EQ(At(140, 150), 0xFFFFFFFFu);
  EXPECT_EQ(At(600, 149), kBlack);
  EXPECT_EQ(At(600, 151), kBlack);
  EXPECT_EQ(At(1141, 150), kBlack);
  EXPECT_EQ(s.channelCursor[0], 1);
  // A whole frame leaves the blending and brightness as it found them.
  int mode = -1, param = -1;
  KitGetDrawBlendMode(&mode, &param);
  EXPECT_EQ(mode, KIT_BLEND_NONE);
}

TEST_F(SceneGameDrawTest, JudgeFrameIndexFollowsTheBeatAndWrapsIntoTheList) {
  const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  std::vector<KitHandle> frames;
  for (const auto& c : colours) frames.push_back(Solid(150, 150, c[0], c[1], c[2]));
  struct Case {
    int tick;
    int shown;  // colour index
  };
  // frame = ((tick + 1200) mod 2400) / 80, then wrapped into the four frames.
  const Case cases[] = {{-1200, 0}, {-1120, 1}, {0, 15 % 4}, {1199, 29 % 4}, {-1300, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tick " << c.tick);
    KitClearDrawScreen();
    scene_->currentTick = c.tick;
    scene_->DrawJudgeFrames(frames, frames, frames, frames, frames, 1.0);
    const auto& want = colours[c.shown];
    for (int lane = 0; lane < 5; ++lane) {
      const int x = scene_->laneX[lane];
      EXPECT_TRUE(Near(At(x, 650), want[0], want[1], want[2], 0));
      EXPECT_TRUE(Near(At(x - 75, 575), want[0], want[1], want[2], 0));
    }
    // (x - 75, 575)-(x + 75, 725); neighbouring lanes' frames overlap.
    EXPECT_EQ(At(370 - 76, 650), kBlack);
    EXPECT_EQ(At(370, 574), kBlack);
  }
  // An empty list draws nothing.
  KitClearDrawScreen();
  scene_->DrawJudgeFrames({}, {}, {}, {}, {}, 1.0);
  EXPECT_EQ(At(370, 650), kBlack);
}

// ---- Clear gauge -------------------------------------------------------------------------------

TEST_F(SceneGameDrawTest, GaugeFillsByScoreAndDeletesItsCuts) {
  SceneGame& s = *scene_;
  s.images["clearGauge_back"] = Solid(80, 500, 40, 40, 40);
  s.images["clearGauge_blue"] = Solid(80, 500, 0, 0, 200);
  s.images["clearGauge_orange"] = Solid(80, 500, 250, 130, 0);
  s.images["clearGauge_rainbow"] = Solid(80, 500, 0, 200, 0);
  s.images["clearGauge_front"] = Solid(80, 500, 0, 0, 0, true);
  const uint32_t back = 0xFF282828u, blue = 0xFF0000C8u, orange = 0xFFFA8200u,
                 rainbow = 0xFF00C800u;
  struct Case {
    double score;
    int fillTop;       // first row of fill a
    uint32_t fill;     // its colour
    int rainbowTop;    // first row of the rainbow (the 33-pixel base at 600 when empty)
  };
  const Case cases[] = {
      {0.5, 600, blue, 600},           {350000.5, 383, blue, 600},
      {700000.5, 166, orange, 600},    {835000.5, 166, orange, 383},
      {970000.5, 166, orange, 166},    {1010000.5, 166, orange, 166},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "score " << c.score);
    KitClearDrawScreen();
    Singleton<ScoreWeights>::get()->scoreAccumulator = c.score;
    const size_t handles = kit::HandlesOf(KIT_HANDLE_IMAGE).size();
    s.DrawClearGauge();
    EXPECT_EQ(kit::HandlesOf(KIT_HANDLE_IMAGE).size(), handles);
    for (int x : {260, 1020}) {
      EXPECT_EQ(At(x, 133), back);
      EXPECT_EQ(At(x, 632), rainbow);
      EXPECT_EQ(At(x, 633), kBlack);
      EXPECT_EQ(At(x, c.rainbowTop), rainbow);
      EXPECT_EQ(At(x, c.rainbowTop - 1), c.fillTop < c.rainbowTop ? c.fill : back);
      if (c.fillTop < c.rainbowTop) {
        EXPECT_EQ(At(x, c.fillTop), c.fill);
        EXPECT_EQ(At(x, c.fillTop - 1), back);
      }
    }
  }
}

TEST_F(SceneGameDrawTest, GaugeStarFramesCycleAndShorterListsWrap) {
  SceneGame& s = *scene_;
  s.images["clearGauge_orange"] = Solid(80, 500, 250, 130, 0);
  s.gaugeBlueStar = {Stripe(1, 1, 1), Stripe(2, 2, 2), Stripe(3, 3, 3)};
  s.gaugeOrangeStar = {Stripe(200, 0, 0), Stripe(0, 0, 200)};  // one frame short
  Singleton<ScoreWeights>::get()->scoreAccumulator = 800000.5;
  const uint32_t expected[] = {0xFFC80000u, 0xFF0000C8u, 0xFFC80000u, 0xFFC80000u};
  for (int frame = 0; frame < 4; ++frame) {
    KitClearDrawScreen();
    const int shown = s.starFrame;
    s.DrawClearGauge();
    EXPECT_EQ(At(225, 300), expected[frame]) << "star frame " << shown;
    EXPECT_EQ(At(235, 300), 0xFFFA8200u);
  }
  EXPECT_EQ(s.starFrame, 1);
}

// ---- Combo and score ----------------------------------------------------------------------------

// Pixels of the text row whose colour lies near (r, g, b).
int CountNear(KitHandle screen, int r, int g, int b, int tol) {
  int n = 0;
  for (int y = 290; y < 360; ++y)
    for (int x = 400; x < 880; ++x)
      if (Near(KitGetPixel(screen, x, y), r, g, b, tol)) ++n;
  return n;
}

TEST_F(SceneGameDrawTest, ComboIsCentredAndColouredByItsSize) {
  SceneGame& s = *scene_;
  s.fonts["kiniro36"] = KitCreateFont(nullptr, 36, 1, KIT_FONTTYPE_AA8_EDGE, -1, 3, 0, -1);
  ASSERT_NE(s.fonts["kiniro36"], -1);
  struct Case {
    int combo;
    bool allPFantastic;
    int edge[3];
    int text[3];
  };
  // At brightness 230 every colour is scaled by 230 / 255.
  const Case cases[] = {
      {19, false, {0, 45, 230}, {230, 230, 230}},
      {20, false, {0, 108, 230}, {230, 230, 230}},
      {123, true, {0, 162, 58}, {230, 230, 135}},
      {500, false, {230, 72, 72}, {230, 230, 230}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "combo " << c.combo);
    KitClearDrawScreen();
    s.combo = c.combo;
    s.tapJudged = c.combo;
    s.countPFantastic = c.allPFantastic ? c.combo : c.combo - 1;
    s.DrawCombo();
    EXPECT_GT(CountNear(target_, c.edge[0], c.edge[1], c.edge[2], 6), 20);
    EXPECT_GT(CountNear(target_, c.text[0], c.text[1], c.text[2], 6), 20);
    int minX = 1280, maxX = -1, minY = 720;
    for (int y = 280; y < 380; ++y)
      for (int x = 0; x < 1280; ++x)
        if (At(x, y) != kBlack) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
        }
    EXPECT_NEAR((minX + maxX) / 2.0, 640.0, 3.0);
    EXPECT_GE(minY, 300);
    EXPECT_LT(minY, 320);
  }
  // A combo that stays the same dims from 230 by 3 a frame to 180 and stays there.
  s.combo = 7;
  s.DrawCombo();
  EXPECT_EQ(s.comboBrightness, 227);
  for (int i = 0; i < 20; ++i) s.DrawCombo();
  EXPECT_EQ(s.comboBrightness, 180);
  // No combo, no text.
  KitClearDrawScreen();
  s.combo = 0;
  s.DrawCombo();
  EXPECT_EQ(CountNear(target_, 230, 230, 230, 40), 0);
}

TEST_F(SceneGameDrawTest, RollingScoreCatchesUpWithoutOvershooting) {
  ScoreWeights score;
  struct Step {
    double accumulator;
    int shown, next;
  };
  const Step steps[] = {{40000.5, 0, 11074}, {8.5, 0, 1},        {20.5, 0, 7},
                        {1000.5, 992, 993},  {30000.0, 0, 3537}, {30001.5, 0, 11074},
                        {5000.5, 0, 867},    {5000.0, 0, 483}};
  for (const Step& st : steps) {
    score.scoreAccumulator = st.accumulator;
    score.displayedScore = st.shown;
    DrawRollingScore(score, {}, -1);
    EXPECT_EQ(score.displayedScore, st.next) << st.accumulator << " from " << st.shown;
  }
  score.scoreAccumulator = 1010000.5;
  score.displayedScore = 0;
  int frames = 0;
  while (score.displayedScore != 1010000 && frames < 1000) {
    DrawRollingScore(score, {}, -1);
    ASSERT_LE(score.displayedScore, 1010000);
    ++frames;
  }
  EXPECT_EQ(score.displayedScore, 1010000);
  EXPECT_LT(frames, 200);
}

// ---- A play in progress on the sample data ---------------------------------------------------

// Auto play of a sample chart on the virtual clock, drawn into System's work
// screen as the frame loop does, with frames saved as PNG along the way (kept
// in LUMAVALE_FRAME_DUMP_DIR when it is set, to be looked at).
class PlayInProgress : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    pack_ = CopyOfTestDataPack();
    folder_ = std::make_unique<ScopedWorkingFolder>(pack_);
    const char* keep = std::getenv("LUMAVALE_FRAME_DUMP_DIR");
    dumpDir_ = keep ? std::string(keep) : pack_ + "/frames";
    std::filesystem::create_directories(dumpDir_);
    KitHarnessSetScriptedMessageBoxes(true);
    savedConfig_ = *Singleton<Config>::get();
    savedScore_ = *Singleton<ScoreWeights>::get();
    savedInputMode_ = Singleton<InputManager>::get()->mode;
    const std::string key = BuildArchiveKeyString();
    KitSetArchiveKeyString(key.c_str());
    KitSetArchiveExtension(kArchiveExtension.c_str());
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
    RegisterFontFiles();
    // What System's start-up gives every scene: the work screen and smooth scaling.
    KitSetDrawMode(KIT_DRAWMODE_BILINEAR);
    work_ = KitMakeScreen(System::kScreenWidth, System::kScreenHeight, 0);
    ASSERT_NE(work_, -1);
  }
  void TearDown() override {
    if (game_) {
      game_->Exit();
      game_->ReleaseResources();
      game_.reset();
    }
    apptest::DeleteKitObjects();
    kit_.Stop();
    KitSetArchiveKeyString(nullptr);
    KitSetArchiveExtension(nullptr);
    *Singleton<Config>::get() = savedConfig_;
    *Singleton<ScoreWeights>::get() = savedScore_;
    Singleton<InputManager>::get()->mode = savedInputMode_;
    folder_.reset();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(pack_).parent_path(), ec);
  }

  // The song's record, read through the kit's file layer (the song may be an archive).
  SongInfo Song(const std::string& folder) {
    std::string text;
    EXPECT_TRUE(KitFileReadAll(("score\\" + folder + "\\info.data").c_str(), text));
    SongInfo info;
    SongTable::ApplyInfoData(text, info);
    info.folder = folder;
    return info;
  }

  // One frame of the loop: update, draw (when asked), the mid-frame judge pass.
  void Frame(bool draw) {
    KitSetDrawScreen(work_);
    KitClearDrawScreen();
    game_->Update();
    if (draw) game_->Draw();
    KitHarnessAdvanceClock(8333);
    game_->PollInputAndJudge(true);
    KitHarnessAdvanceClock(8334);
  }

  std::string pack_;
  std::unique_ptr<ScopedWorkingFolder> folder_;
  std::string dumpDir_;
  testkit::HeadlessKit kit_;
  Config savedConfig_;
  ScoreWeights savedScore_;
  int savedInputMode_ = 0;
  KitHandle work_ = -1;
  std::unique_ptr<SceneGame> game_;
};

TEST_P(PlayInProgress, AutoPlayFramesShowTheFieldTheNotesAndTheScore) {
  const std::string chart = GetParam();
  const std::string folder = chart.substr(0, chart.find('/'));
  const std::string file = chart.substr(chart.find('/') + 1);
  Singleton<Config>::get()->noticeNote = true;
  game_ = std::make_unique<SceneGame>();
  ASSERT_TRUE(game_->SetPlayParams(true, folder, file, false, true, Song(folder), false));
  game_->LoadResources();
  KitWaitASyncLoadAll();
  game_->Enter();
  KitWaitASyncLoadAll();
  ASSERT_GE(game_->laneCount, 3);

  const KitHandle work = work_;
  // The song card, then play frames a few seconds apart.
  const std::vector<int> dumps = {120, 330, 480, 720, 960, 990, 1200};
  int notesSeen = 0;
  for (int frame = 0; frame <= dumps.back(); ++frame) {
    const bool dump = std::find(dumps.begin(), dumps.end(), frame) != dumps.end();
    // Drawing every frame under the sanitizers is slow: the frames before a
    // dump are drawn so that the rolling score and the effects are current.
    bool draw = false;
    for (int d : dumps) draw = draw || (frame <= d && frame > d - 40);
    Frame(draw);
    if (!dump) continue;
    const std::string path = dumpDir_ + "/" + folder + "_" + file + "_" + std::to_string(frame) +
                             ".png";
    ASSERT_EQ(KitSaveImagePng(work, path.c_str()), 0) << path;
    if (frame < 300) continue;
    // The blue of a tap note somewhere on the play field.
    for (int y = 0; y < 650 && notesSeen == 0; y += 2)
      for (int x = 300; x < 980; x += 2) {
        const uint32_t p = KitGetPixel(work, x, y);
        if (Channel(p, 0) > 200 && Channel(p, 16) < 90 && Channel(p, 8) > 60 &&
            Channel(p, 8) < 160) {
          ++notesSeen;
          break;
        }
      }
  }
  EXPECT_GT(notesSeen, 0);
  EXPECT_TRUE(game_->playStarted);
  EXPECT_GT(game_->countPFantastic, 0);
  EXPECT_EQ(game_->countPFantastic, game_->tapJudged + game_->longJudged);
  // The rolling score follows from below.
  const ScoreWeights& score = *Singleton<ScoreWeights>::get();
  EXPECT_GT(score.displayedScore, 0);
  EXPECT_LE(score.displayedScore, static_cast<int>(score.scoreAccumulator));
}

INSTANTIATE_TEST_SUITE_P(SampleCharts, PlayInProgress,
                         ::testing::Values("sample_five/3_Expert.bms",
                                           "sample_four/3_Expert.bms",
                                           "sample_three/2_Standard.bms"));

}  // namespace
