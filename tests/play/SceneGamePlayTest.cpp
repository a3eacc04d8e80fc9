// Whole plays on the headless kit and the virtual clock, in the sample data
// pack: auto plays of each sample chart, plays by scripted key presses at
// chosen offsets, the music start, hi-speed, the resync, restarts and the
// life of the scene's resources.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/ArchiveKey.h"
#include "app/Config.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "frontend/songs/SongTable.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/internal/SoundTest.h"
#include "kit/formats/ArchiveStreamTable.h"
#include "play/SceneGame.h"
#include "play/ScoreWeights.h"
#include "play/chart/TextFileCache.h"
#include "kit_sound/DeviceTimes.h"
#include "support/DataPack.h"
#include "support/HeadlessKit.h"
#include "support/TempFolder.h"
#include "support/ThreadWait.h"

namespace fs = std::filesystem;

namespace {

struct ExitCalled {
  int code;
};
void ThrowingExit(int code) { throw ExitCalled{code}; }

constexpr int64_t kFrameMicros = 16667;
constexpr int64_t kHalfFrameMicros = 8333;

// Keys of the first key of each lane's row, by lane count.
const std::map<int, std::vector<int>> kLaneKeys = {
    {3, {45, 57, 36}}, {4, {15, 33, 36, 22}}, {5, {15, 33, 57, 36, 22}}};

// A working folder that sees the sample pack through links and holds
// songs of the tests' own under score\.
class World {
 public:
  World() {
    root_ = testtemp::MakeFolder("lumavale_playworld_");
    const fs::path pack = TestDataPack();
    for (const char* entry : {"data", "font", "config", "cursor.cur"})
      if (fs::exists(pack / entry)) fs::create_directory_symlink(pack / entry, root_ / entry);
    fs::create_directories(root_ / "score");
    for (const auto& song : fs::directory_iterator(pack / "score"))
      fs::create_symlink(song.path(), root_ / "score" / song.path().filename());
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  void Write(const fs::path& relative, const std::string& bytes) const {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream out(root_ / relative, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  void LinkSampleMusic(const std::string& folder) const {
    fs::path target = root_ / "score" / folder / "music.ogg";
    if (!fs::exists(target))
      fs::create_symlink(fs::path(TestDataPack()) / "score" / "sample_three" / "music.ogg",
                         target);
  }

 private:
  fs::path root_;
};

// A song of our own: one chart, the sample music, an info.data.
std::string CustomChart(int bpm, const std::string& difficulty, int lines,
                        const std::vector<std::string>& dataLines) {
  std::string text = "#PLAYER 1\n#TITLE Custom\n#ARTIST Tests\n#BPM " + std::to_string(bpm) +
                     "\n#PLAYLEVEL 5\n#DIFFICULT " + difficulty + "\n#LINE " +
                     std::to_string(lines) + "\n#WAV01 music.ogg\n\n#00101:01\n";
  for (const std::string& line : dataLines) text += line + "\n";
  return text;
}

class Play : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = new World(); }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }

  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(world_->root());
    Singleton<TextFileCache>::get()->Clear();
    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();
    KitSetExitHandler(&ThrowingExit);
    *Singleton<Config>::get() = Config();
    *Singleton<InputManager>::get() = InputManager();
    const std::string key = BuildArchiveKeyString();
    KitSetArchiveKeyString(key.c_str());
    KitSetArchiveExtension("kpd");
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit(UseVirtualClock()));
    for (const char* font : {"font\\ラノベPOP.otf", "font\\GN-Kin-iro_SansSerif.ttf"}) {
      if (KitAddFontResource(font) > 0) KitBroadcastFontChange();
    }
    game_ = std::make_unique<SceneGame>();
  }

  void TearDown() override {
    if (game_) {
      if (entered_) game_->Exit();
      if (game_->resourcesLoaded) game_->ReleaseResources();
      KitWaitASyncLoadAll();
      game_.reset();
    }
    const bool started = kit_.started();
    kit_.Stop();
    if (started) ArchiveTerminate();
    KitSetArchiveKeyString(nullptr);
    KitSetArchiveExtension(nullptr);
    KitSetStreamTable(nullptr);
    KitSetExitHandler(nullptr);
    KitHarnessClearMessageBoxes();
    *Singleton<Config>::get() = Config();
    *Singleton<InputManager>::get() = InputManager();
    Singleton<TextFileCache>::get()->Clear();
    fs::current_path(previous_);
  }

  virtual bool UseVirtualClock() const { return true; }

  static SongInfo ReadSongInfo(const std::string& folder) {
    std::string text;
    EXPECT_TRUE(KitFileReadAll(("score\\" + folder + "\\info.data").c_str(), text)) << folder;
    SongInfo info;
    SongTable::ApplyInfoData(text, info);
    info.folder = folder;
    return info;
  }

  void AddCustomSong(const std::string& folder, const std::string& chartFile,
                     const std::string& chartText, double timing = 0.0) {
    world_->Write(fs::path("score") / folder / chartFile, chartText);
    world_->Write(fs::path("score") / folder / "info.data",
                  "#TITLE Custom\n#ARTIST Tests\n#TIMING " + std::to_string(timing) +
                      "\n#UseLocal\n");
    world_->LinkSampleMusic(folder);
  }

  // Loads the resources and enters a play of the chart, as the change into the play scene does.
  void Enter(const std::string& folder, const std::string& chartFile, bool autoPlay,
             bool hiSpeed = false, bool movie = false, bool touch = false) {
    if (!game_->resourcesLoaded) game_->LoadResources();
    KitWaitASyncLoadAll();
    ASSERT_TRUE(game_->SetPlayParams(autoPlay, folder, chartFile, hiSpeed, movie,
                                     ReadSongInfo(folder), touch));
    game_->Enter();
    entered_ = true;
    KitWaitASyncLoadAll();
  }

  // Moves the clock, running the presses that fall due on the way.
  void Advance(int64_t micros) {
    const int64_t end = KitGetNowMicroseconds() + micros;
    while (pressHook_ && pressHook_(end)) {
    }
    const int64_t now = KitGetNowMicroseconds();
    if (end > now) KitHarnessAdvanceClock(end - now);
  }

  // One pass of the frame loop at 60 frames per second, with its mid-frame pass.
  void Frame(bool draw = false) {
    Singleton<InputManager>::get()->Update();
    game_->Update();
    if (draw) {
      KitSetDrawScreen(kKitBackBuffer);
      KitClearDrawScreen();
      game_->Draw();
    }
    KitScreenFlip();
    Advance(kHalfFrameMicros);
    if (game_->endCounter <= 0) game_->PollInputAndJudge(true);
    Advance(kFrameMicros - kHalfFrameMicros);
  }

  // Frames until every note has been judged; false when the limit came first.
  bool PlayToEnd(int maxFrames = 60 * 240) {
    for (int i = 0; i < maxFrames; ++i) {
      Frame();
      if (game_->playStarted && game_->AllNotesJudged()) return true;
    }
    return false;
  }

  // The notes of the chart's lanes as the file holds them, counted apart from the scene.
  int NotesInFile(const std::string& folder, const std::string& chartFile) {
    auto chart = std::make_unique<CBmsPro>();
    std::string text = Singleton<TextFileCache>::get()->Get("score\\" + folder + "\\" + chartFile);
    chart->LoadHeader(text);
    chart->LoadData(text);
    std::vector<int> channels;
    if (chart->LINE == 3) channels = {0x12, 0x14, 0x18};
    if (chart->LINE == 4) channels = {0x12, 0x13, 0x15, 0x18};
    if (chart->LINE == 5) channels = {0x12, 0x13, 0x14, 0x15, 0x18};
    int n = 0;
    for (int c : channels)
      n += static_cast<int>(chart->events[c].size() + chart->events[c + 0x40].size());
    return n;
  }

  std::vector<int> Counts() const {
    return {game_->countPFantastic, game_->countFantastic, game_->countGreat, game_->countBad,
            game_->countMiss};
  }
  int Score() const { return Singleton<ScoreWeights>::get()->Score(); }

  static World* world_;
  std::unique_ptr<SceneGame> game_;
  // Runs presses due before the given time; true when it ran one (it is asked again).
  std::function<bool(int64_t)> pressHook_;
  bool entered_ = false;

 private:
  fs::path previous_;
  testkit::HeadlessKit kit_;
};

