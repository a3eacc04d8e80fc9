// The play and result screens against their reference pictures: plays of the
// three sample songs (3, 4 and 5 lanes) on the virtual clock, auto play,
// hi-speed, a replay, the song card before the play, the banners of an
// all-fantastic and of a full-combo end, a touch play under its guide, and
// the result screen for several ranks and a new record, under its guide when
// touched. Each picture is taken at a fixed chart time or scene frame, after
// every load has finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/FontFiles.h"
#include "app/GraphExpansion.h"
#include "play/PlaySession.h"
#include "play/replay/ReplayFile.h"
#include "refimg/RefImage.h"

namespace {

class PlayScreens : public playtest::PlaySession {
 protected:
  void SetUp() override {
    PlaySession::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(RegisterFontFiles(), nullptr) << "a font the kit cannot register";
    Singleton<Config>::get()->Load();
    System* system = Singleton<System>::get();
    system->ApplyWindowMode();
    system->Init();
    ResetSystem();
  }

  SceneGame& Game() { return *Singleton<SceneGame>::get(); }

  // A play entered as the selection enters it. The gauge stars' frame lives on
  // in the one play scene from play to play: it starts at 0 here, so that a
  // picture does not depend on the tests run before it in the same program.
  void Play(const std::string& folder, const std::string& chart, bool autoPlay,
            const std::function<void(SceneGame&)>& beforeEnter = nullptr) {
    StartPlay(folder, chart, autoPlay, [&](SceneGame& g) {
      g.starFrame = 0;
      if (beforeEnter) beforeEnter(g);
    });
  }
  SceneResult& Result() { return *Singleton<SceneResult>::get(); }
  // Enters the result set up by the test and lets its number roll run out.
  void EnterResult() {
    SceneResult& result = Result();
    result.Enter();
    resultEntered_ = true;
    Singleton<System>::get()->state = kSceneResult;
    while (result.frameCounter < 200) Frame(true);
  }

  // Plays on until the chart's clock reaches `seconds`, drawing the last two
  // seconds as the game does (the rolling score and the cursors of the
  // drawing catch up within them).
  void PlayTo(double seconds) {
    SceneGame& game = Game();
    for (int i = 0; i < 6000; ++i) {
      const double now = game.chart.GetTimeFromTick(game.currentTick);
      if (game.playStarted && now >= seconds) return;
      Frame(!game.playStarted || now >= seconds - 2.0);
    }
    FAIL() << "the play never reached " << seconds << " s";
  }

  // The whole screen as the frame loop left it, against its reference.
  void Check(const std::string& name) {
    KitWaitASyncLoadAll();
    EXPECT_TRUE(refimg::MatchesReference(Singleton<System>::get()->workScreen, name));
  }
};

TEST_F(PlayScreens, SongCardThenThreeLanesAutoPlay) {
  Play("sample_three", "2_Standard.bms", true);
  SceneGame& game = Game();
  // The card stands alone before the play starts.
  for (int i = 0; i < 40; ++i) Frame(true);
  ASSERT_TRUE(game.songCardVisible);
  Check("play_3lanes_songcard");
  PlayTo(7.0);
  ASSERT_NO_FATAL_FAILURE();
  Frame(true);
  Check("play_3lanes_auto");
  // Auto play hits every note P-Fantastic, and the counts say so.
  EXPECT_EQ(game.laneCount, 3);
  EXPECT_GT(game.countPFantastic, 0);
  EXPECT_EQ(game.countPFantastic, game.tapJudged + game.longJudged);
  EXPECT_EQ(game.countFantastic + game.countGreat + game.countBad + game.countMiss, 0);
  if (refimg::Updating()) return;
  // The comparer against this real screen: the "Miss" label moved one pixel
  // right, and the P-Fantastic count in the colour of the row below, each fail.
  const refimg::Image frame = refimg::Capture(Singleton<System>::get()->workScreen);
  refimg::Image reference;
  ASSERT_TRUE(refimg::ReadPng(refimg::ReferencePath("play_3lanes_auto"), &reference));
  const refimg::Tolerance tolerance;
  EXPECT_LE(refimg::Compare(frame, reference, tolerance.channel).pixels, tolerance.maxPixels);
  refimg::Image shifted = frame;
  for (int y = 677; y < 697; ++y)
    for (int x = 1074; x < 1130; ++x) shifted.At(x + 1, y) = frame.At(x, y);
  EXPECT_GT(refimg::Compare(shifted, reference, tolerance.channel).pixels, tolerance.maxPixels);
  refimg::Image recoloured = frame;
  int inked = 0;
  for (int y = 603; y < 623; ++y) {
    for (int x = 1190; x < 1280; ++x) {
      const uint32_t p = frame.At(x, y);
      if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 60) {
        recoloured.At(x, y) = 0xFF6400u;  // (255, 100, 0): the Fantastic row's colour
        ++inked;
      }
    }
  }
  EXPECT_GT(inked, tolerance.maxPixels) << "the count's text was found";
  EXPECT_GT(refimg::Compare(recoloured, reference, tolerance.channel).pixels,
            tolerance.maxPixels);
}

