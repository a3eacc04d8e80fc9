// The end of a play frame by frame: the end counter, the darkening behind
// the banners, the clear state and its banner at frame 20, the play record,
// the hand-over to the result at frame 200 (or 60 frames after the decision
// without a full combo), and the keys of the play screen. The scene's
// counters are set by the test; its chart holds no notes of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "online/SaveData.h"
#include "play/PlaySceneTransitions.h"
#include "play/SceneGame.h"
#include "play/SceneResult.h"
#include "play/ScoreWeights.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class EndOfPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testtemp::MakeFolder("lumavale_end_");
    old_ = fs::current_path();
    fs::current_path(root_);
    fs::create_directory(root_ / "Replay");
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
    *Singleton<InputManager>::get() = InputManager();
    ResetSystem();
    SaveData* save = Singleton<SaveData>::get();
    save->Clear();
    save->AccountID = "acc1";
    save->UserName = "Player";
    save->Rating = 31.25;
    saved_ = *Singleton<ScoreWeights>::get();

    game_ = std::make_unique<SceneGame>();
    SceneGame& g = *game_;
    g.effects = std::make_unique<GraphExpansion>();
    g.allFantasticEffect = {101, 102};
    g.fullComboEffect = {201, 202};
    g.songCardVisible = false;
    g.playStarted = true;
    g.laneCount = 5;
    g.laneKeyRow = {0, 1, 2, 3, 4};
    g.replayMode = 1;
    g.songFolder = "song";
    g.chartFile = "2_Standard.bms";
    g.chart.DIFFICULT = 1;
    g.titleText = "Title";
    g.titleFontName = "POP";
    g.playLevel = 7.0;
    g.highScore = 500000;
    g.songInfo.link = "https://example.invalid/song";
    g.tapNoteCount = 10;
  }
  void TearDown() override {
    game_.reset();
    *Singleton<ScoreWeights>::get() = saved_;
    ResetSystem();
    Singleton<SaveData>::get()->Clear();
    *Singleton<InputManager>::get() = InputManager();
    kit_.Stop();
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static void ResetSystem() {
    testkit::NoSceneChange(*Singleton<System>::get(), kSceneGame);
    Singleton<InputManager>::get()->mode = kInputModeAll;
  }
  // Every note judged: the counts given, and the running score.
  void Judged(int pf, int f, int great, int bad, int miss, double score) {
    game_->countPFantastic = pf;
    game_->countFantastic = f;
    game_->countGreat = great;
    game_->countBad = bad;
    game_->countMiss = miss;
    Singleton<ScoreWeights>::get()->scoreAccumulator = score + 0.5;
  }
  // One frame of the scene alone (the frame loop's clock step included), not
  // of the game's loop: the cases run the scene through a scene change's fade
  // for longer than the loop would (the song card runs out during the fade),
  // in a folder without the data the change's loader reads.
  void Frame() {
    game_->Update();
    KitHarnessAdvanceClock(16667);
  }
  void PressGlobal(int key) {
    InputManager* input = Singleton<InputManager>::get();
    input->keyHold[key] = 1;
    Frame();
    input->keyHold[key] = 0;
  }
  static bool ResultAsked() {
    const System* s = Singleton<System>::get();
    return s->changing && s->nextState == kSceneResult && s->loader == &GameToResultTransition;
  }
  // Frames until the change to the result is asked for (its frame, 1-based), or 0.
  int FramesToResult(int limit = 400) {
    for (int frame = 1; frame <= limit; ++frame) {
      Frame();
      fades_.push_back(game_->fadeAlpha);
      if (frame == 20) decidedAt20_ = game_->clearState;
      if (ResultAsked()) return frame;
    }
    return 0;
  }

  fs::path root_;
  fs::path old_;
  testkit::HeadlessKit kit_;
  ScoreWeights saved_;
  std::unique_ptr<SceneGame> game_;
  std::vector<int> fades_;  // fadeAlpha after each frame, from frame 1
  int decidedAt20_ = 0;
};

struct TimelineCase {
  const char* what;
  int pf, f, great, bad, miss;
  double score;
  int clearState;
  int resultFrame;
  int bannerSlot;  // -1 none
};