World* Play::world_ = nullptr;

// ---- Auto play ------------------------------------------------------------------------------

struct AutoCase {
  const char* folder;
  const char* chart;
  int lanes;
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.folder << "/" << c.chart; }

class AutoPlay : public Play, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(AutoPlay, EveryNoteIsPFantasticForTheFullScore) {
  const AutoCase& c = GetParam();
  Enter(c.folder, c.chart, true);
  EXPECT_EQ(game_->laneCount, c.lanes);
  const int notes = game_->tapNoteCount + game_->longNoteCount;
  EXPECT_EQ(notes, NotesInFile(c.folder, c.chart));
  ASSERT_GT(notes, 0);
  ASSERT_TRUE(PlayToEnd()) << Counts()[0] << " of " << notes;
  EXPECT_EQ(Counts(), (std::vector<int>{notes, 0, 0, 0, 0}));
  EXPECT_EQ(Score(), 1010000);
  EXPECT_EQ(game_->combo, notes);
  EXPECT_EQ(game_->tapJudged, game_->tapNoteCount);
  EXPECT_EQ(game_->longJudged, game_->longNoteCount);
  EXPECT_EQ(KitHarnessMessageBoxes().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(SampleCharts, AutoPlay,
                         ::testing::Values(AutoCase{"sample_three", "3_Expert.bms", 3},
                                           AutoCase{"sample_four", "4_Ultimate.bms", 4},
                                           AutoCase{"sample_five", "4_Ultimate.bms", 5}));

// ---- Scripted key presses ------------------------------------------------------------------

struct Offset {
  int ms;        // press time minus note time
  int expected;  // Judgement
};

struct KeyCase {
  const char* name;
  const char* difficulty;  // custom chart, or "" for the sample chart below
  int bpm;
  const char* sampleChart;
  std::vector<Offset> offsets;
};

// Windows in milliseconds: EXPERT 32.9 / 70 / 95.8 / 120; EASY 60 / 90 / 140 / 150;
// ULTIMATE 27.9 / 70 / 95.8 / 200 — at any tempo.
const std::vector<Offset> kExpertOffsets = {{0, 0},   {20, 0},  {-25, 0}, {45, 1},  {-60, 1},
                                            {80, 2},  {-90, 2}, {105, 3}, {-110, 3}};
const std::vector<Offset> kEasyOffsets = {{0, 0},   {40, 0},   {-50, 0}, {75, 1},  {-85, 1},
                                          {110, 2}, {-130, 2}, {145, 3}, {-145, 3}};
const std::vector<Offset> kUltimateOffsets = {{0, 0},  {20, 0},  {-24, 0},  {40, 1},  {-65, 1},
                                              {80, 2}, {-92, 2}, {130, 3}, {-190, 3}};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyPlay : public Play, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyPlay, PressesAtChosenOffsetsGetTheWindowsJudgements) {
  const KeyCase& c = GetParam();
  std::string folder = "sample_three";
  std::string chartFile = c.sampleChart;
  if (*c.difficulty) {
    // One note a beat from measure 2, walking over the five lanes.
    folder = std::string("keys_") + c.name;
    chartFile = "chart.bms";
    std::vector<std::string> lines;
    const int channels[5] = {0x12, 0x13, 0x14, 0x15, 0x18};
    for (int m = 2; m < 14; ++m) {
      for (int beat = 0; beat < 4; ++beat) {
        std::string cells(8, '0');
        cells[2 * beat + 1] = '1';
        char line[32];
        std::snprintf(line, sizeof line, "#%03d%02X:%s", m, channels[(m * 4 + beat) % 5],
                      cells.c_str());
        lines.push_back(line);
      }
    }
    AddCustomSong(folder, chartFile, CustomChart(c.bpm, c.difficulty, 5, lines));
  }
  Enter(folder, chartFile, false);
  const std::vector<int>& keys = kLaneKeys.at(game_->laneCount);

  // The notes by tick, each tick pressed once with the offset of its turn.
  struct Group {
    int32_t tick;
    std::vector<int> lanes;
    int offsetMs;
    int expected;
    std::vector<int> got;
  };
  std::map<int32_t, std::vector<int>> byTick;
  for (int lane = 0; lane < game_->laneCount; ++lane)
    for (const BmsEvent& e :
         game_->chart.events[SceneGame::kTapChannelBase + game_->laneChannel[lane]])
      byTick[e.tick].push_back(lane);
  std::vector<Group> groups;
  for (const auto& [tick, lanes] : byTick) {
    const Offset& o = c.offsets[groups.size() % c.offsets.size()];
    groups.push_back(Group{tick, lanes, o.ms, o.expected, {}});
  }
  ASSERT_GT(groups.size(), 20u);
  auto pressTime = [&](const Group& g) {  // ms of chart time
    return game_->chart.GetTimeFromTick(g.tick) * 1000.0 + g.offsetMs;
  };
  // A lane's presses stay in order and apart, so each reaches its own note.
  std::map<int, double> lastPress;
  for (Group& g : groups) {
    bool clash = false;
    for (int lane : g.lanes)
      clash = clash || (lastPress.count(lane) && pressTime(g) < lastPress[lane] + 10);
    if (clash) {
      g.offsetMs = 0;
      g.expected = 0;
    }
    for (int lane : g.lanes) {
      ASSERT_TRUE(!lastPress.count(lane) || pressTime(g) >= lastPress[lane] + 10);
      lastPress[lane] = pressTime(g);
    }
  }

  size_t next = 0;
  int32_t worstClockTicks = 0;
  pressHook_ = [&](int64_t before) {
    if (next >= groups.size() || !game_->playStarted) return false;
    Group& g = groups[next];
    // Half a millisecond into the wanted millisecond of the judge clock.
    const int64_t at =
        game_->playStartMicros + static_cast<int64_t>(std::floor(pressTime(g))) * 1000 + 500;
    if (at >= before) return false;
    const int64_t now = KitGetNowMicroseconds();
    if (at > now) KitHarnessAdvanceClock(at - now);
    for (int lane : g.lanes) KitHarnessKey(KitHarnessFrameNumber(), keys[lane], true);
    const std::vector<int> before_counts = Counts();
    game_->PollInputAndJudge(true);
    const std::vector<int> after = Counts();
    for (int k = 0; k < 5; ++k) g.got.push_back(after[k] - before_counts[k]);
    const double wanted = g.tick + (pressTime(g) - game_->chart.GetTimeFromTick(g.tick) * 1000.0) *
                                       game_->chart.BPM * 2400.0 / 60000.0;
    worstClockTicks = std::max(worstClockTicks,
                               static_cast<int32_t>(std::abs(game_->judgeTick - wanted)));
    for (int lane : g.lanes) KitHarnessKey(KitHarnessFrameNumber(), keys[lane], false);
    ++next;
    return true;
  };

  ASSERT_TRUE(PlayToEnd());
  ASSERT_EQ(next, groups.size());
  // The judge clock stood within a millisecond of the chart time of each press.
  EXPECT_LE(worstClockTicks, static_cast<int32_t>(game_->chart.BPM * 2400.0 / 60000.0) + 1);
  std::vector<int> totals(5, 0);
  for (const Group& g : groups) {
    std::vector<int> want(5, 0);
    want[g.expected] = static_cast<int>(g.lanes.size());
    EXPECT_EQ(g.got, want) << c.name << ": note at tick " << g.tick << ", offset " << g.offsetMs
                           << " ms";
    totals[g.expected] += static_cast<int>(g.lanes.size());
  }
  EXPECT_EQ(Counts(), totals);
  EXPECT_EQ(game_->countMiss, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Difficulties, KeyPlay,
    ::testing::Values(KeyCase{"sampleExpert", "", 120, "3_Expert.bms", kExpertOffsets},
                      KeyCase{"sampleEasy", "", 120, "1_Easy.bms", kEasyOffsets},
                      KeyCase{"expert150", "EXPERT", 150, "", kExpertOffsets},
                      KeyCase{"ultimate120", "ULTIMATE", 120, "", kUltimateOffsets},
                      KeyCase{"standard150", "STANDARD", 150, "", kEasyOffsets}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// ---- The clock ------------------------------------------------------------------------------

TEST_F(Play, MusicStartsAtTheMusicEventMinusTheSongsAndPlayersOffsets) {
  // 120 BPM: the music event of measure 1 lies at 2.0 s.
  AddCustomSong("offsets", "chart.bms", CustomChart(120, "EASY", 3, {"#00312:01"}), 0.1);
  Singleton<Config>::get()->delaytiming = 0.05;
  Enter("offsets", "chart.bms", true);
  EXPECT_DOUBLE_EQ(game_->songTiming, 0.1);
  // The start is decided on the position the previous frame showed.
  double decidedOn = 0.0;
  double frameBefore = 0.0;
  for (int i = 0; i < 60 * 10 && game_->channelCursor[1] == 0; ++i) {
    frameBefore = decidedOn;
    decidedOn = game_->chart.GetTimeFromTick(game_->currentTick);
    Frame();
  }
  ASSERT_EQ(game_->channelCursor[1], 1);
  EXPECT_GE(decidedOn, 1.85);
  EXPECT_LT(decidedOn, 1.85 + kFrameMicros / 1e6);
  EXPECT_LT(frameBefore, 1.85);
  const double startedAt = (game_->bgmStartMicros - game_->playStartMicros) / 1e6;
  EXPECT_GE(startedAt, 1.85);
  EXPECT_LT(startedAt, 1.85 + 2 * kFrameMicros / 1e6);
  EXPECT_EQ(KitCheckSoundPlaying(FindHandle(game_->music, "bgm")), 1);
}

TEST_F(Play, HiSpeedPlaysTheMusicAndTheChartATenthFaster) {
  Enter("sample_three", "3_Expert.bms", true, /*hiSpeed=*/true);
  EXPECT_DOUBLE_EQ(game_->playSpeed, 1.1);
  const KitHandle bgm = FindHandle(game_->music, "bgm");
  while (game_->channelCursor[1] == 0) Frame();
  EXPECT_EQ(KitGetSoundFrequency(bgm), static_cast<int>(44100 * 1.1));
  const int64_t frames0 = KitGetSoundPosition(bgm);
  const int64_t wall0 = KitGetNowMicroseconds();
  for (int i = 0; i < 120; ++i) Frame();
  const double wall = (KitGetNowMicroseconds() - wall0) / 1e6;
  // The music's own frames pass 1.1 times as fast as the wall clock.
  EXPECT_NEAR((KitGetSoundPosition(bgm) - frames0) / 44100.0, 1.1 * wall, 0.005);
  // Chart time runs 1.1 times as fast: 120 BPM is 4800 ticks a second.
  const double chartSeconds =
      (KitGetNowMicroseconds() - game_->playStartMicros) / 1e6 * 1.1;
  EXPECT_NEAR(game_->chart.GetTimeFromTick(game_->currentTick), chartSeconds, 0.02);
  EXPECT_NEAR(game_->chart.GetTimeFromTick(game_->judgeTick), chartSeconds, 0.02);
}

TEST_F(Play, ClockResyncsToTheMusicOnlyPastFifteenMilliseconds) {
  Enter("sample_three", "3_Expert.bms", true);
  while (game_->channelCursor[1] == 0) Frame();
  for (int i = 0; i < 30; ++i) Frame();
  // The music's own time against the wall clock's idea of it.
  auto drift = [&] {
    const KitHandle bgm = FindHandle(game_->music, "bgm");
    const int64_t music =
        static_cast<int64_t>(KitGetSoundPosition(bgm) * 1e6 / KitGetSoundFrequency(bgm));
    return KitGetNowMicroseconds() - game_->bgmStartMicros - music;
  };
  ASSERT_LE(std::llabs(drift()), 1000);

  for (int64_t shift : {10000, -10000}) {
    game_->bgmStartMicros -= shift;
    game_->playStartMicros -= shift;
    const int64_t chartZero = game_->playStartMicros;
    game_->SyncToBgm();
    EXPECT_EQ(game_->playStartMicros, chartZero) << "a drift of " << shift << " us is left alone";
    game_->bgmStartMicros += shift;
    game_->playStartMicros += shift;
  }
  for (int64_t shift : {20000, -20000}) {
    game_->bgmStartMicros -= shift;
    game_->playStartMicros -= shift;
    const int64_t gap = game_->bgmStartMicros - game_->playStartMicros;
    game_->SyncToBgm();
    EXPECT_LE(std::llabs(drift()), 100) << shift;
    // Both start times move together: the chart keeps its place against the music.
    EXPECT_EQ(game_->bgmStartMicros - game_->playStartMicros, gap);
  }
}

TEST_F(Play, AMessageBoxHoldsThePlayClockAndTheMusicUntilItCloses) {
  // A note on every beat from measure 2 (2.0 s at 120 BPM) on; nobody presses.
  std::vector<std::string> lines;
  for (int m = 2; m <= 6; ++m) lines.push_back("#" + std::string(m < 10 ? "00" : "0") +
                                               std::to_string(m) + "12:01010101");
  AddCustomSong("boxhold", "chart.bms", CustomChart(120, "EASY", 3, lines));
  Enter("boxhold", "chart.bms", false);
  game_->songCardVisible = false;
  const KitHandle bgm = FindHandle(game_->music, "bgm");
  while (game_->chart.GetTimeFromTick(game_->judgeTick) < 4.9) Frame();
  const int misses = game_->countMiss;
  const int64_t music = KitGetSoundPosition(bgm);
  const int32_t judged = game_->judgeTick;

  // The window-close question, answered No after a second and a half.
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO, 1500);
  KitHarnessCloseWindow(KitHarnessFrameNumber() + 1);
  KitProcessMessages();
  Singleton<System>::get()->Update();
  ASSERT_EQ(KitHarnessMessageBoxes().size(), 1u);
  const int rate = KitGetSoundFrequency(bgm);
  EXPECT_LE(std::llabs(KitGetSoundPosition(bgm) - music), rate / 50) << "the music stood still";
  EXPECT_EQ(KitCheckSoundPlaying(bgm), 1);
  Frame();
  EXPECT_EQ(game_->countMiss, misses) << "notes passed under the box";
  // The judge clock goes on from where it stood (120 BPM: 4.8 ticks a millisecond).
  EXPECT_LE(game_->judgeTick - judged, static_cast<int>(4.8 * 40));
  // And the music with it.
  for (int i = 0; i < 60; ++i) Frame();
  const double heard = static_cast<double>(KitGetSoundPosition(bgm) - music) / rate;
  EXPECT_NEAR(heard, 61 / 60.0, 0.05);
  EXPECT_NEAR(game_->chart.GetTimeFromTick(game_->judgeTick) -
                  game_->chart.GetTimeFromTick(judged), heard, 0.02);
}

TEST_F(Play, JudgeClockFollowsTheMusicAndStaysZeroBeforeIt) {
  Enter("sample_three", "3_Expert.bms", false);
  for (int i = 0; i < 252; ++i) Frame();  // the song card
  EXPECT_FALSE(game_->songCardVisible);
  while (game_->channelCursor[1] == 0) {
    EXPECT_EQ(game_->judgeTick, 0);
    Frame();
  }
  int32_t last = 0;
  for (int i = 0; i < 200; ++i) {
    Frame();
    EXPECT_GE(game_->judgeTick, last);
    last = game_->judgeTick;
    // Shown and judged positions agree within the resync margin (120 BPM: 4.8 ticks a ms).
    EXPECT_LE(std::abs(game_->judgeTick - game_->currentTick), static_cast<int>(4.8 * 16 + 1));
  }
}

TEST_F(Play, NotesAtTheEndOfTheMusicAreStillJudged) {
  // The length of the sample music, then a chart whose last note lies just before its end
  // and another one past it, unpressed: both must still become a Miss and end the play.
  const KitHandle probe = KitLoadSound("score\\sample_three\\music.ogg", 1, -1);
  ASSERT_NE(probe, -1);
  const double musicSeconds =
      static_cast<double>(KitGetSoundTotalFrames(probe)) / KitGetSoundFrequency(probe);
  KitDeleteHandle(probe);
  // 120 BPM: 4800 ticks a second; the music starts with measure 1, at 2.0 s.
  const int endTick = static_cast<int>((2.0 + musicSeconds) * 4800.0);
  auto noteLine = [](int tick) {
    std::string pairs(192 * 2, '0');  // 50 ticks a pair
    const int at = (tick % 9600) / 50;
    pairs[2 * at + 1] = '1';
    char head[16];
    std::snprintf(head, sizeof head, "#%03d12:", tick / 9600);
    return std::string(head) + pairs;
  };
  AddCustomSong("musicend", "chart.bms",
                CustomChart(120, "EASY", 3, {noteLine(endTick - 100), noteLine(endTick + 9600)}));
  Enter("musicend", "chart.bms", false);
  ASSERT_EQ(game_->tapNoteCount, 2);
  ASSERT_TRUE(PlayToEnd(252 + static_cast<int>((musicSeconds + 6.0) * 60)));
  EXPECT_EQ(game_->countMiss, 2);
  EXPECT_EQ(KitCheckSoundPlaying(FindHandle(game_->music, "bgm")), 0);
}

TEST_F(Play, APlayWhoseMusicNeverPlaysStillRunsToItsResult) {
  // Unpressed notes in measures 2 and 3 (4.0 s and 6.0 s at 120 BPM).
  const std::vector<std::string> notes = {"#00212:0101", "#00318:01"};
  struct Case {
    const char* name;
    std::string chart;
  };
  std::string noMusicEvent = CustomChart(120, "EASY", 3, notes);
  noMusicEvent.erase(noMusicEvent.find("#00101:01\n"), 10);
  std::string missingMusic = CustomChart(120, "EASY", 3, notes);
  missingMusic.replace(missingMusic.find("music.ogg"), 9, "gone.ogg");
  const Case cases[] = {{"nomusicevent", noMusicEvent}, {"missingmusic", missingMusic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddCustomSong(c.name, "chart.bms", c.chart);
    if (entered_) game_->Exit();
    entered_ = false;
    Enter(c.name, "chart.bms", false);
    ASSERT_EQ(game_->tapNoteCount, 3);
    ASSERT_TRUE(PlayToEnd(252 + 60 * 10));
    EXPECT_EQ(game_->countMiss, 3);
    // Just past the last note's Miss bound, not before.
    EXPECT_NEAR(game_->chart.GetTimeFromTick(game_->judgeTick), 6.15, 0.05);
    for (int i = 0; i < 220 && game_->endCounter != 999; ++i) Frame();
    EXPECT_EQ(game_->endCounter, 999) << "handed over to the result";
  }
}

// ---- Restart, lanes and resources ----------------------------------------------------------

TEST_F(Play, RestartMidPlayStartsOverWithoutTheSongCard) {
  Enter("sample_five", "4_Ultimate.bms", true, /*hiSpeed=*/true);
  for (int i = 0; i < 252 + 600; ++i) Frame();
  ASSERT_GT(game_->countPFantastic, 0);
  KitHarnessKey(KitHarnessFrameNumber(), KIT_KEY_F7, true);
  Frame();
  KitHarnessKey(KitHarnessFrameNumber(), KIT_KEY_F7, false);
  EXPECT_EQ(game_->restartCount, 1);
  EXPECT_FALSE(game_->songCardVisible);
  EXPECT_DOUBLE_EQ(game_->playSpeed, 1.2);
  EXPECT_DOUBLE_EQ(game_->judgeBpm, game_->chart.BPM);
  EXPECT_LT(game_->chart.GetTimeFromTick(game_->currentTick), 0.1);
  ASSERT_TRUE(PlayToEnd());
  const int notes = game_->tapNoteCount + game_->longNoteCount;
  EXPECT_EQ(Counts(), (std::vector<int>{notes, 0, 0, 0, 0}));
  EXPECT_EQ(Score(), 1010000);
}

TEST_F(Play, SecondPlayStartsFromItsOwnTempo) {
  Enter("sample_four", "4_Ultimate.bms", true);
  ASSERT_TRUE(PlayToEnd());
  const double endTempo = game_->chart.currentBpm;
  game_->Exit();
  entered_ = false;
  Enter("sample_three", "1_Easy.bms", true);
  EXPECT_NE(endTempo, 120.0);
  EXPECT_DOUBLE_EQ(game_->chart.currentBpm, 120.0);
  EXPECT_EQ(laneHoldFrames, (std::array<int32_t, 5>{}));
  for (int i = 0; i < 253; ++i) Frame();
  EXPECT_DOUBLE_EQ(game_->judgeBpm, 120.0);
}

TEST_F(Play, SongWithoutMusicIsRefusedWithAWarning) {
  world_->Write("score/silent/chart.bms", CustomChart(120, "EASY", 3, {"#00312:01"}));
  world_->Write("score/silent/info.data", "#TITLE Silent\n#ARTIST Tests\n");  // no UseLocal
  EXPECT_FALSE(game_->SetPlayParams(false, "silent", "chart.bms", false, false,
                                    ReadSongInfo("silent"), false));
  ASSERT_EQ(KitHarnessMessageBoxes().size(), 1u);
  EXPECT_EQ(KitHarnessMessageBoxes()[0].caption, "Warning");
  // A chart that names no music is refused too.
  AddCustomSong("nowav", "chart.bms", "#BPM 120\n#LINE 3\n\n#00312:01\n");
  EXPECT_FALSE(game_->SetPlayParams(false, "nowav", "chart.bms", false, false,
                                    ReadSongInfo("nowav"), false));
  EXPECT_EQ(KitHarnessMessageBoxes().size(), 2u);
  // Entered all the same, the play never asks the loader for an empty path.
  game_->LoadResources();
  KitWaitASyncLoadAll();
  game_->Enter();
  entered_ = true;
  EXPECT_TRUE(game_->music.empty());
  for (int i = 0; i < 300; ++i) Frame();
  EXPECT_GT(game_->judgeTick, 0) << "without music the notes are judged on the wall clock";
  EXPECT_TRUE(game_->SetPlayParams(false, "sample_three", "1_Easy.bms", false, false,
                                   ReadSongInfo("sample_three"), false));
}

TEST_F(Play, ReleaseEmptiesEveryResourceListAndExitKeepsTheSkinMovie) {
  Enter("sample_three", "1_Easy.bms", true);
  const KitHandle skin = FindHandle(game_->images, "skinMovie");
  EXPECT_EQ(FindHandle(game_->movies, "drawMoive"), skin);
  EXPECT_FALSE(game_->moviePresent);
  EXPECT_EQ(game_->images.size(), 26u);
  EXPECT_EQ(game_->fonts.size(), 9u);
  EXPECT_EQ(game_->soundEffects.size(), 7u);
  EXPECT_EQ(game_->scoreDigits.size(), 11u);
  game_->Exit();
  entered_ = false;
  EXPECT_TRUE(game_->movies.empty());
  EXPECT_TRUE(game_->music.empty());
  EXPECT_EQ(KitGetHandleType(skin), KIT_HANDLE_IMAGE);
  EXPECT_FALSE(game_->effects);
  EXPECT_FALSE(game_->inputManager);

  // The same skin again reloads nothing; another one replaces only the movie.
  game_->LoadSkinMovie();
  EXPECT_EQ(FindHandle(game_->images, "skinMovie"), skin);
  Singleton<Config>::get()->skin = 3;
  game_->LoadSkinMovie();
  EXPECT_NE(FindHandle(game_->images, "skinMovie"), skin);
  EXPECT_EQ(game_->shownSkin, 3);
  KitWaitASyncLoadAll();

  game_->ReleaseResources();
  EXPECT_TRUE(game_->images.empty());
  EXPECT_TRUE(game_->fonts.empty());
  EXPECT_TRUE(game_->soundEffects.empty());
  EXPECT_TRUE(game_->scoreDigits.empty());
  for (const std::vector<KitHandle>* list :
       {&game_->tapEffect, &game_->tapLongEffect, &game_->judgeFrameEffect,
        &game_->judgePFantasticEffect, &game_->judgeFantasticEffect, &game_->judgeGreatEffect,
        &game_->judgeBadEffect, &game_->judgeMissEffect, &game_->gaugeBlueStar,
        &game_->gaugeOrangeStar, &game_->gaugeRainbowStar, &game_->allFantasticEffect,
        &game_->fullComboEffect})
    EXPECT_TRUE(list->empty());
  EXPECT_EQ(game_->shownSkin, -1);
  EXPECT_FALSE(game_->resourcesLoaded);
}

TEST_F(Play, PlayerIconIsThePngThenTheJpgThenTheDefault) {
  // Told apart by their sizes: the default icon is 100 x 100.
  const fs::path png = world_->root() / "icon.png";
  const fs::path jpg = world_->root() / "icon.jpg";
  const fs::path pack = TestDataPack();
  struct Case {
    bool png, jpg;
    int width;
  } cases[] = {{false, false, 100}, {false, true, 300}, {true, true, 130}, {true, false, 130}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.png ? "png " : "") + (c.jpg ? "jpg" : ""));
    if (c.png) fs::copy_file(pack / "data/image/game/notes_blue.png", png);
    if (c.jpg) fs::copy_file(pack / "data/image/select/thumbnail.jpg", jpg);
    game_->LoadResources();
    KitWaitASyncLoadAll();
    int w = 0, h = 0;
    EXPECT_EQ(KitGetImageSize(FindHandle(game_->images, "icon"), &w, &h), 0);
    EXPECT_EQ(w, c.width);
    game_->ReleaseResources();
    fs::remove(png);
    fs::remove(jpg);
  }
}

TEST_F(Play, SongMovieIsPlayedAtThePlaySpeedAndDeletedOnExit) {
  Enter("sample_three", "1_Easy.bms", true, /*hiSpeed=*/true, /*movie=*/true);
  EXPECT_TRUE(game_->moviePresent);
  const KitHandle movie = FindHandle(game_->movies, "drawMoive");
  EXPECT_NE(movie, FindHandle(game_->images, "skinMovie"));
  while (game_->channelCursor[1] == 0) Frame();
  EXPECT_EQ(KitGetMovieState(movie), 1);
  game_->Exit();
  entered_ = false;
  EXPECT_EQ(KitGetHandleType(movie), 0);
}

TEST_F(Play, SongFilesInFoldersOfTheSongArePlayedShownAndLoaded) {
  const fs::path sample = fs::path(TestDataPack()) / "score" / "sample_three";
  std::string chart = CustomChart(120, "EASY", 3, {"#00312:01"});
  chart.replace(chart.find("#WAV01 music.ogg"), 16, "#WAV01 sub\\music.ogg");
  world_->Write("score/nested/chart.bms", chart);
  world_->Write("score/nested/info.data",
                "#TITLE Nested\n#UseLocal\n#MOVIE sub/movie.mp4\n#Jacket-Path art\\covers\\j.png\n");
  fs::create_directories(world_->root() / "score/nested/sub");
  fs::create_directories(world_->root() / "score/nested/art/covers");
  fs::create_symlink(sample / "music.ogg", world_->root() / "score/nested/sub/music.ogg");
  fs::create_symlink(sample / "movie.mp4", world_->root() / "score/nested/sub/movie.mp4");
  fs::create_symlink(sample / "jacket.png", world_->root() / "score/nested/art/covers/j.png");

  Enter("nested", "chart.bms", true, false, /*movie=*/true);
  EXPECT_TRUE(game_->moviePresent);
  EXPECT_NE(FindHandle(game_->movies, "drawMoive"),
            FindHandle(game_->images, "skinMovie"));
  int w = 0, h = 0;
  EXPECT_EQ(KitGetImageSize(FindHandle(game_->movies, "jacket"), &w, &h), 0);
  EXPECT_EQ(w, 512);
  for (int i = 0; i < 600 && game_->channelCursor[1] == 0; ++i) Frame();
  EXPECT_EQ(KitCheckSoundPlaying(FindHandle(game_->music, "bgm")), 1);
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

TEST_F(Play, SongMoviesAndJacketsThatCannotBeLoadedAreLeftOut) {
  struct Case {
    const char* info;
    bool skinMovie;  // else the kit's own movie object, which shows nothing
  };
  const Case cases[] = {
      {"#MOVIE missing.mp4\n#Jacket-Path missing.png\n", true},
      {"#MOVIE ..\\sample_three\\movie.mp4\n#Jacket-Path ../sample_three/jacket.png\n", true},
      {"#MOVIE sub\\\n#Jacket-Path\n", true},
      {"#MOVIE broken.mp4\n#Jacket-Path broken.png\n", false},
  };
  AddCustomSong("leftout", "chart.bms", CustomChart(120, "EASY", 3, {"#00312:01"}));
  world_->Write("score/leftout/broken.mp4", "not a movie");
  world_->Write("score/leftout/broken.png", "not an image");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    world_->Write("score/leftout/info.data", std::string("#TITLE Left out\n#UseLocal\n") + c.info);
    if (entered_) game_->Exit();
    entered_ = false;
    Enter("leftout", "chart.bms", true, false, /*movie=*/true);
    // The skin's movie plays behind the lanes, and no jacket is shown.
    EXPECT_EQ(game_->moviePresent, !c.skinMovie);
    if (c.skinMovie) {
      EXPECT_EQ(FindHandle(game_->movies, "drawMoive"),
                FindHandle(game_->images, "skinMovie"));
    }
    int w = 0, h = 0;
    EXPECT_NE(KitGetImageSize(FindHandle(game_->movies, "jacket"), &w, &h), 0);
    for (int i = 0; i < 260; ++i) Frame(/*draw=*/i % 50 == 0);
  }
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

TEST_F(Play, TouchPlayTurnsTheLaneAreasIntoKeys) {
  System* system = Singleton<System>::get();
  const KitHandle savedGuide = system->touchGuideImage;
  const int savedAlpha = system->touchGuideFullAlpha;
  InputManager* input = Singleton<InputManager>::get();
  input->AddTouchArea(0, 0, 10, 10, 1, kScopeSystem);  // another scene's area is removed
  Enter("sample_three", "1_Easy.bms", false, false, false, /*touch=*/true);
  ASSERT_EQ(input->touchAreas.size(), 5u);
  EXPECT_EQ(input->touchAreas[1].x1, 527);
  EXPECT_EQ(input->touchAreas[1].key, 57);
  EXPECT_EQ(input->touchAreas[4].key, 65);
  EXPECT_EQ(system->touchGuideImage, FindHandle(game_->images, "touchGuideGame"));
  EXPECT_EQ(system->touchGuideFullAlpha, 255);

  input->scale = 2.0;  // logical pixels per back-buffer pixel
  for (int i = 0; i < 253; ++i) Frame();
  ASSERT_TRUE(game_->playStarted);
  EXPECT_EQ(input->mode, kInputModeTouchPlay);
  KitHarnessTouch(KitHarnessFrameNumber(), 7, 320, 250, true);  // logical (640, 500)
  game_->PollInputAndJudge(true);
  EXPECT_EQ(laneHoldFrames, (std::array<int32_t, 5>{0, 1, 0, 0, 0}));
  game_->PollInputAndJudge(true);
  EXPECT_EQ(laneHoldFrames[1], 2);
  KitHarnessTouch(KitHarnessFrameNumber(), 7, 320, 250, false);
  game_->PollInputAndJudge(true);
  game_->PollInputAndJudge(true);
  EXPECT_EQ(laneHoldFrames[1], 0);

  game_->Exit();
  entered_ = false;
  EXPECT_TRUE(input->touchAreas.empty());
  system->touchGuideImage = savedGuide;
  system->touchGuideFullAlpha = savedAlpha;
}

// ---- The play screen ------------------------------------------------------------------------

// The screen's colours (without alpha), every second pixel of every second row.
std::vector<uint32_t> Colours(KitHandle image) {
  int w = 0, h = 0;
  std::vector<uint32_t> out;
  if (KitGetImageSize(image, &w, &h) != 0) return out;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) out.push_back(KitGetPixel(image, x, y) & 0xFFFFFFu);
  return out;
}

int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// Frames saved for a person to look at (LUMAVALE_PLAY_DUMP_DIR keeps them):
// each file holds what the screen held, and they show the play moving on.
TEST_F(Play, FramesOfAPlayInProgressAreDumped) {
  const char* keep = std::getenv("LUMAVALE_PLAY_DUMP_DIR");
  const fs::path dumps = keep ? fs::path(keep) : world_->root() / "dumps";
  fs::create_directories(dumps);
  // The scenes draw into a 1280x720 work screen, as System gives them.
  const KitHandle work = KitMakeScreen(1280, 720, 0);
  ASSERT_NE(work, -1);
  Enter("sample_five", "4_Ultimate.bms", true, false, /*movie=*/true);
  struct Shot {
    int frame;
    const char* name;
  };
  const Shot shots[] = {{100, "card"}, {252 + 900, "play_a"}, {252 + 1400, "play_b"}};
  std::map<std::string, std::vector<uint32_t>> shown;
  for (int i = 0; i <= shots[2].frame; ++i) {
    Frame();
    for (const Shot& shot : shots) {
      if (i < shot.frame - 30 || i > shot.frame) continue;  // the frames before, for the effects
      KitSetDrawScreen(work);
      KitClearDrawScreen();
      game_->Draw();
      KitSetDrawScreen(kKitBackBuffer);
      if (i == shot.frame) {
        ASSERT_EQ(KitSaveImagePng(work, (dumps / (std::string(shot.name) + ".png")).c_str()), 0);
        shown[shot.name] = Colours(work);
      }
    }
  }
  EXPECT_GT(game_->combo, 0);
  KitDeleteHandle(work);

  for (const Shot& shot : shots) {
    const KitHandle file =
        KitLoadImage((dumps / (std::string(shot.name) + ".png")).string().c_str(), 0);
    ASSERT_NE(file, -1) << shot.name;
    int w = 0, h = 0;
    EXPECT_EQ(KitGetImageSize(file, &w, &h), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(Differing(Colours(file), shown[shot.name]), 0) << shot.name;
    KitDeleteHandle(file);
  }
  // Notes fell and the movie ran on between the two frames of the play; the
  // card before it is another picture again.
  EXPECT_GT(Differing(shown["play_a"], shown["play_b"]), 1000);
  EXPECT_GT(Differing(shown["card"], shown["play_a"]), 1000);
}

// ---- The real clock -------------------------------------------------------------------------

class RealClockPlay : public Play {
 protected:
  bool UseVirtualClock() const override { return false; }
};

// The judge clock against the wall clock, pass by pass. On a busy machine
// the sound device's thread or this one is held back: the dummy device then
// falls behind (it sleeps a buffer's length after each callback, however late
// that came), the music really stands, and the sound position's filter needs
// some hundreds of milliseconds to follow the device's new pace. Such stretches
// say nothing of the code: the passes in them (and the notes they judged) are
// left out, and the test skips, with the figures, when too few are left.
TEST_F(RealClockPlay, JudgeClockFollowsTheMusicWithinAFewMilliseconds) {
  // Two measures of notes once the music has been playing for a second.
  AddCustomSong("realclock", "chart.bms",
                CustomChart(120, "EXPERT", 5,
                            {"#00212:0101010101010101", "#00313:0101010101010101"}));
  Enter("realclock", "chart.bms", true);
  game_->songCardVisible = false;  // no need to wait out the card
  const int notes = game_->tapNoteCount;
  ASSERT_EQ(notes, 16);
  struct Pass {
    int64_t from, to;  // when it ran
    double clockMs;    // judge clock less the wall clock since chart time 0
    bool read;         // the music played and this thread was not taken off during the pass
  };
  std::vector<Pass> passes;
  struct Note {
    double lateMs;  // judged after its time, on the judge clock
    size_t pass;
  };
  std::vector<Note> judged;
  lumatest::ThreadWait me;
  const int64_t deadline = KitGetNowMicroseconds() + 20 * 1000000LL;
  auto pass = [&](bool mid) {
    int before = game_->countPFantastic;
    const int64_t from = KitGetNowMicroseconds();
    game_->PollInputAndJudge(mid);
    const int64_t to = KitGetNowMicroseconds();
    const bool read = game_->channelCursor[1] == 1 && game_->judgeTick > 0 && to - from < 1000;
    const double wall = (to - game_->playStartMicros) / 1000.0;
    passes.push_back(
        {from, to, game_->chart.GetTimeFromTick(game_->judgeTick) * 1000.0 - wall, read});
    if (game_->countPFantastic > before) {
      for (int ch : {0x12, 0x13})
        for (BmsEvent& e : game_->chart.events[ch])
          if (e.alive == 0 && e.reserved == 0) {
            e.reserved = 1;  // counted once
            judged.push_back({(game_->chart.GetTimeFromTick(game_->judgeTick) -
                               game_->chart.GetTimeFromTick(e.tick)) * 1000.0,
                              passes.size() - 1});
          }
    }
  };
  while (!game_->AllNotesJudged() && KitGetNowMicroseconds() < deadline) {
    const int64_t start = KitGetNowMicroseconds();
    Singleton<InputManager>::get()->Update();
    if (!game_->playStarted) game_->StartPlayClock();
    game_->StartMusicWhenDue();
    game_->judgeBpm = game_->chart.currentBpm;
    pass(false);
    KitScreenFlip();
    while (KitGetNowMicroseconds() - start < kHalfFrameMicros) KitWait(1);
    pass(true);
    while (KitGetNowMicroseconds() - start < kFrameMicros) KitWait(1);
  }
  ASSERT_TRUE(game_->AllNotesJudged());
  ASSERT_EQ(judged.size(), 16u);
  // The device's callbacks over the last passes must be known.
  const uint64_t callbacksUntil = kit::sound::test::Callbacks() + 3;
  while (kit::sound::test::Callbacks() < callbacksUntil && KitGetNowMicroseconds() < deadline)
    KitWait(1);

  // Where the device came late (beyond 5 ms, while a step ran or in the
  // second before), or the position stood where a late callback had moved
  // the device, the step is left out; so is a step whose pass came late
  // (over 12.5 ms after the one before, where half a frame is 8.3): over a
  // longer step the device's own pace, a little slow of the wall clock,
  // shows as a step of the judge clock.
  const soundtest::DeviceTimes device;
  std::vector<std::pair<int64_t, int64_t>> excused;
  for (const auto& [from, to] : kit::sound::test::ClockHolds())
    if (device.LateMs(from - 1000000, to) > 1.0) excused.emplace_back(from, to);
  auto deviceOnTime = [&](const Pass& a, const Pass& b) {
    if (device.LateMs(a.from - 1000000, b.to) > 5.0) return false;
    for (const auto& [from, to] : excused)
      if (to + 1500 >= a.from && from <= b.to) return false;
    return true;
  };
  const bool trace = std::getenv("LUMAVALE_PLAY_CLOCK_TRACE") != nullptr;
  // The judge clock against the wall clock: the device's own rate may differ a
  // little, so the shown clock is pulled back to the music whenever they are
  // 15 ms apart; in between the music's position moves smoothly, pass by pass.
  std::vector<char> counts(passes.size(), 0);
  double worst = 0.0;
  double roughest = 0.0;
  size_t steps = 0, read = 0, threadLate = 0, deviceLate = 0;
  for (size_t i = 1; i < passes.size(); ++i) {
    if (!passes[i].read || !passes[i - 1].read) continue;
    ++read;
    // Until the device has played its first buffers.
    if (read < 5) continue;
    const bool onTime = passes[i].to - passes[i - 1].to <= 12500;
    const bool deviceOnTimeThen = deviceOnTime(passes[i - 1], passes[i]);
    counts[i] = onTime && deviceOnTimeThen;
    threadLate += !onTime;
    deviceLate += onTime && !deviceOnTimeThen;
    if (trace)
      std::printf("%.2f%s%s\n", passes[i].clockMs, onTime ? "" : " pass late",
                  deviceOnTimeThen ? "" : " device late");
    if (!counts[i]) continue;
    worst = std::max(worst, std::abs(passes[i].clockMs));
    const double step = passes[i].clockMs - passes[i - 1].clockMs;
    if (step < 10.0) roughest = std::max(roughest, std::abs(step));
    ++steps;
  }
  // A note is judged at the first pass that sees it due: after its time by
  // no more than the clock moved since the pass before, half a frame when
  // this thread ran on time.
  size_t notesCounted = 0;
  double lateMost = 0.0;
  for (const Note& n : judged) {
    EXPECT_GE(n.lateMs, -1.0) << "a note judged before its time";
    if (!counts[n.pass]) continue;
    const double gap = (passes[n.pass].to - passes[n.pass - 1].to) / 1000.0;
    ++notesCounted;
    lateMost = std::max(lateMost, n.lateMs);
    EXPECT_LE(n.lateMs, std::max(gap, 8.4) + 4.0)
        << "a note judged well after its time, " << gap << " ms after the pass before";
  }
  std::vector<double> gaps;
  for (size_t i = 1; i < passes.size(); ++i)
    gaps.push_back((passes[i].to - passes[i - 1].to) / 1000.0);
  std::sort(gaps.begin(), gaps.end());
  const soundtest::DeviceTimes::Figures late =
      device.Between(passes.front().from, passes.back().to);
  std::ostringstream figures;
  figures.precision(3);
  figures << steps << " steps of the judge clock count of " << passes.size() - 1 << " ("
          << threadLate << " left out for a late pass, " << deviceLate << " for the device), "
          << notesCounted << " notes of 16; device: callbacks late by up to " << late.max
          << " ms (median " << late.median << ", 95th percentile " << late.p95 << ", "
          << late.callbacks << " callbacks), " << excused.size()
          << " holds of the position after late callbacks; this thread waited " << me.Ms()
          << " ms for a core, passes up to " << (gaps.empty() ? 0.0 : gaps.back())
          << " ms apart (median " << (gaps.empty() ? 0.0 : gaps[gaps.size() / 2])
          << "), notes judged up to " << lateMost << " ms late";
  if (steps >= 100) {
    EXPECT_LE(worst, 15.0 + 1.0 + 2.0) << figures.str();
    EXPECT_LE(roughest, 3.0) << figures.str();
  }
  if (steps < 100 && !HasFailure())
    GTEST_SKIP() << "the machine did not give the play its time: " << figures.str();
}

}  // namespace