TEST_F(PlayScreens, FourLanesHiSpeedOverTheSongsMoviePlayedByNobody) {
  Play("sample_four", "2_Standard.bms", false, [](SceneGame& g) {
    g.hiSpeedMode = true;
    g.movieEnabled = true;
  });
  SceneGame& game = Game();
  // The song's own movie, drawn darker than the skin's.
  EXPECT_TRUE(game.moviePresent);
  PlayTo(8.0);
  ASSERT_NO_FATAL_FAILURE();
  Frame(true);
  Check("play_4lanes_hispeed_songmovie_misses");
  EXPECT_EQ(game.laneCount, 4);
  EXPECT_GT(game.countMiss, 0);
  EXPECT_EQ(game.countPFantastic + game.countFantastic + game.countGreat + game.countBad, 0);
}

TEST_F(PlayScreens, FiveLanesLongNotesAutoPlay) {
  Play("sample_five", "3_Expert.bms", true);
  SceneGame& game = Game();
  PlayTo(9.0);
  ASSERT_NO_FATAL_FAILURE();
  Frame(true);
  Check("play_5lanes_long_auto");
  EXPECT_EQ(game.laneCount, 5);
  EXPECT_GT(game.longJudged, 0);
}

TEST_F(PlayScreens, FiveLanesReplayShowsItsPlayerAndLabel) {
  const ReplayFrame frames[1] = {{0, {0, 0, 0, 0, 0}}};
  const std::optional<ReplayFile::Fields> file =
      ReplayFile::Encrypt(frames, 1, {"Ghost", 987654, 700});
  ASSERT_TRUE(file.has_value());
  Play("sample_five", "2_Standard.bms", false, [&](SceneGame& g) {
    g.SetReplayParams(file->framesText, file->framesIv, "Ghost", 987654, 700);
  });
  SceneGame& game = Game();
  ASSERT_EQ(game.replayMode, 2);
  PlayTo(6.0);
  ASSERT_NO_FATAL_FAILURE();
  Frame(true);
  Check("play_5lanes_replay");
  EXPECT_EQ(game.replayPlayerName, "Ghost");
  EXPECT_EQ(game.barWidth, 700);
}

TEST_F(PlayScreens, AllFantasticBannerAtTheEndOfAnAutoPlay) {
  Play("sample_three", "1_Easy.bms", true);
  SceneGame& game = Game();
  // Drawn from three seconds before the last note, so the rolling score has
  // caught up; the banner comes 20 frames into the end sequence and runs 36.
  int32_t lastTick = 0;
  for (int channel = 0x11; channel <= 0x59; ++channel)
    for (const BmsEvent& e : game.chart.events[channel]) lastTick = std::max(lastTick, e.tick);
  PlayTo(game.chart.GetTimeFromTick(lastTick) - 3.0);
  ASSERT_NO_FATAL_FAILURE();
  for (int i = 0; i < 3000 && game.endCounter < 40; ++i) Frame(true);
  ASSERT_EQ(game.endCounter, 40);
  Check("play_3lanes_end_allfantastic");
  EXPECT_EQ(game.clearState, 3);
  EXPECT_EQ(game.countPFantastic, game.tapNoteCount + game.longNoteCount);
  EXPECT_EQ(Singleton<ScoreWeights>::get()->displayedScore, Singleton<ScoreWeights>::get()->Score());
}

