/*
 * Converts between a control's value and the knob's pixel position, and runs the drag. Update
 * first settles whether the knob is held; it then either follows the control's value or writes the
 * one under the mouse, and draws last.
 */
#include "frontend/Slider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/DialogHelper.h"
#include "app/InputManager.h"
#include "kit/KitGraphics.h"
#include "kit/KitInput.h"

namespace {

constexpr int kBadParameter = 9001;
constexpr int kLeftButton = 1;

}  // namespace

Slider::Slider(int x, int y, int min, int max, std::shared_ptr<ISettingSliderControl> control,
               KitHandle barImage, KitHandle knobImage)
    : min(min), max(max), x(x), y(y), barImage(barImage), knobImage(knobImage),
      control(std::move(control)) {
  // Without a control the value lands just below min, so the check that follows reports it.
  value = this->control ? this->control->GetValue() : min - 1;
  if (!(min <= value && value <= max && min <= max)) {
    DialogHelper::ShowErrorWithDetail(kBadParameter, "Slider");  // ends the game
    value = min;
  }
  // KnobXFor works from these sizes, so they are fetched before it is called.
  KitGetImageSize(barImage, &barWidth, &barHeight);
  KitGetImageSize(knobImage, &knobWidth, &knobHeight);
  knobY = y + (barHeight - knobHeight) / 2;
  knobX = KnobXFor(value);
}

double Slider::StepWidth() const {
  return max > min ? static_cast<double>(barWidth) / (max - min) : 0.0;
}

// A 200 pixel bar at x = 310 with range 0 to 100 has steps of 2 pixels. With a knob 20 wide, value
// 50 gives 100 + 310 - 10 = 400, and ValueAtKnob(400) floors 50.5 back to 50.
int Slider::KnobXFor(int v) const {
  return static_cast<int>(StepWidth() * (v - min) + x - knobWidth * 0.5);
}

int Slider::ValueAtKnob(int knobLeft) const {
  const double step = StepWidth();
  if (step <= 0.0) return min;
  // Rounded down from the half step, so that negative ranges round to the
  // nearest step too (truncation would never reach the lowest value).
  return static_cast<int>(std::floor((knobLeft - x + knobWidth * 0.5) / step + 0.5)) + min;
}

void Slider::Update() {
  InputManager* input = Singleton<InputManager>::get();
  if (dragging) {
    input->clickSeen = true;
    // A release ends the drag before the mouse position is used, so that frame writes nothing.
    if ((KitGetMouseButtons() & kLeftButton) == 0) dragging = false;
  } else if (input->IsMouseOnGraph(knobX, knobY, knobImage, kScopeSetting)) {
    dragging = true;
  }

  if (!dragging) {
    value = control->GetValue();
    knobX = KnobXFor(value);
  } else {
    input->clickSeen = true;
    const int low = x - knobWidth / 2;
    const int high = x + barWidth - knobWidth / 2;
    // The knob's centre may reach both ends of the bar. std::clamp needs its low bound not above
    // the high one, which std::max ensures.
    knobX = std::clamp(input->mouseX - knobWidth / 2, low, std::max(low, high));
    control->SetValue(std::clamp(ValueAtKnob(knobX), min, max));
    // Read back so that the label shows what the control holds, not what was asked for.
    value = control->GetValue();
  }

  KitDrawImage(x, y, barImage, 1);
  KitDrawImage(knobX, knobY, knobImage, 1);
}
