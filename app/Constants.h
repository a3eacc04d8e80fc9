// The game's shared, immutable strings: version, file and folder names,
// difficulty names, service addresses and the per-request protocol strings.
// All are built before main() in the order below and never change; objects of
// other units must not read them while they are themselves being built.
//
// Run-time overrides (read once, before main(); for tests and the run command,
// which point the game at a local service peer):
//   LUMAVALE_API_BASE         origin of the account service, e.g. https://127.0.0.1:8443
//                             (a value that already ends in "/api/game/" is taken whole)
//   LUMAVALE_WEB_BASE         origin of the web site (account settings, terms of use)
//   LUMAVALE_MAINTENANCE_URL  the whole address of the maintenance page
//   LUMAVALE_CA_FILE          CA bundle that verifies the service peer ("" = system store)
//   LUMAVALE_HTTP_TIMEOUT     time-out of one HTTP exchange, seconds (positive)
//   LUMAVALE_HTTP_CONNECT_TIMEOUT  connect time-out, seconds (positive)
//   LUMAVALE_HTTP_DEADLINE    longest one HTTP exchange may last, seconds (positive)
#pragma once
#include <array>
#include <string>

// Product, version and protocol.
extern const std::string kVersionString;     // "Lumavale v1.02"
extern const std::string kBuildNote;         // drawn above the version line when not empty
extern const std::string kSaveDataVersion;   // "100"
extern const std::string kAppId;             // sent in the start-up handshake

// Files and folders (game paths, "\\" separators).
extern const std::string kArchiveExtension;  // "kpd"
extern const std::string kGameFolderName;    // "game"
extern const std::string kAppDataFolder;     // "\\Lumavale"
extern const std::string kTempFolderName1;
extern const std::string kTempFolderName2;
extern const std::string kTutorialFolderKeys;
extern const std::string kTutorialFolderTouch;
extern const std::string kTutorialChartFile;
extern const std::string kUserIconPng;
extern const std::string kUserIconJpg;

// Difficulty names, difficulty 0 to 3.
extern const std::string kDifficultyEasy;
extern const std::string kDifficultyNormal;
extern const std::string kDifficultyExpert;
extern const std::string kDifficultyUltimate;

// Service and web addresses.
extern const std::string kApiBaseUrl;        // origin + "/api/game/"
extern const std::string kWelcomeGateFile;   // "WelcomeGate.html"
extern const std::string kMaintenanceUrl;
extern const std::string kAccountSettingUrl;
extern const std::string kUsageAgreementPageUrl;
extern const std::string kResourceDataListUrl;

// Endpoints: kApiBaseUrl + file name.
extern const std::string kRankingGetUrl;
extern const std::string kRankingGetDetailUrl;
extern const std::string kUsageAgreementUrl;
extern const std::string kScoreRegisterUrl;
extern const std::string kAccountSaveUrl;
extern const std::string kAccountLoginUrl;
extern const std::string kAccountCreateUrl;
extern const std::string kGuestAccountCreateUrl;
extern const std::string kGuestAccountNameRegistUrl;
extern const std::string kPlayBeforeCheckUrl;
extern const std::string kNameValidityUrl;
extern const std::string kGetAutoCreateUrl;
extern const std::string kTokenIssueUrl;

// Transport settings of the HTTP client.
extern const std::string kCaFilePath;        // empty: the system's trust store
extern const int kHttpTimeoutSeconds;
extern const int kHttpConnectTimeoutSeconds;
extern const int kHttpDeadlineSeconds;

// Protocol secrets: never logged or shown.
extern const std::string kRankingGetAuth;    // RankingGet and RankingGetDetail
extern const std::string kUsageAgreementAuth;
extern const std::string kScoreRegisterAuth;
extern const std::string kAccountSaveAuth;
extern const std::string kAccountLoginAuth;
extern const std::string kAccountCreateAuth;
extern const std::string kGuestAccountCreateAuth;
extern const std::string kGuestAccountNameRegistAuth;
extern const std::string kPlayBeforeCheckAuth;
extern const std::string kNameValidityAuth;
extern const std::string kGetAutoCreateAuth;
extern const std::string kTokenIssueAuth;
extern const std::string kGetAutoCreateKey;    // its SHA-256 keys the GetAutoCreate request
extern const std::string kLoginKeyPassphrase;  // its SHA-256 keys the auto-login file

// The two accepted values of the window_mode setting.
extern const std::string kWindowModeFullscreen;  // "fullscreen"
extern const std::string kWindowModeWindow;      // "window"

// Key names of a song's info.data, in index order.
constexpr int kInfoDataKeyCount = 20;
extern const std::array<std::string, kInfoDataKeyCount> kInfoDataKeys;
