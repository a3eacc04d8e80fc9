// What System draws over every scene, against reference pictures: the
// settings window's three pages and its rise, the fade of a scene change with
// its loading animation, the message dialogs (one and two buttons, the second
// chosen, the connecting animation over one) and the mouse notice. A striped
// backdrop stands for the scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/AppTestSupport.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "entry/FrameLoop.h"
#include "frontend/SettingWindow.h"
#include "frontend/WallpaperGroup.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "refimg/RefImage.h"
#include "support/DataPack.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"
#include "support/ScenesInPlace.h"

namespace {

namespace fs = std::filesystem;

int g_loaderCalls = 0;
// Stands for a scene's loads: a while at full fade, then done once nothing is pending.
bool StandInLoader(bool first) {
  // Restarts the count, so each scene change gets the full wait. The call with `first` set counts
  // as number one, and the twentieth is the earliest that can report done.
  if (first) g_loaderCalls = 0;
  ++g_loaderCalls;
  return g_loaderCalls >= 20 && KitGetASyncLoadCount() == 0;
}

// Runs the real frame loop on a headless kit over a private copy of the data pack, and compares
// System's work screen with the references. SetUp swaps in a settings window the tests can inspect
// and puts the backdrop in place of the scenes; TearDown undoes both.
class SystemScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CopyOfTestDataPack();
    folder_ = std::make_unique<ScopedWorkingFolder>(root_);
    temp_ = std::make_unique<apptest::ScopedPrivateTemp>();
    KitSetExitHandler(&apptest::ThrowingExit);
    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();
    // A failed start leaves SetUp here, which is why TearDown asks kit_.started() before it
    // touches System.
    ASSERT_NO_FATAL_FAILURE(kit_.Start());
    system_ = Singleton<System>::get();
    testkit::ResetSystem(kSceneSelect);
    system_->ApplyWindowMode();
    system_->Init();
    KitWaitASyncLoadAll();
    // System's own window is kept aside for TearDown to put back.
    systemWindow_ = system_->settingWindow;
    window_ = std::make_shared<SettingWindow>();
    system_->settingWindow = window_;
    scenes_ = std::make_unique<testkit::ScenesInPlace>();
    scenes_->PutEverywhere(&backdrop_, true);
    KitWaitASyncLoadAll();
    // As the start-up: the first frame's wait counts from here.
    system_->MeasureFps();
  }
  void TearDown() override {
    if (kit_.started()) {
      // The original window returns and this one is let go while the kit is still running.
      system_->settingWindow = systemWindow_;
      window_.reset();
      kit_.Stop();
      testkit::ResetSystem(kSceneSelect);
    }
    scenes_.reset();
    KitSetExitHandler(nullptr);
    KitHarnessClearMessageBoxes();
    temp_.reset();
    // The working folder is left before the copy it pointed to is deleted.
    folder_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(fs::path(root_).parent_path(), ec);
  }

  // One pass of the game's frame loop, with a striped backdrop standing for the scene.
  void Frame() { RunFrame(system_); }
  // Eighteen stripes whose red and blue grow downwards, from (40, 90, 60) at the top to (153, 90,
  // 145) at y = 680, so a vertical shift or a wrong blend shows up.
  static void DrawBackdrop() {
    for (int y = 0; y < 720; y += 40)
      KitDrawBox(0, y, 1280, y + 40, KitGetColor(40 + y / 6, 90, 60 + y / 8), 1);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  void Tap(int key) {
    // Input is scripted by frame number: the key goes down in the next frame and up in the one
    // after, and Frames(2) plays both.
    const int f = KitHarnessFrameNumber() + 1;
    KitHarnessKey(f, key, true);
    KitHarnessKey(f + 1, key, false);
    Frames(2);
  }
  void Click(int x, int y) {
    InputManager* input = Singleton<InputManager>::get();
    // The cast truncates, so this window pixel may map back to just short of x. The loop steps on
    // to the first pixel that reaches it, and the same is done for y.
    int bx = static_cast<int>(x / input->scale) + input->originX;
    while (input->ToLogicalX(bx) < x) ++bx;
    int by = static_cast<int>(y / input->scale) + input->originY;
    while (input->ToLogicalY(by) < y) ++by;
    const int f = KitHarnessFrameNumber() + 1;
    KitHarnessMouseMove(f, bx, by);
    KitHarnessMouseButton(f, 1, true);
    KitHarnessMouseButton(f + 1, 1, false);
    Frames(2);
  }
  void Check(const std::string& name) {
    KitWaitASyncLoadAll();
    // An EXPECT, so one mismatch does not stop the later pictures of the test, and an update run
    // can write them all.
    EXPECT_TRUE(refimg::MatchesReference(system_->workScreen, name));
  }

  std::string root_;
  std::unique_ptr<ScopedWorkingFolder> folder_;
  std::unique_ptr<apptest::ScopedPrivateTemp> temp_;
  System* system_ = nullptr;
  std::shared_ptr<SettingWindow> window_;
  std::shared_ptr<SettingWindow> systemWindow_;
  testkit::HeadlessKit kit_;
  testkit::StandInScene backdrop_{&DrawBackdrop};
  std::unique_ptr<testkit::ScenesInPlace> scenes_;
};

