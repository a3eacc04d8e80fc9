// The video/input half of the harness: headless mode, scripted input per
// frame, frame dumps and per-frame callbacks.
#include <algorithm>

#include "kit/KitCore.h"
#include "kit/KitGraphics.h"
#include "kit/KitHarness.h"
#include "kit/internal/Subsystems.h"
#include "kit/platform/Platform.h"

namespace kit::platform {
namespace {

// Plays scripted input and runs per-frame work for tests. The KitHarness calls queue events in
// S().script, sorted by frame; each pump has ApplyScriptEvents take out those that are due and
// send them through Apply into the same state that SDL events change. HarnessAfterFlip advances
// the frame number on which all of this depends, then saves the dumps asked for and runs the
// callbacks.
void Add(ScriptEvent e) {
  auto& script = S().script;
  // Inserting after equal frames keeps the order of the calls: frame 3 added to 1, 3, 3, 5 lands
  // before the 5, so a press queued before its release stays before it.
  auto at = std::upper_bound(script.begin(), script.end(), e.frame,
                             [](int f, const ScriptEvent& x) { return f < x.frame; });
  script.insert(at, std::move(e));
}

void Apply(const ScriptEvent& e) {
  State& s = S();
  switch (e.kind) {
    case ScriptEvent::kKey:
      KeyChange(e.a, e.down, false);
      break;
    case ScriptEvent::kMouseMove:
      // Script positions are stored as they are, without the window conversion SDL positions get.
      s.mouseX = e.a;
      s.mouseY = e.b;
      break;
    case ScriptEvent::kMouseButton:
      MouseButtonChange(e.a, e.down);
      break;
    case ScriptEvent::kWheel:
      s.wheel += e.a;
      break;
    // Id 0 gets key -1 and id 3 gets key -4.
    case ScriptEvent::kTouch:
      // Script touches keep the script's ids; their keys never meet SDL's (non-negative).
      TouchChange(-static_cast<int64_t>(e.a) - 1, e.a, e.b, e.c, 0, e.down);
      break;
    case ScriptEvent::kText:
      TextTyped(e.text);
      break;
    case ScriptEvent::kClose:
      s.userClose = true;
      break;
    case ScriptEvent::kStall:
      KitWait(e.a);
      break;
  }
}

}  // namespace

// Applies events up to and including this frame, so those queued late for a past frame still
// happen at the next pump.
void ApplyScriptEvents(int frame) {
  auto& script = S().script;
  size_t n = 0;
  while (n < script.size() && script[n].frame <= frame) ++n;
  if (n == 0) return;
  // Due events are moved out and erased from the script before any runs, so the loop does not
  // depend on the script staying unchanged.
  std::vector<ScriptEvent> due(std::make_move_iterator(script.begin()),
                               std::make_move_iterator(script.begin() + static_cast<long>(n)));
  script.erase(script.begin(), script.begin() + static_cast<long>(n));
  for (const ScriptEvent& e : due) Apply(e);
}

void HarnessAfterFlip() {
  State& s = S();
  int frame = ++s.frame;
  std::vector<std::string> paths;
  // Each dump is used up once its frame is reached; one queued for a frame already past is dropped
  // without saving.
  std::erase_if(s.dumps, [&](const std::pair<int, std::string>& d) {
    if (d.first > frame) return false;
    if (d.first == frame) paths.push_back(d.second);
    return true;
  });
  for (const std::string& path : paths) {
    // A failed save is logged and the run goes on.
    if (KitSaveImagePng(kKitBackBuffer, path.c_str()) != 0) {
      KitLogAddFormat("kit: frame %d could not be saved to %s", frame, path.c_str());
    }
  }
  auto callbacks = s.frameCallbacks;  // a callback may add or reset callbacks
  for (auto& cb : callbacks) {
    if (cb) cb(frame);
  }
}

}  // namespace kit::platform

using namespace kit::platform;

void KitHarnessSetHeadless(bool on) { S().headlessAsked = on; }

// Once initialised, the mode in force is reported; before that, what start-up would choose now.
bool KitHarnessHeadless() { return S().initialised ? S().headless : WantHeadless(); }

int KitHarnessFrameNumber() { return S().frame; }

void KitHarnessKey(int frame, int code, bool down) {
  // Codes outside 1 to 255 are ignored without an error.
  if (code <= 0 || code > 255) return;
  ScriptEvent e;
  e.kind = ScriptEvent::kKey;
  e.frame = frame;
  e.a = code;
  e.down = down;
  Add(std::move(e));
}

void KitHarnessMouseMove(int frame, int x, int y) {
  ScriptEvent e;
  e.kind = ScriptEvent::kMouseMove;
  e.frame = frame;
  e.a = x;
  e.b = y;
  Add(std::move(e));
}

// The button is the bit ButtonBit gives (1 left, 2 right, 4 middle), not an index.
void KitHarnessMouseButton(int frame, int button, bool down) {
  ScriptEvent e;
  e.kind = ScriptEvent::kMouseButton;
  e.frame = frame;
  e.a = button;
  e.down = down;
  Add(std::move(e));
}

void KitHarnessWheel(int frame, int notches) {
  ScriptEvent e;
  e.kind = ScriptEvent::kWheel;
  e.frame = frame;
  e.a = notches;
  Add(std::move(e));
}

void KitHarnessTouch(int frame, int id, int x, int y, bool down) {
  // A negative id would get a non-negative key (-1 gives 0) and could collide with an SDL finger.
  if (id < 0) return;
  ScriptEvent e;
  e.kind = ScriptEvent::kTouch;
  e.frame = frame;
  e.a = id;
  e.b = x;
  e.c = y;
  e.down = down;
  Add(std::move(e));
}

// The text is already CP932, so it skips the conversion that typed SDL text goes through.
void KitHarnessText(int frame, const std::string& cp932Text) {
  ScriptEvent e;
  e.kind = ScriptEvent::kText;
  e.frame = frame;
  e.text = cp932Text;
  Add(std::move(e));
}

// Sets userClose when it is due, as the window's close button does; quitRequested stays as it is.
void KitHarnessCloseWindow(int frame) {
  ScriptEvent e;
  e.kind = ScriptEvent::kClose;
  e.frame = frame;
  Add(std::move(e));
}

void KitHarnessStall(int frame, int ms) {
  if (ms <= 0) return;
  ScriptEvent e;
  e.kind = ScriptEvent::kStall;
  e.frame = frame;
  e.a = ms;
  Add(std::move(e));
}

// Dumps are kept unsorted, and one frame may have several paths.
void KitHarnessDumpFrame(int frame, const std::string& path) {
  S().dumps.emplace_back(frame, path);
}

void KitHarnessOnFrame(std::function<void(int frame)> callback) {
  // An empty function is not stored.
  if (callback) S().frameCallbacks.push_back(std::move(callback));
}

void KitHarnessReset() {
  State& s = S();
  s.script.clear();
  s.dumps.clear();
  s.frameCallbacks.clear();
  // Counting starts again at 0, so the next pump looks for events of frame 1. The old script is
  // already cleared and cannot replay.
  s.frame = 0;
  ReleaseAllKeys();
  s.clicks.clear();
  s.touches.clear();
  s.wheel = 0;
  s.userClose = false;
  s.messageBoxBackendCalls = 0;
  kit::core::ResetHarness();
}
