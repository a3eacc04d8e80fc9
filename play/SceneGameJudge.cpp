// Judgement of taps and long notes against the judge tick, auto play, the
// counters, the combo and the score.
//
// Every routine starts at its channel's cursor and stops at the first note
// beyond reach, so a pass costs a few checks per lane. Nothing here allocates
// (the map look-ups compare against the names in place); only the effects and
// sounds that a judgement starts do, inside GraphExpansion and the kit.
#include <cstdlib>

#include "app/GraphExpansion.h"
#include "kit/Kit.h"
#include "play/chart/ChartText.h"
#include "play/SceneGame.h"
#include "play/ScoreWeights.h"

namespace {

// Tap hits and judgement words have separate slots, so ApplyJudgement can clear the old words and
// leave a running tap hit alone. The end banners in DecideClearState use slots 2 and 3.
constexpr int kTapHitSlot = 0;
constexpr int kWordsSlot = 1;
constexpr int kHitY = 500;
constexpr double kHitScale = 2.0;

// Lane backlight kind of a judgement: 0 P-Fantastic or Fantastic, 1 Great, 2 Bad, 3 Miss.
constexpr int32_t BacklightOf(Judgement judgement) {
  switch (judgement) {
    case Judgement::PFantastic:
    case Judgement::Fantastic: return 0;
    case Judgement::Great: return 1;
    case Judgement::Bad: return 2;
    case Judgement::Miss: break;
  }
  return 3;
}

// Subtracts in 64 bits because the difference of two int32_t values can overflow int32_t. The
// order of the arguments does not matter: 980 and 1000 give 20 either way.
int32_t Distance(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return static_cast<int32_t>(d < 0 ? -d : d);
}

}  // namespace

// Scales a window with the tempo, since a faster song passes more ticks in the same time: a window
// of 10 becomes 20 at twice kWindowTempo. Windows 0 to 2 are the limits of P-Fantastic, Fantastic
// and Great; 3 is the reach beyond which a note is missed. Update copies the chart's tempo to
// judgeBpm before each judge pass.
int32_t SceneGame::WindowBound(int window) const {
  // Clamped: a tempo beyond reason in a chart must not overflow the bound.
  return TruncateToInt32(judgeWindows[window] * judgeBpm / kWindowTempo);
}

// Tests the narrowest window first, with inclusive limits. The caller must already know that the
// note lies within WindowBound(3), because whatever is wider than Great comes back as Bad, not as
// Miss.
Judgement SceneGame::ClassifyPress(int32_t distance) const {
  if (distance <= WindowBound(0)) return Judgement::PFantastic;
  if (distance <= WindowBound(1)) return Judgement::Fantastic;
  if (distance <= WindowBound(2)) return Judgement::Great;
  return Judgement::Bad;
}

void SceneGame::PlayEffectSound(const char* name) {
  const KitHandle sound = FindHandle(soundEffects, name);
  if (sound != -1) KitPlaySound(sound, KIT_PLAYTYPE_BACK, 1);
}

// Does what the judgements have in common: counter, combo, backlight, sound and words. The caller
// still has to add the score, retire the note, move the cursor and raise tapJudged or longJudged.
void SceneGame::ApplyJudgement(Judgement judgement, int lane, bool clearWords) {
  switch (judgement) {
    case Judgement::PFantastic: ++countPFantastic; ++combo; break;
    case Judgement::Fantastic: ++countFantastic; ++combo; break;
    case Judgement::Great: ++countGreat; ++combo; break;
    case Judgement::Bad: ++countBad; combo = 0; break;
    case Judgement::Miss: ++countMiss; combo = 0; break;
  }
  laneLastJudgement[lane] = BacklightOf(judgement);

  switch (judgement) {
    case Judgement::PFantastic: PlayEffectSound("sePFTap"); break;
    case Judgement::Fantastic: PlayEffectSound("seFTap"); break;
    case Judgement::Great: PlayEffectSound("seGTap"); break;
    case Judgement::Bad: PlayEffectSound("seBTap"); break;
    case Judgement::Miss: break;
  }

  // The counters, the backlight and the sound come before this check, so judging works the same
  // without an effects object.
  if (!effects) return;
  if (clearWords) effects->ClearEffects(kWordsSlot);
  switch (judgement) {
    case Judgement::PFantastic:
      // P-Fantastic is shown as two effects side by side, its own and the plain Fantastic word.
      effects->SetEffect(kWordsSlot, 565, 165, judgePFantasticEffect, 1.0, false);
      effects->SetEffect(kWordsSlot, 490, 180, judgeFantasticEffect, 1.0, false);
      break;
    case Judgement::Fantastic:
      effects->SetEffect(kWordsSlot, 490, 180, judgeFantasticEffect, 1.0, false);
      break;
    case Judgement::Great:
      effects->SetEffect(kWordsSlot, 490, 180, judgeGreatEffect, 1.0, false);
      break;
    case Judgement::Bad:
      effects->SetEffect(kWordsSlot, 490, 180, judgeBadEffect, 1.0, false);
      break;
    case Judgement::Miss:
      effects->SetEffect(kWordsSlot, 490, 180, judgeMissEffect, 1.0, false);
      break;
  }
}

