// Edges where the scene keeps to what is safe: an empty genre, a song cursor
// or chart left over from another list, jackets loaded again on each entry,
// the title's font, a chart the play cannot follow, replay names that could
// not be files of ours, and song files that are not there or not the song's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SceneSelectFixture.h"
#include "play/replay/ReplayFile.h"

namespace {

using selecttest::SceneSelectFixture;
using S = SceneSelect;

class SceneSelectEdge : public SceneSelectFixture {};

TEST_F(SceneSelectEdge, AnEmptyGenreCannotBeOpenedAndItsScreenDraws) {
  EnterScene();
  GenreSongList& recommended = scene_->songTable.genreSongLists[SongTable::kRecommendedGenre];
  const GenreSongList saved = recommended;
  recommended.clear();
  scene_->genreIndex = SongTable::kRecommendedGenre;
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->selectState, kSelectGenre);
  EXPECT_EQ(scene_->SelectedSong(), -1);
  // Every state draws and updates without a song under the cursor.
  for (int state : {kSelectSong, kSelectDifficulty, kSelectSpeed, kSelectRanking}) {
    scene_->selectState = state;
    Tap(S::kKeyLeft);
    Tap(S::kKeyReturn);
    Tap(S::kKeyR);
  }
  recommended = saved;
}

TEST_F(SceneSelectEdge, ACursorLeftFromALongerListStartsAtTheFirstSong) {
  EnterScene();
  scene_->genreIndex = SongTable::kRecommendedGenre;  // two songs
  ASSERT_EQ(scene_->GenreSongCount(), 2u);
  scene_->songCursor = 4;  // left from "ALL Songs" before the tutorial offer
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->selectState, kSelectSong);
  EXPECT_EQ(scene_->songCursor, 0);
  // A chart position the song does not have lands on its easiest chart.
  scene_->chartIndex = 40;
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->selectState, kSelectDifficulty);
  EXPECT_EQ(scene_->chartIndex, 0);
}

TEST_F(SceneSelectEdge, EachEntryReplacesTheJacketsOfTheLastOne) {
  EnterScene();
  const KitHandle first = scene_->songTable.songInfos[0].jacketImage;
  ASSERT_GT(first, 0);
  scene_->Enter();
  KitWaitASyncLoadAll();
  WaitRankingList();
  const KitHandle second = scene_->songTable.songInfos[0].jacketImage;
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(KitGetHandleType(first), 0);  // deleted, not left behind
  EXPECT_EQ(KitGetHandleType(second), KIT_HANDLE_IMAGE);
}

TEST_F(SceneSelectEdge, TheTitleIsDrawnInTheFontOfTheChartItComesFrom) {
  EnterScene();
  scene_->selectState = kSelectSong;
  SelectSong("sample_three");  // #TITLEFONT POP
  Frame();
  EXPECT_EQ(scene_->songTitleFont, scene_->Font("POP36"));
  // With its EASY chart a stand-in, the title comes from STANDARD, and so does
  // the font: a STANDARD without a font of its own gives the plain one.
  std::vector<ChartEntry>& charts = scene_->songTable.songCharts[SongIndex("sample_three")];
  ASSERT_GE(charts.size(), 2u);
  ASSERT_FALSE(charts[1].isPlaceholder);
  ASSERT_TRUE(charts[0].chartHeader && charts[1].chartHeader);
  ASSERT_NE(charts[0].chartHeader, charts[1].chartHeader);
  ASSERT_EQ(charts[0].chartHeader->TITLEFONT, "POP");
  const std::string standardFont = charts[1].chartHeader->TITLEFONT;
  charts[1].chartHeader->TITLEFONT.clear();
  charts[0].isPlaceholder = true;
  Frame();
  charts[0].isPlaceholder = false;
  charts[1].chartHeader->TITLEFONT = standardFont;
  EXPECT_EQ(scene_->songTitleFont, scene_->Font("KINIRO46"));
  Frame();
  EXPECT_EQ(scene_->songTitleFont, scene_->Font("POP36"));
  SelectSong("sample_four");
  Frame();
  EXPECT_EQ(scene_->songTitleFont, scene_->Font("KINIRO46"));
}

TEST_F(SceneSelectEdge, AChartThePlayCannotFollowStaysInSpeed) {
  EnterScene();
  scene_->selectState = kSelectSong;
  SelectSong("sample_four");
  Tap(S::kKeyReturn);
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectSpeed);
  SongInfo& info = scene_->songTable.songInfos[SongIndex("sample_four")];
  info.useLocal = false;  // the play would have no music
  Tap(S::kKeyReturn);
  info.useLocal = true;
  EXPECT_EQ(scene_->selectState, kSelectSpeed);
  EXPECT_EQ(MessageBoxTexts().size(), 1u);
  Frames(5);
  EXPECT_TRUE(Requests("PlayBeforeCheck").empty());
  EXPECT_FALSE(system_->changing);
}

