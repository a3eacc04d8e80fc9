// A horizontal slider of the settings window: a bar image and a knob the
// player drags with the left mouse button. Each frame it shows the control's
// value; while dragged it writes the step nearest the knob to the control.
#pragma once

#include <memory>

#include "frontend/ISettingSliderControl.h"
#include "kit/KitTypes.h"

class Slider {
 public:
  // (x, y): top-left of the bar. A control whose value lies outside min..max
  // shows message 9001, which ends the game.
  Slider(int x, int y, int min, int max, std::shared_ptr<ISettingSliderControl> control,
         KitHandle barImage, KitHandle knobImage);

  // Input and drawing of one frame, into the current draw screen.
  void Update();

  // The step nearest a knob drawn at `knobLeft` (not clamped to min..max).
  int ValueAtKnob(int knobLeft) const;
  // Where the knob is drawn for `v`.
  int KnobXFor(int v) const;

  int value = 0;
  int min = 0;
  int max = 0;
  int knobX = 0;  // top-left of the knob image
  int knobY = 0;
  int x = 0;  // top-left of the bar image
  int y = 0;
  KitHandle barImage = 0;
  KitHandle knobImage = 0;
  int barWidth = 0;
  int barHeight = 0;
  int knobWidth = 0;
  int knobHeight = 0;
  bool dragging = false;
  std::shared_ptr<ISettingSliderControl> control;

 private:
  // Bar pixels per step; 0 for a slider of one value.
  double StepWidth() const;
};
