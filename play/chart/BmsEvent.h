// One timed object of a chart channel.
#pragma once
#include <cstdint>

struct BmsEvent {
  int32_t tick;          // position from the chart start in ticks
  int32_t value;         // object number (1..255); on channel 03 the tempo as a whole number
  float valueF;          // value as a float; for tempo events the tempo the conversions use
  int32_t alive;         // 1 until the play judges the note
  int32_t simultaneous;  // 1 when another lane channel has a note at the same tick
  int32_t reserved;
};
