/*
 * Update takes one snapshot of the devices per frame, and the queries answer from it, so it has to
 * run before them. GetKey and the two mouse queries first ask ScopeAnswers whether the current
 * mode lets the caller's scope see input; GetTouchHold does not. Touches stand for keys through
 * the registered areas. Origin and scale must be set beforehand, because positions are converted
 * as they are read.
 */
#include "app/InputManager.h"

#include <algorithm>
#include <utility>

#include "kit/KitGraphics.h"
#include "kit/KitInput.h"

namespace {

// A device reports a few touches; this only stops a misbehaving one.
constexpr int kMaxTouches = 64;

// The right and bottom edges lie outside, so two areas sharing an edge never both claim a point.
bool Inside(int x, int y, int x1, int y1, int x2, int y2) {
  return x1 <= x && x < x2 && y1 <= y && y < y2;
}

}  // namespace

// With originX 160 and scale 0.8, window pixel 1160 gives 800; a pixel left of the picture, such
// as 100, gives -48.
int InputManager::ToLogicalX(int windowX) const {
  return static_cast<int>((static_cast<double>(windowX) - originX) * scale);
}

int InputManager::ToLogicalY(int windowY) const {
  return static_cast<int>((static_cast<double>(windowY) - originY) * scale);
}

void InputManager::Update() {
  clickSeen = false;

  char states[kKeyCount] = {};
  KitGetAllKeyStates(states);
  // One update with the key up sets the count back to 0, so the next press reads 1 again, which
  // IsKeyDown waits for.
  for (int k = 0; k < kKeyCount; ++k) keyHold[k] = states[k] != 0 ? keyHold[k] + 1 : 0;

  wheel = KitGetMouseWheel(1);

  // Cleared first, so that last frame's click cannot be converted a second time below if the log
  // has nothing to give.
  clickButton = 0;
  clickX = 0;
  clickY = 0;
  KitGetMousePosition(&mouseX, &mouseY);
  mouseButtons = KitGetMouseButtons();
  // One click a frame; the rest of the log waits for the following frames.
  clickLogResult = KitGetMouseClickLog(&clickButton, &clickX, &clickY, 1);

  mouseX = ToLogicalX(mouseX);
  mouseY = ToLogicalY(mouseY);
  // The zeros of a frame without a click are converted too and may come out negative; clickButton
  // alone tells whether there was one.
  clickX = ToLogicalX(clickX);
  clickY = ToLogicalY(clickY);

  std::vector<TouchPoint> previous;
  // The swap empties the list for this frame and keeps the old counts to match by id.
  previous.swap(touchPoints);
  for (int i = 0; i < kMaxTouches; ++i) {
    int x = 0, y = 0, id = 0;
    if (KitGetTouchPoint(i, &x, &y, &id, nullptr) == -1) break;
    int frames = 1;
    auto same = std::find_if(previous.begin(), previous.end(),
                             [id](const TouchPoint& p) { return p.id == id; });
    // An id seen last frame with 5 goes on to 6; one that was away for a frame starts again at 1.
    if (same != previous.end()) frames = same->frames + 1;
    touchPoints.push_back(TouchPoint{ToLogicalX(x), ToLogicalY(y), id, frames});
  }
}

bool InputManager::ScopeAnswers(const std::string& scope) const {
  switch (mode) {
    case kInputModeNone:
      return false;
    case kInputModeSystem:
      return scope == kScopeSystem;
    case kInputModeSetting:
      return scope == kScopeSetting;
    // The play modes and kInputModeAll answer for any scope name, even an unknown one.
    default:
      return true;
  }
}

int InputManager::GetKey(int key, std::string scope) {
  if (key < 0 || key >= kKeyCount) return 0;
  if (!ScopeAnswers(scope)) return 0;
  switch (mode) {
    case kInputModeTouchPlay:
      return GetTouchHold(key, scope);
    case kInputModeKeyPlay:
      return keyHold[key];
    default:
      // The longer hold wins, so touching an area while its key is already held does not look like
      // a new press.
      return std::max(keyHold[key], GetTouchHold(key, scope));
  }
}

bool InputManager::IsKeyDown(int key, std::string scope) {
  return GetKey(key, std::move(scope)) == 1;
}

int InputManager::GetTouchHold(int key, std::string scope) {
  int best = 0;
  for (const TouchArea& area : touchAreas) {
    if (area.key != key) continue;
    // While a dialog is open only its own areas stand for keys.
    if (mode == kInputModeSystem && area.scope != kScopeSystem) continue;
    for (const TouchPoint& p : touchPoints) {
      // The frames count from when the finger met the screen, not the area: one that slides in
      // after 20 frames answers 21, not 1.
      if (Inside(p.x, p.y, area.x1, area.y1, area.x2, area.y2)) best = std::max(best, p.frames);
    }
  }
  return best;
}

bool InputManager::IsMouseIn(int x1, int y1, int x2, int y2, std::string scope) {
  // Set before the scope check, so even a query that is refused or misses marks the click as seen.
  clickSeen = true;
  if (!ScopeAnswers(scope)) return false;
  return (clickButton & 1) != 0 && Inside(clickX, clickY, x1, y1, x2, y2);
}

bool InputManager::IsMouseOnGraph(int x, int y, KitHandle image, std::string scope) {
  clickSeen = true;
  if (!ScopeAnswers(scope)) return false;
  int w = 0, h = 0;
  // An image still loading (or gone) has no rectangle to click yet.
  if (KitGetImageSize(image, &w, &h) != 0) return false;
  return (clickButton & 1) != 0 && Inside(clickX, clickY, x, y, x + w, y + h);
}

void InputManager::AddTouchArea(int x1, int y1, int x2, int y2, int key, std::string scope) {
  touchAreas.push_back(TouchArea{x1, y1, x2, y2, key, std::move(scope)});
}

void InputManager::RemoveTouchAreas(std::string scope) {
  std::erase_if(touchAreas, [&scope](const TouchArea& a) { return a.scope == scope; });
}

void InputManager::ClearTouchAreas() { touchAreas.clear(); }
