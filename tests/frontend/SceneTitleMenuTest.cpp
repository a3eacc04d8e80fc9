// The title scene's life, its menu and its buttons: hovering and clicking
// (edges, input modes, the hover sound once), the pulse of the buttons not
// selected, the cursor with its wrap, each menu choice, and the way back from
// the selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTitleTestSupport.h"

namespace {

using titletest::TitleSession;
using S = SceneTitle;

class SceneTitleMenu : public TitleSession {};

TEST_F(SceneTitleMenu, ResourcesEnterAndRelease) {
  EnterTitle();
  for (const char* name : {"bg", "title", "mirelan", "start_off", "start_on", "end_off",
                           "back_on", "accountsetting_off", "newaccount_on", "login_off"}) {
    EXPECT_GT(title_->Image(name), 0) << name;
  }
  EXPECT_EQ(title_->images.size(), 19u);
  EXPECT_EQ(title_->sounds.size(), 4u);
  EXPECT_FALSE(title_->logoFrames.empty());
  ASSERT_EQ(title_->logoEffects.size(), 1u);
  EXPECT_EQ(title_->logoEffects[0]->x, 1030);
  EXPECT_EQ(title_->logoEffects[0]->y, 0);
  EXPECT_DOUBLE_EQ(title_->logoEffects[0]->scale, 0.3);
  EXPECT_FALSE(title_->logoEffects[0]->loop);
  EXPECT_GT(title_->font, 0);

  // Both rows, at the layout's places; the first of each row is selected.
  ASSERT_EQ(title_->menuButtons.size(), 4u);
  ASSERT_EQ(title_->accountButtons.size(), 4u);
  const int xs[] = {65, 450, 835, 1030};
  const int ys[] = {515, 515, 515, 630};
  for (int i = 0; i < 4; ++i) {
    for (const auto* row : {&title_->menuButtons, &title_->accountButtons}) {
      EXPECT_EQ((*row)[i]->x, xs[i]);
      EXPECT_EQ((*row)[i]->y, ys[i]);
      EXPECT_EQ((*row)[i]->highlighted, i == 0);
      EXPECT_EQ((*row)[i]->hoverSound, title_->Sound("seSelect"));
    }
  }
  EXPECT_EQ(title_->menuButtons[3]->offImage, title_->Image("end_off"));
  EXPECT_EQ(title_->accountButtons[2]->onImage, title_->Image("accountsetting_on"));
  EXPECT_EQ(KitGetMovieState(title_->Image("bg")), 1);

  // The music starts with the first update, from its start.
  Frame();
  EXPECT_TRUE(title_->bgmStarted);
  EXPECT_EQ(KitCheckSoundPlaying(title_->Sound("bgm")), 1);

  // The logo animation plays once, then the still logo is drawn in its place.
  EXPECT_TRUE(FramesUntil([&] { return title_->logoEffects.empty(); },
                          static_cast<int>(title_->logoFrames.size()) + 2));

  title_->Exit();
  EXPECT_EQ(title_->state, kTitleMenu);
  EXPECT_TRUE(title_->menuButtons.empty());
  EXPECT_EQ(KitCheckSoundPlaying(title_->Sound("bgm")), 0);
  title_->ReleaseResources();
  EXPECT_TRUE(title_->images.empty());
  EXPECT_TRUE(title_->sounds.empty());
  EXPECT_TRUE(title_->logoFrames.empty());
  EXPECT_FALSE(title_->resourcesLoaded);
}

TEST_F(SceneTitleMenu, HoverCountsOnBothEdgesWhileAClickThereMisses) {
  EnterTitleMenu();
  TitleButton& setting = *title_->menuButtons[2];
  int w = 0, h = 0;
  ASSERT_EQ(KitGetImageSize(setting.offImage, &w, &h), 0);
  InputManager* input = Singleton<InputManager>::get();
  input->mode = kInputModeAll;
  struct Case {
    int x, y;
    bool over;
  };
  const Case cases[] = {{setting.x, setting.y, true},
                        {setting.x + w, setting.y + h, true},
                        {setting.x - 1, setting.y, false},
                        {setting.x + w + 1, setting.y, false},
                        {setting.x, setting.y + h + 1, false},
                        {setting.x + w / 2, setting.y - 1, false}};
  for (const Case& c : cases) {
    input->mouseX = c.x;
    input->mouseY = c.y;
    setting.hovered = false;
    EXPECT_EQ(setting.GetImage(), c.over ? setting.onImage : setting.offImage) << c.x << "," << c.y;
    EXPECT_EQ(setting.hovered, c.over);
  }
  // A click on the right edge is outside the image's rectangle; one inside hits.
  input->clickButton = 1;
  input->clickX = setting.x + w;
  input->clickY = setting.y + 10;
  EXPECT_FALSE(setting.IsClicked());
  input->clickX = setting.x + w - 1;
  EXPECT_TRUE(setting.IsClicked());
  input->clickButton = 2;  // a right click never hits
  EXPECT_FALSE(setting.IsClicked());
}

TEST_F(SceneTitleMenu, HoverSoundPlaysOnceEachTimeTheMouseComesOver) {
  EnterTitleMenu();
  TitleButton& account = *title_->menuButtons[1];
  const KitHandle sound = account.hoverSound;
  InputManager* input = Singleton<InputManager>::get();
  auto at = [&](int x, int y) {
    input->mouseX = x;
    input->mouseY = y;
    KitStopSound(sound);
    account.GetImage();
    return KitCheckSoundPlaying(sound) == 1;
  };
  EXPECT_FALSE(at(10, 10));
  EXPECT_TRUE(at(account.x + 5, account.y + 5));   // comes over
  EXPECT_FALSE(at(account.x + 20, account.y + 5));  // stays
  EXPECT_FALSE(at(10, 10));                         // leaves
  EXPECT_TRUE(at(account.x + 5, account.y + 5));   // comes back

  // Modes in which the scenes' buttons do not answer, and those in which they do.
  struct Mode {
    int mode;
    bool hovers;
  };
  for (Mode m : {Mode{kInputModeNone, false}, Mode{kInputModeSystem, false},
                 Mode{kInputModeSetting, false}, Mode{kInputModeTouchPlay, true},
                 Mode{kInputModeKeyPlay, true}, Mode{kInputModeAll, true}}) {
    input->mode = m.mode;
    account.hovered = false;
    account.highlighted = false;
    EXPECT_EQ(at(account.x + 5, account.y + 5), m.hovers) << m.mode;
    EXPECT_EQ(account.GetImage() == account.onImage, m.hovers) << m.mode;
  }
}

TEST_F(SceneTitleMenu, SelectedButtonIsOpaqueWhileTheOthersPulse) {
  EnterTitleMenu();
  TitleButton& start = *title_->menuButtons[0];
  TitleButton& end = *title_->menuButtons[3];
  ASSERT_TRUE(start.highlighted);
  Singleton<InputManager>::get()->mouseX = -100;  // away from the buttons
  double lowest = 255.0, highest = 0.0;
  int turns = 0;
  bool wasRising = false;
  for (int i = 0; i < 300; ++i) {
    const double before = end.alpha;
    end.Draw();
    start.Draw();
    if (end.alpha != before) {
      EXPECT_NEAR(std::abs(end.alpha - before), 0.8, 1e-9);
    }
    lowest = std::min(lowest, end.alpha);
    highest = std::max(highest, end.alpha);
    if (end.rising != wasRising) ++turns;
    wasRising = end.rising;
  }
  EXPECT_NEAR(lowest, 207.0, 0.81);
  EXPECT_NEAR(highest, 255.0, 0.81);
  EXPECT_GE(turns, 2);
  // The selected button pulses too, though it is drawn opaque.
  EXPECT_NEAR(start.alpha, end.alpha, 1e-9);

  // Drawn at the bottom of its pulse, a button not selected is darker over black.
  KitHandle screen = KitMakeScreen(400, 120, 0);
  KitSetDrawScreen(screen);
  auto drawnAt = [&](bool highlighted) {
    KitClearDrawScreen();
    TitleButton b(0, 0, end.offImage, end.onImage, 0);
    b.highlighted = highlighted;
    b.offImage = b.onImage;  // the same image either way
    b.alpha = 207.0;
    b.Draw();
    return KitGetPixel(screen, 20, 35) & 0xFFFFFF;
  };
  const uint32_t opaque = drawnAt(true);
  const uint32_t pulsing = drawnAt(false);
  KitSetDrawScreen(system_->workScreen);
  KitDeleteHandle(screen);
  EXPECT_NE(opaque, 0u);
  EXPECT_LT(pulsing & 0xFF, opaque & 0xFF);
  EXPECT_LT((pulsing >> 16) & 0xFF, (opaque >> 16) & 0xFF);
}

TEST_F(SceneTitleMenu, CursorWrapsBothWaysAndMovesTheSelection) {
  EnterTitleMenu();
  Frame();
  std::vector<int> cursors;
  for (int i = 0; i < 4; ++i) {
    Tap(KIT_KEY_RIGHT);
    cursors.push_back(title_->menuCursor);
  }
  EXPECT_EQ(cursors, (std::vector<int>{1, 2, 3, 0}));
  Tap(KIT_KEY_LEFT);
  EXPECT_EQ(title_->menuCursor, 3);
  Tap(KIT_KEY_LEFT);
  EXPECT_EQ(title_->menuCursor, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(title_->menuButtons[i]->highlighted, i == 2) << i;
  // A key held does not repeat.
  const int f = KitHarnessFrameNumber();
  KitHarnessKey(f + 1, KIT_KEY_RIGHT, true);
  KitHarnessKey(f + 10, KIT_KEY_RIGHT, false);
  Frames(10);
  EXPECT_EQ(title_->menuCursor, 3);
}

TEST_F(SceneTitleMenu, MenuChoicesByReturnAndByClick) {
  EnterTitleMenu();
  Frame();
  // account: the account menu.
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RETURN);
  EXPECT_EQ(title_->state, kTitleAccount);
  EXPECT_EQ(title_->accountState, kAccountMenu);
  for (const auto& b : title_->menuButtons) EXPECT_FALSE(b->highlighted);
  // Escape goes back to the title menu.
  Tap(KIT_KEY_ESCAPE);
  EXPECT_EQ(title_->state, kTitleMenu);
  EXPECT_EQ(title_->updateState, kUpdateWaitForStart);

  // setting: the settings window, exactly as F2 opens it.
  Tap(KIT_KEY_RIGHT);
  ASSERT_EQ(title_->menuCursor, 2);
  Tap(KIT_KEY_RETURN);
  EXPECT_TRUE(system_->settingWindow->open);
  EXPECT_EQ(Singleton<InputManager>::get()->mode, kInputModeSetting);
  EXPECT_EQ(system_->settingWindow->savedInputMode, kInputModeAll);
  // The menu does not answer while it is open.
  Tap(KIT_KEY_LEFT);
  EXPECT_EQ(title_->menuCursor, 2);
  system_->settingWindow->open = false;
  Singleton<InputManager>::get()->mode = kInputModeAll;

  // start by a click: the login check (no auto-login file: the account menu).
  const TitleButton& start = *title_->menuButtons[0];
  Click(start.x + 40, start.y + 30);
  EXPECT_EQ(title_->menuCursor, 0);
  EXPECT_EQ(title_->state, kTitleAccount);
  Frame();
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_EQ(title_->step, 0);
  EXPECT_TRUE(system_->message.empty());
}

TEST_F(SceneTitleMenu, EndLeavesTheGame) {
  EnterTitleMenu();
  Frame();
  Tap(KIT_KEY_LEFT);
  ASSERT_EQ(title_->menuCursor, 3);
  EXPECT_GAME_END(Tap(KIT_KEY_RETURN), 0, "boxes: 0");
}

TEST_F(SceneTitleMenu, ComingBackFromSelectionShowsTheMenuAtOnce) {
  EnterTitle();
  Frames(3);
  title_->state = kTitleMenu;
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RIGHT);
  title_->Exit();  // the change to selection
  EXPECT_EQ(title_->state, kTitleMenu);
  EXPECT_EQ(title_->updateState, kUpdateWaitForStart);
  EXPECT_TRUE(Singleton<InputManager>::get()->touchAreas.empty());
  title_->ReleaseResources();
  EnterTitle();  // the change back
  EXPECT_EQ(title_->state, kTitleMenu);
  EXPECT_EQ(title_->menuCursor, 0);
  EXPECT_FALSE(title_->bgmStarted);
  Frame();
  EXPECT_EQ(KitCheckSoundPlaying(title_->Sound("bgm")), 1);
  EXPECT_TRUE(title_->menuButtons[0]->highlighted);
  EXPECT_TRUE(system_->message.empty());  // no update check again
}

}  // namespace
