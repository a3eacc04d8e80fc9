// Window modes, hot keys and the window-close question on the headless kit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "AppTestSupport.h"
#include "SystemFixture.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "frontend/SettingWindow.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/platform/Platform.h"
#include "support/TempFolder.h"

namespace {

// Sets an environment variable for as long as the object lives, or removes it when `value` is
// null, then puts back what was there before. The environment belongs to the whole process, so a
// change left behind would reach later tests. Two guards in one block are undone in reverse order,
// so even nested guards on one name end at the first value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old text is copied before setenv runs, because the pointer from getenv need not stay
    // valid once the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that was unset before is removed again, not left as an empty string.
    if (old_) setenv(name_.c_str(), old_->c_str(), 1); else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  // Empty means the variable did not exist, which is not the same as existing with an empty value.
  std::optional<std::string> old_;
};

// System's fixture, with the kit started again under other surroundings.
class WindowTestBase : public apptest::SystemFixture {
 protected:
  // The kit started again under other surroundings (the test's System stays).
  void StartKit() { ASSERT_NO_FATAL_FAILURE(kit_.InitKit()); }
  void StopKit() { kit_.EndKit(); }
  // The window made for a saved size in window mode, the kit started again
  // on a 1920 x 1080 display of which a window may take `workArea` ("WxH"),
  // as beside a panel.
  std::pair<int, int> WindowMadeBeside(const char* workArea, int sizeX, int sizeY) {
    // The kit has to be down before it can start under the new variables. Both guards end with the
    // inner block, so they cover StartKit and nothing after it; ApplyWindowMode works with what
    // the kit took in at that start.
    StopKit();
    {
      ScopedEnv desktop("LUMAVALE_DESKTOP", "1920x1080");
      ScopedEnv area("LUMAVALE_DESKTOP_WORKAREA", workArea);
      StartKit();
    }
    Settings().window_mode = kWindowModeWindow;
    Settings().window_sizeX = sizeX;
    Settings().window_sizeY = sizeY;
    system_->ApplyWindowMode();
    int w = 0, h = 0;
    KitGetWindowSize(&w, &h);
    return {w, h};
  }
  // The one shared Config that System also works from: a value set here takes effect at the next
  // System call that reads it, and changes System makes can be read back here.
  Config& Settings() { return *Singleton<Config>::get(); }
  static const kit::platform::Settings& Kit() { return kit::platform::S().settings; }
};

// ---- Full screen ---------------------------------------------------------------------

struct AreaCase {
  // A desktop size and the 16:9 area expected to be drawn on it.
  int desktopW, desktopH;
  int drawW, drawH;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. Failures
// then name the sizes instead of dumping the bytes of the struct.
void PrintTo(const AreaCase& c, std::ostream* os) {
  *os << c.desktopW << "x" << c.desktopH << " -> " << c.drawW << "x" << c.drawH;
}

class FullscreenArea : public WindowTestBase, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(FullscreenArea, LargestSixteenByNineAreaAndItsInputMapping) {
  const AreaCase c = GetParam();
  Settings().window_mode = kWindowModeFullscreen;
  // The desktop size is put straight into System, so SetupFullscreen can be tried on displays of
  // many sizes without starting the kit again for each.
  system_->desktopWidth = c.desktopW;
  system_->desktopHeight = c.desktopH;
  system_->SetupFullscreen();
  EXPECT_EQ(system_->drawWidth, c.drawW);
  EXPECT_EQ(system_->drawHeight, c.drawH);

  // The back buffer and the window are the desktop, frameless and not resizable.
  int w = 0, h = 0;
  KitGetGraphMode(&w, &h);
  EXPECT_EQ(w, c.desktopW);
  EXPECT_EQ(h, c.desktopH);
  EXPECT_EQ(Kit().windowWidth, c.desktopW);
  EXPECT_EQ(Kit().windowHeight, c.desktopH);
  EXPECT_EQ(Kit().styleMode, 2);
  EXPECT_FALSE(Kit().sizeChangeEnable);
  // The window sits up and left by the thickness of its frame, so that its inner area begins at
  // the corner of the display.
  EXPECT_EQ(Kit().windowX, -system_->frameLeft);
  EXPECT_EQ(Kit().windowY, -system_->frameTop);

