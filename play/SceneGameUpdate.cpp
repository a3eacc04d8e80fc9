// The play scene's frame: the song card, the start of the play clock and of
// the music, the frame's judge pass and the lane backlights. The end of the
// play and the way back to the selection come with the result scene.
#include "app/InputManager.h"
#include "app/Singleton.h"
#include "kit/Kit.h"
#include "play/SceneGame.h"
#include "play/ScoreWeights.h"

void SceneGame::Update() {
  if (!inputManager) MakeInputManager();
  InputManager* input = Singleton<InputManager>::get();

  if (input->IsKeyDown(KIT_KEY_F7, kScopeNormal)) {
    restartCount += 1;
    RestartPlay();
  }

  if (songCardVisible) {
    const KitHandle movie = FindHandle(movies, "drawMoive");
    if (!moviePresent) {
      KitPlayMovie(movie, KIT_PLAYTYPE_LOOP, 0);
    } else {
      KitPauseMovie(movie);
    }
    ScoreWeights* card = Singleton<ScoreWeights>::get();
    const int c = card->cardFrame;
    card->cardBackAlpha = 3 * c < 120 ? 3 * c : 120;
    card->cardTextAlpha = 3 * c < 255 ? 3 * c : 255;
    if (c > 150) {
      card->cardBackAlpha = c < 200 ? static_cast<int>((200 - c) * 2.4) : 0;
      card->cardTextAlpha = c < 227 ? static_cast<int>((227 - c) * 3.31) : 0;
    }
    if (c <= 250) {
      card->cardFrame = c + 1;
      return;
    }
    songCardVisible = false;
  }

  if (!playStarted) StartPlayClock();
  StartMusicWhenDue();

  judgeBpm = chart.currentBpm;
  PollInputAndJudge(false);

  for (int lane = 0; lane < laneCount && lane < kLanes; ++lane) {
    const int kind = laneLastJudgement[lane];
    laneBacklightImage[lane] = FindHandle(images, kind == 0   ? "BackLight_fts"
                                                  : kind == 1 ? "BackLight_gre"
                                                  : kind == 2 ? "BackLight_bad"
                                                              : "BackLight_normal");
    const int row = laneKeyRow[lane];
    const int held = row >= 0 && row < kKeyRows ? KeyRowHoldFrames(keyRows[row], *inputManager) : 0;
    if ((held < 1 || autoPlay) && !laneReplayPressed[lane]) {
      if (laneWasPressed[lane]) {
        laneBacklightAlpha[lane] = 180;
        laneWasPressed[lane] = 0;
      } else {
        laneBacklightAlpha[lane] = laneBacklightAlpha[lane] >= 1 ? laneBacklightAlpha[lane] - 10 : 0;
      }
    } else {
      laneBacklightAlpha[lane] = laneBacklightAlpha[lane] < 180 ? laneBacklightAlpha[lane] + 80 : 180;
      laneWasPressed[lane] = 1;
    }
    laneReplayPressed[lane] = 0;
  }
}