TEST_F(PlayScreens, FullComboBannerAtTheEndOfAPlayWithOneGreat) {
  Play("sample_three", "1_Easy.bms", false);
  SceneGame& game = Game();
  PlayTo(0.0);
  ASSERT_NO_FATAL_FAILURE();
  // Every tap pressed a little early, the middle one 120 ms late: a Great
  // (the Fantastic window ends at 90 ms, the Great one at 140), no Bad, no Miss.
  std::vector<std::pair<int32_t, int>> taps;  // tick, lane
  for (int lane = 0; lane < game.laneCount; ++lane)
    for (const BmsEvent& e : game.chart.events[SceneGame::kTapChannelBase + game.laneChannel[lane]])
      taps.push_back({e.tick, lane});
  std::sort(taps.begin(), taps.end());
  ASSERT_GT(taps.size(), 10u);
  std::vector<KeyEvent> presses;
  for (size_t i = 0; i < taps.size(); ++i) {
    const int64_t at = PlayTime(game, taps[i].first, i == taps.size() / 2 ? 120000 : -4000);
    presses.push_back({at, taps[i].second, true});
    presses.push_back({at + 3 * playtest::kFrameMicros, taps[i].second, false});
  }
  Schedule(game, presses);
  PlayTo(game.chart.GetTimeFromTick(taps.back().first) - 3.0);
  ASSERT_NO_FATAL_FAILURE();
  // The banner at the moment the all-fantastic one is pictured.
  for (int i = 0; i < 3000 && game.endCounter < 40; ++i) Frame(true);
  ASSERT_EQ(game.endCounter, 40);
  Check("play_3lanes_end_fullcombo");
  EXPECT_EQ(game.clearState, 2);
  EXPECT_EQ(game.countGreat, 1);
  EXPECT_EQ(game.countPFantastic, static_cast<int>(taps.size()) - 1);
  EXPECT_EQ(game.countFantastic + game.countBad + game.countMiss, 0);
  EXPECT_EQ(game.combo, static_cast<int>(taps.size()));
  EXPECT_EQ(game.effects->effectSlots[3].size(), 1u);
  EXPECT_TRUE(game.effects->effectSlots[2].empty());
}

TEST_F(PlayScreens, TouchPlayShowsItsGuideWhileALaneIsHeld) {
  Play("sample_five", "2_Standard.bms", false, [](SceneGame& g) { g.touchPlay = true; });
  SceneGame& game = Game();
  System& system = *Singleton<System>::get();
  PlayTo(2.0);
  ASSERT_NO_FATAL_FAILURE();
  // The middle lane held a few frames: its backlight, the touch effects, and
  // the guide over everything at full alpha.
  InputManager* input = Singleton<InputManager>::get();
  const int x = static_cast<int>(640.5 / input->scale) + input->originX;
  const int y = static_cast<int>(560.5 / input->scale) + input->originY;
  KitHarnessTouch(NextFlip(), 7, x, y, true);
  for (int i = 0; i < 6; ++i) Frame(true);
  Check("play_5lanes_touch_guide");
  EXPECT_EQ(system.touchGuideImage, FindHandle(game.images, "touchGuideGame"));
  EXPECT_EQ(system.touchGuideAlpha, 255.0);
  EXPECT_GT(game.laneBacklightAlpha[2], 0);
  KitHarnessTouch(NextFlip(), 7, x, y, false);
  Frame(true);
}

// ---- The result screen -------------------------------------------------------------------

struct ResultCase {
  const char* name;
  int score;
  int clearState;
  bool autoPlay;
  bool replay;
  int highScoreBefore;
  int counts[5];
};

