// The play-skin slider, 1..4.
#pragma once

#include "frontend/ISettingSliderControl.h"

// Passes the skin number between a settings slider and Config.
class SkinControl : public ISettingSliderControl {
 public:
  int GetValue() override;
  void SetValue(int value) override;
};