  // Input: the letterbox offsets and logical pixels per desktop pixel.
  const int originX = (c.desktopW - c.drawW) / 2;
  const int originY = (c.desktopH - c.drawH) / 2;
  EXPECT_EQ(Input().originX, originX);
  EXPECT_EQ(Input().originY, originY);
  EXPECT_DOUBLE_EQ(Input().scale, 1280.0 / c.drawW);
  EXPECT_EQ(Input().ToLogicalX(originX), 0);
  EXPECT_EQ(Input().ToLogicalY(originY), 0);
  // The last pixel of the area maps to the last logical pixel (or next to it, truncated).
  EXPECT_NEAR(Input().ToLogicalX(originX + c.drawW - 1), 1279, 1);
  // The tolerance is needed on small desktops: at 1024 x 576 the scale is 1.25, so row 575 gives
  // 718.75, cut to 718. At 1920 x 1080 row 1079 gives 719.33 and reaches 719.
  EXPECT_NEAR(Input().ToLogicalY(originY + c.drawH - 1), 719, 1);
}

// Both limits occur: 1920 x 1200 is bound by its width and keeps 1080 rows, 2560 x 1080 by its
// height and keeps 1920 columns. 1366 x 768 is the rounding case: 768 * 16 / 9 = 1365.33, cut to
// 1365.
INSTANTIATE_TEST_SUITE_P(Desktops, FullscreenArea,
                         ::testing::Values(AreaCase{1920, 1080, 1920, 1080},
                                           AreaCase{1920, 1200, 1920, 1080},
                                           AreaCase{2560, 1080, 1920, 1080},
                                           AreaCase{1366, 768, 1365, 768},
                                           AreaCase{1280, 1024, 1280, 720},
                                           AreaCase{3840, 2160, 3840, 2160},
                                           AreaCase{1024, 768, 1024, 576},
                                           AreaCase{3440, 1440, 2560, 1440}));

// ---- Window ------------------------------------------------------------------------

struct WindowCase {
  // The inputs are the desktop and the saved window size; the back buffer size and the window
  // position are what SetupWindow is expected to make of them.
  int desktopW, desktopH;
  int sizeX, sizeY;
  int graphW, graphH;
  int x, y;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << "desktop " << c.desktopW << "x" << c.desktopH << ", window " << c.sizeX << "x" << c.sizeY;
}

class WindowMode : public WindowTestBase, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowMode, BackBufferWindowSizePositionAndInputMapping) {
  const WindowCase c = GetParam();
  Settings().window_sizeX = c.sizeX;
  Settings().window_sizeY = c.sizeY;
  system_->desktopWidth = c.desktopW;
  system_->desktopHeight = c.desktopH;
  // Offsets as a letterboxed full screen would leave them. They start away from zero so that the
  // zeros checked below can only come from SetupWindow; kept offsets would shift every touch in
  // the window.
  Input().originX = 50;
  Input().originY = 60;
  system_->SetupWindow();
  EXPECT_EQ(system_->graphWidth, c.graphW);
  int w = 0, h = 0;
  KitGetGraphMode(&w, &h);
  EXPECT_EQ(w, c.graphW);
  EXPECT_EQ(h, c.graphH);
  EXPECT_EQ(Kit().windowWidth, c.sizeX);
  EXPECT_EQ(Kit().windowHeight, c.sizeY);
  EXPECT_TRUE(Kit().sizeChangeEnable);
  EXPECT_TRUE(Kit().fitScreen);
  EXPECT_EQ(Kit().styleMode, 0);
  EXPECT_EQ(Kit().windowX, c.x);
  EXPECT_EQ(Kit().windowY, c.y);
  EXPECT_EQ(Input().originX, 0);
  EXPECT_EQ(Input().originY, 0);
  // The scale follows the back buffer, not the window: a 1280 wide window over a 1920 wide buffer
  // still has 1280 / 1920. The last column then gives 1919 * 2 / 3 = 1279.33, cut to 1279.
  EXPECT_DOUBLE_EQ(Input().scale, 1280.0 / c.graphW);
  EXPECT_EQ(Input().ToLogicalX(c.graphW - 1), 1279);
}

