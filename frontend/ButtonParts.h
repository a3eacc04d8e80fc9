// One clickable button of a settings-window row: x1 <= x < x2, y1 <= y < y2
// on the 1280x720 window.
#pragma once

#include "kit/KitTypes.h"

class ButtonParts {
 public:
  int x1 = 0;
  int x2 = 0;
  int y1 = 0;
  int y2 = 0;
  bool selected = false;
  // The page drawn with every button lit; the button's own rectangle of it is
  // drawn over the button while it is selected. 0 for none.
  KitHandle highlightImage = 0;
};
