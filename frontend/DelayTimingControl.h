// The judge-timing slider in hundredths of a second, -100..100.
#pragma once

#include "frontend/ISettingSliderControl.h"

class DelayTimingControl : public ISettingSliderControl {
 public:
  int GetValue() override;
  void SetValue(int value) override;
};
