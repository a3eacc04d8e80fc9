// One tab of the settings window: where its tab is clicked and the page it shows.
#pragma once

#include "kit/KitTypes.h"

class Wallpaper {
 public:
  int x1 = 0;
  int x2 = 0;
  int y1 = 0;
  int y2 = 0;
  bool selected = false;
  KitHandle pageImage = 0;
};
