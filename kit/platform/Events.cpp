// The event pump: SDL's queue and the harness script turned into key, mouse,
// touch and text-entry state.
#include <string>

#include "kit/KitCore.h"
#include "kit/KitWindow.h"
#include "kit/platform/Platform.h"

namespace kit::platform {
namespace {

// Feeds input into the shared state S() once per pump. Pump first ends what the previous pump left
// to end, then applies the script's due events, then drains SDL's queue through HandleEvent.
// Positions from SDL are converted from window to buffer coordinates on the way, and buttons
// become single bits. KitProcessMessages is the entry the program calls.
int ButtonBit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    case SDL_BUTTON_X1: return 8;
    case SDL_BUTTON_X2: return 16;
    default: return 0;
  }
}

// Without a window the answer is false, so window events are then ignored.
bool OurWindow(Uint32 windowId) {
  State& s = S();
  return s.window && SDL_GetWindowID(s.window) == windowId;
}

void HandleWindowEvent(const SDL_WindowEvent& e) {
  State& s = S();
  if (!OurWindow(e.windowID)) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      s.userClose = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (s.activeCallback) s.activeCallback(1, s.activeUser);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      ReleaseAllKeys();  // their releases go to another window
      if (s.activeCallback) s.activeCallback(0, s.activeUser);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // The player's size is kept, so later settings do not undo it.
      if (!s.fullscreen && e.data1 > 0 && e.data2 > 0) {
        s.settings.windowWidth = e.data1;
        s.settings.windowHeight = e.data2;
      }
      break;
    case SDL_WINDOWEVENT_MOVED:
      // Moves are recorded only when a position has already been set; otherwise the settings keep
      // none.
      if (!s.fullscreen && s.settings.positionSet) {
        s.settings.windowX = e.data1;
        s.settings.windowY = e.data2;
      }
      break;
    default:
      break;
  }
}

void HandleFinger(const SDL_TouchFingerEvent& e) {
  State& s = S();
  int ww = s.settings.windowWidth, wh = s.settings.windowHeight;
  // SDL gives finger positions as fractions of the window, so its real size is needed; the
  // settings' size stands in when there is no window.
  if (s.window) SDL_GetWindowSize(s.window, &ww, &wh);
  int x = 0, y = 0;
  WindowToBuffer(static_cast<double>(e.x) * ww, static_cast<double>(e.y) * wh, &x, &y);
  // Finger ids are kept non-negative; the script's touches use negative keys.
  int64_t key = e.fingerId < 0 ? -(e.fingerId + 1) : e.fingerId;
  // Id -1 marks a touch that did not come from the script. Motion counts as down, so only
  // SDL_FINGERUP ends the touch.
  TouchChange(key, -1, x, y, static_cast<int>(e.touchId), e.type != SDL_FINGERUP);
}

void HandleEvent(const SDL_Event& e) {
  State& s = S();
  switch (e.type) {
    case SDL_QUIT:
      s.quitRequested = true;
      break;
    case SDL_WINDOWEVENT:
      HandleWindowEvent(e.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int code = ScancodeToKey(e.key.keysym.scancode);
      if (code) KeyChange(code, e.type == SDL_KEYDOWN, e.key.repeat != 0);
      break;
    }
    case SDL_TEXTINPUT:
      TextTyped(TypedToCp932(e.text.text));
      break;
    case SDL_TEXTEDITING:
      CompositionChanged(TypedToCp932(e.edit.text));
      break;
    case SDL_MOUSEMOTION:
      WindowToBuffer(e.motion.x, e.motion.y, &s.mouseX, &s.mouseY);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // The position is updated before the button, so the press is taken at the place where it
      // happened.
      WindowToBuffer(e.button.x, e.button.y, &s.mouseX, &s.mouseY);
      int bit = ButtonBit(e.button.button);
      if (bit) MouseButtonChange(bit, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    }
    case SDL_MOUSEWHEEL: {
      int y = e.wheel.y;
      // A flipped wheel reports the opposite sign; turning it back gives one direction for all
      // devices.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      s.wheel += y;
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      HandleFinger(e.tfinger);
      break;
    default:
      break;
  }
}

}  // namespace

// Converts one character at a time, so a character without a CP932 form is dropped alone and the
// rest of the text stays.
std::string TypedToCp932(const char* utf8) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    // The lead byte gives the length: 0xE3 >> 4 is 0xE, so 3 bytes. A stray continuation byte
    // counts as 1, which keeps the loop moving.
    int len = *p < 0x80 ? 1 : (*p >> 5) == 0x6 ? 2 : (*p >> 4) == 0xE ? 3 : (*p >> 3) == 0x1E ? 4 : 1;
    std::string one;
    // Stops at the terminator, so a sequence cut short does not run past the string.
    for (int i = 0; i < len && p[i]; ++i) one.push_back(static_cast<char>(p[i]));
    p += one.size();
    std::string conv = KitUtf8ToCp932(one);
    // A result of nothing but question marks means no conversion, unless a question mark was
    // typed.
    if (one != "?" && (conv.empty() || conv.find_first_not_of('?') == std::string::npos)) continue;
    out += conv;
  }
  return out;
}

void Pump() {
  State& s = S();
  ++s.pump;
  ReleaseReadKeys();
  // Buttons and touches that began and ended within one pump were shown once; now they end.
  for (int b = 0; b < 5; ++b) {
    if (s.buttonUpPending[b]) {
      // Index b matches ButtonBit's values: b = 2 clears 4, the middle button.
      s.mouseButtons &= ~(1 << b);
      s.buttonUpPending[b] = false;
    }
  }
  std::erase_if(s.touches, [](const Touch& t) { return t.ending; });
  // s.frame counts finished flips, so events for frame 1 are applied in the pumps before the first
  // flip. This runs before SDL's queue is read.
  ApplyScriptEvents(s.frame + 1);
  if (s.initialised) {
    UpdateTextInputState();
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e);
  }
}

}  // namespace kit::platform

using namespace kit::platform;

int KitProcessMessages() {
  State& s = S();
  if (!s.initialised) return -1;
  Pump();
  // Only quitRequested ends the loop here; a click on the close button sets userClose, which is
  // not looked at.
  return s.quitRequested ? -1 : 0;
}
