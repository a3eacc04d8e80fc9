// Start-up and shut-down of the kit, and the window settings.
//
// Environment read by KitInit: LUMAVALE_HEADLESS=1 (offscreen video, falling
// back to dummy; dummy audio; scripted message boxes), LUMAVALE_DESKTOP=WxH
// (the headless desktop, 1920x1080 by default), LUMAVALE_DESKTOP_WORKAREA=WxH
// (the part of it a window may take, as beside a panel; the whole desktop by
// default), LUMAVALE_SCRIPT=<file> (a
// harness script, see Script.cpp) and LUMAVALE_HEADLESS_PRESENT=1 (headless
// runs still show each frame on a software renderer; normally they only count
// frames).
//
// Settings given before KitInit are only recorded; KitInit applies them.
// Full screen on Linux: a frameless window at least as large as the desktop
// (what the game asks for in its full-screen mode) is made a desktop-sized
// full-screen window, so that panels and docks do not cover it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitHarness.h"
#include "kit/KitWindow.h"
#include "kit/internal/Gfx.h"
#include "kit/internal/Subsystems.h"
#include "kit/platform/CursorFile.h"
#include "kit/platform/Platform.h"
#include "kit/formats/ArchiveStreamTable.h"

namespace kit::platform {

// Built on first use, so a setter called before KitInit, even during static initialisation, finds
// it ready.
State& S() {
  static State* state = new State();  // lives past static destruction (exit paths)
  return *state;
}

void ResetSettings() { S().settings = Settings(); }

// A request recorded in the state wins over the environment. Otherwise an unset, empty or "0"
// variable means a normal run, and other text, even "no", means headless.
bool WantHeadless() {
  if (S().headlessAsked) return true;
  const char* env = std::getenv("LUMAVALE_HEADLESS");
  return env && std::strcmp(env, "0") != 0 && env[0] != '\0';
}

namespace {

// Fills both sizes or neither: the outputs are written only once both numbers parse and lie in
// 1..16384, so a caller can put defaults there first and ignore the result. "1280x720" is taken;
// "1280" or "0x720" leaves the defaults.
bool ReadSizeSetting(const char* name, int* width, int* height) {
  const char* env = std::getenv(name);
  int w = 0, h = 0;
  if (!env || std::sscanf(env, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 16384 ||
      h > 16384)
    return false;
  *width = w;
  *height = h;
  return true;
}

void ReadDesktopSetting() {
  State& s = S();
  s.desktopWidth = 1920;
  s.desktopHeight = 1080;
  ReadSizeSetting("LUMAVALE_DESKTOP", &s.desktopWidth, &s.desktopHeight);
  // The work area starts as the whole desktop and is then cut to it: on a 1280x720 desktop, a work
  // area of 1920x680 becomes 1280x680.
  s.workAreaWidth = s.desktopWidth;
  s.workAreaHeight = s.desktopHeight;
  if (ReadSizeSetting("LUMAVALE_DESKTOP_WORKAREA", &s.workAreaWidth, &s.workAreaHeight)) {
    s.workAreaWidth = std::min(s.workAreaWidth, s.desktopWidth);
    s.workAreaHeight = std::min(s.workAreaHeight, s.desktopHeight);
  }
}

bool StartVideo(bool headless) {
  if (headless) {
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    for (const char* driver : {"offscreen", "dummy"}) {
      // The hint must be set before SDL_InitSubSystem, which picks the driver; override priority
      // lets it win over a driver named in the environment.
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
    }
    return false;
  }
  return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

// No icon resources on Linux: the icon is drawn here, three falling-note
// lanes on the game's colour.
void SetIcon(SDL_Window* window) {
  constexpr int kSize = 32;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  auto* px = static_cast<uint32_t*>(icon->pixels);
  // The pitch is in bytes and a pixel takes four, so rows lie pitch / 4 entries apart, which may
  // be more than kSize.
  int pitch = icon->pitch / 4;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      bool corner = (x < 2 || x >= kSize - 2) && (y < 2 || y >= kSize - 2);
      // The shades stay within a byte: at x = 31, y = 31 they are 133, 92 and 243, so the shifts
      // below do not spill into the next channel.
      uint32_t r = 40 + y * 3, g = 30 + x * 2, b = 150 + y * 3;
      uint32_t c = corner ? 0 : 0xFF000000u | (r << 16) | (g << 8) | b;
      bool lane = (x % 10 == 5 || x % 10 == 6) && y >= 4 && y < kSize - 4;
      // x / 10 is the lane, and 7 rows per lane set the notes off against each other: lane 0 has
      // one at rows 12 to 14, lane 1 at 5 to 7 and 17 to 19.
      bool note = (x % 10 >= 3 && x % 10 <= 8) && ((y + x / 10 * 7) % 12 < 3) && y >= 4 &&
                  y < kSize - 8;
      bool line = y >= kSize - 7 && y < kSize - 5 && x >= 3 && x < kSize - 3;
      if (!corner && (note || line)) c = 0xFFFFFFFFu;
      else if (!corner && lane) c = 0xFFB0B8FFu;
      px[y * pitch + x] = c;
    }
  }
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// Frees the texture before its renderer and the renderer before its window, since SDL ties each to
// the next. Null members are skipped, so this also serves a start-up that stopped halfway.
void DestroyWindow() {
  State& s = S();
  if (s.texture) SDL_DestroyTexture(s.texture);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.window) SDL_DestroyWindow(s.window);
  if (s.cursor) SDL_FreeCursor(s.cursor);
  s.texture = nullptr;
  s.renderer = nullptr;
  s.window = nullptr;
  s.cursor = nullptr;
  s.textureWidth = s.textureHeight = 0;
}

// Needs s.window. Having no renderer is logged but does not stop start-up.
bool MakeRenderer() {
  State& s = S();
  if (s.headless && !s.presentHeadless) return true;  // frames are counted, not shown
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  if (!s.headless) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED);
  if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  if (!s.renderer) {
    KitLogAddFormat("kit: no renderer (%s); the picture is not shown", SDL_GetError());
  }
  return true;
}

// Returns 0 when the file was read and, once the kit runs, its cursor is in use. An unreadable
// file brings back the default cursor and gives -1.
int ApplyCursorFile(const std::string& gamePath) {
  State& s = S();
  CursorImage image;
  std::string error;
  if (!ReadCursorFromFile(KitHostPath(gamePath), &image, &error)) {
    if (s.window) {
      SDL_SetCursor(SDL_GetDefaultCursor());
    }
    if (s.cursor) SDL_FreeCursor(s.cursor);
    s.cursor = nullptr;
    return -1;
  }
  // Before KitInit the file is only checked; KitInit calls again with the recorded path.
  if (!s.initialised) return 0;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      image.argb.data(), image.width, image.height, 32, image.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return -1;
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.hotX, image.hotY);
  SDL_FreeSurface(surface);
  if (!cursor) {
    // Drivers without cursors (headless) still read the file.
    return s.headless ? 0 : -1;
  }
  // The new cursor is set before the old one is freed, so the cursor in use is never the one being
  // freed.
  SDL_SetCursor(cursor);
  if (s.cursor) SDL_FreeCursor(s.cursor);
  s.cursor = cursor;
  return 0;
}

}  // namespace

