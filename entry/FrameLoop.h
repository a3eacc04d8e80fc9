// The frame loop of the game, one frame at a time: the program runs it until
// it reports the end, and the tests and benchmarks drive the same frames.
#pragma once
#include <functional>

class System;

enum class FramePoint { kMiddle, kEnd };

// The points of a frame an observer is told of, in their order.
enum class FramePhase {
  kStarted,  // the frame's start time taken, before the input
  kUpdated,  // System's and the scene's updates done, before the draws
  kFlipped,  // the flip returned
  kJudging,  // the middle of the period reached, before the judge pass (frames with one)
  kJudged,   // the judge pass done
  kResting,  // before the wait for the rest of the period (frames of the loop's own waits
             // that wait)
  kRested,   // that wait over
};

struct FrameOptions {
  // False leaves the clear, the scene's draw and the overlays out (tests that
  // only count frames); the game always draws.
  bool draw = true;
  // In place of the loop's waits when set: called at the middle of the frame
  // (before the judge pass there) and at its end. Tests step the virtual clock
  // there by exact microseconds, where the loop's waits count whole milliseconds.
  std::function<void(FramePoint)> wait;
  // Told of each phase as the frame reaches it, when set: the benchmarks time
  // the frame's parts through it. `restMs` is the wait the loop is about to
  // make at kResting, in whole milliseconds (0 at the other phases).
  std::function<void(FramePhase phase, int restMs)> observe;
};

// One frame: clear (F10 or a screen that cannot be cleared ends the loop),
// input, System::Update, the scene's update and draw (one skipped when
// System asks), the overlays, the flip, the play scene's mid-frame judge pass,
// the wait for the rest of the period, the FPS count and the message pump.
// False when the loop is to end. Reaches the scenes through System::sceneHost.
bool RunFrame(System* system, const FrameOptions& options = {});

// Frames until one reports the end.
void RunFrameLoop(System* system);
