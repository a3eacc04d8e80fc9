// The title screens against their reference pictures: the logo animation, the
// line asking for Enter, the menu with a button under the mouse, the account
// menu, the entry of an account ID, the settings window over the title, and
// the dialogs of the update check and of each account flow.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/SceneTitleTestSupport.h"
#include "refimg/RefImage.h"

namespace {

using titletest::TitleSession;

class TitleScreens : public TitleSession {
 protected:
  // An entry's caret blinks on the clock: from a whole second on, every
  // picture follows the same frames, whatever the session's set-up ran.
  void SetUp() override {
    TitleSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    KitHarnessAdvanceClock(1000000 - KitGetNowMicroseconds() % 1000000);
  }
  // An entry's caret blinks on the clock (shown in the first half of each
  // second): frames run until the next one is drawn well inside a shown half.
  void CaretShown() {
    for (int i = 0; i < 120 && (KitGetNowMilliseconds() % 1000 < 100 ||
                                KitGetNowMilliseconds() % 1000 >= 400); ++i)
      Frame();
    Frame();
  }
  void Check(const std::string& name) {
    KitWaitASyncLoadAll();
    EXPECT_TRUE(refimg::MatchesReference(system_->workScreen, name));
  }
};

TEST_F(TitleScreens, LogoMenuAccountMenuAndEntry) {
  EnterTitle();
  Frames(8);
  ASSERT_FALSE(title_->logoEffects.empty()) << "the logo animation plays at first";
  Check("title_logo_animation");
  for (int i = 0; i < 400 && !title_->logoEffects.empty(); ++i) Frame();
  ASSERT_TRUE(title_->logoEffects.empty());
  Frame();
  Check("title_push_enter");

  title_->state = kTitleMenu;
  Frames(2);
  ASSERT_GE(title_->menuButtons.size(), 3u);
  MoveMouse(title_->menuButtons[2]->x + 60, title_->menuButtons[2]->y + 40);
  Frames(20);
  Check("title_menu_setting_under_mouse");

  MoveMouse(10, 10);
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RETURN);
  ASSERT_EQ(title_->accountState, kAccountMenu);
  Frames(10);
  Check("title_account_menu");
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RETURN);
  for (int i = 0; i < 10 && !system_->inputDialog; ++i) Frame();
  ASSERT_TRUE(system_->inputDialog);
  KitHarnessText(KitHarnessFrameNumber() + 1, "player01");
  Frames(5);
  CaretShown();
  Check("title_account_id_entry");
  EXPECT_EQ(KitGetKeyInputText(system_->keyInput), "player01");
}

TEST_F(TitleScreens, SettingsWindowOverTheMenu) {
  EnterTitle();
  for (int i = 0; i < 400 && !title_->logoEffects.empty(); ++i) Frame();
  title_->state = kTitleMenu;
  Frames(2);
  system_->OpenSettingWindow();
  Frames(SettingWindow::kSlideSteps + 2);
  Check("title_settings_open");
}

TEST_F(TitleScreens, TheDialogsOfTheUpdateCheckAndTheAccountFlows) {
  EnterTitle();
  for (int i = 0; i < 400 && !title_->logoEffects.empty(); ++i) Frame();
  ASSERT_TRUE(title_->logoEffects.empty());
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  SaveData* save = Singleton<SaveData>::get();
  auto update = [&](bool found, bool error, bool launchFailed) {
    title_->state = kTitleUpdateCheck;
    title_->updateState = kUpdateChecking;
    title_->updateFlags = std::make_shared<UpdateCheckFlags>();
    title_->updateFlags->updateFound = found;
    title_->updateFlags->updateError = error;
    title_->updateFlags->updateLaunchFailed = launchFailed;
    title_->updateFlags->updateDone = true;
  };
  auto account = [&](int state, int step) {
    title_->state = kTitleAccount;
    title_->accountState = state;
    title_->step = step;
  };
  const std::vector<Case> cases = {
      {"title_dialog_update_found", [&] { update(true, false, false); }},
      {"title_dialog_update_error", [&] { update(true, true, false); }},
      {"title_dialog_update_launch_failed", [&] { update(false, false, true); }},
      {"title_dialog_login_saved_question", [&] { account(kAccountLogin, 2); }},
      {"title_dialog_create_account",
       [&] {
         account(kAccountCreate, 0);
         title_->userName = "ルマヴェル01";
       }},
      {"title_dialog_terms", [&] { account(kAccountUsageAgreement, 0); }},
      {"title_dialog_guest_account",
       [&] {
         account(kAccountGuestRegister, 4);
         title_->guestId = "gst001";
         save->AccountID = "lv0123456789";
         save->Pass = "Xy7kP2qR9mW4";
       }},
      {"title_dialog_guest_name",
       [&] {
         account(kAccountGuestNameInput, 4);
         title_->userName = "ゲストさん";
       }},
      {"title_dialog_guest_name_entry", [&] { account(kAccountGuestNameInput, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSystem();
    Singleton<InputManager>::get()->mode = kInputModeAll;
    c.open();
    Frames(3);
    ASSERT_FALSE(system_->message.empty());
    if (system_->inputDialog) CaretShown();
    Check(c.name);
  }
  save->AccountID.clear();
  save->Pass.clear();
  ResetSystem();
}

}  // namespace