// The back buffer goes by the desktop, not by the window: 1600 wide or less gets 1600 x 900, and
// 1601 already gets 1920 x 1080. The window is centred across, (1366 - 1280) / 2 = 43. Down, it
// sits 43 above the centre, (1080 - 720) / 2 - 43 = 137, but never above the top: on 768 rows 24 -
// 43 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Desktops, WindowMode,
    ::testing::Values(WindowCase{1920, 1080, 1280, 720, 1920, 1080, 320, 137},
                      WindowCase{1600, 900, 1280, 720, 1600, 900, 160, 47},
                      WindowCase{1601, 900, 1280, 720, 1920, 1080, 160, 47},
                      WindowCase{1366, 768, 1280, 720, 1600, 900, 43, 0},
                      WindowCase{1280, 720, 1280, 720, 1600, 900, 0, 0},
                      WindowCase{2560, 1440, 1920, 1080, 1920, 1080, 320, 137}));

using SystemWindows = WindowTestBase;

// Unlike the tests above, this one leaves the desktop size to ApplyWindowMode, which has to fetch
// it from the kit. The kit is therefore started again for each display, while the same System
// lives on and must replace the sizes of the first one.
TEST_F(SystemWindows, ApplyWindowModeReadsTheDesktop) {
  StopKit();
  {
    ScopedEnv desktop("LUMAVALE_DESKTOP", "2560x1080");
    StartKit();
  }
  Settings().window_mode = kWindowModeFullscreen;
  system_->ApplyWindowMode();
  EXPECT_EQ(system_->desktopWidth, 2560);
  EXPECT_EQ(system_->desktopHeight, 1080);
  EXPECT_EQ(system_->drawWidth, 1920);
  EXPECT_EQ(system_->drawHeight, 1080);
  // (2560 - 1920) / 2, the bar at the left of the 16:9 area.
  EXPECT_EQ(Input().originX, 320);

  StopKit();
  {
    ScopedEnv desktop("LUMAVALE_DESKTOP", "1366x768");
    StartKit();
  }
  Settings().window_mode = kWindowModeWindow;
  system_->ApplyWindowMode();
  EXPECT_EQ(system_->desktopWidth, 1366);
  EXPECT_EQ(system_->graphWidth, 1600);
  int w = 0, h = 0;
  KitGetGraphMode(&w, &h);
  EXPECT_EQ(h, 900);
}

// Beside a panel (the display 1920 x 1080, what a window may take 1920 x
// 1053) a window the display can show but the desktop cannot hold is made as
// large as fits, 16:9, for this run: the player's setting stays as it is.
TEST_F(SystemWindows, AWindowTheDesktopCannotHoldIsFittedForTheRunOnly) {
  // The height is the limit: 1053 * 16 / 9 = 1872 exactly.
  EXPECT_EQ(WindowMadeBeside("1920x1053", 1920, 1080), std::make_pair(1872, 1053));
  // Centred across the whole display: (1920 - 1872) / 2 = 24.
  EXPECT_EQ(std::make_pair(Kit().windowX, Kit().windowY), std::make_pair(24, 0));
  // Only the window shrinks; the back buffer still goes by the 1920 wide display.
  EXPECT_EQ(system_->graphWidth, 1920);
  EXPECT_EQ(std::make_pair(Settings().window_sizeX, Settings().window_sizeY),
            std::make_pair(1920, 1080));

  // A window that fits is made at its size.
  Settings().window_sizeX = 1600;
  Settings().window_sizeY = 900;
  system_->ApplyWindowMode();
  int w = 0, h = 0;
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1600, 900));

  // Full screen takes the whole display.
  Settings().window_mode = kWindowModeFullscreen;
  // 1080 rows are more than the 1053 a window may take, so this result shows that the work area
  // does not bind full screen.
  system_->ApplyWindowMode();
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1920, 1080));
}

