// One frame's keyboard, mouse and touch input, and who may see it.
//
// The shared instance (Singleton<InputManager>) is updated once per frame by
// the frame loop; the play scene keeps a private copy. Every query names a
// scope ("system", "setting", "normal"); the mode decides which scopes answer.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/Singleton.h"
#include "kit/KitTypes.h"

// Scope names the game passes to the queries.
inline constexpr const char* kScopeSystem = "system";
inline constexpr const char* kScopeSetting = "setting";
inline constexpr const char* kScopeNormal = "normal";

// Values of InputManager::mode.
enum InputMode : int32_t {
  kInputModeAll = 0,        // keyboard and touch areas, every scope answers
  kInputModeNone = 1,       // a scene change runs: nothing answers
  kInputModeSystem = 2,     // a dialog is open: only "system" (and only "system" touch areas)
  kInputModeSetting = 3,    // the settings window is open: only "setting"
  kInputModeTouchPlay = 4,  // a song played by touch: keys come from touch areas only
  kInputModeKeyPlay = 5,    // a song played with keys: the keyboard only
};

// One touch of this frame, in logical coordinates.
struct TouchPoint {
  int32_t x = 0;
  int32_t y = 0;
  int32_t id = 0;
  int32_t frames = 0;  // consecutive frames this id has been down, at least 1
};

// A rectangle of the screen that stands for a key: x1 <= x < x2, y1 <= y < y2.
struct TouchArea {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
  int32_t key = 0;    // kit key code 0..255
  std::string scope;  // scope it was registered under
};

class InputManager {
 public:
  static constexpr int kKeyCount = 256;

  int32_t mouseX = 0;  // logical 1280x720 position of the cursor
  int32_t mouseY = 0;
  int32_t clickX = 0;  // logical position of this frame's click (while clickButton != 0)
  int32_t clickY = 0;
  int32_t originX = 0;  // window pixel of the picture's top-left corner (set by System)
  int32_t originY = 0;
  int32_t clickButton = 0;   // button bits of this frame's click, 0 when none (1 = left)
  int32_t mouseButtons = 0;  // buttons held: 1 left, 2 right, 4 middle
  int32_t wheel = 0;         // notches since the previous Update
  double scale = 0.0;        // logical pixels per window pixel (set by System)
  std::array<int32_t, kKeyCount> keyHold{};  // frames each key has been down, 0 while up
  std::vector<TouchPoint> touchPoints;
  bool clickSeen = false;      // some mouse query looked at this frame's click
  int32_t clickLogResult = 0;  // 0 a click was taken this frame, -1 the log was empty
  std::vector<TouchArea> touchAreas;  // in registration order
  int32_t mode = kInputModeAll;       // an InputMode

  // Reads this frame's input: key counters, wheel, cursor, at most one logged
  // click, touches (frames counted by id).
  void Update();

  // Frames the key has been held, after the mode and scope rules.
  int GetKey(int key, std::string scope);
  // True on the first frame of a press (GetKey answers 1).
  bool IsKeyDown(int key, std::string scope);
  // Largest frame count of the touches lying in an area bound to the key
  // (in mode 2 only areas of scope "system" count). Answers in every mode.
  int GetTouchHold(int key, std::string scope);

  // This frame's left click inside x1 <= x < x2, y1 <= y < y2. Marks the click as seen.
  bool IsMouseIn(int x1, int y1, int x2, int y2, std::string scope);
  // The same against an image drawn at (x, y); false while its size cannot be read.
  bool IsMouseOnGraph(int x, int y, KitHandle image, std::string scope);

  void AddTouchArea(int x1, int y1, int x2, int y2, int key, std::string scope);
  // Removes the areas registered under exactly this scope; the others keep their order.
  void RemoveTouchAreas(std::string scope);
  void ClearTouchAreas();

  // Window pixel to logical pixel, truncated toward zero.
  int ToLogicalX(int windowX) const;
  int ToLogicalY(int windowY) const;

 private:
  bool ScopeAnswers(const std::string& scope) const;
};
