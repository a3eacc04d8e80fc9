// The change from a finished play to the result against the local service
// peer: the score registration sent until it is accepted, then the account
// save until it succeeds, and only then the result scene entered; auto plays
// and replays register nothing but still save what an earlier play left.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PlaySession.h"
#include "online/PlayBeforeCheckRequest.h"
#include "play/PlaySceneTransitions.h"
#include "support/ServicePeer.h"

namespace {

using testpeer::Json;
using testpeer::ServicePeer;

constexpr const char* kAccount = "result01";
constexpr const char* kSessionKey = "0123456789abcdef0123456789abcdef";
const std::string kSha(64, 'c');

class ResultPeer : public playtest::PlaySession {
 protected:
  void SetUp() override {
    PlaySession::SetUp();
    if (IsSkipped()) return;
    peer_ = ServicePeer::Get();
    if (!peer_) GTEST_SKIP() << "the service peer is not running";
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Seed(
        std::string("\"wipe\": true, \"accounts\": [{\"account_id\": \"") + kAccount +
        "\", \"password\": \"password01\", \"name\": \"tester\", "
        "\"agreed\": true, \"session_key\": \"" +
        kSessionKey + "\"}], \"charts\": [{\"folder\": \"sample_three\", \"sha256\": \"" + kSha +
        "\"}]"));
    ASSERT_TRUE(peer_->ClearLog());
    save_ = Singleton<SaveData>::get();
    save_->AccountID = kAccount;
    save_->MyKey = kSessionKey;
    save_->UserName = "tester";
    save_->Rating = 1.5;
    Singleton<Config>::get()->memorymode = 2;
  }

  // The play-before check of a play, which leaves its token with the account.
  void CheckBeforePlay() {
    PlayBeforeCheckRequest check;
    check.SetMode("Play");
    check.SendCheck("score/sample_three.kpd", "sample_three", "1_Easy.bms",
                    Singleton<Config>::get()->barWidth, kSha);
    for (int i = 0; i < 1000 && !check.IsDone(); ++i) {
      check.RecvCheck();
      KitHarnessWaitForWork();
    }
    ASSERT_TRUE(check.IsDone());
    ASSERT_FALSE(check.IsRefused());
    ASSERT_FALSE(save_->PlayToken.empty());
  }

  // What the end of a play hands to the result scene.
  void HandOver(bool autoPlay, bool replay, bool saveNeeded) {
    RankingEntry entry("tester", "sample_three", "1_Easy.bms", 912345, 1, 60, 20, 5, 2, 3, "", 4.0,
                       false, false);
    Singleton<SceneResult>::get()->SetPlayResult(entry, autoPlay, replay, "Triad Breeze", 0, "", 2,
                                                 1.5, "", 0);
    Singleton<SceneGame>::get()->saveNeeded = saveNeeded;
  }

  // Runs the loader as System does, one call a frame, until it reports the
  // change done; the states seen after each call.
  std::vector<int> RunLoader() {
    std::vector<int> states;
    bool done = GameToResultTransition(true);
    states.push_back(GameToResultState);
    for (int i = 0; i < 1000 && !done; ++i) {
      KitHarnessWaitForWork();  // the registration and the save, however slow the peer
      done = GameToResultTransition(false);
      if (states.back() != GameToResultState) states.push_back(GameToResultState);
    }
    resultEntered_ = done;
    EXPECT_TRUE(done) << "the result was not entered after 1000 calls";
    return states;
  }

  int Sent(const std::string& endpoint) const {
    const Json log = testpeer::ParseJson(peer_->Log());
    const std::vector<Json>& entries = log["entries"].items;
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const Json& e) {
      return e["endpoint"].str() == endpoint;
    }));
  }

  ServicePeer* peer_ = nullptr;
  SaveData* save_ = nullptr;
};

TEST_F(ResultPeer, RefusedRegistrationAndSaveAreSentAgainBeforeTheResult) {
  CheckBeforePlay();
  HandOver(false, false, true);
  ASSERT_TRUE(peer_->Code("ScoreRegister", 999, 3));
  ASSERT_TRUE(peer_->Code("AccountSave", 999, 1));
  const std::vector<int> states = RunLoader();

  // Three refusals, each sent again on the next frame, then the save, sent
  // again once; the registration is not repeated for the save's refusal.
  EXPECT_EQ(states, (std::vector<int>{1, 99, 1, 99, 1, 99, 1, 2, 3, 2, 3}));
  EXPECT_EQ(Sent("ScoreRegister"), 4);
  EXPECT_EQ(Sent("AccountSave"), 2);
  EXPECT_FALSE(Singleton<SceneGame>::get()->saveNeeded);
  // Each refusal asked whether to send again (the scripted answer is yes).
  const std::vector<KitMessageBoxRecord> boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  for (const KitMessageBoxRecord& box : boxes)
    EXPECT_EQ(box.text.rfind("ErrorCode:3005\n", 0), 0u) << KitCp932ToUtf8(box.text);
  KitHarnessClearMessageBoxes();

  // The accepted score is on the service and the rating came back with it.
  EXPECT_NE(save_->Rating, 1.5);
  SceneResult* result = Singleton<SceneResult>::get();
  EXPECT_EQ(result->phase, 1);
  EXPECT_DOUBLE_EQ(result->previousRating, 1.5);
  const Json rows = testpeer::ParseJson(peer_->State("rankings"))["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["score"].integer(), 912345);
}

TEST_F(ResultPeer, AutoPlayAndReplaySaveOnlyWhatIsPending) {
  for (bool autoPlay : {true, false}) {
    SCOPED_TRACE(autoPlay ? "auto play" : "replay");
    ASSERT_TRUE(peer_->ClearLog());
    // A record an earlier play left unsaved still goes out; nothing is registered.
    HandOver(autoPlay, !autoPlay, true);
    EXPECT_EQ(RunLoader(), (std::vector<int>{2, 3}));
    EXPECT_EQ(Sent("ScoreRegister"), 0);
    EXPECT_EQ(Sent("AccountSave"), 1);
    EXPECT_FALSE(Singleton<SceneGame>::get()->saveNeeded);
    EXPECT_DOUBLE_EQ(save_->Rating, 1.5);
    Singleton<SceneResult>::get()->Exit();
    resultEntered_ = false;
  }
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

}  // namespace
