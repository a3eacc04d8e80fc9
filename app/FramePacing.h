// The frame loop's pacing arithmetic, kept apart so it can be checked alone.
#pragma once
#include "app/IScene.h"

// Target length of one frame in milliseconds: 1000 / (fpsmode × 30).
inline double FramePeriodMs(int fpsmode) { return 1000.0 / (fpsmode * 30.0); }

// The second input-and-judge pass runs only while a song is being played.
inline bool MidFramePassDue(int state, int endCounter) {
  return state == kSceneGame && endCounter <= 0;
}

// True while no more than half the period has passed since the frame start.
inline bool MidFrameWaitMore(double periodMs, double elapsedMs) {
  return !(periodMs * 0.5 > periodMs - elapsedMs);
}

// The rest of the frame, counted from the end of the previous one: false when
// the period has already passed (no wait), else the whole milliseconds to wait.
inline bool RestWaitMs(double periodMs, double elapsedMs, int* waitMs) {
  if (!(periodMs > elapsedMs)) return false;
  *waitMs = static_cast<int>(periodMs + 0.5 - elapsedMs);
  return true;
}