// Brings the open window in line with the settings; without a window it does nothing, so setters
// may call it at any time. It asks the window system for size, position or full screen only where
// they differ from the present state.
void ApplyWindowState() {
  State& s = S();
  if (!s.window) return;
  const Settings& st = s.settings;
  int deskW = 0, deskH = 0;
  KitGetDesktopState(&deskW, &deskH, nullptr, nullptr);
  // Style mode 2 is the frameless one. On a 1920x1080 desktop a frameless 1920x1080 window goes
  // full screen, while 1920x1040 stays a window.
  bool wantFull = !st.windowed ||
                  (st.styleMode == 2 && st.windowWidth >= deskW && st.windowHeight >= deskH);
  if (s.headless) wantFull = false;  // no window manager to ask
  if (wantFull != s.fullscreen) {
    if (wantFull) {
      SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_SetWindowFullscreen(s.window, 0);
    }
    s.fullscreen = wantFull;
  }
  // Also runs right after full screen is left, so the window gets back its recorded border, size
  // and position.
  if (!s.fullscreen) {
    SDL_SetWindowBordered(s.window, st.styleMode == 2 ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(s.window, st.sizeChangeEnable ? SDL_TRUE : SDL_FALSE);
    int w = 0, h = 0;
    SDL_GetWindowSize(s.window, &w, &h);
    if (w != st.windowWidth || h != st.windowHeight) {
      SDL_SetWindowSize(s.window, st.windowWidth, st.windowHeight);
    }
    if (st.positionSet) {
      int x = 0, y = 0;
      SDL_GetWindowPosition(s.window, &x, &y);
      if (x != st.windowX || y != st.windowY) SDL_SetWindowPosition(s.window, st.windowX, st.windowY);
    }
  }
}

}  // namespace kit::platform

