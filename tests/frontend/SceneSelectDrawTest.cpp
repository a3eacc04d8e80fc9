// The selection screen as drawn: a few pixels read back from the work screen
// where a placement shows (the carousel's centre window, the difficulty
// windows and their frame, the speed panel, the ranking panels, the genre
// screen's filter, the tutorial pages), and frames saved as PNG for a person
// to look at. The clear-rank thresholds are checked without the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "SceneSelectFixture.h"

namespace {

using selecttest::SceneSelectFixture;
using S = SceneSelect;

struct Rgb {
  int r, g, b;
};
Rgb Split(uint32_t c) {
  return {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
          static_cast<int>(c & 0xFF)};
}
bool Near(uint32_t c, Rgb want, int tolerance) {
  Rgb got = Split(c);
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}
std::string Hex(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", c);
  return text;
}

TEST(SelectClearRank, ThresholdsOfTheRanks) {
  const struct {
    int score;
    const char* rank;
  } cases[] = {{1010000, "sss"}, {1007000, "sss"}, {1006999, "ss"}, {1000000, "ss"},
               {999999, "s"},    {970000, "s"},    {969999, "aaa"}, {950000, "aaa"},
               {949999, "aa"},   {930000, "aa"},   {929999, "a"},   {900000, "a"},
               {899999, "b"},    {800000, "b"},    {799999, "c"},   {700000, "c"},
               {699999, "d"},    {0, "d"},         {-5, "d"}};
  for (const auto& c : cases) EXPECT_STREQ(SceneSelect::ClearRankName(c.score), c.rank) << c.score;
}

class SceneSelectDraw : public SceneSelectFixture {
 protected:
  // Draws the scene once into the work screen (no input, no overlays).
  void DrawOnce() {
    KitSetDrawScreen(system_->workScreen);
    KitClearDrawScreen();
    scene_->Draw();
  }
  Rgb At(int x, int y) const { return Split(Pixel(x, y)); }
};

// The thumb window's own fill, (250, 250, 255).
constexpr Rgb kThumb{250, 250, 255};

TEST_F(SceneSelectDraw, CentreWindowWidensToAWideJacketBetweenFrames11And20) {
  EnterScene();
  scene_->selectState = kSelectSong;
  SelectSong("sample_four");
  SongInfo& info = scene_->songTable.songInfos[SongIndex("sample_four")];
  Frame();  // the frame's update picks the title's font
  // A square jacket keeps the window square.
  for (int i = 0; i < 25; ++i) DrawOnce();
  EXPECT_TRUE(Near(Pixel(512, 300), kThumb, 8)) << Hex(Pixel(512, 300));
  EXPECT_FALSE(Near(Pixel(480, 128), kThumb, 8)) << Hex(Pixel(480, 128));

  // A 2:1 jacket: 125 pixels more on each side from the 20th frame on.
  const KitHandle square = info.jacketImage;
  const KitHandle wide = KitMakeScreen(500, 250, 0);
  KitSetDrawScreen(wide);
  KitDrawBox(0, 0, 500, 250, KitGetColor(200, 30, 30), 1);
  info.jacketImage = wide;
  scene_->carouselFrames = 0;
  // (The points lie below the jacket, above the window's blinking frame.)
  for (int i = 0; i < 11; ++i) DrawOnce();  // frames 0..10: still square
  EXPECT_FALSE(Near(Pixel(460, 390), kThumb, 8)) << Hex(Pixel(460, 390));
  for (int i = 11; i <= 15; ++i) DrawOnce();  // 15: half way, x 427..852
  EXPECT_TRUE(Near(Pixel(460, 390), kThumb, 8)) << Hex(Pixel(460, 390));
  EXPECT_FALSE(Near(Pixel(400, 390), kThumb, 8)) << Hex(Pixel(400, 390));
  for (int i = 16; i <= 20; ++i) DrawOnce();  // 20: x 365..915
  EXPECT_TRUE(Near(Pixel(400, 390), kThumb, 8)) << Hex(Pixel(400, 390));
  EXPECT_TRUE(Near(Pixel(880, 390), kThumb, 8)) << Hex(Pixel(880, 390));
  EXPECT_FALSE(Near(Pixel(360, 390), kThumb, 8)) << Hex(Pixel(360, 390));
  // The jacket fills the window 25 pixels in: x 390..890.
  EXPECT_TRUE(Near(Pixel(395, 250), Rgb{200, 30, 30}, 4)) << Hex(Pixel(395, 250));
  DumpScreen("02_song_wide_jacket");
  info.jacketImage = square;
  KitDeleteHandle(wide);
}

TEST_F(SceneSelectDraw, DifficultyWindowsTheirFrameAndTheSmallRankingPanel) {
  ASSERT_TRUE(peer_->Seed(
      "\"rankings\": [{\"folder\": \"sample_three\", \"file\": \"2_Standard.bms\", \"score\": "
      "990000, \"name\": \"best\", \"clear_state\": 2, \"touch\": true}]"));
  save_->playData.push_back(PlayData{1001000, 3, 1, "2_Standard.bms", "sample_three"});
  save_->playData.push_back(PlayData{5, 1, 0, "2_Standard.bms", "sample_three"});  // its twin
  EnterScene();
  scene_->selectState = kSelectSong;
  SelectSong("sample_three");  // no ULTIMATE chart
  scene_->chartIndex = 1;
  Frame();
  DrawOnce();
  DumpScreen("01_song");
  // STANDARD is filled in its colour; ULTIMATE is the grey null window.
  const Rgb standard = At(630, 600);
  const Rgb ultimate = At(922, 600);
  EXPECT_GT(standard.b - standard.r, 25) << Hex(Pixel(630, 600));
  EXPECT_LT(std::abs(ultimate.r - ultimate.b), 15) << Hex(Pixel(922, 600));
  EXPECT_GT(ultimate.r, 150);
  // No frame around the chosen window in the song screen.
  const Rgb beside = At(405, 575);
  // The play record was taken on entry (the first of the twins): a full "all fantastic" SSS.
  const ChartEntry& chart = scene_->songTable.songCharts[SongIndex("sample_three")][1];
  EXPECT_EQ(chart.hiScore, 1001000);
  EXPECT_EQ(chart.clearState, 3);
  EXPECT_TRUE(chart.touchMode);

  scene_->selectState = kSelectDifficulty;
  DrawOnce();
  DumpScreen("03_difficulty");
  const Rgb frame = At(405, 575);
  EXPECT_GT(frame.r, 200) << Hex(Pixel(405, 575));
  EXPECT_LT(frame.b, 150) << Hex(Pixel(405, 575));
  EXPECT_NE(Hex(Pixel(405, 575)), Hex((beside.r << 16) | (beside.g << 8) | beside.b));
  // The small panel at (10, 20): the service's best is rank 1 (gold badge), the
  // empty rows show the bronze one.
  EXPECT_TRUE(Near(Pixel(30, 60), Rgb{248, 248, 255}, 20)) << Hex(Pixel(30, 60));
  const Rgb first = At(67, 104);
  const Rgb third = At(67, 104 + 190);
  EXPECT_GT(first.r, 200);
  EXPECT_GT(first.g, 150) << Hex(Pixel(67, 104));
  EXPECT_LT(third.g, 140) << Hex(Pixel(67, 294));
}

TEST_F(SceneSelectDraw, SpeedPanelSlidesInOverFourteenFrames) {
  EnterScene();
  scene_->selectState = kSelectSong;
  SelectSong("sample_five");
  Tap(S::kKeyReturn);
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectSpeed);
  DrawOnce();
  // One frame in: 20 pixels of the panel show.
  EXPECT_EQ(scene_->speedPanelFrames, 1);
  EXPECT_TRUE(Near(Pixel(1270, 300), Rgb{12, 20, 44}, 14)) << Hex(Pixel(1270, 300));
  EXPECT_FALSE(Near(Pixel(1250, 300), Rgb{12, 20, 44}, 14));
  Frames(13);
  EXPECT_EQ(scene_->speedPanelFrames, 14);
  DrawOnce();
  DumpScreen("04_speed");
  EXPECT_TRUE(Near(Pixel(1020, 300), Rgb{12, 20, 44}, 14)) << Hex(Pixel(1020, 300));
  // The judge frame rides with the panel at 1345 - 266.
  ASSERT_EQ(scene_->speedPanelEffects.size(), 1u);
  EXPECT_EQ(scene_->speedPanelEffects[0]->x, 1079);
}

