/*
 * Sets the scoring weights and factors once at construction; ResetPlay restarts only the score and
 * card counters, leaving those weights alone.
 */
#include "play/ScoreWeights.h"

ScoreWeights::ScoreWeights()
    : tapWeight(1.0),
      longWeight(0.65),
      factorPFantastic(1.01),
      factorFantastic(1.0),
      factorGreat(0.95),
      factorBad(0.2) {}

void ScoreWeights::ResetPlay() {
  scoreAccumulator = 0.5;
  displayedScore = 0;
  cardBackAlpha = 0;
  cardTextAlpha = 0;
  cardFrame = 0;
}

double ScoreWeights::Factor(Judgement judgement) const {
  switch (judgement) {
    case Judgement::PFantastic: return factorPFantastic;
    case Judgement::Fantastic: return factorFantastic;
    case Judgement::Great: return factorGreat;
    case Judgement::Bad: return factorBad;
    case Judgement::Miss: break;
  }
  return 0.0;
}

// With the 0.5 start, 999999.9998 accumulated points read as 1000000, not 999999.
int32_t ScoreWeights::Score() const { return static_cast<int32_t>(scoreAccumulator); }

double ScoreWeights::Base(int32_t tapNotes, int32_t longNotes, double tapWeight,
                          double longWeight) {
  const double weighted = tapNotes * tapWeight + longNotes * longWeight;
  // A chart without notes is never judged; keep the division away from zero anyway.
  if (!(weighted > 0.0)) return 0.0;
  // This is points per unit of weight: 600 taps at 1.0 and 200 long notes at 0.65 weigh 730,
  // giving about 1369.86.
  return 1000000.0 / weighted;
}
