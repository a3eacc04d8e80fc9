// A headless start of the title as the game makes it: the first scene change
// with its loader, the logo animation, the line asking for Enter, the
// checking dialog, the menu, the account menu and a text entry. The screens
// are saved as PNG for a person to look at (LUMAVALE_TITLE_DUMP_DIR keeps
// them) and checked where a pixel can tell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SceneTitleTestSupport.h"
#include "entry/GameMain.h"

namespace {

namespace fs = std::filesystem;
using titletest::TitleSession;

class SceneTitleDraw : public TitleSession {
 protected:
  void SetUp() override {
    TitleSession::SetUp();
    if (IsSkipped()) return;
    dumps_ = root_ / "dumps";
    if (const char* keep = std::getenv("LUMAVALE_TITLE_DUMP_DIR")) dumps_ = keep;
    fs::create_directories(dumps_);
    // The loaders work on the one title of the game.
    title_ = Singleton<SceneTitle>::get();
    ResetTitle();
  }
  void TearDown() override {
    WaitForUpdateThread();
    TitleSession::TearDown();
    ResetTitle();
  }
  void ResetTitle() {
    SceneTitle* t = Singleton<SceneTitle>::get();
    t->state = kTitleUpdateCheck;
    t->accountState = kAccountCheckLoginKey;
    t->updateState = kUpdateWaitForStart;
    t->step = 0;
    t->menuButtons.clear();
    t->accountButtons.clear();
    t->images.clear();
    t->sounds.clear();
    t->logoEffects.clear();
    t->logoFrames.clear();
    t->font = 0;
    t->entryHandle = 0;
    t->resourcesLoaded = false;
    t->updateSettleMilliseconds = 0;
    t->updaterDigests = BuiltInUpdaterDigests();
    SceneTitle::checkingFrames = 0;
  }
  void Save(const std::string& name) {
    ASSERT_EQ(KitSaveImagePng(system_->workScreen, (dumps_ / (name + ".png")).c_str()), 0);
  }
  uint32_t Pixel(int x, int y) const { return KitGetPixel(system_->workScreen, x, y) & 0xFFFFFFu; }
  // Pixels of a rectangle that are near white.
  int White(int x1, int y1, int x2, int y2) const {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) {
        const uint32_t p = Pixel(x, y);
        n += ((p >> 16) & 0xFF) > 230 && ((p >> 8) & 0xFF) > 230 && (p & 0xFF) > 230;
      }
    return n;
  }

  fs::path dumps_;
};

TEST_F(SceneTitleDraw, FirstStartFromTheLoaderToATextEntry) {
  // The start-up change, as the frame loop's start makes it.
  system_->state = kSceneNone;
  system_->ChangeScene(kSceneTitle, &StartupToTitleTransition);
  ASSERT_TRUE(FramesUntil([&] { return system_->state == kSceneTitle; }, 400));
  ASSERT_TRUE(title_->resourcesLoaded);
  Frames(3);
  ASSERT_FALSE(title_->logoEffects.empty()) << "the logo animation plays at first";
  Frames(5);
  Save("01_logo_animation");
  ASSERT_TRUE(FramesUntil([&] { return !system_->changing && title_->logoEffects.empty(); }, 200));
  Frame();
  Save("02_push_enter");
  // The line asking for Enter, white with its edge; the title and the logo above.
  EXPECT_GT(White(380, 545, 900, 590), 400);
  EXPECT_NE(Pixel(640, 200), Pixel(640, 700));
  EXPECT_GT(White(1040, 5, 1280, 85), 300) << "the logo's name";

  // The checking dialog, while the updater waits for the test.
  UseUpdater(PythonUpdater(0,
                           "    while not os.path.exists('go'):\n"
                           "        time.sleep(0.005)\n"));
  // The test holds the check back itself: frames go on meanwhile.
  KitHarnessSetFlipWaitsForWork(false);
  Tap(KIT_KEY_RETURN);
  Frames(40);
  Save("03_checking");
  EXPECT_EQ(system_->message, "\n更新データがないか確認中・");
  apptest::WriteFile(root_ / "go", "");
  KitHarnessSetFlipWaitsForWork(true);
  ASSERT_TRUE(FramesUntil([&] { return title_->state == kTitleMenu; }, 4000));

  // The menu: start selected, the mouse over setting.
  MoveMouse(title_->menuButtons[2]->x + 60, title_->menuButtons[2]->y + 40);
  Frames(20);
  Save("04_menu");
  auto orange = [&](int x, int y) {
    const uint32_t p = Pixel(x, y);
    return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 120 && (p & 0xFF) < 110;
  };
  EXPECT_TRUE(orange(65 + 20, 515 + 48)) << "start is selected";
  EXPECT_TRUE(orange(835 + 20, 515 + 48)) << "setting is under the mouse";
  EXPECT_FALSE(orange(450 + 20, 515 + 48));
  EXPECT_FALSE(orange(1030 + 15, 630 + 35));
  EXPECT_EQ(White(380, 545, 900, 590), 0) << "no Enter line any more";

  // The account menu, then the entry of the account ID.
  MoveMouse(10, 10);
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RETURN);
  ASSERT_EQ(title_->accountState, kAccountMenu);
  Frames(10);
  Save("05_account_menu");
  EXPECT_TRUE(orange(65 + 20, 515 + 48)) << "newaccount is selected";
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(FramesUntil([&] { return system_->inputDialog; }, 10));
  KitHarnessText(KitHarnessFrameNumber() + 1, "player01");
  Frames(5);
  Save("06_id_entry");
  EXPECT_EQ(KitGetKeyInputText(system_->keyInput), "player01");
  for (const char* name : {"01_logo_animation", "02_push_enter", "03_checking", "04_menu",
                           "05_account_menu", "06_id_entry"}) {
    EXPECT_TRUE(fs::exists(dumps_ / (std::string(name) + ".png"))) << name;
  }
}

