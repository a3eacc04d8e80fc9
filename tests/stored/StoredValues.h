// What the stored files of tests/stored/files hold: the values
// make/MakeStoredFiles.cpp gave the game's writers once, and what every later
// build's readers must find in them again (StoredFilesTest.cpp). Change
// nothing here without making the files again, and make them again only for
// a change of format the game still reads the old files of (README.md).
#pragma once
#include <cstdint>

#include "play/replay/ReplayFrame.h"

namespace stored {

// Where the game put each file, under the folder it was made in: the working
// folder (replay, settings) and, below appdata/, the application-data folder
// (XDG_DATA_HOME: the auto-login file and the kept play).
inline constexpr const char* kReplayFile = "Replay/stored_song_2_stored01_newest.rep";
inline constexpr const char* kSettingsFile = "config/system.ini";
inline constexpr const char* kAppData = "appdata";
inline constexpr const char* kLoginKeyFile = "appdata/Lumavale/game/login.key";
// pending_<hex of the account ID>.play
inline constexpr const char* kKeptPlayFile =
    "appdata/Lumavale/game/pending_73746f7265643031.play";
// The save document as the game sends it to the service (it keeps no file of it).
inline constexpr const char* kSaveDocumentFile = "save.xml";

// ---- The account ---------------------------------------------------------------
inline constexpr const char* kAccountId = "stored01";
inline constexpr const char* kPassword = "pass,word9";  // a ',' in it: three fields
inline constexpr const char* kUserName = "テスト走者";    // CP932
inline constexpr const char* kPlayToken = "token-0123";
inline constexpr double kRating = 1234.567891;
inline constexpr bool kTutorialDisplayed = true;

// ---- The play: its replay, kept registration and record ----------------------
inline constexpr const char* kPlayerName = "テスト,走者";  // CP932, a ',' in it
inline constexpr const char* kSongFolder = "stored_song";
inline constexpr const char* kChartFile = "stored_song_hard.bms";
inline constexpr int32_t kDifficulty = 2;
inline constexpr int32_t kScore = 987654;
inline constexpr int32_t kHighScore = 1000000;  // above the score: only the newest replay
inline constexpr int32_t kBarWidth = 650;
inline constexpr int32_t kClearState = 2;
inline constexpr int32_t kPFantastic = 300, kFantastic = 120, kGreat = 30, kBad = 4, kMiss = 0;
inline constexpr double kLevel = 7.5;
inline constexpr bool kTouchMode = true;
inline constexpr bool kHiSpeed = false;
inline constexpr int32_t kRestartCount = 2;
inline constexpr bool kSavePending = true;

inline constexpr int kFrameCount = 64;
inline ReplayFrame Frame(int i) {
  ReplayFrame f;
  f.tick = 12 + i * 37;
  for (int lane = 0; lane < 5; ++lane) f.lane[lane] = (i + lane) % 3 == 0 ? i % 5 + 1 : 0;
  return f;
}

// The second record of the save document: a failed play of another song.
inline constexpr const char* kOtherFolder = "その他";  // CP932
inline constexpr const char* kOtherChart = "other.bms";
inline constexpr int32_t kOtherScore = 500000;
inline constexpr int32_t kOtherClearState = -1;

// ---- The settings (each away from its default) --------------------------------
inline constexpr const char* kWindowMode = "fullscreen";
inline constexpr int kWindowWidth = 960, kWindowHeight = 540;
inline constexpr double kDelayTiming = 0.25;
inline constexpr int kBgm = 70, kSe = 30, kSkin = 3, kSeNo = 2;
inline constexpr bool kSystemInformation = false, kNoticeNote = false, kSePfFChange = true;

}  // namespace stored
