/*
 * Pins the application's global constants so that a changed value or a reordered key fails a test.
 * Exact text is compared where the value is fixed, while server addresses and secrets are checked
 * by shape, and the endpoints are checked as the API base plus a file name. The death tests at the
 * end set environment variables through a scoped guard and let a child process judge the
 * constants, because those are computed before main() and the parent's copies cannot change any
 * more.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "app/Constants.h"

namespace {

// A text shorter than the prefix gives false without throwing, because compare() clamps the count
// to what is there and the lengths then differ.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first: with a longer suffix the subtraction would wrap around and
  // compare() would throw out_of_range.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool AllAlnum(const std::string& text) {
  // The loop variable is unsigned because isalnum() is undefined for negative char values other
  // than EOF.
  for (unsigned char c : text)
    if (!std::isalnum(c)) return false;
  // Empty text counts as a failure, although the loop finds nothing wrong in it.
  return !text.empty();
}

TEST(Constants, FixedValuesOtherScreensRelyOn) {
  // The table holds pointers to the constants themselves, and the loop compares std::string with a
  // C string, so contents are compared and not addresses.
  const std::pair<const std::string*, const char*> cases[] = {
      {&kVersionString, "Lumavale v1.02"},
      {&kBuildNote, ""},
      {&kSaveDataVersion, "100"},
      {&kArchiveExtension, "kpd"},
      {&kGameFolderName, "game"},
      {&kAppDataFolder, "\\Lumavale"},
      {&kTempFolderName1, "EA40917A-37C9-4DAC-9C05-3BCCED0E2346A"},
      {&kTempFolderName2, "3B36900F-7F17-4D0F-BE4A-91ACF0724757"},
      {&kTutorialFolderKeys, "T000002"},
      {&kTutorialFolderTouch, "T000003"},
      {&kTutorialChartFile, "1_Easy.bms"},
      {&kUserIconPng, "icon.png"},
      {&kUserIconJpg, "icon.jpg"},
      {&kDifficultyEasy, "EASY"},
      {&kDifficultyNormal, "NORMAL"},
      {&kDifficultyExpert, "EXPERT"},
      {&kDifficultyUltimate, "ULTIMATE"},
      {&kWelcomeGateFile, "WelcomeGate.html"},
      {&kWindowModeFullscreen, "fullscreen"},
      {&kWindowModeWindow, "window"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(*value, expected);
}

TEST(Constants, EndpointsAreBuiltOnTheApiBase) {
  EXPECT_TRUE(StartsWith(kApiBaseUrl, "https://")) << kApiBaseUrl;
  // The trailing slash matters, since endpoint names are appended to the base with no separator of
  // their own.
  EXPECT_TRUE(EndsWith(kApiBaseUrl, "/api/game/")) << kApiBaseUrl;
  const std::pair<const std::string*, const char*> endpoints[] = {
      {&kRankingGetUrl, "RankingGet.html"},
      {&kRankingGetDetailUrl, "RankingGetDetail.html"},
      {&kUsageAgreementUrl, "UsageAgreement.html"},
      {&kScoreRegisterUrl, "ScoreRegister.html"},
      {&kAccountSaveUrl, "AccountSave.html"},
      {&kAccountLoginUrl, "AccountLogin.html"},
      {&kAccountCreateUrl, "AccountCreate.html"},
      {&kGuestAccountCreateUrl, "GuestAccountCreate.html"},
      {&kGuestAccountNameRegistUrl, "GuestAccountNameRegist.html"},
      {&kPlayBeforeCheckUrl, "PlayBeforeCheck.html"},
      {&kNameValidityUrl, "NameValidity.html"},
      {&kGetAutoCreateUrl, "GetAutoCreate.html"},
      {&kTokenIssueUrl, "TokenIssue.html"},
      {&kResourceDataListUrl, "resource_datalist_get.html"},
  };
  for (const auto& [url, file] : endpoints) EXPECT_EQ(*url, kApiBaseUrl + file);

  // These pages are not built from the API base, so just their ends are pinned and the host may
  // differ.
  EXPECT_TRUE(EndsWith(kMaintenanceUrl, "/maintenance")) << kMaintenanceUrl;
  EXPECT_TRUE(StartsWith(kAccountSettingUrl, "https://"));
  EXPECT_TRUE(EndsWith(kAccountSettingUrl, "/account_setting.html"));
  EXPECT_TRUE(StartsWith(kUsageAgreementPageUrl, "https://"));
  EXPECT_TRUE(EndsWith(kUsageAgreementPageUrl, "/usage_agreement.html?call_from_game=1"));
  EXPECT_GT(kHttpTimeoutSeconds, 0);
  EXPECT_GT(kHttpConnectTimeoutSeconds, 0);
}

TEST(Constants, SecretsHaveTheirForm) {
  // Each entry pairs a secret with its expected length. A failing check prints the length or a
  // boolean, so the secret's text stays out of the test log.
  const std::pair<const std::string*, size_t> secrets[] = {
      {&kRankingGetAuth, 8},         {&kUsageAgreementAuth, 9},     {&kScoreRegisterAuth, 8},
      {&kAccountSaveAuth, 8},        {&kAccountLoginAuth, 8},       {&kAccountCreateAuth, 8},
      {&kGuestAccountCreateAuth, 8}, {&kGuestAccountNameRegistAuth, 8},
      {&kPlayBeforeCheckAuth, 8},    {&kNameValidityAuth, 7},       {&kGetAutoCreateAuth, 10},
      {&kTokenIssueAuth, 8},         {&kGetAutoCreateKey, 9},       {&kLoginKeyPassphrase, 13},
  };
  for (const auto& [secret, length] : secrets) {
    EXPECT_EQ(secret->size(), length);
    EXPECT_TRUE(AllAlnum(*secret));
  }
  // A wrong length ends the test here, before the characters are looked at; unlike the secrets
  // above, this value may contain dashes.
  ASSERT_EQ(kAppId.size(), 14u);
  for (unsigned char c : kAppId) EXPECT_TRUE(std::isalnum(c) || c == '-');
}

TEST(Constants, InfoDataKeysInIndexOrder) {
  // Position is the contract: index 4 must be Jacket-URL and index 7 DETALI. Spellings are
  // compared literally, so correcting one here or in the constants alone fails the test. The list
  // has 20 entries and must grow together with kInfoDataKeyCount, or the tail would be null
  // pointers.
  const char* expected[kInfoDataKeyCount] = {
      "Youtube-v", "Youtube-Format-Movie-High", "Youtube-Format-Movie-Low", "Youtube-Format-Music",
      "Jacket-URL", "TITLE", "ARTIST", "DETALI", "TIMING", "SABITIME", "VOLUME", "GENRE",
      "UseLocal", "Jacket-Path", "MOVIE", "SKIPTIME", "TUTORIAL", "LocalMusic", "LINK", "PRIORITY"};
  for (int i = 0; i < kInfoDataKeyCount; ++i) EXPECT_EQ(kInfoDataKeys[i], expected[i]) << i;
}

}  // namespace

namespace {

// The overrides are read before main(), so each case runs in a fresh process.
struct ScopedEnv {
  // Sets one variable for the lifetime of the object. The name is kept as a bare pointer, so it
  // must outlive the guard, as the string literals used below do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv(), which may invalidate the pointer that getenv()
    // returned.
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // had_ keeps a variable that was set to empty text apart from one that was not set, so the
    // former is restored and the latter removed.
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
  }
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(ConstantsDeath, RunTimeOverridesPointAtAPeer) {
  {
    // This base stops at the host and port, and api/game/ is expected to be added to it; the login
    // address then ends in api/game/AccountLogin.html.
    ScopedEnv api("LUMAVALE_API_BASE", "https://127.0.0.1:9443/");
    ScopedEnv ca("LUMAVALE_CA_FILE", "/tmp/peer-ca.pem");
    ScopedEnv timeout("LUMAVALE_HTTP_TIMEOUT", "5");
    ScopedEnv maintenance("LUMAVALE_MAINTENANCE_URL", "https://127.0.0.1:9443/maintenance");
    // The block runs in a child process, so std::exit() ends the child and not the test run. Code
    // 0 means all comparisons held and 3 that one failed; the empty pattern accepts any error
    // output. The child must start the program afresh, as GoogleTest's threadsafe style does, for
    // the constants to be computed again.
    EXPECT_EXIT(
        {
          bool ok = kApiBaseUrl == "https://127.0.0.1:9443/api/game/" &&
                    kAccountLoginUrl == "https://127.0.0.1:9443/api/game/AccountLogin.html" &&
                    kCaFilePath == "/tmp/peer-ca.pem" && kHttpTimeoutSeconds == 5 &&
                    kMaintenanceUrl == "https://127.0.0.1:9443/maintenance";
          std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
  }
  {
    // A base that already ends in /api/game/ must be taken as it is, without the path being added
    // twice.
    ScopedEnv api("LUMAVALE_API_BASE", "https://peer.test/api/game/");
    ScopedEnv timeout("LUMAVALE_HTTP_TIMEOUT", "-4");  // refused: the built-in value stays
    EXPECT_EXIT(
        {
          bool ok = kApiBaseUrl == "https://peer.test/api/game/" &&
                    kTokenIssueUrl == "https://peer.test/api/game/TokenIssue.html" &&
                    kHttpTimeoutSeconds > 0;
          std::exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