TEST_F(PlayScreens, ResultScreensByRankAndRecord) {
  SceneResult& result = Result();
  result.LoadResources();
  KitWaitASyncLoadAll();
  const ResultCase cases[] = {
      {"result_auto_allfantastic", 1010000, 3, true, false, 0, {512, 0, 0, 0, 0}},
      {"result_s_fullcombo_newrecord", 981234, 2, false, false, 955000, {400, 101, 11, 0, 0}},
      {"result_c_same_as_record", 720000, 1, false, false, 720000, {100, 150, 120, 40, 102}},
      {"result_d_failed", 512345, 0, false, false, 800000, {20, 40, 60, 80, 312}},
      {"result_replay_sss", 1008000, 3, false, true, 0, {512, 0, 0, 0, 0}},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    RankingEntry entry("Tester", "sample_five", "3_Expert.bms", c.score, c.clearState,
                       c.counts[0], c.counts[1], c.counts[2], c.counts[3], c.counts[4], "", 10.0,
                       false, false);
    result.SetPlayResult(entry, c.autoPlay, c.replay, "Long Note Lullaby", c.highScoreBefore, "",
                         0, 12.5, "https://lumavale.example/songs/sample_five", 2);
    EnterResult();
    Check(c.name);
    // The roll is over: the real numbers, not the random ones.
    EXPECT_EQ(result.shownScore, c.score);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(result.shownCounts[i], c.counts[i]) << i;
    result.Exit();
    resultEntered_ = false;
  }
}

TEST_F(PlayScreens, ResultUnderItsTouchGuideAfterATouch) {
  SceneResult& result = Result();
  System& system = *Singleton<System>::get();
  result.LoadResources();
  KitWaitASyncLoadAll();
  RankingEntry entry("Tester", "sample_four", "2_Standard.bms", 955000, 2, 300, 40, 12, 0, 0, "",
                     7.0, true, false);
  result.SetPlayResult(entry, false, false, "Stop & Go", 900000, "", 0, 12.5,
                       "https://lumavale.example/songs/sample_four", 1);
  EnterResult();
  // A touch away from the Enter area brings the guide up; it stays at full
  // alpha for a second after the touch ends.
  InputManager* input = Singleton<InputManager>::get();
  const int x = static_cast<int>(640.5 / input->scale) + input->originX;
  const int y = static_cast<int>(360.5 / input->scale) + input->originY;
  KitHarnessTouch(NextFlip(), 7, x, y, true);
  KitHarnessTouch(NextFlip() + 1, 7, x, y, false);
  for (int i = 0; i < 20; ++i) Frame(true);
  Check("result_touch_guide");
  EXPECT_EQ(system.touchGuideImage, FindHandle(result.images, "touchGuideResult1"));
  EXPECT_EQ(system.touchGuideAlpha, 255.0);
  EXPECT_EQ(result.phase, 1);
}

TEST_F(PlayScreens, ResultRatingPhaseWithTheRatingUp) {
  SceneResult& result = Result();
  result.LoadResources();
  KitWaitASyncLoadAll();
  RankingEntry entry("Tester", "sample_three", "1_Easy.bms", 990000, 2, 300, 20, 3, 0, 0, "",
                     2.0, false, false);
  result.SetPlayResult(entry, false, false, "Triad Breeze", 955000, "POP", 0, 12.5,
                       "https://lumavale.example/songs/sample_three", 0);
  Singleton<SaveData>::get()->Rating = 13.25;
  EnterResult();
  KitHarnessKey(NextFlip(), SceneResult::kKeyEnter, true);
  KitHarnessKey(NextFlip() + 2, SceneResult::kKeyEnter, false);
  Frame(true);
  ASSERT_EQ(result.phase, 2);
  while (result.frameCounter < 100) Frame(true);
  Check("result_rating_up");
  EXPECT_EQ(result.ratingChange, 1);
  EXPECT_DOUBLE_EQ(result.shownRating, 13.25);
}

}  // namespace
