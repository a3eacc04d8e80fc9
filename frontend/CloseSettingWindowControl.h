// The close button of the settings window: closes it and puts the saved input
// mode back. The button has no lit image; it reports itself as current for
// ten frames after a click.
#pragma once

#include "frontend/ISettingButtonContorl.h"

class SettingWindow;

class CloseSettingWindowControl : public ISettingButtonContorl {
 public:
  static constexpr int kHighlightFrames = 10;

  // `window` owns this control and outlives it.
  explicit CloseSettingWindowControl(SettingWindow* window) : window_(window) {}

  int GetValue() override;
  void SetValue(int index) override;

  int highlightFrames = 0;

 private:
  SettingWindow* window_;
};
