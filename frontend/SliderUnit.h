// A slider of the settings window with its value label, drawn centred on
// (labelX, labelY) in white.
#pragma once

#include <memory>

#include "frontend/Slider.h"
#include "kit/KitTypes.h"

class SliderUnit {
 public:
  SliderUnit(int labelX, int labelY, KitHandle labelFont, std::shared_ptr<Slider> slider);

  void Update();

  int labelX = 0;
  int labelY = 0;
  KitHandle labelFont = 0;
  std::shared_ptr<Slider> slider;
};
