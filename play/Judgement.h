// The judgement kinds, in the order of the play scene's counters.
#pragma once
#include <cstdint>

enum class Judgement : int32_t {
  PFantastic = 0,  // shown as "P-Fantastic"
  Fantastic = 1,
  Great = 2,
  Bad = 3,
  Miss = 4,
};

inline constexpr int kJudgementCount = 5;