TEST_F(SystemScreens, SettingsPagesAndTheRise) {
  Config& config = *Singleton<Config>::get();
  // Fixed values, because the pages draw the current settings.
  config.bgm = 80;
  config.skin = 2;
  system_->OpenSettingWindow();
  Frame();
  // The loads are waited for after the first frame; that frame and the five that follow make the
  // six slide steps asserted below.
  KitWaitASyncLoadAll();
  Frames(5);
  ASSERT_EQ(window_->slidePosition, 6);
  Check("settings_rising");
  Frames(6);
  ASSERT_EQ(window_->slidePosition, SettingWindow::kSlideSteps);
  Frame();
  Check("settings_page_sound");
  // Starts at 1, as the sound page was already checked. Clicking the middle of each tab's
  // rectangle takes the same path as a player's mouse.
  for (int tab = 1; tab < static_cast<int>(window_->pages->pages.size()); ++tab) {
    const auto& page = *window_->pages->pages[tab];
    Click((page.x1 + page.x2) / 2, (page.y1 + page.y2) / 2);
    ASSERT_EQ(window_->pages->selectedTab, tab);
    Frames(2);
    Check(tab == 1 ? "settings_page_display" : "settings_page_system");
  }
}

TEST_F(SystemScreens, SceneChangeFadeAndLoading) {
  system_->state = kSceneNone;
  system_->ChangeScene(kSceneTitle, &StandInLoader);
  Frames(25);
  Check("fade_out_half");
  // The limit of 400 frames keeps a stuck fade from hanging the run.
  for (int i = 0; i < 400 && system_->fadeAlpha < 255; ++i) Frame();
  // Fewer frames than the twenty calls StandInLoader needs, so the loading animation is still up.
  Frames(10);
  Check("fade_loading");
  // Also ends if the change finishes without a fade in, which the assertion then catches.
  for (int i = 0; i < 400 && (system_->changing && !system_->fadingIn); ++i) Frame();
  ASSERT_TRUE(system_->fadingIn);
  Frames(12);
  Check("fade_in");
}

TEST_F(SystemScreens, DialogsConnectingAndMouseNotice) {
  system_->ShowDialog("通信を開始しますか？\nこの画面はテスト用です。", "はい", "いいえ", false);
  Frames(2);
  Check("dialog_two_buttons");
  Tap(KIT_KEY_RIGHT);
  EXPECT_EQ(system_->choice, 2);
  Check("dialog_second_chosen");
  system_->ShowConnecting(true);
  Frames(3);
  Check("dialog_connecting");
  // The animation is taken down before Return answers the dialog below it.
  system_->ShowConnecting(false);
  Tap(KIT_KEY_RETURN);
  EXPECT_EQ(system_->TakeDialogResult(), 2);
  system_->ShowDialog("保存しました。", "OK", "", false);
  Frames(2);
  Check("dialog_one_button");
  Tap(KIT_KEY_RETURN);
  system_->TakeDialogResult();
  Frames(2);
  // The closed dialog must be gone before the mouse notice is pictured.
  ASSERT_TRUE(system_->message.empty());

  // A bare press without a move, unlike Click. The third frame runs after the release.
  const int f = KitHarnessFrameNumber() + 1;
  KitHarnessMouseButton(f, 1, true);
  KitHarnessMouseButton(f + 1, 1, false);
  Frames(3);
  Check("mouse_notice");
}

}  // namespace