using namespace kit::platform;

namespace kit::platform {
// Once per process, even over a second KitInit. Also runs before main, so the
// answers of boxes shown before the kit starts (a damaged settings file) are there.
void LoadScriptFromEnvironment() {
  // Set before the load is tried, so a script that fails is reported once and not tried again.
  static bool scriptLoaded = false;
  if (const char* script = std::getenv("LUMAVALE_SCRIPT"); script && *script && !scriptLoaded) {
    scriptLoaded = true;
    std::string error;
    if (!KitHarnessLoadScript(script, &error)) {
      KitLogAddFormat("kit: script %s: %s", script, error.c_str());
    }
  }
}
namespace {
// The comma expression exists for its side effect: initialising this constant runs the loader
// before main.
[[maybe_unused]] const bool kScriptLoadedAtStart = (LoadScriptFromEnvironment(), true);
}
}  // namespace kit::platform

// Starts video, window, graphics, fonts, sound and archives in that order, then applies the
// recorded settings. Each failure that returns -1 first undoes the steps that had succeeded, so
// KitInit can be called again. A call while the kit runs returns 0 and changes nothing.
int KitInit() {
  State& s = S();
  if (s.initialised) return 0;
  s.headless = WantHeadless();
  {
    const char* p = std::getenv("LUMAVALE_HEADLESS_PRESENT");
    s.presentHeadless = p && std::strcmp(p, "1") == 0;
  }
  // Needed in normal runs too: KitGetDesktopState falls back on these sizes when SDL cannot tell
  // the display mode.
  ReadDesktopSetting();
  LoadScriptFromEnvironment();
  if (s.headless) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    KitHarnessSetScriptedMessageBoxes(true);
  }
  // Closing the window only asks the game; it decides whether to end.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");  // the game runs on while inactive
  if (!StartVideo(s.headless)) {
    KitLogAddFormat("kit: video cannot start: %s", SDL_GetError());
    return -1;
  }
  Settings& st = s.settings;
  // Without a size of its own the window takes that of the picture.
  if (!st.windowSizeSet) {
    st.windowWidth = st.graphWidth;
    st.windowHeight = st.graphHeight;
  }
  // Created hidden, so that the icon, cursor and window state are in place before it is first
  // shown.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (st.sizeChangeEnable) flags |= SDL_WINDOW_RESIZABLE;
  if (st.styleMode == 2) flags |= SDL_WINDOW_BORDERLESS;
  // The title is kept in code page 932, but SDL takes UTF-8.
  std::string title = KitCp932ToUtf8(st.title);
  int x = st.positionSet ? st.windowX : static_cast<int>(SDL_WINDOWPOS_CENTERED);
  int y = st.positionSet ? st.windowY : static_cast<int>(SDL_WINDOWPOS_CENTERED);
  s.window = SDL_CreateWindow(title.c_str(), x, y, st.windowWidth, st.windowHeight, flags);
  if (!s.window) {
    KitLogAddFormat("kit: no window: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return -1;
  }
  SDL_StopTextInput();  // on only while an entry is active
  s.textInputOn = false;
  MakeRenderer();
  if (!kit::gfx::Init(st.graphWidth, st.graphHeight)) {
    KitLogAdd("kit: the back buffer cannot be made\n");
    DestroyWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return -1;
  }
  if (!kit::font::Init()) {
    KitLogAdd("kit: fonts cannot start\n");
    kit::gfx::Shutdown();
    DestroyWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return -1;
  }
  if (!kit::sound::Init(s.headless ? "dummy" : nullptr)) {
    KitLogAdd("kit: no sound\n");  // the game still runs, silent
  }
  KitSetStreamTable(ArchiveGetStreamTable());
  ArchiveInit();
  kit::core::SetMessageBoxBackend(&ShowMessageBox);
  // Must come before ApplyCursorFile, which only checks the file while this is false.
  s.initialised = true;
  s.mainThread = std::this_thread::get_id();
  s.quitRequested = false;
  s.userClose = false;
  s.fullscreen = false;
  if (st.iconId != 0) SetIcon(s.window);
  SDL_ShowCursor(st.cursorVisible ? SDL_ENABLE : SDL_DISABLE);
  if (!st.cursorFile.empty()) ApplyCursorFile(st.cursorFile);
  ApplyWindowState();
  if (st.visible) SDL_ShowWindow(s.window);
  return 0;
}

