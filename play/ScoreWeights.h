// The running score of a play, the song-card counters, and the weights and
// factors every judgement is scored with. One instance for the whole run:
// Singleton<ScoreWeights>::get().
#pragma once
#include <cstdint>

#include "app/Singleton.h"
#include "play/Judgement.h"

class ScoreWeights {
 public:
  double scoreAccumulator = 0.5;  // the start value rounds the truncated score to nearest
  int32_t displayedScore = 0;     // rolling counter of the play screen
  int32_t cardBackAlpha = 0;
  int32_t cardTextAlpha = 0;
  int32_t cardFrame = 0;
  double tapWeight = 0.0;
  double longWeight = 0.0;
  double factorPFantastic = 0.0;
  double factorFantastic = 0.0;
  double factorGreat = 0.0;
  double factorBad = 0.0;

  ScoreWeights();

  // Back to the state of a play's start.
  void ResetPlay();
  // Factor of a judgement; 0 for a Miss.
  double Factor(Judgement judgement) const;
  // The score of the play: the accumulator truncated.
  int32_t Score() const;
  // Points one note adds: 1,000,000 spread over the weighted note count.
  // 0 when the chart has no notes.
  static double Base(int32_t tapNotes, int32_t longNotes, double tapWeight, double longWeight);
};
