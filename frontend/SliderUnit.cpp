/*
 * Runs a slider and then writes its value at the label position, measuring the text first to
 * centre it.
 */
#include "frontend/SliderUnit.h"

#include <string>
#include <utility>

#include "app/StringUtil.h"
#include "kit/KitFont.h"
#include "kit/KitGraphics.h"

SliderUnit::SliderUnit(int labelX, int labelY, KitHandle labelFont, std::shared_ptr<Slider> slider)
    : labelX(labelX), labelY(labelY), labelFont(labelFont), slider(std::move(slider)) {}

void SliderUnit::Update() {
  // Goes first, so the label shows the value a drag has set in this frame.
  slider->Update();
  const std::string text = ToString(slider->value);
  const int width = KitGetStringWidthToFont(text.c_str(), static_cast<int>(text.size()), labelFont);
  KitDrawStringToFont(labelX - width / 2, labelY, text.c_str(), KitGetColor(255, 255, 255),
                      labelFont);
}