// Takes down what KitInit started, but keeps the settings, so a later KitInit opens the window
// with them again. Does nothing when the kit is not running.
int KitEnd() {
  State& s = S();
  if (!s.initialised) return 0;
  s.initialised = false;
  s.activeInput = -1;
  s.composition.clear();
  if (s.textInputOn) SDL_StopTextInput();
  s.textInputOn = false;
  kit::core::SetMessageBoxBackend(nullptr);
  // Streamed sounds and movies still read through the archive layer.
  kit::sound::Shutdown();
  kit::font::Shutdown();
  kit::gfx::Shutdown();
  ArchiveTerminate();
  KitSetStreamTable(nullptr);
  // The window and renderer must go while SDL's video is still up.
  DestroyWindow();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  SDL_Quit();
  s.fullscreen = false;
  return 0;
}

int KitSetWindowVisible(int visible) {
  State& s = S();
  s.settings.visible = visible != 0;
  if (s.window) {
    if (visible) {
      SDL_ShowWindow(s.window);
    } else {
      SDL_HideWindow(s.window);
    }
  }
  return 0;
}

int KitChangeWindowMode(int windowed) {
  S().settings.windowed = windowed != 0;
  ApplyWindowState();
  return 0;
}

// The number itself picks no picture: any id but 0 sets the one drawn icon, and 0 leaves the
// present icon alone.
int KitSetWindowIconId(int id) {
  State& s = S();
  s.settings.iconId = id;
  if (s.window && id != 0) SetIcon(s.window);
  return 0;
}

int KitSetMainWindowText(const char* text) {
  State& s = S();
  s.settings.title = text ? text : "";
  if (s.window) SDL_SetWindowTitle(s.window, KitCp932ToUtf8(s.settings.title).c_str());
  return 0;
}

int KitSetScreenModeResetFlag(int flag) {
  S().settings.screenModeResetFlag = flag;
  return 0;
}

// The game never pauses while inactive on Linux either; the flag is kept for queries.
int KitSetAlwaysRunFlag(int flag) {
  S().settings.alwaysRun = flag;
  return 0;
}

int KitSetMouseCursorVisible(int visible) {
  State& s = S();
  s.settings.cursorVisible = visible != 0;
  if (s.initialised) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  return 0;
}

// An empty or null path drops the file's cursor for the default one and returns -1, the same
// result as an unreadable file.
int KitSetWindowCursorFile(const char* path) {
  State& s = S();
  s.settings.cursorFile = path ? path : "";
  if (s.settings.cursorFile.empty()) {
    if (s.initialised) {
      SDL_SetCursor(SDL_GetDefaultCursor());
      if (s.cursor) SDL_FreeCursor(s.cursor);
      s.cursor = nullptr;
    }
    return -1;
  }
  return ApplyCursorFile(s.settings.cursorFile);
}

// Sizes outside 1..8192 are refused with nothing changed. A colour depth or refresh rate of 0 or
// less keeps the recorded one.
int KitSetGraphMode(int w, int h, int colorBits, int refreshRate) {
  State& s = S();
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return -1;
  Settings& st = s.settings;
  bool changed = w != st.graphWidth || h != st.graphHeight;
  if (s.initialised && changed) {
    // Done before anything is recorded, so a failed resize leaves the settings matching the old
    // back buffer.
    if (!kit::gfx::SetBackBufferSize(w, h)) return -1;
  }
  st.graphWidth = w;
  st.graphHeight = h;
  if (colorBits > 0) st.colorBits = colorBits;
  if (refreshRate > 0) st.refreshRate = refreshRate;
  // The window follows the picture's size until KitSetWindowSize has been called.
  if (!st.windowSizeSet) {
    st.windowWidth = w;
    st.windowHeight = h;
    ApplyWindowState();
  }
  // Called last, so the callback already sees the new size through KitGetGraphMode; setting the
  // same size again does not call it.
  if (s.initialised && changed && s.restoreCallback) s.restoreCallback(s.restoreUser);
  return 0;
}