// A window exactly as large as the desktop holds beside its panel (less the
// window's frame, none headless) is made at its size, one of no 16:9 step
// included; only a larger one is fitted.
TEST_F(SystemWindows, AWindowTheDesktopJustHoldsIsMadeAtItsSize) {
  struct Case {
    const char* workArea;
    std::pair<int, int> made;
  };
  // One pixel too few on either side is enough to fit the window. The fitted sizes are whole steps
  // of 16 x 9: 767 / 9 and 1365 / 16 both give 85 steps, so both end at 1360 x 765, while the
  // saved 1366 x 768 is no such step.
  const Case cases[] = {
      {"1366x768", {1366, 768}},
      {"1366x767", {1360, 765}},
      {"1365x768", {1360, 765}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workArea);
    EXPECT_EQ(WindowMadeBeside(c.workArea, 1366, 768), c.made);
    EXPECT_EQ(std::make_pair(Settings().window_sizeX, Settings().window_sizeY),
              std::make_pair(1366, 768));
  }
}

TEST_F(SystemWindows, ActivationRaisesTheWindowOnlyInFullScreen) {
  system_->OnWindowActivate(1);
  EXPECT_EQ(Kit().zOrder, 0);
  Settings().window_mode = kWindowModeFullscreen;
  system_->OnWindowActivate(1);
  EXPECT_EQ(Kit().zOrder, 3);
  // Losing the focus has to lower the window again, even though the mode is still full screen.
  system_->OnWindowActivate(0);
  EXPECT_EQ(Kit().zOrder, 0);
}

TEST_F(SystemWindows, FullScreenKeepsTheWindowInPlaceEveryFrame) {
  Settings().window_mode = kWindowModeFullscreen;
  // Frame sizes are planted because the headless window has no frame; with zeros a wrong sign or
  // swapped sides would go unnoticed. The window is then moved away, and a single Update must
  // bring it back.
  system_->frameLeft = 4;
  system_->frameTop = 30;
  KitSetWindowPosition(100, 100);
  system_->Update();
  EXPECT_EQ(Kit().windowX, -4);
  EXPECT_EQ(Kit().windowY, -30);
}

// ---- Hot keys -----------------------------------------------------------------------

enum class HotKey { kF1, kF2, kF11, kHiddenReset };

// One key in one input mode and whether it may act there. `what` also becomes the test's name, so
// it must differ from case to case.
struct HotKeyCase {
  const char* what;
  HotKey key;
  int mode;
  bool works;
};

void PrintTo(const HotKeyCase& c, std::ostream* os) { *os << c.what; }

class HotKeys : public WindowTestBase, public ::testing::WithParamInterface<HotKeyCase> {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    // The F1 cases are judged by whether config/system.ini appears, so its folder is made first.
    std::filesystem::create_directory("config");
  }
  // Writes the hold counts directly instead of going through an input read. A count of 1 is the
  // frame the key goes down; higher counts mean it is still held.
  void Press(HotKey key) {
    switch (key) {
      case HotKey::kF1: Input().keyHold[KIT_KEY_F1] = 1; break;
      case HotKey::kF2: Input().keyHold[KIT_KEY_F2] = 1; break;
      case HotKey::kF11: Input().keyHold[KIT_KEY_F11] = 1; break;
      case HotKey::kHiddenReset:
        // Shift may have been down for some frames already; F12 is the key that has just been
        // pressed.
        Input().keyHold[KIT_KEY_LSHIFT] = 5;
        Input().keyHold[KIT_KEY_F12] = 1;
        break;
    }
  }
};

