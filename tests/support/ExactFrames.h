// Frames of the game's loop that last exactly `micros` on the virtual clock,
// for the fixtures whose reference pictures and timings stand on frames of
// 16667 µs, or on rates no frame-rate setting gives: the loop's own waits
// count whole milliseconds (at 60 frames a second a frame of 17 ms, its judge
// pass 9 ms in). These move the clock half a frame before the mid-frame judge
// pass and the rest after it.
#pragma once
#include <cstdint>

#include "entry/FrameLoop.h"
#include "kit/KitHarness.h"

namespace testkit {

inline FrameOptions ExactFrames(int64_t micros, bool draw = true) {
  FrameOptions options;
  options.draw = draw;
  options.wait = [micros](FramePoint point) {
    KitHarnessAdvanceClock(point == FramePoint::kMiddle ? micros / 2 : micros - micros / 2);
  };
  return options;
}

}  // namespace testkit
