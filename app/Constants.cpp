/*
 * Defines the game's shared strings and HTTP limits, filling them before main() from literals,
 * build settings and environment variables. Small helpers choose between a variable and its build
 * default and bring addresses into one form, with slashes settled at the joints. Composed
 * addresses are then built from those bases, so a base has to be defined above whatever uses it.
 */
#include "app/Constants.h"

#include <cstdlib>

#include "BuildSettings.h"

// Everything here is defined in one unit so that the order of definition is
// the order of construction: the endpoint addresses follow kApiBaseUrl.

namespace {

// A variable that is set but empty counts as unset, so it cannot be used to blank out a build
// default.
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value && *value) ? std::string(value) : std::string(fallback);
}

// Accepts whole seconds from 1 to 3600. "30" is taken, while "30s", "abc", "0" and "3601" give the
// fallback; a number too large for long is capped by strtol and fails the upper limit. The
// fallback itself is not checked.
int EnvSecondsOr(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  char* end = nullptr;
  long seconds = std::strtol(value, &end, 10);
  if (*end != '\0' || seconds <= 0 || seconds > 3600) return fallback;
  return static_cast<int>(seconds);
}

// A text made of slashes alone becomes empty.
std::string TrimTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string MakeApiBaseUrl() {
  // Local to the function, so it is built at the first call, which happens while the constants
  // below are still being constructed.
  static const std::string kPath = "/api/game/";
  std::string base = EnvOr("LUMAVALE_API_BASE", LUMAVALE_API_BASE);
  // The length is tested first, since the unsigned subtraction would wrap for a shorter text. An
  // origin ending in "//" fails the suffix test, loses both slashes and then gets the path.
  if (base.size() >= kPath.size() && base.compare(base.size() - kPath.size(), kPath.size(), kPath) == 0)
    return base;
  return TrimTrailingSlashes(base) + kPath;
}

// The result has no slash at its end, so the page names joined to it start with one.
std::string WebBase() { return TrimTrailingSlashes(EnvOr("LUMAVALE_WEB_BASE", LUMAVALE_WEB_BASE)); }

std::string MakeMaintenanceUrl() {
  const char* value = std::getenv("LUMAVALE_MAINTENANCE_URL");
  // The variable replaces the whole address, and nothing is added to it. Only the build setting
  // gets "/maintenance" appended.
  if (value && *value) return value;
  return TrimTrailingSlashes(LUMAVALE_MAINTENANCE_BASE) + "/maintenance";
}

}  // namespace

const std::string kVersionString = "Lumavale v1.02";
const std::string kBuildNote = "";
const std::string kSaveDataVersion = "100";
const std::string kAppId = LUMAVALE_APP_ID;

const std::string kArchiveExtension = "kpd";
const std::string kGameFolderName = "game";
// The leading separator is part of the value, unlike in kGameFolderName, so code joining paths
// must not add a second one.
const std::string kAppDataFolder = "\\Lumavale";
const std::string kTempFolderName1 = "EA40917A-37C9-4DAC-9C05-3BCCED0E2346A";
const std::string kTempFolderName2 = "3B36900F-7F17-4D0F-BE4A-91ACF0724757";
const std::string kTutorialFolderKeys = "T000002";
const std::string kTutorialFolderTouch = "T000003";
const std::string kTutorialChartFile = "1_Easy.bms";
const std::string kUserIconPng = "icon.png";
const std::string kUserIconJpg = "icon.jpg";

const std::string kDifficultyEasy = "EASY";
const std::string kDifficultyNormal = "NORMAL";
const std::string kDifficultyExpert = "EXPERT";
const std::string kDifficultyUltimate = "ULTIMATE";

// Must stay above the addresses made from it: moved below, they would read a string not yet
// constructed. Its value ends in a slash, so the endpoint file names have none in front.
const std::string kApiBaseUrl = MakeApiBaseUrl();
const std::string kWelcomeGateFile = "WelcomeGate.html";
const std::string kMaintenanceUrl = MakeMaintenanceUrl();
const std::string kAccountSettingUrl = WebBase() + "/account_setting.html";
const std::string kUsageAgreementPageUrl = WebBase() + "/usage_agreement.html?call_from_game=1";
const std::string kResourceDataListUrl = kApiBaseUrl + "resource_datalist_get.html";

