// The music volume slider, 0..100 percent.
#pragma once

#include "frontend/ISettingSliderControl.h"

class BGMVolumeControl : public ISettingSliderControl {
 public:
  int GetValue() override;
  void SetValue(int value) override;
};
