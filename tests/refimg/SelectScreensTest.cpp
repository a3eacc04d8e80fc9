// The selection screen against its reference pictures: the genre screen, a
// song of 3, 4 and 5 lanes (the last kept in an archive), the difficulty
// windows with a score, with none and with a placeholder, the small and the
// big ranking panels with the service's data and without, the speed panel
// with hi-speed, auto play and MOVIE:OFF, the tutorial pages, the dialog of a
// play the service's check refuses, and each state's touch guide after a
// touch and at its resting alpha. Each state is set, the answers and loads
// waited for, then a fixed number of frames run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/SceneSelectFixture.h"
#include "refimg/RefImage.h"

namespace {

using S = SceneSelect;

class SelectScreens : public selecttest::SceneSelectFixture {
 protected:
  // The service's answers and the loads are in; then `frames` frames run.
  void Settle(int frames) {
    RankingData* ranking = Singleton<RankingData>::get();
    for (int i = 0; i < 20000 && (ranking->listPending || ranking->detailPending); ++i) {
      Frame();
      ::usleep(1000);
    }
    ASSERT_FALSE(ranking->listPending || ranking->detailPending);
    KitWaitASyncLoadAll();
    Frames(frames);
    KitWaitASyncLoadAll();
  }
  void Check(const std::string& name) {
    EXPECT_TRUE(refimg::MatchesReference(system_->workScreen, name));
  }
  // The song under the cursor in the song screen, the window animations at rest.
  void ShowSong(const std::string& folder, int chart, int state = kSelectSong) {
    scene_->selectState = state;
    SelectSong(folder);
    scene_->chartIndex = chart;
    scene_->carouselFrames = 0;
    scene_->blinkAlpha = S::kBlinkMax;
    scene_->blinkRising = false;
  }
};

TEST_F(SelectScreens, GenreSongsDifficultiesAndPanels) {
  ASSERT_TRUE(peer_->Seed(
      "\"rankings\": [{\"folder\": \"sample_three\", \"file\": \"2_Standard.bms\", \"score\": "
      "990000, \"name\": \"best\", \"clear_state\": 2, \"touch\": true}, {\"folder\": "
      "\"sample_three\", \"file\": \"2_Standard.bms\", \"score\": 912345, \"name\": \"second\", "
      "\"clear_state\": 1, \"touch\": false}]"));
  save_->playData.push_back(PlayData{1001000, 3, 1, "2_Standard.bms", "sample_three"});
  EnterScene();

  Settle(30);
  Check("select_genre");

  ShowSong("sample_three", 1);
  Settle(30);
  Check("select_song_3lanes");
  ShowSong("sample_four", 1);
  scene_->movieOn = false;
  Settle(30);
  Check("select_song_4lanes_movieoff");
  scene_->movieOn = true;
  ShowSong("sample_five", 1);
  Settle(30);
  Check("select_song_5lanes_archive");
  const SongInfo& five = scene_->songTable.songInfos[SongIndex("sample_five")];
  EXPECT_EQ(five.title, "Long Note Lullaby");

  // A score of ours, the service's two, and the placeholder of ULTIMATE.
  ShowSong("sample_three", 1, kSelectDifficulty);
  Settle(30);
  Check("select_difficulty_scored_placeholder");
  const auto& three = scene_->songTable.songCharts[SongIndex("sample_three")];
  ASSERT_EQ(three.size(), 4u);
  EXPECT_TRUE(three[3].isPlaceholder);
  EXPECT_EQ(three[1].hiScore, 1001000);
  // No score anywhere: "No Data" in the window and the small panel.
  ShowSong("sample_four", 0, kSelectDifficulty);
  Settle(30);
  Check("select_difficulty_nodata");

  // The big ranking window, asked for with R.
  ShowSong("sample_three", 1, kSelectDifficulty);
  Settle(5);
  Tap(S::kKeyR);
  Settle(10);
  ASSERT_EQ(scene_->selectState, kSelectRanking);
  scene_->rankingRow = 0;
  Settle(10);
  Check("select_ranking_window");
  ShowSong("sample_four", 0, kSelectDifficulty);
  Settle(5);
  Tap(S::kKeyR);
  Settle(10);
  ASSERT_EQ(scene_->selectState, kSelectRanking);
  scene_->rankingRow = 0;
  Settle(10);
  Check("select_ranking_window_nodata");
}

TEST_F(SelectScreens, SpeedPanelWithHiSpeedAutoAndNoMovie) {
  EnterScene();
  ShowSong("sample_five", 2, kSelectDifficulty);
  scene_->hiSpeedOn = true;
  scene_->autoPlayOn = true;
  scene_->movieOn = false;
  Settle(5);
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectSpeed);
  Settle(30);
  EXPECT_GE(scene_->speedPanelFrames, 14);
  Check("select_speed_hispeed_auto_movieoff");
}