TEST_P(HotKeys, FollowTheInputMode) {
  const HotKeyCase c = GetParam();
  // Starting in window mode makes full screen afterwards a sure sign that F1 acted. The title
  // scene is used because F2 does nothing in the play scene.
  Settings().window_mode = kWindowModeWindow;
  system_->state = kSceneTitle;
  Input().mode = c.mode;
  // Only the hidden reset asks (No: nothing is reset), and only where it works.
  if (c.key == HotKey::kHiddenReset && c.works) KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  Press(c.key);
  system_->Update();
  switch (c.key) {
    case HotKey::kF1:
      EXPECT_EQ(Settings().window_mode == kWindowModeFullscreen, c.works);
      EXPECT_EQ(std::filesystem::exists("config/system.ini"), c.works);
      break;
    case HotKey::kF2:
      EXPECT_EQ(system_->settingWindow->open, c.works);
      if (c.works) {
        // The mode in force before the window opened is kept in the window, since closing it has
        // to put that mode back.
        EXPECT_EQ(system_->settingWindow->savedInputMode, c.mode);
        EXPECT_EQ(Input().mode, kInputModeSetting);
      } else {
        EXPECT_EQ(Input().mode, c.mode);
      }
      break;
    case HotKey::kF11:
      EXPECT_EQ(system_->screenshotRequested, c.works);
      break;
    case HotKey::kHiddenReset:
      // The box itself is counted, because an answer of No leaves no other trace.
      EXPECT_EQ(KitHarnessMessageBoxes().size(), c.works ? 1u : 0u);
      break;
  }
}

// F1, F2 and F11 share one rule: they work in modes 0 and 2 and not in 1 and 3. The hidden reset
// is different, as it is refused in mode 2 but works in 5.
INSTANTIATE_TEST_SUITE_P(
    Modes, HotKeys,
    ::testing::Values(HotKeyCase{"F1 mode 0", HotKey::kF1, 0, true},
                      HotKeyCase{"F1 change", HotKey::kF1, 1, false},
                      HotKeyCase{"F1 dialog", HotKey::kF1, 2, true},
                      HotKeyCase{"F1 settings", HotKey::kF1, 3, false},
                      HotKeyCase{"F2 mode 0", HotKey::kF2, 0, true},
                      HotKeyCase{"F2 change", HotKey::kF2, 1, false},
                      HotKeyCase{"F2 dialog", HotKey::kF2, 2, true},
                      HotKeyCase{"F2 settings", HotKey::kF2, 3, false},
                      HotKeyCase{"F11 mode 0", HotKey::kF11, 0, true},
                      HotKeyCase{"F11 change", HotKey::kF11, 1, false},
                      HotKeyCase{"F11 dialog", HotKey::kF11, 2, true},
                      HotKeyCase{"F11 settings", HotKey::kF11, 3, false},
                      HotKeyCase{"reset mode 0", HotKey::kHiddenReset, 0, true},
                      HotKeyCase{"reset change", HotKey::kHiddenReset, 1, false},
                      HotKeyCase{"reset dialog", HotKey::kHiddenReset, 2, false},
                      HotKeyCase{"reset settings", HotKey::kHiddenReset, 3, false},
                      HotKeyCase{"reset key play", HotKey::kHiddenReset, 5, true}),
    [](const ::testing::TestParamInfo<HotKeyCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "F1 mode 0"
      // becomes F1_mode_0.
      std::string name = info.param.what;
      for (char& ch : name) if (ch == ' ') ch = '_';
      return name;
    });

