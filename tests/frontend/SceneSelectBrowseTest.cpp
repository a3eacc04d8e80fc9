// Browsing with scripted keys: genres, songs, difficulties, speed, the
// toggles, the ranking rows and the way back, on the sample songs.
#include <gtest/gtest.h>

#include <string>

#include "SceneSelectFixture.h"

namespace {

using selecttest::SceneSelectFixture;
using S = SceneSelect;

class SceneSelectBrowse : public SceneSelectFixture {};

TEST_F(SceneSelectBrowse, GenresWrapBothWaysAndReturnOpensTheSongs) {
  EnterScene();
  ASSERT_EQ(scene_->selectState, kSelectGenre);
  const int genres = static_cast<int>(scene_->songTable.genreNames.size());
  ASSERT_GE(genres, 3);
  Frame();
  EXPECT_EQ(KitCheckSoundPlaying(scene_->Sound("genreSelectbgm")), 1);

  Tap(S::kKeyLeft);
  EXPECT_EQ(scene_->genreIndex, genres - 1);
  Tap(S::kKeyRight);
  EXPECT_EQ(scene_->genreIndex, 0);
  Tap(S::kKeyRight);
  Tap(S::kKeyRight);
  EXPECT_EQ(scene_->genreIndex, 2);
  for (int i = 2; i < genres; ++i) Tap(S::kKeyRight);
  EXPECT_EQ(scene_->genreIndex, 0);

  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->selectState, kSelectSong);
  EXPECT_EQ(scene_->songCursor, 0);
  EXPECT_EQ(KitCheckSoundPlaying(scene_->Sound("genreSelectbgm")), 0);
}

TEST_F(SceneSelectBrowse, SongsWrapAndEscGoesBackToTheGenreFirstSong) {
  EnterScene();
  scene_->genreIndex = SongTable::kAllSongsGenre;
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectSong);
  const int songs = static_cast<int>(scene_->GenreSongCount());
  ASSERT_GE(songs, 3);
  Tap(S::kKeyLeft);
  EXPECT_EQ(scene_->songCursor, songs - 1);
  EXPECT_EQ(scene_->previewDelay, 1);  // reset by the move, counted once since
  Tap(S::kKeyRight);
  EXPECT_EQ(scene_->songCursor, 0);
  Tap(S::kKeyJ);
  Tap(S::kKeyJ);
  EXPECT_EQ(scene_->songCursor, 2);
  Tap(S::kKeyF);
  EXPECT_EQ(scene_->songCursor, 1);
  EXPECT_EQ(scene_->carouselFrames, 2);  // reset, then two draws

  Tap(S::kKeyEsc);
  EXPECT_EQ(scene_->selectState, kSelectGenre);
  EXPECT_EQ(scene_->songCursor, 0);
  EXPECT_EQ(scene_->previewState, 0);
  EXPECT_EQ(scene_->genreIndex, SongTable::kAllSongsGenre);
}

TEST_F(SceneSelectBrowse, ReturnNeedsUseLocalAndLandsOnTheEasiestRealChart) {
  EnterScene();
  const int three = SongIndex("sample_three");  // no ULTIMATE chart
  ASSERT_GE(three, 0);
  SongInfo& info = scene_->songTable.songInfos[three];
  scene_->selectState = kSelectSong;
  SelectSong("sample_three");

  info.useLocal = false;
  Tap(S::kKeyReturn);
  info.useLocal = true;
  EXPECT_EQ(scene_->selectState, kSelectSong);

  // The chart remembered from another song is a placeholder here.
  scene_->chartIndex = 3;
  ASSERT_TRUE(scene_->songTable.songCharts[three][3].isPlaceholder);
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->selectState, kSelectDifficulty);
  EXPECT_EQ(scene_->chartIndex, 0);

  // Left and Right never stop on the placeholder.
  Tap(S::kKeyLeft);
  EXPECT_EQ(scene_->chartIndex, 2);
  Tap(S::kKeyRight);
  EXPECT_EQ(scene_->chartIndex, 0);
  Tap(S::kKeyRight);
  Tap(S::kKeyRight);
  EXPECT_EQ(scene_->chartIndex, 2);
  Tap(S::kKeyJ);
  EXPECT_EQ(scene_->chartIndex, 0);

  Tap(S::kKeyBack);
  EXPECT_EQ(scene_->selectState, kSelectSong);

  // A song with only an EASY chart stays on it.
  SelectSong("T000002");
  scene_->chartIndex = 2;
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectDifficulty);
  EXPECT_EQ(scene_->chartIndex, 0);
  Tap(S::kKeyRight);
  Tap(S::kKeyLeft);
  EXPECT_EQ(scene_->chartIndex, 0);
}

TEST_F(SceneSelectBrowse, TogglesOfTheSongScreen) {
  EnterScene();
  scene_->selectState = kSelectSong;
  SelectSong("sample_four");
  SongInfo& info = scene_->songTable.songInfos[SongIndex("sample_four")];

  Tap(S::kKeyA);
  EXPECT_TRUE(scene_->autoPlayOn);
  Tap(S::kKeyA);
  EXPECT_FALSE(scene_->autoPlayOn);

  // Hi-speed needs left Shift held with H.
  Tap(S::kKeyH);
  EXPECT_FALSE(scene_->hiSpeedOn);
  int f = KitHarnessFrameNumber();
  KitHarnessKey(f + 1, S::kKeyLeftShift, true);
  KitHarnessKey(f + 3, S::kKeyH, true);
  KitHarnessKey(f + 4, S::kKeyH, false);
  KitHarnessKey(f + 5, S::kKeyLeftShift, false);
  Frames(5);
  EXPECT_TRUE(scene_->hiSpeedOn);

  // The movie toggles only for a song that has one.
  Tap(S::kKeyM);
  EXPECT_FALSE(scene_->movieOn);
  Tap(S::kKeyM);
  EXPECT_TRUE(scene_->movieOn);
  const std::string movie = info.movie;
  info.movie.clear();
  Tap(S::kKeyM);
  EXPECT_TRUE(scene_->movieOn);
  info.movie = movie;
  info.useLocal = false;
  Tap(S::kKeyM);
  info.useLocal = true;
  EXPECT_TRUE(scene_->movieOn);
}

