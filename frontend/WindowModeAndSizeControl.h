// Window mode and size buttons: 0 full screen, 1 to 4 a window of 1840x1035,
// 1600x900, 1280x720 or 960x540.
#pragma once

#include "frontend/ISettingButtonContorl.h"

class WindowModeAndSizeControl : public ISettingButtonContorl {
 public:
  int GetValue() override;
  void SetValue(int index) override;
};
