// The note-speed slider: the bar width in tenths, 10..300 for 100..3000.
#pragma once

#include "frontend/ISettingSliderControl.h"

class BarWidthControl : public ISettingSliderControl {
 public:
  int GetValue() override;
  void SetValue(int value) override;
};
