// P-Fantastic sound buttons: 0 the same sound as Fantastic, 1 a sound of its own.
#pragma once

#include "frontend/ISettingButtonContorl.h"

class PfFChangeControl : public ISettingButtonContorl {
 public:
  int GetValue() override;
  void SetValue(int index) override;
};