int KitGetGraphMode(int* w, int* h) {
  const Settings& st = S().settings;
  if (w) *w = st.graphWidth;
  if (h) *h = st.graphHeight;
  return 0;
}

int KitSetWindowSize(int w, int h) {
  State& s = S();
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return -1;
  s.settings.windowSizeSet = true;
  s.settings.windowWidth = w;
  s.settings.windowHeight = h;
  ApplyWindowState();
  return 0;
}

// The real size wins over the recorded one, as the two differ in full screen or after the user has
// resized the window.
int KitGetWindowSize(int* w, int* h) {
  State& s = S();
  int ww = s.settings.windowWidth, wh = s.settings.windowHeight;
  if (s.window) SDL_GetWindowSize(s.window, &ww, &wh);
  if (w) *w = ww;
  if (h) *h = wh;
  return 0;
}

int KitSetWindowSizeChangeEnable(int enable, int fitScreen) {
  State& s = S();
  s.settings.sizeChangeEnable = enable != 0;
  s.settings.fitScreen = fitScreen != 0;
  ApplyWindowState();
  return 0;
}

int KitSetWindowStyleMode(int mode) {
  S().settings.styleMode = mode;
  ApplyWindowState();
  return 0;
}

// Gives zeros where there is no frame to measure: no window, headless, full screen, frameless, or
// SDL cannot tell.
int KitGetWindowFrameWidths(int* left, int* top, int* right, int* bottom) {
  State& s = S();
  int l = 0, t = 0, r = 0, b = 0;
  if (s.window && !s.headless && !s.fullscreen && s.settings.styleMode != 2) {
    // SDL's order is top, left, bottom, right, unlike this function's own.
    if (SDL_GetWindowBordersSize(s.window, &t, &l, &b, &r) != 0) l = t = r = b = 0;
  }
  if (left) *left = l;
  if (top) *top = t;
  if (right) *right = r;
  if (bottom) *bottom = b;
  return 0;
}

// In full screen the position is only recorded; ApplyWindowState moves the window there once full
// screen is left.
int KitSetWindowPosition(int x, int y) {
  State& s = S();
  s.settings.positionSet = true;
  s.settings.windowX = x;
  s.settings.windowY = y;
  if (s.window && !s.fullscreen) {
    int cx = 0, cy = 0;
    SDL_GetWindowPosition(s.window, &cx, &cy);
    if (cx != x || cy != y) SDL_SetWindowPosition(s.window, x, y);
  }
  return 0;
}

// Type 3 keeps the window on top; any other type takes that away.
int KitSetWindowZOrder(int type, int activate) {
  State& s = S();
  s.settings.zOrder = type;
  if (!s.window) return 0;
  SDL_SetWindowAlwaysOnTop(s.window, type == 3 ? SDL_TRUE : SDL_FALSE);
  if (activate) SDL_RaiseWindow(s.window);
  return 0;
}

// Answers from the headless sizes or from SDL, and works before KitInit as well. While the kit
// runs, the mode chosen at start-up counts; before that, WantHeadless decides and the environment
// is read afresh. Any output may be null.
int KitGetDesktopState(int* w, int* h, int* colorBits, int* refreshRate) {
  State& s = S();
  int dw = 0, dh = 0, bits = 32, rate = 60;
  if (s.initialised && s.headless) {
    dw = s.desktopWidth;
    dh = s.desktopHeight;
  } else if (!s.initialised && WantHeadless()) {
    ReadDesktopSetting();
    dw = s.desktopWidth;
    dh = s.desktopHeight;
  } else {
    // Before the kit starts, video is started for the question alone.
    const bool ours = !SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_DisplayMode mode;
    int display = s.window ? SDL_GetWindowDisplayIndex(s.window) : 0;
    if (display < 0) display = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(display, &mode) == 0) {
      dw = mode.w;
      dh = mode.h;
      // A format of 4 bytes a pixel gives 32 bits; below 2 bytes the default of 32 stays.
      if (SDL_BYTESPERPIXEL(mode.format) >= 2) bits = SDL_BYTESPERPIXEL(mode.format) * 8;
      if (mode.refresh_rate > 0) rate = mode.refresh_rate;
    } else {
      dw = s.desktopWidth;
      dh = s.desktopHeight;
    }
    if (ours) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  if (w) *w = dw;
  if (h) *h = dh;
  if (colorBits) *colorBits = bits;
  if (refreshRate) *refreshRate = rate;
  return 0;
}

