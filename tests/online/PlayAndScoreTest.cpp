/*
 * Exercises the name check, the play-before check and the score registration against the service
 * peer, looking at both ends of each exchange. A test gives the peer a rule or some rows, sends a
 * request, polls until it is answered, then compares the peer's log with the state the game holds
 * and the boxes it showed. An accepted check leaves a token in SaveData, and the score
 * registration sends that token along. SaveData, Config and System are singletons shared by the
 * tests, so PlayPeer sets up the session, token and bar width before each one. Replies that end
 * the game are tried in death-test children.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "OnlineTestSupport.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/System.h"
#include "kit/KitFile.h"
#include "online/NameValidityCheck.h"
#include "online/PendingPlay.h"
#include "online/PlayBeforeCheckRequest.h"
#include "online/RankingEntry.h"
#include "online/SaveData.h"

namespace {

using onlinetest::PeerTest;
using onlinetest::Utf8;
using testpeer::Json;

// Stands for a chart's SHA-256: 64 hex digits. PlayPeer seeds song1 with it, so a check that sends
// another hash is refused.
const std::string kSha = std::string(64, 'a');
const std::string kIv = "00112233445566778899aabbccddeeff";

// ---- Name check --------------------------------------------------------------------------

class NameCheckPeer : public PeerTest {};

// Goes from names that pass to names that fail. A refusal gives false and exactly one box, while
// an accepted name shows none.
TEST_F(NameCheckPeer, AcceptedAndRefusedNames) {
  ASSERT_TRUE(
      peer_->Seed("\"wipe\": true, \"reserved\": [\"forbidden\"], \"accounts\": "
                  "[{\"account_id\": \"taken001\", \"password\": \"password01\", "
                  "\"name\": \"takenname\"}]"));
  EXPECT_TRUE(NameValidityCheck("山田"));
  auto sent = Requests("NameValidity");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["fields"].size(), 2u);
  // The name is CP932 in the game and UTF-8 in the request, so the expected text is converted
  // before comparing.
  EXPECT_EQ(sent[0]["plaintext"].str(), "Auth?" + kNameValidityAuth + "|Name?" + Utf8("山田"));
  EXPECT_TRUE(BoxTexts().empty());
  // The CP932 form of "ポ" ends in the byte of '|'; the name still goes out.
  EXPECT_TRUE(NameValidityCheck("ポプラ"));
  sent = Requests("NameValidity");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["plaintext"].str(), "Auth?" + kNameValidityAuth + "|Name?" + Utf8("ポプラ"));
  EXPECT_TRUE(BoxTexts().empty());

  struct Case {
    const char* what;
    std::string name;
    int rule;  // 0: the peer's own judgement
    const char* box;
  };
  // The first two cases depend on the rows seeded above: the reserved word is found inside a
  // longer name, and the taken name belongs to account taken001. The 202 to 206 cases force the
  // peer's code, so their name does not matter.
  const Case cases[] = {
      {"reserved", "xforbiddenx", 0, "ErrorCode:9106\n"},
      {"taken", "takenname", 0, "ErrorCode:9109\n"},
      {"202", "x", 202, "ErrorCode:9105\n"},
      {"203", "x", 203, "ErrorCode:9106\n"},
      {"204", "x", 204, "ErrorCode:9107\n"},
      {"205", "x", 205, "ErrorCode:9108\n"},
      {"206", "x", 206, "ErrorCode:9109\n"},
      {"'|' never leaves the game", "a|b", 0, "ErrorCode:9105\n"},
      {"'?' never leaves the game", "a?b", 0, "ErrorCode:9105\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Boxes pile up in the harness, so each case starts from none; otherwise the count of one
    // below would fail from the second case on.
    KitHarnessClearMessageBoxes();
    if (c.rule) {
      ASSERT_TRUE(peer_->Code("NameValidity", c.rule));
    }
    EXPECT_FALSE(NameValidityCheck(c.name));
    ASSERT_EQ(BoxTexts().size(), 1u);
    // With start position 0, rfind can only match at the very beginning, so this is a "starts
    // with" test.
    EXPECT_EQ(BoxTexts()[0].rfind(c.box, 0), 0u) << BoxTexts()[0];
    EXPECT_NE(BoxTexts()[0].find("\n\nNameValidityCheck"), std::string::npos);
  }
  // Two accepted names, then seven of the nine cases. The names with '|' and '?' are refused
  // before a request is made, so they leave no log entry.
  EXPECT_EQ(Requests("NameValidity").size(), 2u + 7u);
}

// A reply without separators has no code field and is reported as 0, while "a_b_c" is reported
// with its unreadable code text, c.
TEST_F(NameCheckPeer, AnswersThatEndTheGame) {
  using Case = std::pair<std::function<void()>, const char*>;
  for (auto [rule, regex] : std::vector<Case>{
           {[&] { peer_->Code("NameValidity", 201); }, "ErrorCode:9100 .*NameValidityCheck"},
           {[&] { peer_->Code("NameValidity", 999); }, "ErrorCode:9199 .*NameValidityCheck"},
           // 998 is no database error here.
           {[&] { peer_->Code("NameValidity", 998); }, "ErrorCode:9195 .*NameValidityCheck_998"},
           {[&] { peer_->Raw("NameValidity", "plain"); }, "ErrorCode:9195 .*NameValidityCheck_0"},
           {[&] { peer_->Raw("NameValidity", "a_b_c"); }, "ErrorCode:9195 .*NameValidityCheck_c"},
           {[&] { peer_->Raw("NameValidity", ""); }, "ErrorCode:9194 "}}) {
    // The rule is set inside the statement, so the child process sets it just before its own
    // request. The regex has a blank after the error number because PrintBoxesOnExit turns line
    // breaks into spaces, which also lets ".*" reach the detail at the end of the box.
    EXPECT_GAME_END(
        {
          rule();
          NameValidityCheck("someone");
        },
        1, regex);
  }
}

// ---- Play-before check and score registration ------------------------------------------------

class PlayPeer : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    // GTEST_SKIP in the base only leaves the base's SetUp. Without this test the lines below would
    // go on to use a null peer_.
    if (IsSkipped()) return;
    save_ = Singleton<SaveData>::get();
    SeedSession("play0001", save_);
    // Comes after SeedSession, whose seed asks for a wipe; in the other order the chart would be
    // lost.
    ASSERT_TRUE(peer_->Seed("\"charts\": [{\"folder\": \"song1\", \"sha256\": \"" + kSha + "\"}]"));
    oldBarWidth_ = Singleton<Config>::get()->barWidth;
    // The bar width is a global setting that registrations read when they are sent, so it is fixed
    // at 450 here and put back in TearDown.
    Singleton<Config>::get()->barWidth = 450;
    save_->PlayToken.clear();
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp. save_ is still null then, and the bar width was
    // never changed.
    if (save_) Singleton<Config>::get()->barWidth = oldBarWidth_;
    PeerTest::TearDown();
  }
  // Runs a check to its end.
  void RunCheck(PlayBeforeCheckRequest* check, const std::string& folder, const std::string& sha) {
    check->SendCheck("score/" + folder + ".kpd", folder, "1_Easy.bms", 450, sha);
    // Running out of rounds is not reported here, so a test has to look at IsDone or the token
    // afterwards.
    for (int i = 0; i < 1000 && !check->IsDone(); ++i) {
      check->RecvCheck();
      KitHarnessWaitForWork();
    }
  }

  SaveData* save_ = nullptr;
  int oldBarWidth_ = 0;
};

// A play kept when its end was cut short goes out after the next login of
// its account, registration then save, before the login reports success.
TEST_F(PlayPeer, AKeptPlayIsSentOnceByTheNextLogin) {
  PlayBeforeCheckRequest check;
  check.SetMode("Play");
  RunCheck(&check, "song1", kSha);
  ASSERT_FALSE(save_->PlayToken.empty());
  RankingEntry entry("tester", "song1", "1_Easy.bms", 876543, 1, 50, 20, 5, 2, 3, "", 7.0, false,
                     false);
  // Puts the score into the local play data as well. The registration carries the entry, but the
  // account save carries this data, and both are looked for below.
  save_->UpdatePlayData("song1", "1_Easy.bms", 876543, 1, 0);
  ASSERT_TRUE(save_->KeepPlay(entry, 1, true));
  const std::string file = KitHostPath(PendingPlay::PathFor("play0001"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits. What is left must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The game ended there; the next run logs in.
  save_->Clear();
  // With the play data and the token gone from memory, what the login sends for this play has to
  // come from the kept file.
  save_->PlayToken.clear();
  ASSERT_TRUE(peer_->ClearLog());
  save_->Login("play0001", "password01");
  EXPECT_EQ(PollUntilAnswered([&] { return save_->Load_Wait(); }), 1);
  std::vector<std::string> order;
  const Json log = testpeer::ParseJson(peer_->Log());
  for (const Json& e : log["entries"].items) order.push_back(e["endpoint"].str());
  // Comparing the whole list checks the order and also that no further request was made.
  EXPECT_EQ(order, (std::vector<std::string>{"AccountLogin", "ScoreRegister", "AccountSave"}));
  const std::vector<Json> score = Requests("ScoreRegister");
  ASSERT_EQ(score.size(), 1u);
  EXPECT_NE(score[0]["plaintext"].str().find("|score?876543|"), std::string::npos);
  // This constructor leaves the entry's bar width at 0, so 450 comes from the setting. The restart
  // count is the 1 given to KeepPlay.
  EXPECT_NE(score[0]["plaintext"].str().find("|barwidth?450|restartcount?1|"), std::string::npos);
  EXPECT_EQ(Rows("score_log").size(), 1u);
  const Json accounts = Rows("accounts");
  EXPECT_NE(accounts[0]["savedata_text"].str().find("876543"), std::string::npos);
  EXPECT_EQ(save_->GetPlayData("song1", "1_Easy.bms").HIScore, 876543);
  // The file has to go once the play is sent, or the next login would register the same score
  // again.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(BoxTexts().empty());

  // Nothing is owed any more.
  ASSERT_TRUE(peer_->ClearLog());
  save_->Login("play0001", "password01");
  EXPECT_EQ(PollUntilAnswered([&] { return save_->Load_Wait(); }), 1);
  EXPECT_TRUE(Requests("ScoreRegister").empty());
  EXPECT_TRUE(Requests("AccountSave").empty());
}

TEST_F(PlayPeer, AcceptedCheckLeavesAToken) {
  PlayBeforeCheckRequest check;
  check.SetMode("Play");
  // Set wrongly on purpose: the accepted check must clear it, so a check object can be used again
  // after a refusal.
  check.refused = true;
  RunCheck(&check, "song1", kSha);
  EXPECT_TRUE(check.IsDone());
  EXPECT_FALSE(check.IsRefused());
  EXPECT_FALSE(save_->PlayToken.empty());
  EXPECT_TRUE(BoxTexts().empty());
  auto sent = Requests("PlayBeforeCheck");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["account_id"].str(), "play0001");
  // The check keeps the IV it sent, and the peer must have received that same one.
  EXPECT_EQ(sent[0]["iv"].str(), check.requestIv);
  EXPECT_EQ(sent[0]["plaintext"].str(), "Auth?" + kPlayBeforeCheckAuth +
                                            "|mode?Play|score_archivefile?score/song1.kpd"
                                            "|songfolder?song1|songfile?1_Easy.bms|barwidth?450"
                                            "|score_SHA256?" +
                                            kSha);

  // A folder whose CP932 form holds the byte of '|' goes out and is taken.
  ASSERT_TRUE(peer_->ClearLog());
  RunCheck(&check, "ポップ", kSha);
  EXPECT_TRUE(check.IsDone());
  EXPECT_FALSE(check.IsRefused());
  sent = Requests("PlayBeforeCheck");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0]["plaintext"].str().find("|songfolder?" + Utf8("ポップ") + "|"),
            std::string::npos);
}

TEST_F(PlayPeer, RefusedCheckLeavesNoToken) {
  // Starts with a token in place, so the empty string below shows that the refusal removed it and
  // not that it was never set.
  save_->PlayToken = "old token";
  PlayBeforeCheckRequest check;
  check.SetMode("Play");
  RunCheck(&check, "song1", std::string(64, 'b'));
  EXPECT_TRUE(check.IsDone());
  EXPECT_TRUE(check.IsRefused());
  EXPECT_EQ(save_->PlayToken, "");
  EXPECT_TRUE(BoxTexts().empty());
  // Names that cannot travel count as refused, without a request.
  ASSERT_TRUE(peer_->ClearLog());
  RunCheck(&check, "so|ng", kSha);
  EXPECT_TRUE(check.IsDone() && check.IsRefused());
  EXPECT_TRUE(Requests("PlayBeforeCheck").empty());
}

TEST_F(PlayPeer, NothingChangesBeforeTheAnswer) {
  save_->PlayToken = "old token";
  // The delay holds the reply back long enough for the first RecvCheck to find nothing, which
  // makes the state in between visible.
  ASSERT_TRUE(peer_->Delay("PlayBeforeCheck", 700));
  PlayBeforeCheckRequest check;
  check.SetMode("Auto");
  check.SendCheck("score/song1.kpd", "song1", "1_Easy.bms", 450, kSha);
  EXPECT_TRUE(Singleton<System>::get()->connecting);
  check.RecvCheck();
  EXPECT_FALSE(check.IsDone());
  EXPECT_FALSE(check.IsRefused());
  EXPECT_EQ(save_->PlayToken, "old token");
  // Polls without KitHarnessWaitForWork, sleeping 1 ms each time, so it gives up after roughly 30
  // seconds at the earliest.
  for (int i = 0; i < 30000 && !check.IsDone(); ++i) {
    check.RecvCheck();
    ::usleep(1000);
  }
  EXPECT_FALSE(Singleton<System>::get()->connecting);
  EXPECT_NE(save_->PlayToken, "old token");
}

TEST_F(PlayPeer, CheckAnswersThatEndTheGame) {
  using Case = std::pair<int, const char*>;
  // 201, 998 and 999 each have an error number of their own. Other codes, 0 included, end in 9195
  // with the code added to the detail.
  for (auto [code, regex] : std::vector<Case>{{201, "ErrorCode:9100 .*RecvCheck"},
                                              {998, "ErrorCode:9198 .*RecvCheck"},
                                              {999, "ErrorCode:9199 .*RecvCheck"},
                                              {0, "ErrorCode:9195 .*RecvCheck_0"},
                                              {5, "ErrorCode:9195 .*RecvCheck_5"}}) {
    EXPECT_GAME_END(
        {
          peer_->Code("PlayBeforeCheck", code);
          PlayBeforeCheckRequest check;
          RunCheck(&check, "song1", kSha);
        },
        1, regex);
  }
}

// The log must hold Auth followed by sixteen items, 17 pairs in all, with both keys and values in
// this order.
TEST_F(PlayPeer, ScoreRegistrationSendsSixteenItemsInOrder) {
  PlayBeforeCheckRequest check;
  check.SetMode("Play");
  RunCheck(&check, "song1", kSha);
  ASSERT_FALSE(save_->PlayToken.empty());
  RankingEntry entry("tester", "song1", "1_Easy.bms", 987654, 2, 500, 40, 3, 2, 1,
                     "Q0lQSEVS," + kIv, 12.5, true, false);
  entry.barWidth = 999;  // the setting at sending counts, not the entry's field
  // A marker value: if the answer's rating were not stored, it would still be 1.0 after the wait.
  save_->Rating = 1.0;
  save_->RankingRegister(entry, 3);
  EXPECT_TRUE(Singleton<System>::get()->connecting);
  EXPECT_EQ(PollUntilAnswered([&] { return save_->RankingRegister_Wait(); }), 1);
  EXPECT_FALSE(Singleton<System>::get()->connecting);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_NE(save_->Rating, 1.0);

  auto sent = Requests("ScoreRegister");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["iv"].str(), save_->scoreIv);
  // The order differs from the constructor's: the clear state is its second number, yet it is sent
  // after the miss count. Flags go out as 1 or 0, and the verification is the replay text
  // unchanged.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Auth", kScoreRegisterAuth},
      {"songfolder", "song1"},
      {"songfile", "1_Easy.bms"},
      {"score", "987654"},
      {"pfantastic", "500"},
      {"fantastic", "40"},
      {"great", "3"},
      {"bad", "2"},
      {"miss", "1"},
      {"clearstate", "2"},
      {"barwidth", "450"},
      {"restartcount", "3"},
      {"level", "12.5"},
      {"touchmode", "1"},
      {"hispeedmode", "0"},
      {"verification", "Q0lQSEVS," + kIv},
      {"playtoken", save_->PlayToken}};
  const Json& items = sent[0]["items"];
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(items[i][0].str(), expected[i].first) << i;
    EXPECT_EQ(items[i][1].str(), expected[i].second) << i;
  }
}

// An empty value must not drop its key. A level of 10.0 is written as 10, where 12.5 above keeps
// its fraction.
TEST_F(PlayPeer, ScoreItemsKeepTheirKeysWhenEmpty) {
  RankingEntry entry("tester", "song1", "1_Easy.bms", 10, 1, 0, 0, 0, 0, 0, "", 10.0, false, true);
  save_->PlayToken.clear();
  ASSERT_TRUE(peer_->Payload("ScoreRegister", "1234.5"));
  save_->RankingRegister(entry, 0);
  EXPECT_EQ(PollUntilAnswered([&] { return save_->RankingRegister_Wait(); }), 1);
  EXPECT_DOUBLE_EQ(save_->Rating, 1234.5);
  auto sent = Requests("ScoreRegister");
  ASSERT_EQ(sent.size(), 1u);
  const std::string plain = sent[0]["plaintext"].str();
  EXPECT_NE(plain.find("|level?10|touchmode?0|hispeedmode?1|verification?|playtoken?"),
            std::string::npos)
      << plain;
  // "|playtoken?" is 11 characters long, so the plaintext ends right after the question mark.
  EXPECT_EQ(plain.substr(plain.size() - 11), "|playtoken?");
}

TEST_F(PlayPeer, ScoreAnswers) {
  RankingEntry entry("tester", "song1", "1_Easy.bms", 10, 1, 0, 0, 0, 0, 0, "", 1.0, false, false);
  auto run = [&] {
    save_->RankingRegister(entry, 0);
    return PollUntilAnswered([&] { return save_->RankingRegister_Wait(); });
  };
  save_->Rating = 5.0;
  // The rating is read like a number at the start of a text: leading blanks are skipped and
  // reading stops at the x, giving 7.25.
  ASSERT_TRUE(peer_->Payload("ScoreRegister", "  7.25xyz"));
  EXPECT_EQ(run(), 1);
  EXPECT_DOUBLE_EQ(save_->Rating, 7.25);
  // A database error asks whether to send again; the rating stays.
  ASSERT_TRUE(peer_->Code("ScoreRegister", 999));
  // No answer is queued for the box here, and the wait returns -1 with the game still running. The
  // first death case below queues No for the same box, and that ends the game.
  EXPECT_EQ(run(), -1);
  EXPECT_DOUBLE_EQ(save_->Rating, 7.25);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind("ErrorCode:3005\n", 0), 0u);
  EXPECT_NE(BoxTexts()[0].find("\n\nRankingRegister_Wait_999"), std::string::npos);

  using Case = std::pair<std::function<void()>, const char*>;
  // The last two payloads contain no number. They count as an unknown reply, reported with code 0,
  // and not as a rating of zero.
  for (auto [rule, regex] : std::vector<Case>{
           {[&] {
              peer_->Code("ScoreRegister", 999);
              KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
            },
            "ErrorCode:3005 .*RankingRegister_Wait_999"},
           {[&] { peer_->Code("ScoreRegister", 201); }, "ErrorCode:9100 .*RankingRegister_Wait"},
           {[&] { peer_->Code("ScoreRegister", 998); }, "ErrorCode:9198 .*RankingRegister_Wait"},
           {[&] { peer_->Code("ScoreRegister", 5); }, "ErrorCode:9195 .*RankingRegister_Wait_5"},
           {[&] { peer_->Payload("ScoreRegister", ""); },
            "ErrorCode:9195 .*RankingRegister_Wait_0"},
           {[&] { peer_->Payload("ScoreRegister", "abc"); },
            "ErrorCode:9195 .*RankingRegister_Wait_0"}}) {
    EXPECT_GAME_END(
        {
          rule();
          run();
        },
        1, regex);
  }
}

}  // namespace
