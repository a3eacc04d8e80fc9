// The end-game button: ends the program at once.
#pragma once

#include "frontend/ISettingButtonContorl.h"

class CloseGameControl : public ISettingButtonContorl {
 public:
  int GetValue() override;
  void SetValue(int index) override;
};
