#include "play/ReplayScene.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "kit/KitCore.h"
#include "kit/KitWindow.h"
#include "play/replay/ReplayFile.h"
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

void SceneGame::RewindReplay() {
  replayFrameIndex = 0;
  replayFramesPlayed = -1;
  autoRecorder.Reset();
}

void SceneGame::LoadReplay() {
  RewindReplay();
  replayFramesLoaded = 0;
  if (!replayGiven) {
    replayMode = 1;
    return;
  }
  replayMode = 2;
  replayFramesLoaded = ReplayFile::DecodeFrames(replayFramesText, replayFramesIv,
                                                replayFrames.data(), kReplayFrameCapacity);
  if (replayFramesLoaded == 0)
    KitLogAdd("replay: the frames could not be read; all lanes stay released\n");
  // A ranking line's speed is outside input too: keep it within the setting's range.
  barWidth = std::clamp(replayBarWidth, ReplayFile::kMinBarWidth, ReplayFile::kMaxBarWidth);
  playerName = replayPlayerName;
}

AutoPlayRecorder::Lanes SceneGame::RecordedLanes() const {
  return {&chart, channelCursor.data(), laneChannel.data(), laneCount};
}

void SceneGame::StoreReplayFrame() {
  // A full table keeps the first frames: the recording simply stops.
  if (replayFrameIndex < 0 || replayFrameIndex >= kReplayFrameCapacity) return;
  if (autoPlay) {
    autoRecorder.BeforePass(RecordedLanes());
    return;
  }
  ReplayFrame& frame = replayFrames[replayFrameIndex];
  frame.tick = judgeTick;
  for (int lane = 0; lane < kLanes; ++lane) frame.lane[lane] = laneHoldFrames[lane];
}

void SceneGame::AdvanceReplayFrame() {
  if (replayFrameIndex < 0 || replayFrameIndex >= kReplayFrameCapacity) return;
  if (autoPlay) {
    // The auto player presses no keys: record the presses that give its judgements.
    replayFrameIndex += autoRecorder.AfterPass(RecordedLanes(), judgeTick, replayFrames.data(),
                                               replayFrameIndex, kReplayFrameCapacity);
    return;
  }
  ++replayFrameIndex;
}

void SceneGame::PlayBackReplay() {
  const int loaded = std::clamp(replayFramesLoaded, 0, static_cast<int>(kReplayFrameCapacity));
  const int start = std::clamp(replayFrameIndex, 0, loaded);
  if (start >= loaded) {
    // Past the recorded frames every lane is released; the play still ends.
    for (int lane = 0; lane < kLanes; ++lane) {
      laneHoldFrames[lane] = 0;
      laneReplayPressed[lane] = 0;
    }
    replayFrameIndex = start;
    JudgeFrame();
    return;
  }

  int i = start;
  while (i < loaded && replayFrames[i].tick < judgeTick) ++i;
  // The nearer of frames i and i - 1; on a tie frame i stays.
  if (i >= 1 && i < loaded && replayFrames[i].tick != judgeTick &&
      std::llabs(static_cast<int64_t>(replayFrames[i - 1].tick) - judgeTick) <
          std::llabs(static_cast<int64_t>(replayFrames[i].tick) - judgeTick))
    --i;
  replayFrameIndex = i;

  int n = i - start;
  if (n <= 0 && i < loaded) n += 1;
  for (int k = 0; k < n; ++k) {
    const ReplayFrame& frame = replayFrames[start + k];
    // A lane recorded as just pressed (1) is pressed again even where it was
    // down in the frame before: the play saw a press there (another key of
    // the lane's row, or the auto player's tap inside its own long note).
    // A frame replayed again (the judge tick standing at it, or stepping
    // back, as it can at a freeze) presses and releases nothing: the lanes
    // stay as the newest frame left them and held ones count on.
    const bool firstTime = start + k > replayFramesPlayed;
    if (firstTime) replayFramesPlayed = start + k;
    judgeTick = frame.tick;
    for (int lane = 0; lane < kLanes; ++lane) {
      const bool down = firstTime ? frame.lane[lane] != 0 : laneHoldFrames[lane] != 0;
      if (!down) {
        laneHoldFrames[lane] = 0;
        laneReplayPressed[lane] = 0;
      } else {
        laneHoldFrames[lane] = firstTime && frame.lane[lane] == 1 ? 1 : laneHoldFrames[lane] + 1;
        laneReplayPressed[lane] = 1;
      }
    }
    JudgeFrame();
  }
}

namespace {

constexpr const char kReplayNotWrittenText[] =
    "リプレイデータを保存できませんでした。\nReplayフォルダが書き込み可能か確認してください。";

// Logged every time; the player is told once per play, and the play goes on.
void ReportNotWritten(const std::string& gamePath, bool* told) {
  KitLogAddFormat("replay: %s could not be written", gamePath.c_str());
  if (*told) return;
  *told = true;
  KitMessageBox(KitGetMainWindowHandle(), kReplayNotWrittenText, "Warning",
                KIT_MB_OK | KIT_MB_ICONWARNING);
}

}  // namespace

std::string WritePlayReplay(const SceneGame& game, const std::string& accountId, int32_t score) {
  const std::string stem = ReplayFile::Stem(game.songFolder, game.chart.DIFFICULT, accountId);
  if (stem.empty()) {
    KitLogAdd("replay: the account ID or song folder cannot name a replay file; none written\n");
    return "";
  }
  bool told = false;
  const std::string newestPath = stem + ReplayFile::kNewestSuffix;
  ReplayFile::PendingWrite newest(newestPath);
  if (!newest.IsOpen()) {
    ReportNotWritten(newestPath, &told);
    return "";
  }

  const int count =
      std::clamp(game.replayFrameIndex, 0, static_cast<int>(SceneGame::kReplayFrameCapacity));
  const std::optional<ReplayFile::Fields> fields =
      ReplayFile::Encrypt(game.replayFrames.data(), count, {game.playerName, score, game.barWidth});
  if (!fields) return "";
  const std::string line = ReplayFile::JoinLine(*fields);
  if (!newest.Commit(line)) ReportNotWritten(newestPath, &told);

  // An auto play is not the player's own play: it never replaces the player's
  // best replay.
  if (!game.autoPlay && game.highScore <= score) {
    const std::string bestPath = stem + ReplayFile::kHiscoreSuffix;
    ReplayFile::PendingWrite best(bestPath);
    if (!best.IsOpen() || !best.Commit(line)) ReportNotWritten(bestPath, &told);
  }
  return fields->framesText + "," + fields->framesIv;
}
