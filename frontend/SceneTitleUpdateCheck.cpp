// The update check of the first title screen: the line asking for Enter, the
// updater run on a thread of its own, the checking dialog and its outcomes,
// and the hand-over to the updater when an update was found.
//
// The updater comes from the game's data (data\update, a folder or an
// archive). It is copied into the working folder under its fixed name and run
// there by argv, never through a shell, and only when its SHA-256 is one this
// build accepts: the copy is checked again just before each run. The update
// list beside it (Update.bat) is the updater's own data; the game never runs
// it, the updater reads it when it applies an update after the game has ended.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "BuildSettings.h"
#include "app/Constants.h"
#include "app/Cryptography.h"
#include "app/DialogHelper.h"
#include "app/InputManager.h"
#include "app/StringUtil.h"
#include "app/System.h"
#include "frontend/SceneTitle.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"

namespace {

constexpr const char* kDataUpdater = "data\\update\\Update.exe";
constexpr const char* kDataUpdateList = "data\\update\\Update.bat";
constexpr const char* kUpdaterCopy = "Update.exe";
constexpr const char* kUpdateListCopy = "Update.bat";
// Run from the working folder by a path with a separator: no PATH search.
constexpr const char* kUpdaterRun = "./Update.exe";

std::string DigestOf(const std::string& bytes) {
  const Cryptography::Bytes digest = Cryptography::Sha256(bytes);
  return Cryptography::HexEncode(digest.data(), digest.size());
}

bool Accepted(const std::vector<std::string>& digests, const std::string& digest) {
  return std::find(digests.begin(), digests.end(), digest) != digests.end();
}

bool DataFileExists(const char* path) {
  KitFileInfo info{};
  const KitHandle search = KitFileFindFirst(path, &info);
  if (search == -1) return false;
  KitFileFindClose(search);
  return true;
}

// The digest of the working folder's copy: a regular file, not a link, that
// we may run; empty otherwise.
std::string DigestOfCopy(const char* name) {
  std::string bytes;
  return KitReadOwnProgram(name, bytes) ? DigestOf(bytes) : std::string();
}

void WriteCopy(const char* name, const std::string& bytes, int mode) {
  if (KitWriteFileAtomically(name, bytes.data(), bytes.size(), mode)) return;
  KitLogAddFormat("*** UpdateCheck: could not write %s: %s ***", name, std::strerror(errno));
}

void Finish(UpdateCheckFlags& flags) { flags.updateDone.store(true, std::memory_order_release); }

void FailWith(UpdateCheckFlags& flags, int message) {
  flags.fatalMessage.store(message, std::memory_order_relaxed);
  Finish(flags);
}

}  // namespace

