// The settings window: three tab pages of sliders and option buttons that
// rise over the title and selection scenes. System makes the one window and
// drives it every frame from its Draw; while it is open the input mode is 3
// and every query of the window uses the scope "setting".
#pragma once

#include "kit/KitTypes.h"

class SettingWindow {
 public:
  static constexpr int kSlideSteps = 12;
  static constexpr int kSlideDistance = 720;

  SettingWindow();
  ~SettingWindow();
  SettingWindow(const SettingWindow&) = delete;
  SettingWindow& operator=(const SettingWindow&) = delete;

  int slideSteps = kSlideSteps;
  int slideDistance = kSlideDistance;
  bool open = false;       // written by the openers and by closing
  int slidePosition = 0;   // 0 closed .. slideSteps fully open
  int savedInputMode = 0;  // the input mode to put back when the window closes

  // Input and drawing of one frame (called by System::Draw into the work screen).
  void Update();
};