// The base is worked out again from the note counts at each call, then scaled by the note's weight
// and the judgement's factor. A long note that is started comes here twice, once for its start and
// once for its end, each with the full longWeight.
void SceneGame::AddScore(Judgement judgement, double weight) {
  ScoreWeights* weights = Singleton<ScoreWeights>::get();
  const double base =
      ScoreWeights::Base(tapNoteCount, longNoteCount, weights->tapWeight, weights->longWeight);
  weights->scoreAccumulator += base * weight * weights->Factor(judgement);
}

void SceneGame::ShowTapHit(int lane) {
  if (!effects) return;
  effects->SetEffect(kTapHitSlot, laneX[lane] - 150, kHitY, tapEffect, kHitScale, false);
}

void SceneGame::ShowHeldNote(int lane, int frame) {
  // An empty effect must stop here, or the modulo below would divide by zero.
  if (!effects || tapLongEffect.empty()) return;
  const int count = static_cast<int>(tapLongEffect.size());
  // The second modulo keeps the index in range for a negative frame too: with 8 pictures, frame 19
  // gives 3 and frame -3 gives 5.
  const int index = ((frame % count) + count) % count;
  effects->SetMyGraph(lane, laneX[lane] - 150, kHitY, tapLongEffect[index], kHitScale);
}

// Runs one judge pass on the current judgeTick and laneHoldFrames; PlayBackReplay sets both and
// calls it once for each recorded frame it replays. Taps go before long notes because JudgeTap
// marks laneHit, which keeps JudgeLong from spending the same press again.
void SceneGame::JudgeFrame() {
  laneHit.fill(0);
  if (!autoPlay) {
    // A new press first sets the lane back to the normal backlight. If it hits a note,
    // ApplyJudgement overwrites this later in the same pass.
    for (int lane = 0; lane < kLanes; ++lane)
      if (laneHoldFrames[lane] == 1) laneLastJudgement[lane] = 3;
  }
  const int lanes = laneCount < kLanes ? laneCount : kLanes;
  if (autoPlay) {
    // Keeps the empty-press sound below silent when keys are touched during auto play.
    noteHitThisFrame = true;
    for (int lane = 0; lane < lanes; ++lane) AutoJudgeTap(lane);
    for (int lane = 0; lane < lanes; ++lane) AutoJudgeLong(lane);
  } else {
    for (int lane = 0; lane < lanes; ++lane) JudgeTap(lane);
    for (int lane = 0; lane < lanes; ++lane) JudgeLong(lane);
  }
  // The flag is shared by the lanes: one hit silences the empty-press sound for the whole pass,
  // and several empty presses sound once.
  if (!noteHitThisFrame) {
    for (int lane = 0; lane < lanes; ++lane) {
      if (laneHoldFrames[lane] == 1) {
        PlayEffectSound("seNormalTap");  // a press with no note in reach
        break;
      }
    }
  }
  noteHitThisFrame = false;
}

