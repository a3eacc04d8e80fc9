// A row of option buttons of the settings window, one per line of its layout
// file. A click on a button hands its index to the control; the button the
// control reports as current is drawn lit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frontend/ButtonParts.h"
#include "frontend/ISettingButtonContorl.h"
#include "kit/KitTypes.h"

class ButtonGroup {
 public:
  // A layout file that cannot be opened gives a row without buttons; a bad
  // line ends the game with message 9002. highlightImage and clickSound: 0 for none.
  ButtonGroup(std::string layoutPath, std::shared_ptr<ISettingButtonContorl> control,
              KitHandle highlightImage, KitHandle clickSound);

  // Input and drawing of one frame, into the current draw screen.
  void Update();

  std::vector<std::shared_ptr<ButtonParts>> parts;
  std::shared_ptr<ISettingButtonContorl> control;
  KitHandle clickSound = 0;
};