TEST_F(SystemWindows, F1TogglesBetweenFullScreenAndWindowAndWritesTheSetting) {
  std::filesystem::create_directory("config");
  Settings().window_sizeX = 1280;
  Settings().window_sizeY = 720;
  Input().keyHold[KIT_KEY_F1] = 1;
  system_->Update();
  EXPECT_EQ(Settings().window_mode, kWindowModeFullscreen);
  EXPECT_EQ(system_->desktopWidth, 1920);
  EXPECT_EQ(system_->drawWidth, 1920);
  char value[32] = {};
  // The default is empty, so a missing key fails the comparison instead of passing for a written
  // value.
  KitIniGetString("startup", "window_mode", "", value, sizeof value, Config::kIniPath);
  EXPECT_STREQ(value, "fullscreen");

  Input().keyHold[KIT_KEY_F1] = 2;  // still held: nothing more
  system_->Update();
  EXPECT_EQ(Settings().window_mode, kWindowModeFullscreen);

  // Back to 1, which counts as a new press after the held frame.
  Input().keyHold[KIT_KEY_F1] = 1;
  system_->Update();
  EXPECT_EQ(Settings().window_mode, kWindowModeWindow);
  EXPECT_EQ(system_->graphWidth, 1920);
  KitIniGetString("startup", "window_mode", "", value, sizeof value, Config::kIniPath);
  EXPECT_STREQ(value, "window");
  EXPECT_EQ(Kit().windowWidth, 1280);
}

TEST_F(SystemWindows, F2DoesNothingInThePlaySceneAndThePlaySceneClosesTheWindow) {
  system_->state = kSceneGame;
  Input().keyHold[KIT_KEY_F2] = 1;
  system_->Update();
  EXPECT_FALSE(system_->settingWindow->open);

  // A window left open when the play scene is entered is closed, its mode put back.
  system_->state = kSceneSelect;
  Input().mode = kInputModeAll;
  system_->Update();  // F2 still reads 1: opens
  ASSERT_TRUE(system_->settingWindow->open);
  system_->state = kSceneGame;
  // With the key up, it can only be the play scene that closes the window.
  Input().keyHold[KIT_KEY_F2] = 0;
  system_->Update();
  EXPECT_FALSE(system_->settingWindow->open);
  // Opening had switched the input to the settings mode; if that stayed, the play scene would run
  // with the wrong input mode.
  EXPECT_EQ(Input().mode, kInputModeAll);
}

TEST_F(SystemWindows, HiddenResetOnYesRewritesReloadsAndAppliesTheSettings) {
  std::filesystem::create_directory("config");
  Settings().window_mode = kWindowModeFullscreen;
  Settings().bgm = 7;
  // The file and the settings in memory both start at 7, so finding 50 in each shows that the
  // reset rewrote the one and reloaded the other.
  KitIniWriteString("volume", "bgm", "7", Config::kIniPath);
  // The answer has to wait in the queue beforehand, since the box is asked and answered inside
  // Update.
  KitHarnessQueueMessageBoxAnswer(KIT_IDYES);
  Input().keyHold[KIT_KEY_LSHIFT] = 1;
  Input().keyHold[KIT_KEY_F12] = 1;
  system_->Update();
  ASSERT_EQ(KitHarnessMessageBoxes().size(), 1u);
  EXPECT_EQ(KitHarnessMessageBoxes()[0].caption, "隠しコマンド");
  EXPECT_EQ(Settings().bgm, 50);
  EXPECT_EQ(Settings().window_mode, kWindowModeWindow);
  EXPECT_EQ(system_->graphWidth, 1920);  // window mode applied on the 1920 desktop
  // The default of -1 keeps a missing key from looking like a reset one.
  EXPECT_EQ(KitIniGetInt("volume", "bgm", -1, Config::kIniPath), 50);
}