TEST_F(SceneSelectBrowse, SpeedStepsRepeatWhenHeldAndStayInRange) {
  EnterScene();
  Config* config = Singleton<Config>::get();
  config->barWidth = 500;
  scene_->selectState = kSelectSong;
  SelectSong("sample_five");
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectDifficulty);
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectSpeed);
  EXPECT_EQ(scene_->returnState, kSelectDifficulty);

  Tap(S::kKeyUp);
  EXPECT_EQ(config->barWidth, 550);
  Tap(S::kKeyDown);
  EXPECT_EQ(config->barWidth, 500);
  // 60 frames held: one step at the press, then one a frame from the 51st.
  Hold(S::kKeyUp, 60);
  EXPECT_EQ(config->barWidth, 500 + 50 * 11);
  Hold(S::kKeyUp, 50);
  EXPECT_EQ(config->barWidth, 1100);
  // The setting keeps 100..3000 and is written to the file at once.
  config->SetBarWidth(2950);
  Hold(S::kKeyUp, 55);
  EXPECT_EQ(config->barWidth, 3000);
  EXPECT_EQ(KitIniGetInt("game", "barWidth", 0, Config::kIniPath), 3000);
  config->SetBarWidth(150);
  Tap(S::kKeyDown);
  Tap(S::kKeyDown);
  EXPECT_EQ(config->barWidth, 100);

  EXPECT_EQ(scene_->speedPanelFrames, S::kPanelFramesIn);
  Tap(S::kKeyEsc);
  EXPECT_EQ(scene_->selectState, kSelectDifficulty);
  // The panel slides out again: 13 at the Esc, one less each frame since.
  EXPECT_EQ(scene_->speedPanelFrames, 12);
  Frames(20);
  EXPECT_EQ(scene_->speedPanelFrames, 0);
}

TEST_F(SceneSelectBrowse, RankingRowsWrapAndAnEmptyListPlaysNothing) {
  EnterScene();
  scene_->selectState = kSelectRanking;
  SelectSong("sample_four");
  scene_->chartIndex = 1;
  EXPECT_EQ(scene_->rankingRow, 0);
  Tap(S::kKeyUp);
  EXPECT_EQ(scene_->rankingRow, 2);
  Tap(S::kKeyDown);
  EXPECT_EQ(scene_->rankingRow, 0);
  Tap(S::kKeyDown);
  Tap(S::kKeyDown);
  Tap(S::kKeyDown);
  EXPECT_EQ(scene_->rankingRow, 0);
  Tap(S::kKeyUp);
  Tap(S::kKeyReturn);  // the detailed list is empty
  EXPECT_EQ(scene_->selectState, kSelectRanking);
  EXPECT_FALSE(system_->changing);
  Tap(S::kKeyEsc);
  EXPECT_EQ(scene_->selectState, kSelectDifficulty);
  // The row is kept for the next visit.
  EXPECT_EQ(scene_->rankingRow, 2);
}

TEST_F(SceneSelectBrowse, F6LeavesForTheTitleExceptDuringTheCheck) {
  EnterScene();
  // During the check F6 does nothing; the check goes on and starts the play.
  scene_->selectState = kSelectPrePlay;
  scene_->prePlayStep = 0;
  scene_->playFolder = "sample_five";
  scene_->playChartFile = "1_Easy.bms";
  scene_->playCheck.SetMode("Play");
  Tap(S::kKeyF6);
  EXPECT_EQ(save_->AccountID, selecttest::kAccount);
  ASSERT_TRUE(FramesUntil([&] { return system_->changing; }));
  EXPECT_EQ(system_->nextState, kSceneGame);
  ResetSystem();
  Singleton<InputManager>::get()->mode = kInputModeAll;

  scene_->selectState = kSelectGenre;
  Tap(S::kKeyF6);
  EXPECT_TRUE(save_->AccountID.empty());
  EXPECT_TRUE(system_->changing);
  EXPECT_EQ(system_->nextState, kSceneTitle);
  EXPECT_EQ(system_->loader, &SelectToTitleTransition);
}

TEST_F(SceneSelectBrowse, TouchAreasStandForTheKeysOfEachState) {
  EnterScene();
  // The top-left area of the genre screen is F6: it leaves for the title.
  Frame();
  InputManager* input = Singleton<InputManager>::get();
  ASSERT_EQ(input->touchAreas.size(), 4u);
  EXPECT_EQ(system_->touchGuideImage, scene_->Image("touchGuideSelect1"));
  Touch(1200, 300);  // Right
  EXPECT_EQ(scene_->genreIndex, 1);
  Touch(600, 700);  // Return
  EXPECT_EQ(scene_->selectState, kSelectSong);
  Frame();
  EXPECT_EQ(input->touchAreas.size(), 6u);
  EXPECT_EQ(system_->touchGuideImage, scene_->Image("touchGuideSelect2"));
  Touch(40, 150);  // Back
  EXPECT_EQ(scene_->selectState, kSelectGenre);
  Touch(40, 150);  // F6
  EXPECT_TRUE(system_->changing);
  EXPECT_EQ(system_->nextState, kSceneTitle);
  EXPECT_TRUE(save_->AccountID.empty());
}

}  // namespace