std::vector<std::string> BuiltInUpdaterDigests() {
  std::vector<std::string> digests;
  for (std::string item : Split(LUMAVALE_UPDATER_SHA256, ',')) {
    item.erase(std::remove_if(item.begin(), item.end(),
                              [](unsigned char c) { return std::isspace(c) != 0; }),
               item.end());
    std::transform(item.begin(), item.end(), item.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (item.size() == 64) digests.push_back(item);
  }
  return digests;
}

int UpdaterExitCode(int status) { return status == 255 ? -1 : status; }

void RunUpdateCheck(UpdateCheckJob job) {
  UpdateCheckFlags& flags = *job.flags;
  if (!DataFileExists(kDataUpdater) || !DataFileExists(kDataUpdateList)) {
    FailWith(flags, SceneTitle::kMessageUpdateDataBad);
    return;
  }
  std::string updater;
  std::string list;
  if (!KitFileReadAll(kDataUpdater, updater) || !KitFileReadAll(kDataUpdateList, list)) {
    FailWith(flags, SceneTitle::kMessageUpdateDataBad);
    return;
  }
  // An updater this build does not know is not run: the data is not ours.
  const std::string digest = DigestOf(updater);
  if (!Accepted(job.acceptedDigests, digest)) {
    FailWith(flags, SceneTitle::kMessageUpdateDataBad);
    return;
  }
  // Each copy is written beside its name and moved over it in one step, so an
  // older copy (or whatever stood under that name) is replaced and never
  // written through. A copy that cannot be written is logged with its cause,
  // and the updater's shows as missing below.
  WriteCopy(kUpdaterCopy, updater, 0700);
  WriteCopy(kUpdateListCopy, list, 0600);
  std::this_thread::sleep_for(std::chrono::milliseconds(job.settleMilliseconds));

  // Something may have taken or changed the copy meanwhile (security software).
  if (DigestOfCopy(kUpdaterCopy) != digest) {
    FailWith(flags, SceneTitle::kMessageUpdaterMissing);
    return;
  }
  flags.updaterDigest = digest;
  const int version = KitRunProcess({kUpdaterRun, "/v"}, true);
  KitLogAddFormat("DataUpdate Version %d", version == -1 ? 0 : version);

  const bool stillOurs = DigestOfCopy(kUpdaterCopy) == digest;
  const int status =
      stillOurs ? KitRunProcess({kUpdaterRun, "/c", "/u", job.resourceListUrl}, true) : -1;
  if (status == -1) {
    flags.updateLaunchFailed.store(true, std::memory_order_relaxed);
  } else {
    const int code = UpdaterExitCode(status);
    flags.updateFound.store(code != 0, std::memory_order_relaxed);
    flags.updateError.store(code == -1, std::memory_order_relaxed);
    KitLogAddFormat("DataUpdate exitcode %d", code);
  }
  Finish(flags);
}

[[noreturn]] void LaunchUpdateBatch(const std::string& updaterDigest) {
  // The updater applies the list once the game has ended, then starts it again.
  if (!updaterDigest.empty() && DigestOfCopy(kUpdaterCopy) == updaterDigest) {
    KitRunProcess({kUpdaterRun, "/a", kUpdateListCopy, std::to_string(KitGetProcessId()),
                   KitGetProgramPath()},
                  false);
  }
  DialogHelper::GameExit(0);
}

void SceneTitle::UpdateCheckScreen(int dialogResult) {
  InputManager* input = Singleton<InputManager>::get();
  System* system = Singleton<System>::get();
  input->clickSeen = true;
  switch (updateState) {
    case kUpdateWaitForStart: {
      input->ClearTouchAreas();
      input->AddTouchArea(0, 0, System::kScreenWidth, System::kScreenHeight, kKeyReturn,
                          kScopeNormal);
      const bool enter = input->GetKey(kKeyReturn, kScopeNormal) == 1;
      // A click counts only when nothing else (a dialog, the settings window) is open.
      const bool click = input->clickLogResult == 0 && input->mode == kInputModeAll;
      if (!enter && !click) break;
      PlaySe("seChoice");
      updateFlags = std::make_shared<UpdateCheckFlags>();
      UpdateCheckJob job{updateFlags, updaterDigests, kResourceDataListUrl,
                         updateSettleMilliseconds};
      // A scripted run's frames wait for the check (it runs the updater, in real time).
      KitHarnessBeginWork();
      try {
        std::thread([job = std::move(job)]() mutable {
          RunUpdateCheck(std::move(job));
          KitHarnessEndWork();
        }).detach();
      } catch (const std::system_error&) {
        KitHarnessEndWork();
        updateFlags->updateLaunchFailed = true;
        updateFlags->updateDone.store(true, std::memory_order_release);
      }
      system->ShowDialog("\n更新データ確認中", "", "", false);
      updateState = kUpdateChecking;
      break;
    }
    case kUpdateChecking: {
      input->ClearTouchAreas();
      switch (checkingFrames) {
        case 30:
          system->ShowDialog("\n更新データがないか確認中・", "", "", false);
          break;
        case 60:
          system->ShowDialog("\n更新データがないか確認中・・", "", "", false);
          break;
        case 90:
          system->ShowDialog("\n更新データがないか確認中・・・", "", "", false);
          break;
        case 120:
          system->ShowDialog("\n更新データがないか確認中", "", "", false);
          checkingFrames = 0;
          break;
        default:
          break;
      }
      ++checkingFrames;
      UpdateCheckFlags& flags = *updateFlags;
      if (!flags.updateDone.load(std::memory_order_acquire)) break;
      if (const int message = flags.fatalMessage.load(std::memory_order_relaxed)) {
        DialogHelper::ShowMessageByCode(message);  // ends the game
        break;
      }
      if (flags.updateLaunchFailed.load(std::memory_order_relaxed)) {
        system->ShowDialog(
            "更新チェックの実施に失敗しました。\n再インストールをしてみてください。\nゲームを終了します。",
            "終了", "", false);
        updateState = kUpdateFailed;
      } else if (flags.updateError.load(std::memory_order_relaxed)) {
        system->ShowDialog(
            "更新チェックでエラーが発生しました。\nネットワーク接続を見直してください。\nゲームを終了します。",
            "終了", "", false);
        updateState = kUpdateFailed;
      } else if (flags.updateFound.load(std::memory_order_relaxed)) {
        system->ShowDialog("更新ファイルが見つかりました！\n更新するため、ゲームを終了します。",
                           "終了", "", false);
        updateState = kUpdateFound;
      } else {
        updateState = kUpdateNone;
      }
      break;
    }
    case kUpdateFound:
      if (dialogResult != 0) {
        PlaySe("seChoice");
        LaunchUpdateBatch(updateFlags->updaterDigest);
      }
      break;
    case kUpdateNone:
      state = kTitleMenu;
      updateState = kUpdateWaitForStart;
      // Closed as System closes a dialog, without its sound.
      system->message.clear();
      input->RemoveTouchAreas(kScopeSystem);
      std::fill(input->keyHold.begin(), input->keyHold.end(), 2);
      input->clickButton = 0;
      input->mode = kInputModeAll;
      break;
    case kUpdateFailed:
      if (dialogResult != 0) {
        PlaySe("seChoice");
        DialogHelper::GameExit(0);
      }
      break;
    default:
      break;
  }
}
