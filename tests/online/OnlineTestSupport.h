// Helpers of the online client tests: the service peer fixture, polling,
// the message boxes answered so far, and the end of the game seen from a
// death test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "online/SaveData.h"
#include "support/ServicePeer.h"

namespace onlinetest {

using testpeer::Json;
using testpeer::ServicePeer;

// Death tests: the message boxes go to stderr as "[box <caption>] <text>"
// lines (line breaks as spaces, UTF-8) when the game ends, so the parent can
// match them.
inline void PrintBoxesOnExit(int) {
  for (const KitMessageBoxRecord& box : KitHarnessMessageBoxes()) {
    std::string text = KitCp932ToUtf8(box.text);
    for (char& c : text)
      if (c == '\n') c = ' ';
    std::fprintf(stderr, "[box %s] %s\n", KitCp932ToUtf8(box.caption).c_str(), text.c_str());
  }
  std::fprintf(stderr, "boxes: %zu\n", KitHarnessMessageBoxes().size());
  std::fflush(stderr);
}

// The game must end with `exitCode` while running `statement`, and the boxes
// shown must match `regex`.
#define EXPECT_GAME_END(statement, exitCode, regex)         \
  EXPECT_EXIT(                                              \
      {                                                     \
        KitSetExitHandler(&::onlinetest::PrintBoxesOnExit); \
        statement;                                          \
        std::fprintf(stderr, "the game went on\n");         \
        std::exit(99);                                      \
      },                                                    \
      ::testing::ExitedWithCode(exitCode), regex)

// Sets an environment variable for a test and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = ServicePeer::Get();
    if (!peer_) GTEST_SKIP() << "the service peer is not running";
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->ClearLog());
    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();
    // Under the peer's folder: death-test children end without TearDown, and
    // the folder goes with the peer.
    std::filesystem::create_directories(peer_->dir() + "/homes");
    std::string tmpl = peer_->dir() + "/homes/XXXXXX";
    home_ = ::mkdtemp(tmpl.data());
    dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", home_.string());
  }
  void TearDown() override {
    KitHarnessClearMessageBoxes();
    dataHome_.reset();
    if (!home_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(home_, ec);
    }
  }

  // Calls `poll` (a *_Wait) until it gives non-zero; between calls the
  // requests under way are waited for, however long the peer takes.
  template <class F>
  auto PollUntilAnswered(F poll) -> decltype(poll()) {
    for (int i = 0; i < 1000; ++i) {
      auto result = poll();
      if (result != 0) return result;
      KitHarnessWaitForWork();
      ::usleep(1000);
    }
    ADD_FAILURE() << "no answer after 1000 polls";
    return 0;
  }

  // The texts of the boxes shown since the test began (CP932).
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const KitMessageBoxRecord& box : KitHarnessMessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  // The peer's log entries for one endpoint, oldest first.
  std::vector<Json> Requests(const std::string& endpoint) const {
    Json log = testpeer::ParseJson(peer_->Log());
    std::vector<Json> out;
    for (const Json& e : log["entries"].items)
      if (e["endpoint"].str() == endpoint) out.push_back(e);
    return out;
  }

  // Rows of a peer table.
  Json Rows(const std::string& table) const {
    return testpeer::ParseJson(peer_->State(table))["rows"];
  }

  // Seeds one account that can use the account-key requests at once, and
  // makes `save` that logged-in account.
  static constexpr const char* kSessionKey = "0123456789abcdef0123456789abcdef";
  void SeedSession(const std::string& accountId, SaveData* save, const std::string& extra = "") {
    ASSERT_TRUE(peer_->Seed("\"wipe\": true, \"accounts\": [{\"account_id\": \"" + accountId +
                            "\", \"password\": \"password01\", \"name\": \"tester\", "
                            "\"agreed\": true, \"session_key\": \"" +
                            kSessionKey + "\"" + extra + "}]"));
    save->AccountID = accountId;
    save->MyKey = kSessionKey;
  }

  ServicePeer* peer_ = nullptr;
  std::filesystem::path home_;
  std::unique_ptr<ScopedEnv> dataHome_;
};

// Texts the test compares with the peer's UTF-8 JSON.
inline std::string Utf8(const std::string& cp932) { return KitCp932ToUtf8(cp932); }

}  // namespace onlinetest
