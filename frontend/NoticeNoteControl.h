// Note-notice buttons: 0 on, 1 off.
#pragma once

#include "frontend/ISettingButtonContorl.h"

// Ties the note-notice setting to its row of option buttons.
class NoticeNoteControl : public ISettingButtonContorl {
 public:
  int GetValue() override;
  void SetValue(int index) override;
};