void SceneGame::JudgeTap(int lane) {
  const int channel = kTapChannelBase + laneChannel[lane];
  std::vector<BmsEvent>& notes = chart.events[channel];
  const int32_t count = static_cast<int32_t>(notes.size());
  const int32_t J = judgeTick;
  const int32_t missBound = WindowBound(3);
  // Stopping at the first note out of reach relies on the notes being in tick order.
  for (int32_t i = channelCursor[channel]; i < count; ++i) {
    BmsEvent& note = notes[i];
    if (note.alive != 1) continue;
    const int32_t T = note.tick;
    // With a reach of 40 at tick 1000, a note at 960 is missed, 961 to 1039 can be hit and 1040
    // must wait. The sums use 64 bits so that they cannot overflow near the ends of int32_t.
    if (static_cast<int64_t>(T) <= static_cast<int64_t>(J) - missBound) {
      note.alive = 0;
      channelCursor[channel] = i + 1;
      ++tapJudged;
      ApplyJudgement(Judgement::Miss, lane, true);
      return;  // one Miss per lane and pass
    }
    if (static_cast<int64_t>(T) >= static_cast<int64_t>(J) + missBound) return;
    // A hold count of 1 marks the first frame of a press, so a key kept down does not hit the
    // notes that follow. The press goes to the earliest live note in reach, even if a later one is
    // nearer.
    if (laneHoldFrames[lane] == 1) {
      const Judgement judgement = ClassifyPress(Distance(J, T));
      ApplyJudgement(judgement, lane, true);
      AddScore(judgement, Singleton<ScoreWeights>::get()->tapWeight);
      note.alive = 0;
      noteHitThisFrame = true;
      ShowTapHit(lane);
      ++tapJudged;
      channelCursor[channel] = i + 1;
      laneHit[lane] = 1;
      return;
    }
  }
}

// Starts and ends alternate in one channel, and laneHolding tells which is due: zero means a
// start, anything else an end.
void SceneGame::JudgeLong(int lane) {
  if (laneHit[lane]) return;
  const int channel = kLongChannelBase + laneChannel[lane];
  std::vector<BmsEvent>& notes = chart.events[channel];
  const int32_t count = static_cast<int32_t>(notes.size());
  const int64_t J = judgeTick;
  const int32_t missBound = WindowBound(3);
  const int32_t fantasticBound = WindowBound(1);
  const double longWeight = Singleton<ScoreWeights>::get()->longWeight;
  const int32_t held = laneHoldFrames[lane];
  for (int32_t i = channelCursor[channel]; i < count; ++i) {
    BmsEvent& note = notes[i];
    if (note.alive != 1) continue;
    const int64_t T = note.tick;
    const bool holding = laneHolding[lane] != 0;

    // The end is judged without waiting for the release. With a Fantastic bound of 20 at tick
    // 1000, an end at 980 becomes Great here, while one at 981 can still be released as Fantastic.
    if (holding && T <= J - fantasticBound) {
      // Held past the end: never worse than Great for holding too long.
      note.alive = 0;
      ApplyJudgement(Judgement::Great, lane, true);
      AddScore(Judgement::Great, longWeight);
      noteHitThisFrame = true;
      ++longJudged;
      channelCursor[channel] = i + 1;
      laneHolding[lane] = 0;
      return;
    }
    // Counted by hand instead of through ApplyJudgement, so the two misses show their word once.
    // The loop then goes on, so several overdue long notes can be missed in one pass.
    if (!holding && T <= J - missBound) {
      // The start passed unpressed: start and end are both missed.
      note.alive = 0;
      if (i + 1 < count) notes[i + 1].alive = 0;
      countMiss += 2;
      longJudged += 2;
      combo = 0;
      laneLastJudgement[lane] = 3;
      if (effects) {
        effects->ClearEffects(kWordsSlot);
        effects->SetEffect(kWordsSlot, 490, 180, judgeMissEffect, 1.0, false);
      }
      // With 10 entries and a start at 4, the cursor moves to 6. The limit covers a last start
      // that has no end after it.
      channelCursor[channel] = i + 2 < count ? i + 2 : count;
      ++i;  // the end is taken with its start
      continue;
    }
    // This applies to starts alone. An end far ahead must go on to the checks below, which keep
    // the hold picture moving and catch an early release.
    if (!holding && T >= J + missBound) return;
    if (!holding && held == 1) {
      const Judgement judgement = ClassifyPress(Distance(static_cast<int32_t>(J), note.tick));
      ApplyJudgement(judgement, lane, true);
      AddScore(judgement, longWeight);
      note.alive = 0;
      noteHitThisFrame = true;
      ++longJudged;
      ShowHeldNote(lane, 0);
      channelCursor[channel] = i + 1;
      laneHolding[lane] = 1;
      laneHit[lane] = 1;
      return;  // a Bad start breaks the combo, yet the note is held
    }
    if (holding && held > 1) {
      ShowHeldNote(lane, heldEffectFrame);
      return;
    }
    // The end may still be far ahead here. With bounds of 20 for Fantastic and 40 for reach,
    // letting go 15 ticks early gives at least Fantastic, 30 gives Great and 60 gives Miss, which
    // breaks the combo.
    if (holding && held == 0) {
      // Released: a release is never Bad, only Great at worst within reach.
      const int32_t d = Distance(static_cast<int32_t>(J), note.tick);
      Judgement judgement = Judgement::Miss;
      if (d <= WindowBound(0)) {
        judgement = Judgement::PFantastic;
      } else if (d <= fantasticBound) {
        judgement = Judgement::Fantastic;
      } else if (d <= missBound) {
        judgement = Judgement::Great;
      }
      ApplyJudgement(judgement, lane, true);
      AddScore(judgement, longWeight);
      note.alive = 0;
      ShowTapHit(lane);
      ++longJudged;
      channelCursor[channel] = i + 1;
      laneHolding[lane] = 0;
      return;
    }
  }
}