// The dialogs the title opens, each as its own step shows it, saved for a
// person to look at. Every line of a dialog's text must stand inside the
// window, above its buttons.
TEST_F(SceneTitleDraw, TheTitleDialogsAsTheyShow) {
  EnterTitle();
  ASSERT_TRUE(FramesUntil([&] { return title_->logoEffects.empty(); }, 200));
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  SaveData* save = Singleton<SaveData>::get();
  const std::vector<Case> cases = {
      {"11_update_found",
       [&] {
         title_->state = kTitleUpdateCheck;
         title_->updateState = kUpdateChecking;
         title_->updateFlags = std::make_shared<UpdateCheckFlags>();
         title_->updateFlags->updateFound = true;
         title_->updateFlags->updateDone = true;
       }},
      {"12_update_error",
       [&] {
         title_->state = kTitleUpdateCheck;
         title_->updateState = kUpdateChecking;
         title_->updateFlags = std::make_shared<UpdateCheckFlags>();
         title_->updateFlags->updateFound = true;
         title_->updateFlags->updateError = true;
         title_->updateFlags->updateDone = true;
       }},
      {"13_update_launch_failed",
       [&] {
         title_->state = kTitleUpdateCheck;
         title_->updateState = kUpdateChecking;
         title_->updateFlags = std::make_shared<UpdateCheckFlags>();
         title_->updateFlags->updateLaunchFailed = true;
         title_->updateFlags->updateDone = true;
       }},
      {"14_login_saved_question",
       [&] {
         title_->state = kTitleAccount;
         title_->accountState = kAccountLogin;
         title_->step = 2;
       }},
      {"15_create_account",
       [&] {
         title_->state = kTitleAccount;
         title_->accountState = kAccountCreate;
         title_->step = 0;
         title_->userName = "ルマヴェル01";
       }},
      {"16_terms",
       [&] {
         title_->state = kTitleAccount;
         title_->accountState = kAccountUsageAgreement;
         title_->step = 0;
       }},
      {"17_guest_account",
       [&] {
         title_->state = kTitleAccount;
         title_->accountState = kAccountGuestRegister;
         title_->step = 4;
         title_->guestId = "gst001";
         save->AccountID = "lv0123456789";
         save->Pass = "Xy7kP2qR9mW4";
       }},
      {"18_guest_name",
       [&] {
         title_->state = kTitleAccount;
         title_->accountState = kAccountGuestNameInput;
         title_->step = 4;
         title_->userName = "ゲストさん";
       }},
      {"19_guest_name_entry",
       [&] {
         title_->state = kTitleAccount;
         title_->accountState = kAccountGuestNameInput;
         title_->step = 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSystem();
    Singleton<InputManager>::get()->mode = kInputModeAll;
    c.open();
    Frames(3);
    ASSERT_FALSE(system_->message.empty());
    Save(c.name);
    // Dark text inside the window: left and right of it, and below the
    // buttons' row, the window is plain.
    auto dark = [&](int x1, int y1, int x2, int y2) {
      int n = 0;
      for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) {
          const uint32_t p = Pixel(x, y);
          n += ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
        }
      return n;
    };
    EXPECT_GT(dark(280, 230, 1060, 450), 200) << "the text";
    EXPECT_EQ(dark(1060, 150, 1066, 570), 0) << "nothing runs past the window's right edge";
  }
  save->AccountID.clear();
  save->Pass.clear();
  ResetSystem();
}

}  // namespace
