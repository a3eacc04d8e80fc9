// Makes the stored files of tests/stored/files once, with the game's own
// writers and the values of StoredValues.h, under the build's settings (the
// development keys): make_stored_files <empty folder>. The tests never run
// it; they read what it made (README.md).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/Config.h"
#include "app/Singleton.h"
#include "online/RankingEntry.h"
#include "online/SaveData.h"
#include "play/ReplayScene.h"
#include "play/SceneGame.h"
#include "stored/StoredValues.h"

namespace fs = std::filesystem;

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "make_stored_files: %s\n", what);
  return 1;
}

bool WriteSettings() {
  Config* config = Singleton<Config>::get();
  if (!config->WriteDefaults()) return false;
  // As the settings window writes them, one key at a time.
  config->SetWindowMode(stored::kWindowMode);
  if (!config->SetWindowSize(stored::kWindowWidth, stored::kWindowHeight)) return false;
  config->SetDelayTiming(stored::kDelayTiming);
  config->SetBgmVolume(stored::kBgm);
  config->SetSeVolume(stored::kSe);
  config->SetBarWidth(stored::kBarWidth);
  config->SetSkin(stored::kSkin);
  return Config::WriteSetting("game", "seNo", std::to_string(stored::kSeNo)) &&
         Config::WriteSetting("game", "SePfFChange", stored::kSePfFChange ? "1" : "0") &&
         Config::WriteSetting("game", "noticeNote", stored::kNoticeNote ? "1" : "0") &&
         Config::WriteSetting("system", "SystemInfomation", stored::kSystemInformation ? "1" : "0");
}

// The replay the end of the play writes; its frames' text and IV, as the
// play's registration carries them.
std::string WriteReplay() {
  auto game = std::make_unique<SceneGame>();
  game->songFolder = stored::kSongFolder;
  game->chart.DIFFICULT = stored::kDifficulty;
  game->playerName = stored::kPlayerName;
  game->barWidth = stored::kBarWidth;
  game->highScore = stored::kHighScore;
  game->replayFrameIndex = stored::kFrameCount;
  for (int i = 0; i < stored::kFrameCount; ++i) game->replayFrames[i] = stored::Frame(i);
  return WritePlayReplay(*game, stored::kAccountId, stored::kScore);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: make_stored_files <empty folder>");
  const fs::path out = fs::absolute(argv[1]);
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec || !fs::is_empty(out)) return Fail("the folder must be new or empty");
  // Boxes answered by themselves; the working and application-data folders in `out`.
  setenv("LUMAVALE_HEADLESS", "1", 1);
  setenv("XDG_DATA_HOME", (out / stored::kAppData).c_str(), 1);
  fs::current_path(out);
  fs::create_directory("Replay");

  if (!WriteSettings()) return Fail("the settings were not written");
  const std::string replayData = WriteReplay();
  if (replayData.empty()) return Fail("the replay was not written");

  SaveData save;
  save.AccountID = stored::kAccountId;
  save.Pass = stored::kPassword;
  save.UserName = stored::kUserName;
  save.PlayToken = stored::kPlayToken;
  save.Rating = stored::kRating;
  save.SetTutorialDisplayed(stored::kTutorialDisplayed);
  if (!save.SaveLoginKey()) return Fail("the auto-login file was not written");

  const RankingEntry entry(stored::kPlayerName, stored::kSongFolder, stored::kChartFile,
                           stored::kScore, stored::kClearState, stored::kPFantastic,
                           stored::kFantastic, stored::kGreat, stored::kBad, stored::kMiss,
                           replayData, stored::kLevel, stored::kTouchMode, stored::kHiSpeed);
  if (!save.KeepPlay(entry, stored::kRestartCount, stored::kSavePending))
    return Fail("the play was not kept");

  save.UpdatePlayData(stored::kSongFolder, stored::kChartFile, stored::kScore, stored::kClearState,
                      stored::kTouchMode ? 1 : 0);
  save.UpdatePlayData(stored::kOtherFolder, stored::kOtherChart, stored::kOtherScore,
                      stored::kOtherClearState, 0);
  std::ofstream(stored::kSaveDocumentFile, std::ios::binary) << save.BuildSaveDataXml();

  for (const char* file : {stored::kReplayFile, stored::kSettingsFile, stored::kLoginKeyFile,
                           stored::kKeptPlayFile, stored::kSaveDocumentFile}) {
    if (!fs::is_regular_file(file)) {
      std::fprintf(stderr, "make_stored_files: %s is missing\n", file);
      return 1;
    }
    std::printf("%s\n", (out / file).c_str());
  }
  return 0;
}