void PrintTo(const TimelineCase& c, std::ostream* out) { *out << c.what; }

// "one miss at 700,000" -> "OneMissAt700000".
std::string CaseName(const ::testing::TestParamInfo<TimelineCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.what; *p; ++p) {
    if (*p == ' ') {
      upper = true;
    } else if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    }
  }
  return name;
}

class EndTimeline : public EndOfPlay, public ::testing::WithParamInterface<TimelineCase> {};

TEST_P(EndTimeline, ClearStateBannerAndHandOver) {
  const TimelineCase& c = GetParam();
  Judged(c.pf, c.f, c.great, c.bad, c.miss, c.score);
  const int frame = FramesToResult();
  EXPECT_EQ(frame, c.resultFrame);
  EXPECT_EQ(decidedAt20_, c.clearState);
  EXPECT_EQ(game_->clearState, c.clearState);
  EXPECT_EQ(game_->endCounter, 999);
  for (int slot : {2, 3})
    EXPECT_EQ(game_->effects->effectSlots[slot].size(), slot == c.bannerSlot ? 1u : 0u) << slot;
  ASSERT_GE(fades_.size(), 20u);
  if (c.bannerSlot >= 0) {
    // Darkening: 8 a frame up to frame 19, held, back to 0 over frames 141 to 160.
    EXPECT_EQ(fades_[0], 8);
    EXPECT_EQ(fades_[18], 152);
    EXPECT_EQ(fades_[139], 152);
    EXPECT_EQ(fades_[140], 152);
    EXPECT_EQ(fades_[149], 80);
    EXPECT_EQ(fades_[159], 0);
    EXPECT_EQ(fades_.back(), 0);
  } else {
    for (int a : fades_) EXPECT_EQ(a, 0);
  }
  // The play record and the save mark of a real play.
  const PlayDataInfo record = Singleton<SaveData>::get()->GetPlayData("song", "2_Standard.bms");
  EXPECT_EQ(record.HIScore, static_cast<int>(c.score));
  EXPECT_EQ(record.ClearState, c.clearState);
  EXPECT_TRUE(game_->saveNeeded);
}

INSTANTIATE_TEST_SUITE_P(
    Plays, EndTimeline,
    ::testing::Values(TimelineCase{"all fantastic", 6, 4, 0, 0, 0, 1005000, 3, 200, 2},
                      TimelineCase{"one great", 9, 0, 1, 0, 0, 1004500, 2, 200, 3},
                      TimelineCase{"one miss at 700,000", 9, 0, 0, 0, 1, 700000, 1, 80, -1},
                      TimelineCase{"one miss at 699,999", 9, 0, 0, 0, 1, 699999, -1, 80, -1},
                      TimelineCase{"one bad", 9, 0, 0, 1, 0, 929000, 1, 80, -1}),
    CaseName);

TEST_F(EndOfPlay, HandOverGivesTheResultThePlay) {
  Judged(7, 2, 1, 0, 0, 987654);
  game_->restartCount = 2;
  ASSERT_EQ(FramesToResult(), 200);
  SceneResult* result = Singleton<SceneResult>::get();
  const RankingEntry entry = result->GetScoreEntry();
  EXPECT_EQ(entry.playerName, "Player");
  EXPECT_EQ(entry.songFolder, "song");
  EXPECT_EQ(entry.songFile, "2_Standard.bms");
  EXPECT_EQ(entry.score, 987654);
  EXPECT_EQ(entry.clearState, 2);
  EXPECT_EQ(entry.pFantastic, 7);
  EXPECT_EQ(entry.fantastic, 2);
  EXPECT_EQ(entry.great, 1);
  EXPECT_DOUBLE_EQ(entry.level, 7.0);
  EXPECT_NE(entry.replayData.find(','), std::string::npos);  // frames text and IV
  EXPECT_FALSE(result->IsAutoPlay());
  EXPECT_FALSE(result->IsReplay());
  EXPECT_EQ(result->GetRestartCount(), 2);
  EXPECT_EQ(result->songTitle, "Title");
  EXPECT_EQ(result->previousHighScore, 500000);
  EXPECT_EQ(result->titleFontName, "POP");
  EXPECT_DOUBLE_EQ(result->previousRating, 31.25);
  EXPECT_EQ(result->songLink, "https://example.invalid/song");
  EXPECT_EQ(result->difficulty, 1);
  EXPECT_TRUE(fs::exists(root_ / "Replay" / "song_1_acc1_newest.rep"));
  EXPECT_TRUE(fs::exists(root_ / "Replay" / "song_1_acc1_hiscore.rep"));
  // Waiting for the change, nothing more happens.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(game_->endCounter, 999);
}

