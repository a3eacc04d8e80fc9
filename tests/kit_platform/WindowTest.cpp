/*
 * Checks the kit's start and end, its desktop and window sizes, the back buffer's way into the
 * window, and window events. The KitStart tests call KitInit and KitEnd themselves because they
 * look at the state before or after a run; the others use the fixture. The back buffer and the
 * window have separate sizes, and much here checks that changing one leaves the other right.
 * Pushed SDL events take effect at the next message pump, so checks follow a KitProcessMessages
 * call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/internal/Gfx.h"
#include "kit_platform/PlatformFixture.h"

namespace {

using lumatest::HeadlessKit;
using lumatest::ScopedEnv;

TEST(KitStart, HeadlessStartAppliesEarlySettingsAndEndsTwice) {
  kit::platform::ResetSettings();
  KitHarnessSetHeadless(true);
  EXPECT_EQ(KitGetMainWindowHandle(), nullptr);
  // There is no window yet: these settings have to be remembered and applied by KitInit.
  KitSetMainWindowText("Lumavale");
  KitSetGraphMode(800, 600, 32, 60);
  KitSetWindowSize(400, 300);
  KitSetWindowVisible(0);
  ASSERT_EQ(KitInit(), 0);
  auto* window = static_cast<SDL_Window*>(KitGetMainWindowHandle());
  // Fatal, because the SDL calls below need a window.
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Lumavale");
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN, 0u);  // hidden until asked
  KitSetWindowVisible(1);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN, 0u);
  int w = 0, h = 0;
  KitGetGraphMode(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // The back buffer follows the graph mode, 800 x 600, and not the 400 x 300 window.
  kit::gfx::Surface bb = kit::gfx::BackBuffer();
  EXPECT_EQ(bb.width, 800);
  EXPECT_EQ(bb.height, 600);
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_TRUE(KitHarnessHeadless());
  EXPECT_EQ(KitEnd(), 0);
  EXPECT_EQ(KitGetMainWindowHandle(), nullptr);
  // Ending a kit that has already ended is allowed and still reports success.
  EXPECT_EQ(KitEnd(), 0);
  // Without a running kit the pump returns -1, the value that also tells a game loop to stop.
  EXPECT_EQ(KitProcessMessages(), -1);
  KitHarnessSetHeadless(false);
  kit::platform::ResetSettings();
}

TEST(KitStart, WindowTitleIsConvertedFromCp932) {
  kit::platform::ResetSettings();
  KitHarnessSetHeadless(true);
  // The kit takes CP932 text and SDL takes UTF-8, so the title has to be converted on the way.
  KitSetMainWindowText("ルマヴェル");
  ASSERT_EQ(KitInit(), 0);
  EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(KitGetMainWindowHandle())),
               reinterpret_cast<const char*>(u8"ルマヴェル"));
  KitEnd();
  KitHarnessSetHeadless(false);
  kit::platform::ResetSettings();
}

TEST(KitStart, DefaultGraphModeIs640x480) {
  kit::platform::ResetSettings();
  KitHarnessSetHeadless(true);
  ASSERT_EQ(KitInit(), 0);
  int w = 0, h = 0;
  KitGetGraphMode(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // With no window size given, the window takes the size of the graph mode.
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  KitEnd();
  KitHarnessSetHeadless(false);
}

TEST(KitStart, HeadlessDesktopComesFromTheEnvironment) {
  KitHarnessSetHeadless(true);
  {
    // A null value removes the variable, so the defaults are tested even if the surrounding
    // environment sets one. The block puts the old value back before the next case.
    ScopedEnv env("LUMAVALE_DESKTOP", nullptr);
    int w = 0, h = 0, bits = 0, rate = 0;
    ASSERT_EQ(KitInit(), 0);
    KitGetDesktopState(&w, &h, &bits, &rate);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(rate, 60);
    KitEnd();
  }
  {
    ScopedEnv env("LUMAVALE_DESKTOP", "1366x768");
    ASSERT_EQ(KitInit(), 0);
    int w = 0, h = 0;
    // Null may be passed for values the caller does not want.
    KitGetDesktopState(&w, &h, nullptr, nullptr);
    EXPECT_EQ(w, 1366);
    EXPECT_EQ(h, 768);
    int n = KitGetDisplayModeCount(0);
    ASSERT_GT(n, 0);
    // The mode list must contain the desktop's own size and nothing wider or taller.
    bool desktop = false;
    for (int i = 0; i < n; ++i) {
      KitDisplayMode m = KitGetDisplayMode(i, 0);
      EXPECT_LE(m.width, 1366);
      EXPECT_LE(m.height, 768);
      EXPECT_EQ(m.colorBits, 32);
      desktop |= m.width == 1366 && m.height == 768;
    }
    EXPECT_TRUE(desktop);
    // One past the last index gives an empty mode with width 0, not an error code.
    EXPECT_EQ(KitGetDisplayMode(n, 0).width, 0);
    EXPECT_EQ(KitGetDisplayModeCount(1), 0);
    KitGetDesktopWorkArea(&w, &h);
    EXPECT_EQ(w, 1366) << "no panel unless one is given";
    EXPECT_EQ(h, 768);
    KitEnd();
  }
  KitHarnessSetHeadless(false);
}

// A desktop with a panel: what a window may take is smaller than the
// display, before the kit starts and after; it never exceeds the display.
TEST(KitStart, HeadlessWorkAreaComesFromTheEnvironment) {
  KitHarnessSetHeadless(true);
  ScopedEnv desktop("LUMAVALE_DESKTOP", "1920x1080");
  // Width and height are limited separately: "4000x900" on a 1920 x 1080 display gives 1920 x 900.
  // A height of 0 is no usable area, and the display's height is used instead.
  for (auto [given, areaW, areaH] :
       std::vector<std::tuple<const char*, int, int>>{{"1920x1053", 1920, 1053},
                                                      {"4000x900", 1920, 900},
                                                      {"1920x0", 1920, 1080},
                                                      {nullptr, 1920, 1080}}) {
    SCOPED_TRACE(given ? given : "none");
    ScopedEnv area("LUMAVALE_DESKTOP_WORKAREA", given);
    // The first pass asks before KitInit and the second after it; both must agree.
    for (bool started : {false, true}) {
      if (started) {
        ASSERT_EQ(KitInit(), 0);
      }
      int w = 0, h = 0;
      KitGetDesktopWorkArea(&w, &h);
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(areaW, areaH)) << started;
      KitGetDesktopState(&w, &h, nullptr, nullptr);
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(1920, 1080)) << started;
    }
    // Back to a stopped kit, which the first pass of the next case relies on.
    KitEnd();
  }
  KitHarnessSetHeadless(false);
}

// At file scope because the callback is a plain function pointer; the test sets it to 0 before
// counting.
int g_restores = 0;
void CountRestore(void*) { ++g_restores; }

class GraphMode : public HeadlessKit {};

TEST_F(GraphMode, RefusesImpossibleSizesAndRestoresAfterAChange) {
  g_restores = 0;
  KitSetDeviceRestoreCallback(&CountRestore, nullptr);
  // Zero and negative sizes are refused, and so is 8193 in either direction.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 480}, {640, 0}, {-1, 10}, {8193, 10},
                                                      {10, 8193}}) {
    EXPECT_NE(KitSetGraphMode(w, h, 32, 60), 0) << w << "x" << h;
  }
  // A refused mode must leave the back buffer alone, so no restore is reported.
  EXPECT_EQ(g_restores, 0);
  ASSERT_EQ(KitSetGraphMode(1280, 720, 32, 60), 0);
  EXPECT_EQ(g_restores, 1);
  EXPECT_EQ(kit::gfx::BackBuffer().width, 1280);
  EXPECT_EQ(kit::gfx::BackBuffer().height, 720);
  ASSERT_EQ(KitSetGraphMode(1280, 720, 32, 60), 0);
  EXPECT_EQ(g_restores, 1);  // nothing changed, nothing to restore
  // Unregistered so that later mode changes do not reach this counter.
  KitSetDeviceRestoreCallback(nullptr, nullptr);
}

TEST_F(GraphMode, WindowStaysAtItsOwnSizeOnceSet) {
  ASSERT_EQ(KitSetGraphMode(1280, 720, 32, 60), 0);
  int w = 0, h = 0;
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  // Until this call the window follows the graph mode (1280 x 720 above). From here on it keeps
  // 960 x 540, even when the back buffer grows to 1920 x 1080.
  KitSetWindowSize(960, 540);
  KitSetGraphMode(1920, 1080, 32, 60);
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 540);
  // Starting at -1 shows whether the getter wrote anything: four untouched values would add up to
  // -4, not 0.
  int l = -1, t = -1, r = -1, b = -1;
  KitSetWindowStyleMode(2);
  KitGetWindowFrameWidths(&l, &t, &r, &b);
  EXPECT_EQ(l + t + r + b, 0);
}

// The plain headless run draws to no window, yet frames must still count, since scripted input is
// scheduled by frame number.
TEST_F(GraphMode, FlipCountsFramesWithoutARenderer) {
  EXPECT_EQ(KitHarnessFrameNumber(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KitScreenFlip(), 0);
  EXPECT_EQ(KitHarnessFrameNumber(), 3);
}

// A headless kit that does present its frames. The variable is set in BeforeInit, so it is there
// when KitInit runs, and the optional keeps it set until the fixture object is destroyed, after
// TearDown.
class PresentedKit : public HeadlessKit {
 protected:
  void BeforeInit() override {
    env_.emplace("LUMAVALE_HEADLESS_PRESENT", "1");
    KitSetGraphMode(320, 180, 32, 60);
    KitSetWindowSize(160, 120);
    KitSetWindowSizeChangeEnable(1, 1);
  }
  std::optional<ScopedEnv> env_;
};

// Colour of a pixel of the window as shown, 0xRRGGBB.
uint32_t Shown(int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(static_cast<SDL_Window*>(KitGetMainWindowHandle()));
  // Colours returned below have a zero top byte, so 0xDEADBEEF cannot be mistaken for one.
  if (!s || SDL_LockSurface(s) != 0) return 0xDEADBEEF;
  Uint32 px = 0;
  // Rows are found by pitch because they may be padded, and the pixel size comes from the
  // surface's format, which the window system chooses.
  std::memcpy(&px, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
              s->format->BytesPerPixel);
  SDL_UnlockSurface(s);
  Uint8 r, g, b;
  SDL_GetRGB(px, s->format, &r, &g, &b);
  return (r << 16) | (g << 8) | b;
}

TEST_F(PresentedKit, FlipShowsTheBackBufferScaledIntoTheWindow) {
  ASSERT_NE(kit::platform::S().renderer, nullptr);
  KitSetDrawScreen(kKitBackBuffer);
  KitDrawBox(0, 0, 320, 180, KitGetColor(255, 0, 0), 1);
  // Halved and moved down by 15, the green box covers about x 10 to 150 and y 25 to 95 of the
  // window. So (80, 60) is green, while (3, 60) and (80, 20) fall in the red border. The picture
  // spans y 15 to 105, which leaves (80, 5) and (80, 114) in the black bars.
  KitDrawBox(20, 20, 300, 160, KitGetColor(0, 255, 0), 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(KitScreenFlip(), 0);
  EXPECT_EQ(kit::platform::S().textureWidth, 320);
  // 320 x 180 shown at 160 x 90, 15 pixels down in the 160 x 120 window.
  EXPECT_EQ(Shown(80, 5), 0x000000u);
  EXPECT_EQ(Shown(80, 114), 0x000000u);
  EXPECT_EQ(Shown(3, 60), 0xFF0000u);
  EXPECT_EQ(Shown(80, 60), 0x00FF00u);
  EXPECT_EQ(Shown(80, 20), 0xFF0000u);
  KitSetGraphMode(200, 100, 32, 60);
  EXPECT_EQ(KitScreenFlip(), 0);
  // The texture must follow the new back buffer size by the next flip; a stale one would still be
  // 320 wide.
  EXPECT_EQ(kit::platform::S().textureWidth, 200);
  EXPECT_EQ(KitHarnessFrameNumber(), 3);
}

class WindowEvents : public HeadlessKit {};

TEST_F(WindowEvents, CloseButtonOnlyRaisesTheUserCloseFlag) {
  EXPECT_EQ(KitGetWindowUserCloseFlag(0), 0);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = WindowId();
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  Push(e);
  EXPECT_EQ(KitProcessMessages(), 0);  // the window stays; the game asks the player
  EXPECT_NE(KitGetMainWindowHandle(), nullptr);
  // Argument 0 just reads the flag, 1 reads and clears it. That is why the next two calls give 1
  // and then 0.
  EXPECT_EQ(KitGetWindowUserCloseFlag(0), 1);
  EXPECT_EQ(KitGetWindowUserCloseFlag(1), 1);
  EXPECT_EQ(KitGetWindowUserCloseFlag(0), 0);

  // No flip has happened, so frame 1 is the one in progress and the next pump delivers the close.
  KitHarnessCloseWindow(1);  // scripted: due in the first frame
  EXPECT_EQ(KitProcessMessages(), 0);
  EXPECT_EQ(KitGetWindowUserCloseFlag(1), 1);
}

TEST_F(WindowEvents, QuitFromElsewhereEndsTheMessageLoop) {
  EXPECT_EQ(KitProcessMessages(), 0);
  SDL_Event e{};
  e.type = SDL_QUIT;
  Push(e);
  EXPECT_EQ(KitProcessMessages(), -1);
  // The quit is remembered: the second pump finds no new event and still returns -1.
  EXPECT_EQ(KitProcessMessages(), -1);
}

std::vector<int> g_active;
void RecordActive(int active, void*) { g_active.push_back(active); }

TEST_F(WindowEvents, FocusChangesCallTheCallbackAndReleaseKeys) {
  g_active.clear();
  KitSetActiveStateChangeCallback(&RecordActive, nullptr);
  // The script holds Space and gives no release, so the key can go up below through the focus
  // change alone.
  KitHarnessKey(1, KIT_KEY_SPACE, true);
  EXPECT_EQ(KitProcessMessages(), 0);
  EXPECT_EQ(KitCheckKey(KIT_KEY_SPACE), 1);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = WindowId();
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(e);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  // Both changes wait for one pump. The callback must report them one by one and in order, not
  // just the final state.
  Push(e);
  EXPECT_EQ(KitProcessMessages(), 0);
  EXPECT_EQ(g_active, (std::vector<int>{0, 1}));
  // Regaining focus does not bring the key back: its release may have gone to another window.
  EXPECT_EQ(KitCheckKey(KIT_KEY_SPACE), 0);
  KitSetActiveStateChangeCallback(nullptr, nullptr);
}

TEST_F(WindowEvents, MessageBoxesNeverReachTheScreenWhenHeadless) {
  KitHarnessClearMessageBoxes();
  // One answer for two boxes: the first takes the No, and the second, having just an OK button,
  // falls back to OK.
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  EXPECT_EQ(KitMessageBox(KitGetMainWindowHandle(), "終了しますか？", "確認", KIT_MB_YESNO),
            KIT_IDNO);
  EXPECT_EQ(KitMessageBox(nullptr, "text", "caption", KIT_MB_OK | KIT_MB_ICONERROR), KIT_IDOK);
  // The backend itself refuses to show anything in a headless run.
  EXPECT_EQ(kit::platform::ShowMessageBox(nullptr, "t", "c", KIT_MB_YESNO), KIT_IDYES);
  EXPECT_EQ(kit::platform::S().messageBoxBackendCalls, 0);
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_GE(boxes.size(), 2u);
  // Boxes are recorded in the order they were shown, so the one answered No comes first.
  EXPECT_EQ(boxes[0].text, "終了しますか？");
  EXPECT_EQ(boxes[0].answer, KIT_IDNO);
  KitHarnessClearMessageBoxes();
}

// What the window settings change once the window is there, as the kit's
// getters and the window itself show it. (The z-order, the icon and the
// full-screen switch have no window manager to act on in a headless run.)
TEST_F(WindowEvents, WindowSettingsAfterStartReachTheWindow) {
  auto* window = static_cast<SDL_Window*>(KitGetMainWindowHandle());
  KitSetWindowPosition(10, 20);
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20));

  KitSetWindowSize(800, 450);
  int w = 0, h = 0;
  // Asked of SDL as well as of the kit, because the kit's getter alone could return a remembered
  // value that never reached the window.
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(800, 450));
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(800, 450));
  // A zero width is refused as a whole; the valid height is not applied either.
  EXPECT_NE(KitSetWindowSize(0, 450), 0);
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(800, 450)) << "a refused size changes nothing";

  KitSetMainWindowText("設定");
  EXPECT_STREQ(SDL_GetWindowTitle(window), reinterpret_cast<const char*>(u8"設定"));

  KitSetMouseCursorVisible(0);
  // SDL_QUERY reads the cursor state without changing it.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  KitSetMouseCursorVisible(1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

  // Window mode keeps the window at its own size.
  KitChangeWindowMode(1);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(800, 450));
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);

  // A cursor file that cannot be loaded is reported with -1.
  EXPECT_EQ(KitSetWindowCursorFile("no_such_cursor.cur"), -1);
}

}  // namespace
