// The tap-sound set buttons: button i chooses set i + 1 and plays its sound.
#pragma once

#include "frontend/ISettingButtonContorl.h"

class SENoControl : public ISettingButtonContorl {
 public:
  int GetValue() override;
  void SetValue(int index) override;
};
