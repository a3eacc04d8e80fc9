// Version and FPS overlay buttons: 0 shown, 1 hidden.
#pragma once

#include "frontend/ISettingButtonContorl.h"

class DrawSystemInfomationControl : public ISettingButtonContorl {
 public:
  int GetValue() override;
  void SetValue(int index) override;
};
