// Replay recording and playback inside the judge pass. Reading and writing
// the replay files comes with the end of play; until then a handed-over
// replay plays back no frames (every lane released).
#include <cstdint>
#include <utility>

#include "play/SceneGame.h"

void SceneGame::SetReplayParams(std::string framesText, std::string framesIv,
                                std::string playerNameArg, int32_t score, int32_t barWidthArg) {
  replayGiven = true;
  replayFramesText = std::move(framesText);
  replayFramesIv = std::move(framesIv);
  replayPlayerName = std::move(playerNameArg);
  replayScore = score;
  replayBarWidth = barWidthArg;
}

void SceneGame::LoadReplay() {
  replayFrameIndex = 0;
  replayFramesLoaded = 0;
  if (!replayGiven) {
    replayMode = 1;
    return;
  }
  replayMode = 2;
  barWidth = replayBarWidth;
  playerName = replayPlayerName;
}

void SceneGame::StoreReplayFrame() {
  // A full table keeps the first frames; the play itself goes on.
  if (replayFrameIndex < 0 || replayFrameIndex >= kReplayFrameCapacity) return;
  ReplayFrame& frame = replayFrames[replayFrameIndex];
  frame.tick = judgeTick;
  for (int lane = 0; lane < kLanes; ++lane) frame.lane[lane] = laneHoldFrames[lane];
}

void SceneGame::AdvanceReplayFrame() {
  if (replayFrameIndex < kReplayFrameCapacity) ++replayFrameIndex;
}

void SceneGame::PlayBackReplay() {
  const int32_t loaded = replayFramesLoaded < kReplayFrameCapacity ? replayFramesLoaded
                                                                   : kReplayFrameCapacity;
  if (replayFrameIndex >= loaded) {
    // Past the recorded frames every lane is released.
    for (int lane = 0; lane < kLanes; ++lane) {
      laneHoldFrames[lane] = 0;
      laneReplayPressed[lane] = 0;
    }
    JudgeFrame();
    return;
  }
  const int32_t start = replayFrameIndex;
  const int32_t target = judgeTick;
  int32_t i = start;
  while (i < loaded && replayFrames[i].tick < target) ++i;
  if (i >= 1 && i < loaded && replayFrames[i].tick != target) {
    const int64_t after = static_cast<int64_t>(replayFrames[i].tick) - target;
    const int64_t before = static_cast<int64_t>(target) - replayFrames[i - 1].tick;
    if (before < (after < 0 ? -after : after)) --i;
  }
  replayFrameIndex = i;
  int32_t n = i - start;
  if (n <= 0 && i < loaded) n += 1;
  for (int32_t k = 0; k < n; ++k) {
    const ReplayFrame& frame = replayFrames[start + k];
    judgeTick = frame.tick;
    for (int lane = 0; lane < kLanes; ++lane) {
      if (frame.lane[lane] == 0) {
        laneHoldFrames[lane] = 0;
        laneReplayPressed[lane] = 0;
      } else {
        ++laneHoldFrames[lane];
        laneReplayPressed[lane] = 1;
      }
    }
    JudgeFrame();
  }
}
