// Key, mouse and touch state, and the game's queries of it.
//
// A key released before any read of the key states saw it down (a tap
// between two frames) stays down for the reads of the next frame, so no
// press is lost. Every read of one frame sees it: the game reads the keys
// more than once a frame (its shared input and the play's own), and a tap
// must reach each of them. Mouse buttons and touches that begin and end in
// one pump stay until the next pump.
#include "kit/KitInput.h"
#include "kit/platform/Platform.h"

namespace kit::platform {
namespace {

constexpr size_t kMaxClicks = 256;

int BitIndex(int bit) {
  for (int i = 0; i < 5; ++i) {
    if (bit == (1 << i)) return i;
  }
  return -1;
}

}  // namespace

void KeyChange(int code, bool down, bool repeat) {
  State& s = S();
  if (code <= 0 || code > 255) return;
  if (down) {
    if (!s.keys[code]) {
      s.keys[code] = true;
      s.keyRead[code] = false;
    }
    s.keyUpPending[code] = false;
    EntryKey(code);
    (void)repeat;
  } else if (s.keys[code]) {
    if (!s.keyRead[code] || s.keyReadFrame[code] == s.frame) {
      s.keyUpPending[code] = true;
    } else {
      s.keys[code] = false;
    }
  }
}

void ReleaseReadKeys() {
  State& s = S();
  for (int k = 0; k < 256; ++k) {
    if (s.keyUpPending[k] && s.keyRead[k] && s.keyReadFrame[k] != s.frame) {
      s.keys[k] = false;
      s.keyUpPending[k] = false;
    }
  }
}

void MouseButtonChange(int bit, bool down) {
  State& s = S();
  int i = BitIndex(bit);
  if (i < 0) return;
  if (down) {
    s.mouseButtons |= bit;
    s.buttonDownPump[i] = s.pump;
    s.buttonUpPending[i] = false;
    if (s.clicks.size() < kMaxClicks) s.clicks.push_back({bit, s.mouseX, s.mouseY});
  } else if (s.mouseButtons & bit) {
    if (s.buttonDownPump[i] == s.pump) {
      s.buttonUpPending[i] = true;
    } else {
      s.mouseButtons &= ~bit;
    }
  }
}

void TouchChange(int64_t fingerKey, int id, int x, int y, int device, bool down) {
  State& s = S();
  Touch* found = nullptr;
  for (Touch& t : s.touches) {
    if (t.fingerKey == fingerKey) found = &t;
  }
  if (down) {
    if (found) {
      found->x = x;
      found->y = y;
      found->ending = false;
      return;
    }
    if (id < 0) {
      // Our own small ids, unique among the touches down now.
      for (;;) {
        id = s.nextTouchId++;
        if (s.nextTouchId > 0x3FFFFFFF) s.nextTouchId = 1;
        bool used = false;
        for (const Touch& t : s.touches) used |= t.id == id;
        if (!used) break;
      }
    }
    if (s.touches.size() < 64) s.touches.push_back({fingerKey, id, x, y, device, s.pump, false});
  } else if (found) {
    found->x = x;
    found->y = y;
    if (found->bornPump == s.pump) {
      found->ending = true;
    } else {
      std::erase_if(s.touches, [&](const Touch& t) { return t.fingerKey == fingerKey; });
    }
  }
}

void ReleaseAllKeys() {
  State& s = S();
  for (int k = 0; k < 256; ++k) {
    s.keys[k] = false;
    s.keyUpPending[k] = false;
  }
  s.mouseButtons = 0;
  for (bool& b : s.buttonUpPending) b = false;
}

}  // namespace kit::platform

using namespace kit::platform;

int KitCheckKey(int code) {
  if (code < 0 || code > 255) return 0;
  return S().keys[code] ? 1 : 0;
}

int KitGetAllKeyStates(char states[256]) {
  Pump();
  State& s = S();
  for (int k = 0; k < 256; ++k) {
    states[k] = s.keys[k] ? 1 : 0;
    if (s.keys[k] && !s.keyRead[k]) {
      s.keyRead[k] = true;
      s.keyReadFrame[k] = s.frame;
    }
  }
  return 0;
}

int KitGetMousePosition(int* x, int* y) {
  if (x) *x = S().mouseX;
  if (y) *y = S().mouseY;
  return 0;
}

int KitGetMouseButtons() { return S().mouseButtons; }

int KitGetMouseWheel(int reset) {
  State& s = S();
  int v = s.wheel;
  if (reset) s.wheel = 0;
  return v;
}

int KitGetMouseClickLog(int* button, int* x, int* y, int remove) {
  State& s = S();
  if (s.clicks.empty()) return -1;
  ClickRecord c = s.clicks.front();
  if (remove) s.clicks.pop_front();
  if (button) *button = c.button;
  if (x) *x = c.x;
  if (y) *y = c.y;
  return 0;
}

int KitGetTouchPoint(int index, int* x, int* y, int* id, int* device) {
  const State& s = S();
  if (index < 0 || index >= static_cast<int>(s.touches.size())) return -1;
  const Touch& t = s.touches[index];
  if (x) *x = t.x;
  if (y) *y = t.y;
  if (id) *id = t.id;
  if (device) *device = t.device;
  return 0;
}

int KitGetTouchCount() { return static_cast<int>(S().touches.size()); }
