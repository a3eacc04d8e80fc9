/*
 * Runs the account requests of SaveData against a test peer and checks the results, the message
 * boxes shown, the fields sent and the data stored. A test seeds the peer or gives it a rule for
 * its next answer, calls a request method, then polls the matching _Wait method, which returns 0
 * until the answer has been handled. Refusals that leave the game running go through Check, and
 * answers that end it are expected to exit with a given text. Several tests finish with a new
 * login, to show that what the peer stored can be read back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OnlineTestSupport.h"
#include "app/Constants.h"
#include "app/System.h"
#include "online/ApiEnvelope.h"
#include "online/SaveData.h"

namespace {

using onlinetest::PeerTest;
using onlinetest::Utf8;
using testpeer::Json;

// One row of a poller's table that does not end the game.
struct Answer {
  // Names the case in the trace, since many cases share one Check call site or loop.
  const char* what;
  std::function<void()> rule;  // tells the peer how to answer
  // What the poll must return in the end: 1 for success, 2 for a login whose terms are not
  // accepted yet, -1 for a refusal.
  int result;
  std::string box;  // the start of the one box shown ("" none)
};

// The helpers that set up answers return functions instead of acting at once, so a whole table of
// cases can be built first and each rule reaches the peer just before its own request.
class AccountPeer : public PeerTest {
 protected:
  // Runs `start`, then `poll` until it answers; checks the result and boxes.
  void Check(const Answer& a, const std::function<void()>& start, const std::function<int()>& poll,
             const std::string& detail) {
    SCOPED_TRACE(a.what);
    // Boxes of earlier cases are dropped so that the count below belongs to this case alone.
    KitHarnessClearMessageBoxes();
    // The rule comes before the request, or the peer could answer without it. Tests also use this
    // step to change the ID or password that `start` reads.
    a.rule();
    start();
    EXPECT_EQ(PollUntilAnswered(poll), a.result);
    std::vector<std::string> boxes = BoxTexts();
    // A case without a box ends here, so its `detail` is not looked at.
    if (a.box.empty()) {
      EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
      return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 is a prefix test: the box has to begin with the code, not just contain
    // it.
    EXPECT_EQ(boxes[0].rfind(a.box, 0), 0u) << boxes[0];
    // The detail follows a blank line, and just its beginning is pinned: "Save_Wait" would also
    // match "Save_Wait_203".
    EXPECT_NE(boxes[0].find("\n\n" + detail), std::string::npos) << boxes[0];
  }

  // Wipes the peer and stores one account with one play record. `extra` is pasted as raw JSON
  // inside the account object, so it has to begin with a comma.
  void SeedPlayer(const std::string& extra = "") {
    ASSERT_TRUE(peer_->Seed(
        "\"wipe\": true, \"accounts\": [{\"account_id\": \"player01\", \"password\": "
        "\"password01\", "
        "\"name\": " +
        testpeer::JsonText("名前") +
        ", \"agreed\": true, \"rating\": 321.5, "
        "\"tutorial\": true, \"play_data\": [{\"folder\": \"songA\", \"file\": \"a.bms\", "
        "\"score\": 900, \"clear_state\": 2, \"touch\": 1}]" +
        extra + "}]"));
  }

  // Everything is captured by value because the function runs after this call has returned. Of
  // `endpoint` only the pointer is copied, so pass a string literal.
  std::function<void()> Code(const char* endpoint, int code, bool inner = false) {
    return [=, this] { ASSERT_TRUE(peer_->Code(endpoint, code, 1, "", inner)); };
  }
  // The payload text is copied into the function, so callers may build it from temporaries.
  std::function<void()> Payload(const char* endpoint, const std::string& text) {
    return [=, this] { ASSERT_TRUE(peer_->Payload(endpoint, text)); };
  }
  // For cases where the peer should answer by itself or where nothing is meant to reach it.
  std::function<void()> Nothing() {
    return [] {};
  }
  // The save document the peer holds for an account ("" without one).
  std::string StoredDocument(const std::string& accountId) const {
    // Reads the peer's table rather than any SaveData object, so it shows what was really stored.
    for (const Json& row : Rows("accounts").items)
      if (row["account_id"].str() == accountId) return row["savedata_text"].str();
    return "";
  }
};

// ---- Login ------------------------------------------------------------------------------

TEST_F(AccountPeer, LoginFillsTheAccountFromItsSaveData) {
  SeedPlayer();
  SaveData save;
  save.playData.push_back(PlayData{1, 1, 0, "old.bms", "old"});  // replaced, not appended
  save.Login("player01", "password01");
  // The flag is raised by the login call itself, before any poll, and is down again once the poll
  // has given its result.
  EXPECT_TRUE(Singleton<System>::get()->connecting);
  EXPECT_EQ(PollUntilAnswered([&] { return save.Load_Wait(); }), 1);
  EXPECT_FALSE(Singleton<System>::get()->connecting);
  EXPECT_EQ(save.AccountID, "player01");
  EXPECT_EQ(save.UserName, "名前");
  // The account key has the same form as an IV, so the same check serves for it.
  EXPECT_TRUE(ApiEnvelope::IsIvHex(save.MyKey));
  EXPECT_EQ(save.agreementAccepted, 1);
  EXPECT_DOUBLE_EQ(save.Rating, 321.5);
  EXPECT_EQ(save.tutorialDisplayed, 1);
  ASSERT_EQ(save.playData.size(), 1u);
  EXPECT_EQ(save.playData[0].FloderPass, "songA");
  EXPECT_EQ(save.playData[0].HIScore, 900);
  EXPECT_EQ(save.playData[0].ClearState, 2);
  EXPECT_EQ(save.playData[0].istouchMode, 1);

  auto sent = Requests("AccountLogin");
  ASSERT_EQ(sent.size(), 1u);
  // The IV that went out is the one the object keeps, and the four items are sent in a fixed
  // order: Auth, AccountID, Pass, MyKey.
  EXPECT_EQ(sent[0]["iv"].str(), save.loginIv);
  EXPECT_EQ(sent[0]["fields"].size(), 2u);  // anonymous body
  const auto& items = sent[0]["items"];
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0][0].str(), "Auth");
  EXPECT_EQ(items[1][0].str(), "AccountID");
  EXPECT_EQ(items[1][1].str(), "player01");
  EXPECT_EQ(items[2][0].str(), "Pass");
  EXPECT_EQ(items[3][0].str(), "MyKey");
  EXPECT_EQ(items[3][1].str(), save.MyKey);
  // Each login makes a new account key and IV.
  const std::string firstKey = save.MyKey;
  // Load logs in again with the ID and password the object still holds from Login.
  save.Load();
  EXPECT_EQ(PollUntilAnswered([&] { return save.Load_Wait(); }), 1);
  EXPECT_NE(save.MyKey, firstKey);
  // Still one record after the second login: the downloaded list replaces the old one each time.
  EXPECT_EQ(save.playData.size(), 1u);
}

TEST_F(AccountPeer, LoginAnswers) {
  SeedPlayer();
  // Seeded without a wipe, so player01 stays next to the new account.
  ASSERT_TRUE(
      peer_->Seed("\"accounts\": [{\"account_id\": \"player02\", \"password\": \"password02\", "
                  "\"name\": \"two\", \"agreed\": false}]"));
  SaveData save;
  // Captured by reference below, so a case can change them in its rule and the request then uses
  // the new values. They keep those values after the case, which is why they are set back in
  // between.
  std::string id = "player01", pass = "password01";
  auto start = [&] { save.Login(id, pass); };
  auto poll = [&] { return save.Load_Wait(); };
  const std::string detail = "SaveData::Load_Wait";
  Check({"terms not accepted",
         [&] {
           id = "player02";
           pass = "password02";
         },
         2, ""},
        start, poll, detail);
  EXPECT_EQ(save.agreementAccepted, 0);
  id = "player01";
  pass = "password01";
  Check({"restricted", Code("AccountLogin", 203), -1, "ErrorCode:9102\n"}, start, poll, detail);
  Check({"wrong password", [&] { pass = "wrong-password"; }, -1, "ErrorCode:9103\n"}, start, poll,
        detail);
  pass = "password01";
  // An unknown ID gives the same box as a wrong password.
  Check({"no such ID", [&] { id = "nobody99"; }, -1, "ErrorCode:9103\n"}, start, poll, detail);
  id = "player01";
  Check({"locked", Code("AccountLogin", 205), -1, "ErrorCode:9104\n"}, start, poll, detail);
  // Values that would break the envelope are refused before sending.
  ASSERT_TRUE(peer_->ClearLog());
  // Each of these characters is enough to have the ID refused, and the player sees the same box as
  // for a wrong password.
  for (const char* bad : {"pla|yer", "pla?yer", "pla&yer", "pla=yer", "pla yer"}) {
    Check({bad, [&] { id = bad; }, -1, "ErrorCode:9103\n"}, start, poll, detail);
  }
  id = "player01";
  Check({"password with '|'", [&] { pass = "pass|word"; }, -1, "ErrorCode:9103\n"}, start, poll,
        detail);
  // The peer's log shows that the refusals were made locally; the boxes alone could not tell.
  EXPECT_TRUE(Requests("AccountLogin").empty());
  // The agreement field: a non-zero number, or a text starting with one, counts.
  auto blob = ApiEnvelope::Seal(SaveData().BuildSaveDataXml(), ApiEnvelope::SaveDataKeyText());
  ASSERT_TRUE(blob);
  // Undoes the password left behind by the '|' case, which would otherwise stop these logins
  // before they are sent.
  pass = "password01";
  // The payload is cipher text, IV, name and flag, joined by commas. The flag is read as a leading
  // number: "1abc" counts as 1 and gives result 1, while "abc" and an empty text count as 0 and
  // give 2.
  for (auto [flag, result] : std::vector<std::pair<const char*, int>>{
           {"7", 1}, {"1abc", 1}, {"0", 2}, {"abc", 2}, {"", 2}}) {
    Check({flag, Payload("AccountLogin", blob->cipherBase64 + "," + blob->ivHex + ",n," + flag),
           result, ""},
          start, poll, detail);
    EXPECT_EQ(save.UserName, "n");
  }
}

TEST_F(AccountPeer, LoginAnswersThatEndTheGame) {
  SeedPlayer();
  struct Fatal {
    std::function<void()> rule;
    const char* regex;
  };
  // A login payload must have exactly four parts, so three and five both end the game and the
  // count appears in the text. A code that is not handled, or is no number at all, is shown at the
  // end of the detail.
  const Fatal cases[] = {
      {Code("AccountLogin", 201), "ErrorCode:9100 .*SaveData::Load_Wait"},
      {[&] { peer_->Code("AccountLogin", 202, 1, "cheating"); },
       "ErrorCode:9101 .*Ban.*  cheating"},
      {Code("AccountLogin", 998), "ErrorCode:9198 .*SaveData::Load_Wait"},
      {Code("AccountLogin", 999), "ErrorCode:9199 .*SaveData::Load_Wait"},
      {Code("AccountLogin", 0), "ErrorCode:9195 .*SaveData::Load_Wait_0"},
      {Code("AccountLogin", 300), "ErrorCode:9195 .*SaveData::Load_Wait_300"},
      {[&] { peer_->Raw("AccountLogin", "x_y_abc"); }, "ErrorCode:9195 .*SaveData::Load_Wait_abc"},
      {Payload("AccountLogin", "a,b,c"), "ErrorCode:3002 .*results.size\\(\\)3"},
      {Payload("AccountLogin", "a,b,c,1,e"), "ErrorCode:3002 .*results.size\\(\\)5"},
  };
  // Each case logs in with a fresh object. The loop leaves as soon as the poll returns anything
  // but 0, so an answer that was wrongly accepted shows up as a missing exit.
  for (const Fatal& c : cases) {
    EXPECT_GAME_END(
        {
          c.rule();
          SaveData save;
          save.Login("player01", "password01");
          while (save.Load_Wait() == 0) ::usleep(1000);
        },
        1, c.regex);
  }
}

TEST_F(AccountPeer, UnreadableDownloadedSaveDataIsRefused) {
  // The account's stored document is no document: the login must not take it
  // (a later save would put an empty account over the real one).
  SeedPlayer(", \"savedata\": \"this is not a document\"");
  // "boxes: 1" in the expected text also pins that the player is told once, not once per layer
  // that notices the bad document.
  EXPECT_GAME_END(
      {
        SaveData save;
        save.Login("player01", "password01");
        while (save.Load_Wait() == 0) ::usleep(1000);
      },
      1, "ErrorCode:3002 .*Savedata .*boxes: 1");
  // A save blob whose IV is not 32 hex digits is refused the same way.
  EXPECT_GAME_END(
      {
        peer_->Payload("AccountLogin", "QUJDRA==,0011,name,1");
        SaveData save;
        save.Login("player01", "password01");
        while (save.Load_Wait() == 0) ::usleep(1000);
      },
      1, "ErrorCode:3002 .*Savedata");
}

// A sealed save document of account `userId` with a record and a rating of its own.
std::string OtherSaveBlob(const std::string& userId) {
  // Rating 4321 and the songB record are markers: no seeded account has them, so finding either
  // later shows that this document was taken.
  SaveData other;
  other.AccountID = userId;
  other.Rating = 4321.0;
  other.tutorialDisplayed = 1;
  other.UpdatePlayData("songB", "b.bms", 777000, 3, 0);
  auto blob = ApiEnvelope::Seal(other.BuildSaveDataXml(), ApiEnvelope::SaveDataKeyText());
  // The result is the first two parts of a login payload, to which the caller adds the name and
  // the flag. It is empty when sealing failed.
  return blob ? blob->cipherBase64 + "," + blob->ivHex : std::string();
}

// A login answer carries the account's own save document, or one that names
// no account (a new account's); another account's is refused as a bad answer
// and nothing of it is taken, so no later save sends its records as this
// account's.
TEST_F(AccountPeer, ALoginAnswerWithAnotherAccountsSaveDataIsRefused) {
  struct Case {
    const char* userId;
    bool taken;
  };
  // The last row shows that the ID is compared with its case: "Player01" is not player01.
  const Case cases[] = {
      {"", true}, {"player01", true}, {"player02", false}, {"Player01", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("UserID \"") + c.userId + "\"");
    // Wiped and seeded anew for each case, so a record taken in one case cannot pass for a stored
    // one in the next.
    ASSERT_TRUE(peer_->Seed(
        "\"wipe\": true, \"accounts\": [{\"account_id\": \"player01\", \"password\": "
        "\"password01\", \"name\": \"one\", \"agreed\": true, \"session_key\": \"" +
        std::string(kSessionKey) +
        "\", \"play_data\": [{\"folder\": \"sample_four\", \"file\": \"2_Standard.bms\", "
        "\"score\": 123456, \"clear_state\": 1}]}, {\"account_id\": \"player02\", "
        "\"password\": \"password02\", \"name\": \"two\"}]"));
    const std::string blob = OtherSaveBlob(c.userId);
    ASSERT_FALSE(blob.empty());
    const std::string answer = blob + ",one,1";
    // The accepted documents are checked in this process, since the game goes on after them.
    if (c.taken) {
      SaveData save;
      ASSERT_TRUE(peer_->Payload("AccountLogin", answer));
      save.Login("player01", "password01");
      EXPECT_EQ(PollUntilAnswered([&] { return save.Load_Wait(); }), 1);
      EXPECT_EQ(save.GetPlayData("songB", "b.bms").HIScore, 777000);
      EXPECT_TRUE(BoxTexts().empty());
      continue;
    }
    // The game ends on the answer; were it to go on, its next save would
    // send the other account's records as this one's (the peer's session is
    // the seeded one: the answer came from the rule).
    EXPECT_GAME_END(
        {
          peer_->Payload("AccountLogin", answer);
          SaveData save;
          save.Login("player01", "password01");
          while (save.Load_Wait() == 0) ::usleep(1000);
          save.MyKey = kSessionKey;
          save.Save();
          while (save.Save_Wait() == 0) ::usleep(1000);
        },
        1, "ErrorCode:3002 .*UserID .*boxes: 1");
    // The account's own record is still at the service, and the next login brings it.
    const std::string stored = StoredDocument("player01");
    // Asked of the peer after the game has ended there: the original record is in place and
    // nothing of songB was stored.
    EXPECT_NE(stored.find("<HIScore>123456</HIScore>"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("songB"), std::string::npos) << stored;
    // A new object holds nothing of its own, so what it shows after this login came from the
    // peer's stored account.
    SaveData again;
    again.Login("player01", "password01");
    EXPECT_EQ(PollUntilAnswered([&] { return again.Load_Wait(); }), 1);
    EXPECT_EQ(again.GetPlayData("sample_four", "2_Standard.bms").HIScore, 123456);
    EXPECT_EQ(again.GetPlayData("songB", "b.bms").HIScore, 0);
    // The account was seeded without a rating, so anything but 0 would have come from the other
    // document.
    EXPECT_DOUBLE_EQ(again.Rating, 0.0);
  }
}

// ---- Save -------------------------------------------------------------------------------

TEST_F(AccountPeer, SaveStoresTheDocumentTheNextLoginReads) {
  SaveData save;
  // Sets up the account at the peer and the matching session in the object, so Save can be called
  // without a login before it.
  SeedSession("saver001", &save);
  save.UserName = "tester";
  save.Rating = 77.25;
  // The title is not ASCII, so the record also shows that the text survives the trip in both
  // directions.
  save.UpdatePlayData("ソング", "x.bms", 12345, 3, 1);
  save.tutorialDisplayed = 1;
  save.Save();
  EXPECT_EQ(PollUntilAnswered([&] { return save.Save_Wait(); }), 1);
  EXPECT_TRUE(BoxTexts().empty());
  Json rows = Rows("accounts");
  // Without this flag the test would pass when the account is missing from the table, as the loop
  // would compare nothing.
  bool found = false;
  for (const Json& row : rows.items) {
    if (row["account_id"].str() != "saver001") continue;
    found = true;
    // The peer keeps the document as UTF-8, so the local one is converted before the two are
    // compared.
    EXPECT_EQ(row["savedata_text"].str(), Utf8(save.BuildSaveDataXml()));
  }
  EXPECT_TRUE(found);
  auto sent = Requests("AccountSave");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["account_id"].str(), "saver001");
  EXPECT_EQ(sent[0]["items"][1][0].str(), "Savedata");
  EXPECT_EQ(sent[0]["items"][2][0].str(), "Savedata_IV");

  // A second object is used so that the record and the rating can come only from the login answer.
  SaveData again;
  again.Login("saver001", "password01");
  EXPECT_EQ(PollUntilAnswered([&] { return again.Load_Wait(); }), 1);
  EXPECT_EQ(again.GetPlayData("ソング", "x.bms").HIScore, 12345);
  EXPECT_DOUBLE_EQ(again.Rating, 77.25);
}

TEST_F(AccountPeer, SaveRefusalsAskToSendAgain) {
  SaveData save;
  SeedSession("saver002", &save);
  auto start = [&] { save.Save(); };
  auto poll = [&] { return save.Save_Wait(); };
  // The four codes share one box; what tells them apart is the detail.
  const std::string resend = "ErrorCode:3005\n";
  Check({"202", Code("AccountSave", 202), -1, resend}, start, poll, "Save_Wait");
  Check({"203", Code("AccountSave", 203), -1, resend}, start, poll, "Save_Wait_203");
  Check({"998", Code("AccountSave", 998), -1, resend}, start, poll, "Save_Wait_998");
  Check({"999", Code("AccountSave", 999), -1, resend}, start, poll, "Save_Wait_999");
  // The same object saves without trouble after four refusals, so a refusal leaves the session and
  // the data usable. It also needs each rule above to be used up by its own request.
  Check({"then saved", Nothing(), 1, ""}, start, poll, "");
  // The box is a question. The answer No is queued before the save and ends the game, where the
  // cases above got -1 back and could try again.
  EXPECT_GAME_END(
      {
        peer_->Code("AccountSave", 998);
        KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
        save.Save();
        while (save.Save_Wait() == 0) ::usleep(1000);
      },
      1, "ErrorCode:3005 .*Save_Wait_998");
  // These end the game without a No from the player. A payload with no code in it is reported as
  // code 0, which gives the "_0" in the last row.
  for (auto [rule, regex] : std::vector<std::pair<std::function<void()>, const char*>>{
           {Code("AccountSave", 201), "ErrorCode:9100 .*Save_Wait"},
           {Code("AccountSave", 5), "ErrorCode:9195 .*Save_Wait_5"},
           {Payload("AccountSave", "x"), "ErrorCode:9195 .*Save_Wait_0"}}) {
    EXPECT_GAME_END(
        {
          rule();
          save.Save();
          while (save.Save_Wait() == 0) ::usleep(1000);
        },
        1, regex);
  }
}

// ---- Account and guest creation ---------------------------------------------------------

TEST_F(AccountPeer, CreatedAccountLogsInWithTheIssuedIdAndPassword) {
  SaveData save;
  // The record is made before the account exists, so it can be at the service later only if the
  // creation request carried the save document.
  save.UpdatePlayData("songC", "c.bms", 50, 1, 0);
  save.UserCreate("新しい名前");
  // The name is taken over at once, before any answer has come.
  EXPECT_EQ(save.UserName, "新しい名前");
  EXPECT_EQ(PollUntilAnswered([&] { return save.UserCreate_Wait(); }), 1);
  EXPECT_FALSE(save.AccountID.empty());
  EXPECT_FALSE(save.Pass.empty());
  auto sent = Requests("AccountCreate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["iv"].str(), save.createIv);
  EXPECT_EQ(sent[0]["items"][1][0].str(), "Name");
  EXPECT_EQ(sent[0]["items"][1][1].str(), Utf8("新しい名前"));  // UTF-8 inside the ciphertext
  // Uses the ID and password that the creation answer put into the object.
  save.Load();
  EXPECT_EQ(PollUntilAnswered([&] { return save.Load_Wait(); }), 2);  // terms not yet accepted
  EXPECT_EQ(save.UserName, "新しい名前");
  // The best score comes back with the login, which shows that the document sent at creation was
  // stored under the new account.
  EXPECT_EQ(save.GetPlayData("songC", "c.bms").HIScore, 50);
}

// A refused login leaves its ID in the object; an account made next has no
// ID until the service issues one, so the document it goes up with names
// none, and the login that follows takes it.
TEST_F(AccountPeer, AnAccountMadeAfterARefusedLoginLogsIn) {
  for (bool guest : {false, true}) {
    SCOPED_TRACE(guest ? "guest" : "account");
    SeedPlayer();
    KitHarnessClearMessageBoxes();
    SaveData save;
    save.Login("player01", "wrong-password");
    ASSERT_EQ(PollUntilAnswered([&] { return save.Load_Wait(); }), -1);
    // The precondition of this test: the refused ID really is still in the object when the next
    // account is made.
    ASSERT_EQ(save.AccountID, "player01");
    save.UpdatePlayData("songN", "n.bms", 42, 1, 0);
    if (guest) {
      save.GuestUserCreate("g77");
      ASSERT_EQ(PollUntilAnswered([&] { return save.GuestUserCreate_Wait(); }), 1);
    } else {
      save.UserCreate("新人");
      ASSERT_EQ(PollUntilAnswered([&] { return save.UserCreate_Wait(); }), 1);
    }
    // Kept because the guest branch clears the ID, which the naming answer must then bring back.
    const std::string issued = save.AccountID;
    const std::string stored = StoredDocument(issued);
    // Had the document gone up with player01 in it, the login that follows would be refused as
    // carrying another account's data.
    EXPECT_NE(stored.find("<UserID></UserID>"), std::string::npos) << stored;
    if (guest) {
      save.AccountID.clear();
      save.GuestUserNameRegist("g77", "ゲスト");
      // Naming a guest returns 1, while the first login of a normal new account returns 2 because
      // its terms are still open.
      EXPECT_EQ(PollUntilAnswered([&] { return save.GuestUserNameRegist_Wait(); }), 1);
    } else {
      save.Load();
      EXPECT_EQ(PollUntilAnswered([&] { return save.Load_Wait(); }), 2);
    }
    EXPECT_EQ(save.AccountID, issued);
    EXPECT_EQ(save.GetPlayData("songN", "n.bms").HIScore, 42);
    // No box was added by the creation or the login after it.
    ASSERT_EQ(BoxTexts().size(), 1u);  // the refused login's
    EXPECT_EQ(BoxTexts()[0].rfind("ErrorCode:9103\n", 0), 0u);
  }
}

TEST_F(AccountPeer, AccountCreationRefusals) {
  SaveData save;
  auto start = [&] { save.UserCreate("someone"); };
  auto poll = [&] { return save.UserCreate_Wait(); };
  // In the order of the codes 202 to 206, so index 2 pairs code 204 with box 9107.
  const char* boxes[] = {"ErrorCode:9105\n", "ErrorCode:9106\n", "ErrorCode:9107\n",
                         "ErrorCode:9108\n", "ErrorCode:9109\n"};
  for (int i = 0; i < 5; ++i) {
    // Every refusal is tried as the peer's outer code and as its inner one, and both must lead to
    // the same box.
    Check({"outer", Code("AccountCreate", 202 + i), -1, boxes[i]}, start, poll, "UserCreate_Wait");
    Check({"inner", Code("AccountCreate", 202 + i, true), -1, boxes[i]}, start, poll,
          "UserCreate_Wait");
  }
  // The refused name stays in the object, but no ID was ever set.
  EXPECT_EQ(save.UserName, "someone");
  EXPECT_TRUE(save.AccountID.empty());
  ASSERT_TRUE(peer_->ClearLog());
  // A name with a reserved character is turned down locally with the same box as code 202, and the
  // emptied log shows that no request went out.
  auto bad = [&] { save.UserCreate("bad|name"); };
  Check({"name with '|'", Nothing(), -1, "ErrorCode:9105\n"}, bad, poll, "UserCreate_Wait");
  EXPECT_TRUE(Requests("AccountCreate").empty());
  // Where the code stands matters for 201: as an outer code it gives 9100, as an inner one 9195.
  // The answer must hold exactly two parts, and an ID containing '&' is refused too, both reported
  // as code 0.
  for (auto [rule, regex] : std::vector<std::pair<std::function<void()>, const char*>>{
           {Code("AccountCreate", 201), "ErrorCode:9100 .*UserCreate_Wait"},
           {Code("AccountCreate", 998), "ErrorCode:9198 .*UserCreate_Wait"},
           {Code("AccountCreate", 999), "ErrorCode:9199 .*UserCreate_Wait"},
           {Code("AccountCreate", 207), "ErrorCode:9195 .*UserCreate_Wait_207"},
           {Code("AccountCreate", 201, true), "ErrorCode:9195 .*UserCreate_Wait_201"},
           {Payload("AccountCreate", "id,pass,extra"), "ErrorCode:9195 .*UserCreate_Wait_0"},
           {Payload("AccountCreate", "bad&id,pass"), "ErrorCode:9195 .*UserCreate_Wait_0"}}) {
    EXPECT_GAME_END(
        {
          rule();
          start();
          while (save.UserCreate_Wait() == 0) ::usleep(1000);
        },
        1, regex);
  }
}

TEST_F(AccountPeer, GuestAccountIsCreatedThenNamedAndLoggedIn) {
  SaveData save;
  save.UserName = "unchanged";
  save.GuestUserCreate("g42");
  EXPECT_EQ(PollUntilAnswered([&] { return save.GuestUserCreate_Wait(); }), 1);
  // Creating a guest sets the ID and password but leaves the name alone; that comes with the
  // naming request.
  EXPECT_EQ(save.UserName, "unchanged");
  const std::string issuedId = save.AccountID;
  EXPECT_FALSE(issuedId.empty());
  EXPECT_FALSE(save.Pass.empty());
  auto sent = Requests("GuestAccountCreate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["items"][1][0].str(), "GuestID");
  EXPECT_EQ(sent[0]["items"][1][1].str(), "g42");

  // As the title does: the shown ID and password are forgotten, then the
  // guest is named, which logs it in.
  const std::string pass = save.Pass;
  save.AccountID.clear();
  save.Pass.clear();
  // A leftover record, planted to show that the answer replaces the list instead of adding to it.
  save.playData.push_back(PlayData{1, 1, 0, "stale", "stale"});
  // The name comes back inside a reply read at '_'; the CP932 form of "ダ"
  // ends in that byte.
  const std::string name = "ゲストダ一号";
  save.GuestUserNameRegist("g42", name);
  EXPECT_EQ(PollUntilAnswered([&] { return save.GuestUserNameRegist_Wait(); }), 1);
  // The ID had been cleared, so it can only have come from the answer. The password is not sent
  // back and stays empty.
  EXPECT_EQ(save.AccountID, issuedId);
  EXPECT_EQ(save.UserName, name);
  EXPECT_TRUE(ApiEnvelope::IsIvHex(save.MyKey));
  EXPECT_TRUE(save.Pass.empty());
  EXPECT_EQ(save.GetPlayData("stale", "stale").HIScore, 0);  // records came from the answer only
  auto named = Requests("GuestAccountNameRegist");
  ASSERT_EQ(named.size(), 1u);
  // The naming request carries the name, the guest ID and the new account key, in that order after
  // the first item.
  EXPECT_EQ(named[0]["items"][1][1].str(), Utf8(name));
  EXPECT_EQ(named[0]["items"][2][1].str(), "g42");
  EXPECT_EQ(named[0]["items"][3][1].str(), save.MyKey);
  // The account key works for the account-key requests.
  save.AgreeConfirm();
  EXPECT_EQ(PollUntilAnswered([&] { return save.AgreeConfirm_Wait(); }), 1);
  (void)pass;
}

// The document of a guest's answer is checked against the account the
// answer names, not the one the object held: the title forgets the shown ID
// before naming, and a document naming the answer's own account is taken.
// In a process of its own: a refusal ends the game.
TEST_F(AccountPeer, GuestNamingTakesTheDocumentOfTheAccountItsAnswerNames) {
  EXPECT_EXIT(
      {
        KitSetExitHandler(&::onlinetest::PrintBoxesOnExit);
        const std::string blob = OtherSaveBlob("lvguest01");
        if (blob.empty() ||
            !peer_->Payload("GuestAccountNameRegist", blob + ",guest,1,lvguest01"))
          std::exit(90);
        SaveData save;
        if (!save.AccountID.empty()) std::exit(91);
        save.GuestUserNameRegist("g44", "guest");
        const int32_t result = PollUntilAnswered([&] { return save.GuestUserNameRegist_Wait(); });
        std::fprintf(stderr, "result %d, account %s, best %d, boxes %zu\n", result,
                     save.AccountID.c_str(), save.GetPlayData("songB", "b.bms").HIScore,
                     BoxTexts().size());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "result 1, account lvguest01, best 777000, boxes 0");
}

TEST_F(AccountPeer, GuestRefusals) {
  SaveData save;
  // Creation and naming are separate requests with separate polls, so both are run through the
  // same table of refusals.
  auto create = [&] { save.GuestUserCreate("g43"); };
  auto createPoll = [&] { return save.GuestUserCreate_Wait(); };
  auto name = [&] { save.GuestUserNameRegist("g43", "guest"); };
  auto namePoll = [&] { return save.GuestUserNameRegist_Wait(); };
  const char* boxes[] = {"ErrorCode:9105\n", "ErrorCode:9106\n", "ErrorCode:9107\n",
                         "ErrorCode:9108\n", "ErrorCode:9109\n"};
  // Codes 202 to 206 map to boxes 9105 to 9109 for both requests, the same as for a normal
  // account.
  for (int i = 0; i < 5; ++i) {
    Check({"create", Code("GuestAccountCreate", 202 + i), -1, boxes[i]}, create, createPoll,
          "GuestUserCreate_Wait");
    Check({"name", Code("GuestAccountNameRegist", 202 + i), -1, boxes[i]}, name, namePoll,
          "GuestUserNameRegist_Wait");
  }
  ASSERT_TRUE(peer_->ClearLog());
  Check(
      {"name with '?'", Nothing(), -1, "ErrorCode:9105\n"},
      [&] { save.GuestUserNameRegist("g43", "who?"); }, namePoll, "GuestUserNameRegist_Wait");
  EXPECT_TRUE(Requests("GuestAccountNameRegist").empty());

  using Case = std::pair<std::function<void()>, const char*>;
  // Guest creation has no text of its own for 201 and 998: both end as an unexpected code with the
  // number in the detail, while 999 has its own.
  for (auto [rule, regex] : std::vector<Case>{
           {Code("GuestAccountCreate", 201), "ErrorCode:9195 .*GuestUserCreate_Wait_201"},
           {Code("GuestAccountCreate", 998), "ErrorCode:9195 .*GuestUserCreate_Wait_998"},
           {Code("GuestAccountCreate", 999), "ErrorCode:9199 .*GuestUserCreate_Wait"},
           {Payload("GuestAccountCreate", "only-one"),
            "ErrorCode:9195 .*GuestUserCreate_Wait_0"}}) {
    EXPECT_GAME_END(
        {
          rule();
          create();
          while (createPoll() == 0) ::usleep(1000);
        },
        1, regex);
  }
  // Naming does tell 201 and 998 apart, and gives 207 a code of its own. Its payload has five
  // parts, the fifth being the account ID, so four parts are refused, and so is a document that
  // names a different account than that fifth part.
  for (auto [rule, regex] : std::vector<Case>{
           {Code("GuestAccountNameRegist", 207), "ErrorCode:9115 .*GuestUserNameRegist_Wait"},
           {Code("GuestAccountNameRegist", 998), "ErrorCode:9198 .*GuestUserNameRegist_Wait"},
           {Code("GuestAccountNameRegist", 999), "ErrorCode:9199 .*GuestUserNameRegist_Wait"},
           {Code("GuestAccountNameRegist", 201), "ErrorCode:9100 .*GuestUserNameRegist_Wait"},
           {Code("GuestAccountNameRegist", 5), "ErrorCode:9195 .*GuestUserNameRegist_Wait_5"},
           {Payload("GuestAccountNameRegist", "a,b,c,d"),
            "ErrorCode:3002 .*results.size\\(\\)4"},
           // The document of an account other than the one the answer names.
           {Payload("GuestAccountNameRegist", OtherSaveBlob("player02") + ",guest,1,lvguest01"),
            "ErrorCode:3002 .*UserID"}}) {
    EXPECT_GAME_END(
        {
          rule();
          name();
          while (namePoll() == 0) ::usleep(1000);
        },
        1, regex);
  }
}

// ---- Terms of use -------------------------------------------------------------------------

TEST_F(AccountPeer, AgreementIsRecorded) {
  SaveData save;
  SeedSession("agree001", &save);
  // Cleared so that the check below can tell whether the poll itself sets it.
  save.agreementAccepted = 0;
  save.AgreeConfirm();
  EXPECT_EQ(PollUntilAnswered([&] { return save.AgreeConfirm_Wait(); }), 1);
  EXPECT_EQ(save.agreementAccepted, 0);  // the title's flow goes on from the 1
  auto sent = Requests("UsageAgreement");
  ASSERT_EQ(sent.size(), 1u);
  // The sealed text holds nothing but the Auth item; the account is named by the request's
  // account_id field.
  EXPECT_EQ(sent[0]["plaintext"].str(), "Auth?" + kUsageAgreementAuth);
  EXPECT_EQ(sent[0]["account_id"].str(), "agree001");
  for (const Json& row : Rows("accounts").items) {
    if (row["account_id"].str() == "agree001") {
      // The flag is accepted as a JSON true or as the number 1, since either stands for an agreed
      // account.
      EXPECT_TRUE(row["agreed"].boolean || row["agreed"].number == 1);
    }
  }

  using Case = std::pair<std::function<void()>, const char*>;
  // Codes without a case of their own, and payloads without a code, end here as 3003, where the
  // other requests give 9195.
  for (auto [rule, regex] : std::vector<Case>{
           {Code("UsageAgreement", 201), "ErrorCode:9100 .*AgreeConfirm_Wait"},
           {Code("UsageAgreement", 998), "ErrorCode:9198 .*AgreeConfirm_Wait"},
           {Code("UsageAgreement", 999), "ErrorCode:9199 .*AgreeConfirm_Wait"},
           {Code("UsageAgreement", 7), "ErrorCode:3003 .*AgreeConfirm_Wait"},
           {Payload("UsageAgreement", "no code here"), "ErrorCode:3003 .*AgreeConfirm_Wait"}}) {
    EXPECT_GAME_END(
        {
          rule();
          save.AgreeConfirm();
          while (save.AgreeConfirm_Wait() == 0) ::usleep(1000);
        },
        1, regex);
  }
}

}  // namespace