TEST_F(SelectScreens, TutorialPages) {
  EnterScene();
  ShowSong("sample_three", 0);
  Settle(5);
  scene_->selectState = kSelectTutorial;
  for (int step = 0; step < 4; ++step) {
    scene_->tutorialStep = step;
    Settle(3);
    Check("select_tutorial_" + std::to_string(step + 1));
  }
}

TEST_F(SelectScreens, PrePlayCheckRefusedDialog) {
  // The service knows another digest of the song's archive than ours.
  ASSERT_TRUE(peer_->Seed("\"charts\": [{\"folder\": \"sample_five\", \"sha256\": \"" +
                          std::string(64, 'c') + "\"}]"));
  EnterScene();
  ShowSong("sample_five", 1, kSelectDifficulty);
  Settle(5);
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectSpeed);
  Settle(30);
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectPrePlay);
  ASSERT_TRUE(FramesUntil([&] { return !system_->message.empty(); }));
  Settle(3);
  Check("select_preplay_check_refused");
  EXPECT_EQ(scene_->prePlayStep, 3);
  EXPECT_EQ(system_->message,
            "譜面データが破損している可能性があります。\nゲームを再起動してください。\n"
            "ゲームを終了します。");
  EXPECT_EQ(system_->firstButtonText, "OK");
  EXPECT_TRUE(system_->secondButtonText.empty());
  EXPECT_FALSE(system_->connecting);
  EXPECT_EQ(system_->touchGuideImage, 0);
  EXPECT_FALSE(system_->changing);
}

TEST_F(SelectScreens, TouchGuidesOfTheStates) {
  EnterScene();
  struct Case {
    const char* name;
    const char* guide;
    std::function<void()> open;
  };
  const std::vector<Case> cases = {
      {"select_touch_guide_genre", "touchGuideSelect1",
       [&] { scene_->selectState = kSelectGenre; }},
      {"select_touch_guide_song", "touchGuideSelect2", [&] { ShowSong("sample_four", 1); }},
      {"select_touch_guide_difficulty", "touchGuideSelect3",
       [&] { ShowSong("sample_four", 1, kSelectDifficulty); }},
      {"select_touch_guide_tutorial", "touchGuideSelect5",
       [&] {
         ShowSong("sample_three", 0);
         Settle(5);
         scene_->selectState = kSelectTutorial;
         scene_->tutorialStep = 0;
       }},
      {"select_touch_guide_ranking", "touchGuideSelectRanking1",
       [&] {
         ShowSong("sample_four", 0, kSelectDifficulty);
         Settle(5);
         Tap(S::kKeyR);
         Settle(10);
         ASSERT_EQ(scene_->selectState, kSelectRanking);
         scene_->rankingRow = 0;
       }},
      {"select_touch_guide_speed", "touchGuideSelect4",
       [&] {
         ShowSong("sample_four", 1, kSelectDifficulty);
         Settle(5);
         Tap(S::kKeyReturn);
         ASSERT_EQ(scene_->selectState, kSelectSpeed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    ASSERT_NO_FATAL_FAILURE();
    Settle(30);
    // No state has a touch rectangle there: the touch only brings the guide up,
    // and it stays at full alpha for a second after the touch ends.
    Touch(1100, 300);
    Settle(20);
    Check(c.name);
    EXPECT_EQ(system_->touchGuideImage, scene_->Image(c.guide));
    EXPECT_EQ(system_->touchGuideAlpha, 255.0);
  }

  // Untouched, the guide fades to a faint rest where it lingers.
  ShowSong("sample_four", 1);
  Settle(30);
  Touch(1100, 300);
  ASSERT_TRUE(FramesUntil([&] { return system_->touchGuideAlpha <= 45.0; }));
  EXPECT_EQ(system_->touchGuideAlpha, 45.0);
  Settle(0);
  Check("select_touch_guide_song_resting");
  EXPECT_EQ(system_->touchGuideImage, scene_->Image("touchGuideSelect2"));
}

}  // namespace
