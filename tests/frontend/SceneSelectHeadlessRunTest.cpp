// A scripted headless run through the selection screen, as the frame loop
// shows it: the change into the scene with its fade, the genre screen, a
// song, a difficulty and the speed panel, with the back buffer dumped to PNG
// by the kit harness (LUMAVALE_SELECT_DUMP_DIR keeps the pictures).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "SceneSelectFixture.h"

namespace {

using selecttest::SceneSelectFixture;
using S = SceneSelect;

// The loader of a change into the selection, as those of the other scenes do it.
bool g_entered = false;
bool IntoSelection(bool first) {
  SceneSelect* scene = Singleton<SceneSelect>::get();
  if (first) {
    g_entered = false;
    if (!scene->resourcesLoaded) scene->LoadResources();
    return false;
  }
  if (KitGetASyncLoadCount() == 0 && !g_entered) {
    g_entered = true;
    scene->Enter();
    return false;
  }
  return KitGetASyncLoadCount() == 0;
}

class SceneSelectHeadlessRun : public SceneSelectFixture {};

TEST_F(SceneSelectHeadlessRun, WalkFromTheGenresToTheSpeedPanel) {
  std::string dir = "dumps";
  if (const char* keep = std::getenv("LUMAVALE_SELECT_DUMP_DIR")) dir = keep;
  std::filesystem::create_directories(dir);
  auto dumpNext = [&](const std::string& name) {
    KitHarnessDumpFrame(KitHarnessFrameNumber() + 1, dir + "/run_" + name + ".png");
  };

  system_->state = kSceneNone;
  system_->ChangeScene(kSceneSelect, &IntoSelection);
  ASSERT_TRUE(FramesUntil([&] { return !system_->changing; }, 400));
  ASSERT_EQ(system_->state, kSceneSelect);
  WaitRankingList();
  ASSERT_EQ(scene_->selectState, kSelectGenre);
  Frames(20);
  dumpNext("1_genre");
  Frame();

  Tap(S::kKeyRight);
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectSong);
  Tap(S::kKeyRight);
  Frames(40);  // the preview has started; the centre window has its shape
  EXPECT_EQ(KitCheckSoundPlaying(scene_->PreviewSound()), 1);
  dumpNext("2_song");
  Frame();

  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectDifficulty);
  Tap(S::kKeyRight);
  Frames(10);
  dumpNext("3_difficulty");
  Frame();

  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectSpeed);
  Hold(S::kKeyUp, 55);
  Frames(5);
  dumpNext("4_speed");
  Frame();
  for (const char* name : {"1_genre", "2_song", "3_difficulty", "4_speed"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + "/run_" + name + ".png")) << name;
  }
  // The back buffer shows the work screen stretched: the speed panel's dark
  // fill at the right edge of the picture.
  int w = 0, h = 0;
  ASSERT_EQ(KitGetGraphMode(&w, &h), 0);
  const uint32_t c = KitGetPixel(kKitBackBuffer, w * 1020 / 1280, h * 300 / 720) & 0xFFFFFF;
  EXPECT_LT((c >> 16) & 0xFF, 40u);
  EXPECT_LT(c & 0xFF, 70u);
}

}  // namespace
