/*
 * The change to the result runs step by step: the call with first set ends the play and sends the
 * score, and later calls each take one step, returning false until the result scene has been
 * entered. GameToResultState carries the position between calls, so the call with first set must
 * come before the others. Auto plays and replays start at step 2, past the registration. The
 * change to song selection leaves its work to ChangeToSelect and keeps a flag for it between
 * calls.
 */
#include "play/PlaySceneTransitions.h"

#include "app/Config.h"
#include "app/Singleton.h"
#include "frontend/SceneSelect.h"
#include "kit/KitCore.h"
#include "online/SaveData.h"
#include "play/SceneGame.h"
#include "play/SceneResult.h"

int32_t GameToResultState = 0;

namespace {

bool gameToSelectEntered = false;

bool RegistrationSkipped(SceneResult* result) { return result->IsAutoPlay() || result->IsReplay(); }

}  // namespace

bool GameToSelectTransition(bool first) {
  return ChangeToSelect(
      first, Singleton<SceneGame>::get(), [](int mode) { return mode == 1; },
      &gameToSelectEntered);
}

bool GameToResultTransition(bool first) {
  SceneGame* game = Singleton<SceneGame>::get();
  SceneResult* result = Singleton<SceneResult>::get();
  SaveData* save = Singleton<SaveData>::get();
  if (first) {
    GameToResultState = 1;
    game->Exit();
    if (RegistrationSkipped(result)) {
      GameToResultState = 2;
    } else {
      // Kept before it goes out: a game that ends on the service's answer
      // sends the play after the next login.
      save->KeepPlay(result->GetScoreEntry(), result->GetRestartCount(), game->saveNeeded);
      save->RankingRegister(result->GetScoreEntry(), result->GetRestartCount());
    }
    if (Singleton<Config>::get()->memorymode == 1) game->ReleaseResources();
    if (!result->resourcesLoaded) result->LoadResources();
    return false;
  }
  switch (GameToResultState) {
    case 99:
      if (!RegistrationSkipped(result))
        save->RankingRegister(result->GetScoreEntry(), result->GetRestartCount());
      GameToResultState = 1;
      return false;
    case 1: {
      const int32_t answer = save->RankingRegister_Wait();
      if (answer == 1) {
        save->KeptPlayRegistered();
        GameToResultState = 2;
      }
      // An answer other than 1 or -1 leaves the state at 1, so the next call asks again.
      if (answer == -1) GameToResultState = 99;
      return false;
    }
    case 2:
      if (game->saveNeeded) save->Save();
      GameToResultState = 3;
      return false;
    case 3:
      if (game->saveNeeded) {
        const int32_t answer = save->Save_Wait();
        if (answer == 0) return false;
        // saveNeeded is still set here, so going back to step 2 sends the save once more.
        if (answer == -1) {
          GameToResultState = 2;
          return false;
        }
        game->saveNeeded = false;
      }
      save->KeptPlaySaved();
      if (KitGetASyncLoadCount() != 0) return false;
      result->Enter();
      return true;
    default:
      return false;
  }
}