// Takes every note that is due in one pass, so a slow frame leaves none behind.
void SceneGame::AutoJudgeTap(int lane) {
  const int channel = kTapChannelBase + laneChannel[lane];
  std::vector<BmsEvent>& notes = chart.events[channel];
  const int32_t count = static_cast<int32_t>(notes.size());
  const double tapWeight = Singleton<ScoreWeights>::get()->tapWeight;
  for (int32_t i = channelCursor[channel]; i < count; ++i) {
    BmsEvent& note = notes[i];
    if (note.alive != 1) continue;
    if (note.tick > judgeTick) return;
    ApplyJudgement(Judgement::PFantastic, lane, true);
    AddScore(Judgement::PFantastic, tapWeight);
    note.alive = 0;
    ++tapJudged;
    channelCursor[channel] = i + 1;
    ShowTapHit(lane);
    // Update lights the lane from this flag, since it ignores real keys during auto play, and
    // clears it after each use.
    laneReplayPressed[lane] = 1;
  }
}

void SceneGame::AutoJudgeLong(int lane) {
  if (laneHit[lane]) return;
  const int channel = kLongChannelBase + laneChannel[lane];
  std::vector<BmsEvent>& notes = chart.events[channel];
  const int32_t count = static_cast<int32_t>(notes.size());
  const int64_t J = judgeTick;
  const int32_t missBound = WindowBound(3);
  const double longWeight = Singleton<ScoreWeights>::get()->longWeight;
  for (int32_t i = channelCursor[channel]; i < count; ++i) {
    BmsEvent& note = notes[i];
    if (note.alive != 1) continue;
    const int64_t T = note.tick;
    const bool holding = laneHolding[lane] != 0;
    if (!holding && T >= J + missBound) return;
    // At most one start or end is taken per lane and pass, and laneHolding flips each time to keep
    // the pairs in step.
    if (T <= J) {
      if (!holding) {
        ApplyJudgement(Judgement::PFantastic, lane, true);
        AddScore(Judgement::PFantastic, longWeight);
        ++longJudged;
        ShowHeldNote(lane, 0);
        laneHolding[lane] = 1;
      } else {
        ApplyJudgement(Judgement::PFantastic, lane, false);
        AddScore(Judgement::PFantastic, longWeight);
        ++longJudged;
        ShowTapHit(lane);
        laneHolding[lane] = 0;
      }
      note.alive = 0;
      channelCursor[channel] = i + 1;
      laneReplayPressed[lane] = 1;
      laneLastJudgement[lane] = 0;
      return;
    }
    if (holding) {
      // Between start and end the hold picture and the pressed flag are renewed in each pass,
      // because Update clears the flag every frame.
      ShowHeldNote(lane, heldEffectFrame);
      laneHit[lane] = 1;
      laneReplayPressed[lane] = 1;
      laneLastJudgement[lane] = 0;
      return;
    }
  }
}