TEST_F(SystemWindows, HiddenResetOnNoChangesNothing) {
  // Any value other than 50, which a reset would set.
  Settings().bgm = 7;
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  Input().keyHold[KIT_KEY_LSHIFT] = 1;
  Input().keyHold[KIT_KEY_F12] = 1;
  system_->Update();
  EXPECT_EQ(KitHarnessMessageBoxes().size(), 1u);
  EXPECT_EQ(Settings().bgm, 7);
  EXPECT_FALSE(std::filesystem::exists("config/system.ini"));
}

// ---- Window close ------------------------------------------------------------------

class WindowClose : public WindowTestBase {
 protected:
  // The player clicks the close button; the next input read sees it.
  void Close() {
    // The close is booked for the coming frame and the input read after it picks it up, so the two
    // calls must stay in this order. The question is not asked here but in the next
    // System::Update.
    KitHarnessCloseWindow(KitHarnessFrameNumber() + 1);
    Input().Update();
  }
};

TEST_F(WindowClose, NoLeavesEverythingAsItWas) {
  system_->state = kSceneSelect;
  // A scene change would start the fade again from 0, so 40 afterwards shows that none was begun.
  system_->fadeAlpha = 40;
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  Close();
  system_->Update();
  ASSERT_EQ(KitHarnessMessageBoxes().size(), 1u);
  const KitMessageBoxRecord box = KitHarnessMessageBoxes()[0];
  EXPECT_EQ(box.text, "終了しますか？");
  EXPECT_EQ(box.caption, "確認");
  EXPECT_EQ(box.style, static_cast<unsigned>(KIT_MB_YESNO));
  EXPECT_EQ(system_->state, kSceneSelect);
  EXPECT_EQ(system_->fadeAlpha, 40);
  // The request was taken: the next frame asks nothing.
  system_->Update();
  EXPECT_EQ(KitHarnessMessageBoxes().size(), 1u);
}

// The folder the death test's child makes its temporary folders in: the parent
// names it in the environment before the child starts, so both see the same one.
std::string SharedRuntimeFolder() {
  // A death test's child may run the test again from its start. Without the inherited name it
  // would then make a second folder, and the parent would look for the results in the wrong one.
  if (const char* inherited = std::getenv("LUMAVALE_SYSTEM_TEST_RUNTIME")) return inherited;
  std::string path = testtemp::MakeFolder("lumavale_system_close_");
  setenv("LUMAVALE_SYSTEM_TEST_RUNTIME", path.c_str(), 1);
  return path;
}

TEST_F(WindowClose, YesEndsThroughTheOrderlyExitWithCodeZero) {
  const std::string runtime = SharedRuntimeFolder();
  ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.c_str());
  const std::string temp = runtime + "/lumavale/";
  // The child's exit code tells where it ended: 4 if the temporary path is not under the shared
  // folder, 3 if Update came back instead of ending the game, 0 for the orderly exit.
  EXPECT_EXIT(
      {
        KitSetExitHandler(nullptr);
        if (KitHostPath(KitGetTempPath()) != temp) std::exit(4);
        KitMakeDirectory((KitGetTempPath() + kTempFolderName1).c_str());
        KitMakeDirectory((KitGetTempPath() + kTempFolderName2).c_str());
        KitHarnessQueueMessageBoxAnswer(KIT_IDYES);
        Close();
        system_->Update();
        std::exit(3);  // not reached
      },
      ::testing::ExitedWithCode(0), "");
  // The exit routine removed the temporary folders.
  EXPECT_FALSE(std::filesystem::exists(temp + kTempFolderName1));
  EXPECT_FALSE(std::filesystem::exists(temp + kTempFolderName2));
  // With the name gone, a repeated run in this process makes a new folder instead of taking up the
  // one removed here.
  unsetenv("LUMAVALE_SYSTEM_TEST_RUNTIME");
  // With an error code remove_all reports a failure instead of throwing, so a folder that cannot
  // be removed does not fail the test.
  std::error_code ec;
  std::filesystem::remove_all(runtime, ec);
}

}  // namespace
