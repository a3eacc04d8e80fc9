// The play scene's frame: the song card, the start of the play clock and the
// music, the judge pass, the lane backlights, the keys of the play screen
// (Esc leaves, F7 restarts) and the end of play: clear state, banners, the
// play record, the replay and the hand-over to the result.
#include <algorithm>
#include <string>

#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/Singleton.h"
#include "app/System.h"
#include "kit/Kit.h"
#include "online/RankingEntry.h"
#include "online/SaveData.h"
#include "play/PlaySceneTransitions.h"
#include "play/ReplayScene.h"
#include "play/SceneGame.h"
#include "play/SceneResult.h"
#include "play/ScoreWeights.h"

namespace {

constexpr int kCardLastFrame = 250;
constexpr int kDecideFrame = 20;
constexpr int kFadeFromFrame = 141;
constexpr int kFadeToFrame = 160;
constexpr int kNoBannerFrame = 140;
constexpr int kHandOverFrame = 200;
constexpr int kHandedOver = 999;
constexpr int32_t kClearScore = 700000;
constexpr int kBacklightFull = 180;

// The player left with Esc: the change to selection is under way.
bool LeavingForSelection() {
  const System* system = Singleton<System>::get();
  return system->changing && system->nextState == kSceneSelect;
}

void PlaySound(const SceneGame& game, const char* name) {
  const KitHandle sound = FindHandle(game.soundEffects, name);
  if (sound != -1) KitPlaySound(sound, KIT_PLAYTYPE_BACK, 1);
}

void DecideClearState(SceneGame& game) {
  const int32_t notes = game.tapNoteCount + game.longNoteCount;
  const int32_t score = Singleton<ScoreWeights>::get()->Score();
  if (game.countPFantastic + game.countFantastic >= notes) {
    game.clearState = 3;
    PlaySound(game, "seAllFantastic");
    if (game.effects) game.effects->SetEffect(2, 0, 0, game.allFantasticEffect, 2.0, false);
  } else if (game.countBad + game.countMiss == 0) {
    game.clearState = 2;
    PlaySound(game, "seFullCombo");
    if (game.effects) game.effects->SetEffect(3, 0, 0, game.fullComboEffect, 2.0, false);
  } else {
    game.endCounter = kNoBannerFrame;
    game.clearState = score >= kClearScore ? 1 : -1;
  }

  // Auto play and playback prove nothing. Every other play is kept, as the
  // change to the result registers it: a chart with a bad line plays what
  // was read, and the record and the ranking must tell the same.
  if (game.autoPlay || game.replayMode == 2) return;
  Singleton<SaveData>::get()->UpdatePlayData(game.songFolder, game.chartFile, score,
                                             game.clearState, game.touchPlay ? 1 : 0);
  game.saveNeeded = true;
}

void HandOverToResult(SceneGame& game) {
  SaveData* save = Singleton<SaveData>::get();
  const int32_t score = Singleton<ScoreWeights>::get()->Score();
  const std::string framesText =
      game.replayMode == 1 ? WritePlayReplay(game, save->AccountID, score) : std::string();
  RankingEntry entry(save->UserName, game.songFolder, game.chartFile, score, game.clearState,
                     game.countPFantastic, game.countFantastic, game.countGreat, game.countBad,
                     game.countMiss, framesText, game.playLevel, game.touchPlay, game.hiSpeedMode);
  Singleton<SceneResult>::get()->SetPlayResult(std::move(entry), game.autoPlay,
                                               game.replayMode == 2, game.titleText, game.highScore,
                                               game.titleFontName, game.restartCount, save->Rating,
                                               game.songInfo.link, game.chart.DIFFICULT);
  Singleton<System>::get()->ChangeScene(kSceneResult, GameToResultTransition);
}

}  // namespace

void SceneGame::Update() {
  InputManager* global = Singleton<InputManager>::get();
  System* system = Singleton<System>::get();
  ScoreWeights* weights = Singleton<ScoreWeights>::get();

  if (!inputManager) MakeInputManager();

  if (global->IsKeyDown(KIT_KEY_ESCAPE, kScopeNormal)) {
    endCounter = 1;
    Singleton<SaveData>::get()->SetPlayToken("");
    system->ChangeScene(kSceneSelect, GameToSelectTransition);
  }
  if (global->IsKeyDown(KIT_KEY_F7, kScopeNormal)) {
    ++restartCount;
    RestartPlay();
  }

  if (songCardVisible) {
    const KitHandle movie = FindHandle(movies, "drawMoive");
    if (!moviePresent) {
      KitPlayMovie(movie, KIT_PLAYTYPE_LOOP, 0);
    } else {
      KitPauseMovie(movie);
    }
    const int c = weights->cardFrame;
    weights->cardBackAlpha = std::min(3 * c, 120);
    weights->cardTextAlpha = std::min(3 * c, 255);
    if (c > 150) {
      weights->cardBackAlpha = c < 200 ? static_cast<int32_t>((200 - c) * 2.4) : 0;
      weights->cardTextAlpha = c < 227 ? static_cast<int32_t>((227 - c) * 3.31) : 0;
    }
    if (c <= kCardLastFrame) {
      weights->cardFrame = c + 1;
      return;
    }
    songCardVisible = false;
  }

  // An abandoned play is only shown while the screen fades: it no longer
  // starts, judges, decides a clear state or stores a record.
  const bool abandoned = LeavingForSelection();
  if (!abandoned) {
    if (!playStarted) StartPlayClock();
    StartMusicWhenDue();

    if (AllNotesJudged()) {
      if (endCounter < kHandOverFrame) ++endCounter;
      if (countBad + countMiss == 0) {
        if (endCounter <= kDecideFrame - 1) {
          fadeAlpha = 8 * endCounter;
        } else if (endCounter >= kFadeFromFrame && endCounter <= kFadeToFrame) {
          fadeAlpha = (kFadeToFrame - endCounter) * 8;
        }
      }
      if (endCounter == kDecideFrame) DecideClearState(*this);
      if (endCounter == kHandOverFrame) {
        HandOverToResult(*this);
        endCounter = kHandedOver;
        return;
      }
    }

    judgeBpm = chart.currentBpm;
    PollInputAndJudge(false);
  }

  for (int lane = 0; lane < laneCount && lane < kLanes; ++lane) {
    const char* name = laneLastJudgement[lane] == 0   ? "BackLight_fts"
                       : laneLastJudgement[lane] == 1 ? "BackLight_gre"
                       : laneLastJudgement[lane] == 2 ? "BackLight_bad"
                                                      : "BackLight_normal";
    laneBacklightImage[lane] = FindHandle(images, name);
    const int row = laneKeyRow[lane];
    const int held = row >= 0 && row < kKeyRows ? KeyRowHoldFrames(keyRows[row], *inputManager) : 0;
    if ((held < 1 || autoPlay) && !laneReplayPressed[lane]) {
      if (laneWasPressed[lane]) {
        laneBacklightAlpha[lane] = kBacklightFull;
        laneWasPressed[lane] = 0;
      } else {
        laneBacklightAlpha[lane] =
            laneBacklightAlpha[lane] >= 1 ? laneBacklightAlpha[lane] - 10 : 0;
      }
    } else {
      laneBacklightAlpha[lane] = laneBacklightAlpha[lane] < kBacklightFull
                                     ? laneBacklightAlpha[lane] + 80
                                     : kBacklightFull;
      laneWasPressed[lane] = 1;
    }
    laneReplayPressed[lane] = 0;
  }
}
