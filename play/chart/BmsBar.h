// One measure of a chart's bar table.
#pragma once
#include <cstdint>

struct BmsBar {
  float scale;          // measure length factor
  int32_t startTick;    // first tick of the measure
  int32_t lengthTicks;  // scale x 9600, truncated
};
