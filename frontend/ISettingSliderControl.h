// What a slider of the settings window acts on, in the units its label shows.
#pragma once

class ISettingSliderControl {
 public:
  virtual ~ISettingSliderControl() = default;
  virtual int GetValue() = 0;
  virtual void SetValue(int value) = 0;
};