const std::string kRankingGetUrl = kApiBaseUrl + "RankingGet.html";
const std::string kRankingGetDetailUrl = kApiBaseUrl + "RankingGetDetail.html";
const std::string kUsageAgreementUrl = kApiBaseUrl + "UsageAgreement.html";
const std::string kScoreRegisterUrl = kApiBaseUrl + "ScoreRegister.html";
const std::string kAccountSaveUrl = kApiBaseUrl + "AccountSave.html";
const std::string kAccountLoginUrl = kApiBaseUrl + "AccountLogin.html";
const std::string kAccountCreateUrl = kApiBaseUrl + "AccountCreate.html";
const std::string kGuestAccountCreateUrl = kApiBaseUrl + "GuestAccountCreate.html";
const std::string kGuestAccountNameRegistUrl = kApiBaseUrl + "GuestAccountNameRegist.html";
const std::string kPlayBeforeCheckUrl = kApiBaseUrl + "PlayBeforeCheck.html";
const std::string kNameValidityUrl = kApiBaseUrl + "NameValidity.html";
const std::string kGetAutoCreateUrl = kApiBaseUrl + "GetAutoCreate.html";
const std::string kTokenIssueUrl = kApiBaseUrl + "TokenIssue.html";

const std::string kCaFilePath = EnvOr("LUMAVALE_CA_FILE", LUMAVALE_CA_FILE);
// Computed at start-up like the strings. Code that ran during the construction of another unit's
// objects could still see 0 here.
const int kHttpTimeoutSeconds = EnvSecondsOr("LUMAVALE_HTTP_TIMEOUT", LUMAVALE_HTTP_TIMEOUT_SECONDS);
const int kHttpConnectTimeoutSeconds =
    EnvSecondsOr("LUMAVALE_HTTP_CONNECT_TIMEOUT", LUMAVALE_HTTP_CONNECT_TIMEOUT_SECONDS);
const int kHttpDeadlineSeconds =
    EnvSecondsOr("LUMAVALE_HTTP_DEADLINE", LUMAVALE_HTTP_DEADLINE_SECONDS);

// These come from the build settings alone; no environment variable replaces them.
const std::string kRankingGetAuth = LUMAVALE_AUTH_RANKING_GET;
const std::string kUsageAgreementAuth = LUMAVALE_AUTH_USAGE_AGREEMENT;
const std::string kScoreRegisterAuth = LUMAVALE_AUTH_SCORE_REGISTER;
const std::string kAccountSaveAuth = LUMAVALE_AUTH_ACCOUNT_SAVE;
const std::string kAccountLoginAuth = LUMAVALE_AUTH_ACCOUNT_LOGIN;
const std::string kAccountCreateAuth = LUMAVALE_AUTH_ACCOUNT_CREATE;
const std::string kGuestAccountCreateAuth = LUMAVALE_AUTH_GUEST_CREATE;
const std::string kGuestAccountNameRegistAuth = LUMAVALE_AUTH_GUEST_NAME_REGIST;
const std::string kPlayBeforeCheckAuth = LUMAVALE_AUTH_PLAY_BEFORE_CHECK;
const std::string kNameValidityAuth = LUMAVALE_AUTH_NAME_VALIDITY;
const std::string kGetAutoCreateAuth = LUMAVALE_AUTH_GET_AUTO_CREATE;
const std::string kTokenIssueAuth = LUMAVALE_AUTH_TOKEN_ISSUE;
const std::string kGetAutoCreateKey = LUMAVALE_GET_AUTO_CREATE_KEY;
const std::string kLoginKeyPassphrase = LUMAVALE_LOGIN_KEY_PASSPHRASE;

// Config::Load compares the file's text with these two exactly. The default table and the field's
// initial value spell "window" out themselves, so a change here must be made there too.
const std::string kWindowModeFullscreen = "fullscreen";
const std::string kWindowModeWindow = "window";

// The position is the meaning: "Youtube-v" is index 0, "TITLE" 5 and "PRIORITY" 19. Reordering
// shifts the indexes, and a shorter list would compile with empty strings at the end. Spellings
// such as "DETALI" are key text, not labels.
const std::array<std::string, kInfoDataKeyCount> kInfoDataKeys = {
    "Youtube-v",   "Youtube-Format-Movie-High", "Youtube-Format-Movie-Low", "Youtube-Format-Music",
    "Jacket-URL",  "TITLE",                     "ARTIST",                   "DETALI",
    "TIMING",      "SABITIME",                  "VOLUME",                   "GENRE",
    "UseLocal",    "Jacket-Path",               "MOVIE",                    "SKIPTIME",
    "TUTORIAL",    "LocalMusic",                "LINK",                     "PRIORITY",
};
