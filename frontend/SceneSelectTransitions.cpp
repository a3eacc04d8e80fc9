// How a play leaves the selection: the check with the service before every
// play chosen here, the tutorial start, the replay of the player's own file,
// and the loaders of the changes to the play scene and to the title.
#include <optional>
#include <string>

#include "app/Config.h"
#include "app/Constants.h"
#include "app/Cryptography.h"
#include "app/DialogHelper.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "frontend/SceneSelect.h"
#include "frontend/SceneTitle.h"
#include "kit/Kit.h"
#include "online/SaveData.h"
#include "play/replay/ReplayFile.h"
#include "play/SceneGame.h"

bool tutorialByTouch = false;

namespace {

constexpr int kTutorialMissingMessage = 2012;
constexpr int kNoReplayMessage = 2017;

// Whether a scene's resources are still loaded (a scene without such a flag
// is taken as not loaded).
template <class Scene>
bool ResourcesLoaded(const Scene* scene) {
  if constexpr (requires { scene->resourcesLoaded; }) {
    return scene->resourcesLoaded;
  } else if constexpr (requires { scene->images.empty(); }) {
    return !scene->images.empty();
  } else {
    return false;
  }
}

// The shape of both loaders: leave the selection on the first call, enter the
// target once nothing is loading, end once the target's own loads are done.
template <class Scene>
bool LeaveSelection(bool first, bool* entered, bool endConnecting) {
  SceneSelect* select = Singleton<SceneSelect>::get();
  Scene* target = Singleton<Scene>::get();
  System* system = Singleton<System>::get();
  if (first) {
    KitWait(SceneSelect::kLeavePauseMs);
    if (endConnecting) system->ShowConnecting(false);
    *entered = false;
    system->touchGuideImage = 0;
    system->touchGuideAlpha = 0;
    select->Exit();
    if (Singleton<Config>::get()->memorymode < 3) select->ReleaseResources();
    if (!ResourcesLoaded(target)) target->LoadResources();
    return false;
  }
  if (KitGetASyncLoadCount() == 0 && !*entered) {
    *entered = true;
    KitStopSound(select->Sound("genreSelectbgm"));
    KitStopSound(select->PreviewSound());
    target->Enter();
    return false;
  }
  return KitGetASyncLoadCount() == 0;
}

bool selectToGameEntered = false;
bool selectToTitleEntered = false;

}  // namespace

bool ChangeToSelect(bool first, IScene* from, bool (*releases)(int memoryMode), bool* entered) {
  SceneSelect* select = Singleton<SceneSelect>::get();
  if (first) {
    *entered = false;
    from->Exit();
    if (releases(Singleton<Config>::get()->memorymode)) from->ReleaseResources();
    if (!select->resourcesLoaded) select->LoadResources();
    return false;
  }
  if (KitGetASyncLoadCount() == 0 && !*entered) {
    *entered = true;
    select->Enter();
    return false;
  }
  return KitGetASyncLoadCount() == 0;
}

bool SelectToGameTransition(bool first) {
  return LeaveSelection<SceneGame>(first, &selectToGameEntered, true);
}

bool SelectToTitleTransition(bool first) {
  return LeaveSelection<SceneTitle>(first, &selectToTitleEntered, false);
}

void SceneSelect::UpdatePrePlay(int dialogResult) {
  System* system = Singleton<System>::get();
  switch (prePlayStep) {
    case 0:
      prePlayStep = 1;
      break;
    case 1: {
      // A song kept as a plain folder has no archive: the digest goes empty.
      const std::string archive = "score/" + playFolder + ".kpd";
      char digest[65] = {};
      if (Cryptography::Sha256File(archive.c_str(), digest) != 0) digest[0] = '\0';
      playCheck.SendCheck(archive, playFolder, playChartFile, Singleton<Config>::get()->barWidth,
                          digest);
      prePlayStep = 2;
      break;
    }
    case 2:
      playCheck.RecvCheck();
      if (!playCheck.IsDone()) break;
      if (playCheck.IsRefused()) {
        system->ShowDialog(
            "譜面データが破損している可能性があります。\n"
            "ゲームを再起動してください。\n"
            "ゲームを終了します。",
            "OK", "", false);
        prePlayStep = 3;
      } else {
        PlaySe("seChoice2");
        // State 3 brings the selection back to the song after the play.
        selectState = kSelectSpeed;
        prePlayStep = 0;
        system->ChangeScene(kSceneGame, &SelectToGameTransition);
      }
      break;
    case 3:
      if (dialogResult != 0) {
        PlaySe("seChoice");
        DialogHelper::GameExit(0);
      }
      break;
    default:
      break;
  }
}

void SceneSelect::StartTutorialPlay() {
  const std::string& folder = tutorialByTouch ? kTutorialFolderTouch : kTutorialFolderKeys;
  const SongInfo* song = nullptr;
  for (const SongInfo& info : songTable.songInfos) {
    if (info.folder == folder) {
      song = &info;
      break;
    }
  }
  if (!song) {
    const std::string detail = "読み込もうとした譜面:" + folder + "\\" + kTutorialChartFile;
    DialogHelper::ShowErrorWithDetail(kTutorialMissingMessage, detail);
    return;
  }
  if (!Singleton<SceneGame>::get()->SetPlayParams(false, folder, kTutorialChartFile, false, true,
                                                  *song, tutorialByTouch)) {
    // The play scene has said why; the offer can be taken again.
    tutorialStep = 3;
    return;
  }
  Singleton<SaveData>::get()->SetTutorialDisplayed(true);
  tutorialStep = 0;
  playCheck.SetMode("Play");
  // The check names the tutorial chart that is played, not the one under the cursor.
  playFolder = folder;
  playChartFile = kTutorialChartFile;
  selectState = kSelectPrePlay;
  prePlayStep = 0;
}

void SceneSelect::StartReplay(std::string suffix) {
  const SongInfo* info = SelectedInfo();
  const ChartEntry* chart = SelectedChart();
  if (!info || !chart) return;
  const std::string stem = ReplayFile::Stem(info->folder, chart->chartHeader->DIFFICULT,
                                            Singleton<SaveData>::get()->AccountID);
  // A file that is not a whole replay counts as no replay.
  std::optional<ReplayFile::Fields> fields;
  if (!stem.empty()) fields = ReplayFile::Read(stem + suffix);
  std::optional<ReplayFile::Summary> summary;
  if (fields) summary = ReplayFile::DecryptSummary(fields->summaryText, fields->summaryIv);
  // Nor is one whose frames do not read: it would play every lane released
  // under the summary's score.
  ReplayFrame first{};
  if (summary && ReplayFile::DecodeFrames(fields->framesText, fields->framesIv, &first, 1) == 0)
    summary.reset();
  if (!summary) {
    DialogHelper::ShowMessageByCode(kNoReplayMessage);
    return;
  }
  InputManager* input = Singleton<InputManager>::get();
  const bool byTouch = input->GetTouchHold(kKeyN, kScopeNormal) == 1 ||
                       input->GetTouchHold(kKeyH, kScopeNormal) == 1;
  SceneGame* game = Singleton<SceneGame>::get();
  if (!game->SetPlayParams(false, chart->songFolder, chart->chartFile, hiSpeedOn, movieOn, *info,
                           byTouch))
    return;
  game->SetReplayParams(fields->framesText, fields->framesIv, summary->playerName, summary->score,
                        summary->barWidth);
  PlaySe("seChoice2");
  // No check for the player's own replay; the state stays at the difficulty.
  Singleton<System>::get()->ChangeScene(kSceneGame, &SelectToGameTransition);
}
