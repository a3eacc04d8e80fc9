// One recorded judge pass: its judge tick and the five lane states.
#pragma once
#include <cstdint>

struct ReplayFrame {
  int32_t tick = 0;        // judge tick of the pass
  int32_t lane[5] = {};    // passes each lane had been held, 0 released
};
static_assert(sizeof(ReplayFrame) == 24, "a replay frame is six 32-bit numbers on disk");