int KitGetDesktopWorkArea(int* w, int* h) {
  State& s = S();
  int dw = 0, dh = 0;
  if (s.initialised ? s.headless : WantHeadless()) {
    if (!s.initialised) ReadDesktopSetting();
    dw = s.workAreaWidth;
    dh = s.workAreaHeight;
  } else {
    // Before the kit starts, video is started for the question alone.
    const bool ours = !SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    int display = s.window ? SDL_GetWindowDisplayIndex(s.window) : 0;
    if (display < 0) display = 0;
    SDL_Rect area;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayUsableBounds(display, &area) == 0 &&
        area.w > 0 && area.h > 0) {
      dw = area.w;
      dh = area.h;
    } else {
      // Video started above is still up here, so the nested call does not count it as its own and
      // leaves the quitting to this function.
      KitGetDesktopState(&dw, &dh, nullptr, nullptr);
    }
    if (ours) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  if (w) *w = dw;
  if (h) *h = dh;
  return 0;
}

namespace {

// Headless runs list the usual sizes that fit the headless desktop.
std::vector<KitDisplayMode> HeadlessModes() {
  State& s = S();
  if (!s.initialised) ReadDesktopSetting();
  static constexpr int kSizes[][2] = {{640, 480},   {800, 600},   {1024, 768}, {1280, 720},
                                      {1280, 1024}, {1366, 768},  {1600, 900}, {1920, 1080},
                                      {2560, 1440}, {3840, 2160}};
  std::vector<KitDisplayMode> modes;
  for (const auto& sz : kSizes) {
    if (sz[0] <= s.desktopWidth && sz[1] <= s.desktopHeight) {
      modes.push_back({sz[0], sz[1], 32, 60});
    }
  }
  // The desktop's own size is added if the table lacks it: 1280x800 lists the four sizes that fit,
  // 640x480 to 1280x720, and then 1280x800.
  bool hasDesktop = false;
  for (const auto& m : modes) hasDesktop |= m.width == s.desktopWidth && m.height == s.desktopHeight;
  if (!hasDesktop) modes.push_back({s.desktopWidth, s.desktopHeight, 32, 60});
  return modes;
}

}  // namespace

// Unlike the desktop queries, this does not start video: a normal run gets 0 before KitInit unless
// video is already up.
int KitGetDisplayModeCount(int display) {
  State& s = S();
  if ((s.initialised && s.headless) || (!s.initialised && WantHeadless())) {
    return display == 0 ? static_cast<int>(HeadlessModes().size()) : 0;
  }
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  int n = SDL_GetNumDisplayModes(display);
  return n < 0 ? 0 : n;
}

// A bad index or display gives a mode of all zeros. Headless indices follow the list that
// KitGetDisplayModeCount counts.
KitDisplayMode KitGetDisplayMode(int index, int display) {
  State& s = S();
  KitDisplayMode out{0, 0, 0, 0};
  if ((s.initialised && s.headless) || (!s.initialised && WantHeadless())) {
    auto modes = HeadlessModes();
    if (display == 0 && index >= 0 && index < static_cast<int>(modes.size())) out = modes[index];
    return out;
  }
  SDL_DisplayMode mode;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayMode(display, index, &mode) == 0) {
    out.width = mode.w;
    out.height = mode.h;
    out.colorBits = SDL_BYTESPERPIXEL(mode.format) * 8;
    out.refreshRate = mode.refresh_rate;
  }
  return out;
}

void* KitGetMainWindowHandle() { return S().window; }

// Returns the flag as it was before clearing, so one call can both read and reset it.
int KitGetWindowUserCloseFlag(int clear) {
  State& s = S();
  int flag = s.userClose ? 1 : 0;
  if (clear) s.userClose = false;
  return flag;
}

int KitSetActiveStateChangeCallback(void (*callback)(int active, void* user), void* user) {
  S().activeCallback = callback;
  S().activeUser = user;
  return 0;
}

// KitSetGraphMode calls this after a change of picture size while the kit runs. A null callback
// turns it off.
int KitSetDeviceRestoreCallback(void (*callback)(void* user), void* user) {
  S().restoreCallback = callback;
  S().restoreUser = user;
  return 0;
}
