// What a row of option buttons of the settings window acts on. The index of a
// button is its line in the row's layout file, counted from 0.
#pragma once

class ISettingButtonContorl {
 public:
  virtual ~ISettingButtonContorl() = default;
  // The button that shows the current setting, -1 for none.
  virtual int GetValue() = 0;
  // The button `index` was clicked.
  virtual void SetValue(int index) = 0;
};