TEST_F(SceneSelectEdge, AnAccountIdThatCannotBeAFileNameHasNoReplay) {
  EnterScene();
  scene_->selectState = kSelectSong;
  SelectSong("sample_four");
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectDifficulty);
  // A file a path-like ID would reach is there, and still is not read.
  ReplayFrame frames[1] = {{10, {}}};
  auto fields = ReplayFile::Encrypt(frames, 1, ReplayFile::Summary{"x", 1, 500});
  ASSERT_TRUE(fields);
  std::filesystem::create_directories("Replay/sample_four_0_");
  std::ofstream("Replay/sample_four_0_/x_newest.rep") << ReplayFile::JoinLine(*fields);
  save_->AccountID = "/x";
  Tap(S::kKeyN);
  ASSERT_EQ(MessageBoxTexts().size(), 1u);
  EXPECT_EQ(MessageBoxTexts()[0].rfind("ErrorCode:2017\n", 0), 0u);
  EXPECT_FALSE(system_->changing);
}

TEST_F(SceneSelectEdge, PreviewMusicIsFoundInFoldersOfItsSongAndNowhereElse) {
  EnterScene();
  scene_->selectState = kSelectSong;
  SelectSong("sample_four");
  SongInfo& info = scene_->songTable.songInfos[SongIndex("sample_four")];
  const std::string music = info.localMusic;
  const std::filesystem::path song = std::filesystem::path(root_) / "score" / "sample_four";
  std::filesystem::create_directories(song / "sub");
  std::filesystem::copy_file(song / music, song / "sub" / "music.ogg");
  struct Case {
    const char* name;
    const char* path;  // "" for silence
  };
  const Case cases[] = {
      {"sub\\music.ogg", "score\\sample_four\\sub\\music.ogg"},
      {"sub/music.ogg", "score\\sample_four\\sub/music.ogg"},
      {"", ""},
      {"../sample_three/music.ogg", ""},
      {"sub\\..\\..\\sample_three\\music.ogg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info.localMusic = c.name;
    scene_->previewDelay = 0;  // as a song change does
    Frames(32);
    KitWaitASyncLoadAll();
    Frames(2);
    EXPECT_EQ(scene_->previewPath, c.path);
    if (*c.path) {
      EXPECT_EQ(KitCheckSoundPlaying(scene_->PreviewSound()), 1);
    } else {
      EXPECT_EQ(scene_->PreviewSound(), -1);
      EXPECT_EQ(scene_->previewState, S::kPreviewWaitLoad);
    }
  }
  info.localMusic = music;
  EXPECT_TRUE(MessageBoxTexts().empty());
}

TEST_F(SceneSelectEdge, JacketsInFoldersAreShownAndOnesThatCannotBeLoadedLeaveTheWindowEmpty) {
  EnterScene();
  std::vector<SongInfo>& infos = scene_->songTable.songInfos;
  ASSERT_GE(infos.size(), 5u);
  std::vector<std::string> saved;
  for (const SongInfo& info : infos) saved.push_back(info.jacketPath);
  // Files written beside the songs' own (plain files are found for songs kept in archives too).
  std::string jacketBytes;
  ASSERT_TRUE(KitFileReadAll(("score\\" + infos[0].folder + "\\" + saved[0]).c_str(), jacketBytes));
  auto write = [this](const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(root_) / "score" / folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  };
  struct Case {
    std::string name;
    bool shown;
  };
  const Case cases[] = {
      {"art\\covers/jacket.png", true},
      {"missing.png", false},
      {"..\\" + infos[0].folder + "\\" + saved[0], false},  // outside its own folder
      {"", false},
      {"broken.png", false},
  };
  // Song i names the i-th, so one entry loads them all.
  write(infos[0].folder, "art/covers/jacket.png", jacketBytes);
  write(infos[4].folder, "broken.png", "not an image");
  for (size_t i = 0; i < std::size(cases); ++i) infos[i].jacketPath = cases[i].name;
  scene_->Enter();
  KitWaitASyncLoadAll();
  WaitRankingList();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const KitHandle jacket = infos[i].jacketImage;
    int w = 0, h = 0;
    const bool shown = jacket > 0 && KitGetImageSize(jacket, &w, &h) == 0 && w > 0;
    EXPECT_EQ(shown, cases[i].shown);
  }
  // Every song of the carousel draws, with or without its jacket.
  scene_->selectState = kSelectSong;
  for (int k = 0; k < 5; ++k) Tap(S::kKeyRight);
  EXPECT_TRUE(MessageBoxTexts().empty());
  for (size_t i = 0; i < saved.size(); ++i) infos[i].jacketPath = saved[i];
}

}  // namespace
