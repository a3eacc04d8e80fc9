// State shared by the platform module's files: window, presentation,
// input and the harness. Main thread only.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/KitTypes.h"

namespace kit::platform {

// What the game asked for, kept before KitInit and applied there.
struct Settings {
  bool visible = false;
  bool windowed = true;
  int iconId = 0;
  std::string title;  // CP932
  int screenModeResetFlag = 1;
  int alwaysRun = 0;
  bool cursorVisible = true;
  std::string cursorFile;  // game path, applied at KitInit
  int graphWidth = 640;
  int graphHeight = 480;
  int colorBits = 32;
  int refreshRate = 60;
  bool windowSizeSet = false;  // an explicit KitSetWindowSize wins over the graph size
  int windowWidth = 640;
  int windowHeight = 480;
  bool sizeChangeEnable = false;
  bool fitScreen = false;
  int styleMode = 0;
  bool positionSet = false;
  int windowX = 0;
  int windowY = 0;
  int zOrder = 0;
};

struct ClickRecord {
  int button;
  int x, y;
};

struct Touch {
  int64_t fingerKey;  // SDL finger id, or the script's id (negated, minus one)
  int id;             // what KitGetTouchPoint reports
  int x, y;           // back-buffer pixels
  int device;
  uint64_t bornPump;
  bool ending;        // ended in the pump it began in: shown once, gone at the next pump
};

struct ScriptEvent {
  enum Kind { kKey, kMouseMove, kMouseButton, kWheel, kTouch, kText, kClose, kStall } kind = kKey;
  int frame = 0;
  int a = 0, b = 0, c = 0;  // key: code; move: x/y; button: bit; touch: id/x/y; stall: ms
  bool down = false;
  std::string text;
};

struct State {
  Settings settings;
  bool initialised = false;
  bool headless = false;       // decided at KitInit (or asked for by the harness)
  bool headlessAsked = false;  // KitHarnessSetHeadless
  bool presentHeadless = false;
  int desktopWidth = 1920, desktopHeight = 1080;  // headless desktop
  int workAreaWidth = 1920, workAreaHeight = 1080;  // what a window may take of it
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  SDL_Cursor* cursor = nullptr;
  bool fullscreen = false;
  bool quitRequested = false;
  bool userClose = false;
  void (*activeCallback)(int, void*) = nullptr;
  void* activeUser = nullptr;
  void (*restoreCallback)(void*) = nullptr;
  void* restoreUser = nullptr;

  // Input.
  uint64_t pump = 0;  // pumps so far
  bool keys[256] = {};
  // A key is read (KitGetAllKeyStates) in the frame (flips so far) it was
  // first read in; a release that comes before then waits in keyUpPending.
  bool keyRead[256] = {};
  int keyReadFrame[256] = {};
  bool keyUpPending[256] = {};
  int mouseX = 0, mouseY = 0;
  int mouseButtons = 0;
  uint64_t buttonDownPump[5] = {};
  bool buttonUpPending[5] = {};
  int wheel = 0;
  std::deque<ClickRecord> clicks;
  std::vector<Touch> touches;
  int nextTouchId = 1;

  // Text entry.
  KitHandle activeInput = -1;
  bool textInputOn = false;
  std::string composition;  // IME text being composed (CP932)

  // Harness.
  int frame = 0;  // flips so far
  std::vector<ScriptEvent> script;  // sorted by frame, stable
  std::vector<std::pair<int, std::string>> dumps;
  std::vector<std::function<void(int)>> frameCallbacks;
  std::atomic<int> messageBoxBackendCalls{0};
  std::thread::id mainThread;  // the thread that ran KitInit
};

State& S();

// Maps an SDL scancode to the kit's key code (0 for keys it has none for).
int ScancodeToKey(SDL_Scancode scancode);

// Where the back buffer is shown in the window (window pixels).
SDL_Rect PictureRect(int windowW, int windowH, int bufferW, int bufferH, bool fit);
// Window pixels -> back-buffer pixels through the current picture rectangle.
void WindowToBuffer(double wx, double wy, int* bx, int* by);

// Runs one event pump: scripted events of this frame, then SDL's queue.
void Pump();
// Input changes, used by SDL events and the script alike.
void KeyChange(int code, bool down, bool repeat);
void MouseButtonChange(int bit, bool down);
// id -1 gives the touch an id of our own.
void TouchChange(int64_t fingerKey, int id, int x, int y, int device, bool down);
void TextTyped(const std::string& cp932);
void CompositionChanged(const std::string& cp932);
void ReleaseAllKeys();
// Ends the presses whose release waited for a read of an earlier frame.
void ReleaseReadKeys();
// A key press reaching the active text entry (repeats included).
void EntryKey(int code);
// Scripted events due by `frame` (the frame being made now).
void ApplyScriptEvents(int frame);

// Typed UTF-8 to CP932, one character at a time; characters CP932 has no
// place for are dropped rather than typed as '?'.
std::string TypedToCp932(const char* utf8);

// Keeps SDL's text input on exactly while an entry is active.
void UpdateTextInputState();

// The SDL message-box backend (also counts its calls for tests).
int ShowMessageBox(void* owner, const char* utf8Text, const char* utf8Caption, unsigned style);

// Harness: called by KitScreenFlip after the picture is shown.
void HarnessAfterFlip();

// Applies the fullscreen/window state implied by the settings.
void ApplyWindowState();
// Reads the headless flag from the harness and the environment.
bool WantHeadless();

// Puts every setting back to its start value (tests).
void ResetSettings();

}  // namespace kit::platform