TEST_F(EndOfPlay, AutoPlayAndPlaybackStoreNoRecord) {
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "auto play" : "playback");
    game_->autoPlay = kind == 0;
    game_->replayMode = kind == 0 ? 1 : 2;
    game_->endCounter = 0;
    game_->saveNeeded = false;
    ResetSystem();
    Judged(10, 0, 0, 0, 0, 1010000);
    ASSERT_EQ(FramesToResult(), 200);
    EXPECT_EQ(game_->clearState, 3);
    EXPECT_FALSE(game_->saveNeeded);
    EXPECT_EQ(Singleton<SaveData>::get()->playData.size(), 0u);
    EXPECT_EQ(Singleton<SceneResult>::get()->IsAutoPlay(), kind == 0);
    EXPECT_EQ(Singleton<SceneResult>::get()->IsReplay(), kind == 1);
  }
  // The auto play wrote its newest replay only; the playback wrote nothing.
  EXPECT_TRUE(fs::exists(root_ / "Replay" / "song_1_acc1_newest.rep"));
  EXPECT_FALSE(fs::exists(root_ / "Replay" / "song_1_acc1_hiscore.rep"));
}

// Every play but auto play and playback keeps its record and is saved,
// whatever the chart read like. (That the same plays, and only they, reach
// the service is watched at the local peer: ResultPeerTest.cpp.)
TEST_F(EndOfPlay, EveryPlayButAutoPlayAndPlaybackKeepsItsRecord) {
  struct Case {
    const char* what;
    bool autoPlay;
    int replayMode;
    const char* errorText;  // the chart's read error
    int notes;
    bool kept;
  };
  const Case cases[] = {
      {"a play", false, 1, "", 10, true},
      {"a chart with one bad data line", false, 1, "[#00112:0] bad", 10, true},
      {"a chart without notes", false, 1, "", 0, true},
      {"auto play", true, 1, "", 10, false},
      {"playback", false, 2, "", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSystem();
    Singleton<SaveData>::get()->playData.clear();
    game_->autoPlay = c.autoPlay;
    game_->replayMode = c.replayMode;
    std::snprintf(game_->chart.errorText, sizeof game_->chart.errorText, "%s", c.errorText);
    game_->tapNoteCount = c.notes;
    game_->endCounter = 0;
    game_->saveNeeded = false;
    Judged(c.notes, 0, 0, 0, 0, c.notes > 0 ? 1010000 : 0);
    ASSERT_EQ(FramesToResult(), 200);
    EXPECT_EQ(decidedAt20_, 3);
    EXPECT_EQ(game_->saveNeeded, c.kept);
    EXPECT_EQ(Singleton<SaveData>::get()->playData.size(), c.kept ? 1u : 0u);
  }
}

TEST_F(EndOfPlay, EscLeavesForSelectionAndTheAbandonedPlayEndsNothing) {
  Judged(10, 0, 0, 0, 0, 1010000);
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_EQ(game_->endCounter, 5);
  Singleton<SaveData>::get()->PlayToken = "token";
  PressGlobal(KIT_KEY_ESCAPE);
  const System* system = Singleton<System>::get();
  EXPECT_TRUE(system->changing);
  EXPECT_EQ(system->nextState, kSceneSelect);
  EXPECT_EQ(system->loader, &GameToSelectTransition);
  EXPECT_EQ(Singleton<SaveData>::get()->PlayToken, "");
  EXPECT_EQ(game_->endCounter, 1);
  // The fade-out runs while the scene is still shown: no clear state, no record, no result.
  const int passes = game_->replayFrameIndex;
  for (int i = 0; i < 300; ++i) Frame();
  EXPECT_EQ(game_->endCounter, 1);
  EXPECT_EQ(game_->clearState, 0);
  EXPECT_FALSE(game_->saveNeeded);
  EXPECT_EQ(Singleton<SaveData>::get()->playData.size(), 0u);
  EXPECT_EQ(system->nextState, kSceneSelect);
  EXPECT_EQ(game_->replayFrameIndex, passes);  // no judge pass either
}

TEST_F(EndOfPlay, EscDuringTheSongCardStillLeaves) {
  game_->songCardVisible = true;
  game_->playStarted = false;
  Singleton<ScoreWeights>::get()->cardFrame = 10;
  PressGlobal(KIT_KEY_ESCAPE);
  EXPECT_EQ(Singleton<System>::get()->nextState, kSceneSelect);
  EXPECT_EQ(Singleton<ScoreWeights>::get()->cardFrame, 11);
  // The card runs out during the fade; the play does not start behind it.
  for (int i = 0; i < 260; ++i) Frame();
  EXPECT_FALSE(game_->songCardVisible);
  EXPECT_FALSE(game_->playStarted);
  EXPECT_EQ(Singleton<InputManager>::get()->mode, kInputModeNone);
}

TEST_F(EndOfPlay, SongCardLasts251FramesAndThePlayStartsAfter) {
  game_->songCardVisible = true;
  game_->playStarted = false;
  ScoreWeights* card = Singleton<ScoreWeights>::get();
  card->cardFrame = 0;
  std::vector<std::pair<int, int>> alphas;
  int frames = 0;
  while (game_->songCardVisible && frames < 400) {
    Frame();
    ++frames;
    alphas.push_back({card->cardBackAlpha, card->cardTextAlpha});
  }
  EXPECT_EQ(frames, 252);  // 251 card frames, the play starts in the one after
  EXPECT_TRUE(game_->playStarted);
  EXPECT_EQ(Singleton<InputManager>::get()->mode, kInputModeKeyPlay);
  EXPECT_EQ(alphas[0], std::make_pair(0, 0));
  EXPECT_EQ(alphas[50], std::make_pair(120, 150));
  EXPECT_EQ(alphas[150], std::make_pair(120, 255));
  EXPECT_EQ(alphas[151], std::make_pair(117, 251));  // (200 - 151) x 2.4, (227 - 151) x 3.31
  EXPECT_EQ(alphas[200], std::make_pair(0, 89));
  EXPECT_EQ(alphas[230], std::make_pair(0, 0));
}

TEST_F(EndOfPlay, F7DuringTheEndSequenceStartsTheCounterOver) {
  Judged(10, 0, 0, 0, 0, 1010000);
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_EQ(game_->clearState, 3);
  PressGlobal(KIT_KEY_F7);
  EXPECT_EQ(game_->restartCount, 1);
  EXPECT_EQ(game_->endCounter, 0);
  EXPECT_EQ(game_->countPFantastic, 0);
  EXPECT_FALSE(Singleton<System>::get()->changing);
}

TEST_F(EndOfPlay, LaneBacklightsFollowTheLanes) {
  game_->laneLastJudgement = {0, 1, 2, 3, 3};
  game_->images["BackLight_fts"] = 11;
  game_->images["BackLight_gre"] = 12;
  game_->images["BackLight_bad"] = 13;
  game_->images["BackLight_normal"] = 14;
  game_->laneReplayPressed[0] = 1;  // lit by playback or auto play
  game_->laneWasPressed[1] = 1;     // released since the last frame
  game_->laneBacklightAlpha[2] = 50;
  Frame();
  EXPECT_EQ(game_->laneBacklightImage, (std::array<KitHandle, 5>{11, 12, 13, 14, 14}));
  EXPECT_EQ(game_->laneBacklightAlpha[0], 80);
  EXPECT_EQ(game_->laneBacklightAlpha[1], 180);
  EXPECT_EQ(game_->laneBacklightAlpha[2], 40);
  EXPECT_EQ(game_->laneBacklightAlpha[3], 0);
  EXPECT_EQ(game_->laneWasPressed[0], 1);
  EXPECT_EQ(game_->laneWasPressed[1], 0);
  EXPECT_EQ(game_->laneReplayPressed[0], 0);
}

}  // namespace