TEST_F(SceneSelectDraw, RankingWindowMarksTheSelectedRow) {
  EnterScene();
  scene_->selectState = kSelectRanking;
  SelectSong("sample_four");
  scene_->chartIndex = 1;
  scene_->rankingRow = 0;
  Frame();
  DrawOnce();
  DumpScreen("05_ranking_empty");
  const Rgb row0 = At(150, 200);
  const Rgb row1 = At(150, 365);
  EXPECT_GT(row0.r, 200) << Hex(Pixel(150, 200));
  EXPECT_LT(row0.b, 120) << Hex(Pixel(150, 200));
  EXPECT_GT(row1.b, 200) << Hex(Pixel(150, 365));  // the window's own fill
  scene_->rankingRow = 1;
  DrawOnce();
  EXPECT_GT(At(150, 365).r, 200);
  EXPECT_LT(At(150, 365).b, 120) << Hex(Pixel(150, 365));
  // Three placeholder rows: the bronze badge each (rank 0).
  for (int r = 0; r < 3; ++r) {
    const Rgb badge = At(220, 150 + 165 * r + 20);
    EXPECT_LT(badge.b, 110) << r << " " << Hex(Pixel(220, 170 + 165 * r));
  }
}

TEST_F(SceneSelectDraw, GenreScreenIsDimmedAndTutorialPagesCoverAll) {
  EnterScene();
  scene_->genreIndex = SongTable::kAllSongsGenre;
  Frame();
  DrawOnce();
  DumpScreen("06_genre");
  EXPECT_LT(At(512, 300).r, 110) << Hex(Pixel(512, 300));
  scene_->selectState = kSelectSong;
  DrawOnce();
  EXPECT_GT(At(512, 300).r, 200) << Hex(Pixel(512, 300));

  scene_->selectState = kSelectTutorial;
  for (int step = 0; step < 4; ++step) {
    scene_->tutorialStep = step;
    DrawOnce();
    DumpScreen("07_tutorial_" + std::to_string(step + 1));
    EXPECT_TRUE(Near(Pixel(640, 420), Rgb{250, 250, 245}, 12)) << Hex(Pixel(640, 420));
  }
  scene_->tutorialStep = 4;  // the dialog's step: the screen behind shows
  DrawOnce();
  EXPECT_FALSE(Near(Pixel(640, 420), Rgb{250, 250, 245}, 12));
}

}  // namespace
