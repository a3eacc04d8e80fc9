// The account flows of the title screen against the service peer: the
// automatic login, login with typed credentials and its refusals, the
// auto-account check, a new account, the terms of use, the account-settings
// page, and the guest account with its naming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTitleTestSupport.h"
#include "app/Constants.h"

namespace {

// The peer is started before main() by the selection tests' unit when the run
// may need it; a run of only these tests asks for it here (starting it is
// done once, whoever asks first).
const bool kTitlePeerPrepared =
    testpeer::ServicePeer::RunMayName({"SceneTitleAccount", "SceneTitle*"}) &&
    (testpeer::ServicePeer::PrepareProcess(), true);

using testpeer::Json;
using titletest::TitlePeerSession;
using titletest::Utf8;

constexpr const char* kLoginOk =
    "ログインに成功しました！\nログイン情報を保存しますか？\n\n※パスワード設定後は登録を強く推奨します。\n※登録するとログイン情報は上書きされます。";
constexpr const char* kTerms =
    "ウェブブラウザで利用規約をお読みください。\n\n本ゲームのプレイには\n利用規約への同意が必要です。\n利用規約に同意しますか？";
constexpr const char* kNoCredentialsForLogin =
    "現在利用中のアカウントは\nID・パスワード設定がされていません。\nログインを行うためには、\nAccountSettingからID・パスワードを\n設定する必要があります。";
constexpr const char* kNoCredentialsForNewAccount =
    "現在利用中のアカウントは\nID・パスワード設定がされていません。\n新規アカウント作成を行うには、\nAccountSettingからID・パスワードを\n設定する必要があります。";

class SceneTitleAccount : public TitlePeerSession {
 protected:
  // The account menu, reached from the title menu's account button.
  void OpenAccountMenu() {
    EnterTitleMenu();
    Frame();
    title_->state = kTitleAccount;
    title_->accountState = kAccountMenu;
    title_->step = 0;
    Frame();
  }
  // Moves the account menu's cursor to `index` and confirms it.
  void Choose(int index) {
    while (title_->accountCursor != index) Tap(KIT_KEY_RIGHT);
    Tap(KIT_KEY_RETURN);
  }
  // The text entry open with `prompt`.
  bool EntryOpen(const std::string& prompt) const {
    return system_->inputDialog && system_->message == prompt;
  }
  bool DialogShows(const std::string& text) const {
    return !system_->inputDialog && system_->message == text;
  }
  bool WaitFor(const std::function<bool()>& done) { return FramesUntil(done, 6000); }
  // Runs the frames until the scene asks for the change to selection.
  bool ReachesSelection() {
    if (!WaitFor([&] { return title_->state == kTitleLeaving; })) return false;
    const bool asked = system_->changing && system_->nextState == kSceneSelect;
    system_->changing = false;  // the change itself is the selection's test
    Singleton<InputManager>::get()->mode = kInputModeAll;
    return asked;
  }
  // The ID entry from the account menu, with nothing on the auto-login file's side.
  void TypeCredentials(const std::string& id, const std::string& password) {
    ASSERT_TRUE(WaitFor([&] { return EntryOpen("アカウントIDを入力してね　(4～16文字)"); }));
    Type(id);
    ASSERT_TRUE(WaitFor([&] { return EntryOpen("パスワードを入力してね！ (8～32文字)"); }));
    Type(password);
  }
  void SetUp() override {
    TitlePeerSession::SetUp();
    shellOpensBefore_ = KitHarnessShellOpens().size();
  }
  // The pages opened since the test began.
  std::vector<std::string> ShellOpens() const {
    const std::vector<std::string> all = KitHarnessShellOpens();
    return std::vector<std::string>(all.begin() + static_cast<long>(shellOpensBefore_), all.end());
  }
  size_t shellOpensBefore_ = 0;
};

TEST_F(SceneTitleAccount, StartWithTheAutoLoginFileGoesStraightToSelection) {
  SeedAccount("player01", "password01", true);
  WriteLoginKey("player01", "password01");
  EnterTitleMenu();
  Frame();
  Tap(KIT_KEY_RETURN);  // start
  EXPECT_TRUE(ReachesSelection());
  EXPECT_EQ(save_->AccountID, "player01");
  EXPECT_EQ(save_->UserName, "tester");
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SceneTitleAccount, StartWithoutTheFileShowsTheAccountMenu) {
  EnterTitleMenu();
  Frame();
  Tap(KIT_KEY_RETURN);
  Frame();
  EXPECT_EQ(title_->state, kTitleAccount);
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_TRUE(Requests("AccountLogin").empty());
}

TEST_F(SceneTitleAccount, LoginWithTypedCredentialsRefusesShortOnesAndSavesTheFile) {
  SeedAccount("player01", "password01", true);
  OpenAccountMenu();
  Choose(1);  // login
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("アカウントIDを入力してね　(4～16文字)"); }));
  EXPECT_EQ(title_->accountState, kAccountIdInput);
  // Three bytes: the warning, then the entry again.
  Type("abc");
  EXPECT_TRUE(AnyBoxHas("ErrorCode:2001\n文字列が短すぎます。\n\n4文字以上で入力してください。"));
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("アカウントIDを入力してね　(4～16文字)"); }));
  // '|' and '?' cannot travel in a request: typing them has no effect.
  Type("pla|yer?01");
  EXPECT_EQ(title_->accountId, "player01");
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("パスワードを入力してね！ (8～32文字)"); }));
  KitHarnessClearMessageBoxes();
  Type("pass");
  EXPECT_TRUE(AnyBoxHas("8文字以上で入力してください。"));
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("パスワードを入力してね！ (8～32文字)"); }));
  Type("password01");
  ASSERT_TRUE(WaitFor([&] { return DialogShows(kLoginOk); }));
  EXPECT_EQ(system_->firstButtonText, "ログイン情報登録");
  EXPECT_EQ(system_->secondButtonText, "登録せず継続");
  Tap(KIT_KEY_RETURN);  // save the login
  ASSERT_TRUE(WaitFor([&] {
    return DialogShows("ログイン情報を登録しました！\n次回から自動的にログインされます。");
  }));
  EXPECT_EQ(system_->firstButtonText, "確認");
  const std::vector<std::string> key = ReadLoginKey();
  ASSERT_EQ(key.size(), 2u);
  EXPECT_EQ(key[0], "player01");
  EXPECT_EQ(key[1], "password01");
  Tap(KIT_KEY_RETURN);
  EXPECT_TRUE(ReachesSelection());
  // Every entry's handle was let go once its text was read.
  EXPECT_EQ(title_->entryHandle, 0);
}

TEST_F(SceneTitleAccount, LoginWithoutSavingAndTermsNotYetAccepted) {
  SeedAccount("player02", "password02", false);
  OpenAccountMenu();
  Choose(1);
  TypeCredentials("player02", "password02");
  ASSERT_TRUE(WaitFor([&] { return DialogShows(kLoginOk); }));
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RETURN);  // on without saving
  EXPECT_FALSE(LoginKeyFileOpens());
  // The terms: the page opens and the question preselects "disagree".
  ASSERT_TRUE(WaitFor([&] { return DialogShows(kTerms); }));
  EXPECT_EQ(system_->firstButtonText, "同意する");
  EXPECT_EQ(system_->secondButtonText, "同意しない");
  EXPECT_EQ(system_->choice, 2);
  ASSERT_EQ(ShellOpens().size(), 1u);
  EXPECT_EQ(ShellOpens()[0], kUsageAgreementPageUrl);
  EXPECT_NE(ShellOpens()[0].find("usage_agreement.html?call_from_game=1"), std::string::npos);
  // Disagreeing: back to the title menu; start runs the login check again.
  Tap(KIT_KEY_RETURN);
  Frame();
  EXPECT_EQ(title_->state, kTitleMenu);
  EXPECT_EQ(title_->step, 0);
  EXPECT_TRUE(Requests("UsageAgreement").empty());
  Tap(KIT_KEY_RETURN);  // start
  Frame();
  EXPECT_EQ(title_->state, kTitleAccount);
  EXPECT_EQ(title_->accountState, kAccountMenu);  // still no auto-login file
  // Agreeing this time.
  Choose(1);
  TypeCredentials("player02", "password02");
  ASSERT_TRUE(WaitFor([&] { return DialogShows(kLoginOk); }));
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] { return DialogShows(kTerms); }));
  Tap(KIT_KEY_LEFT);
  Tap(KIT_KEY_RETURN);
  EXPECT_TRUE(ReachesSelection());
  ASSERT_EQ(Requests("UsageAgreement").size(), 1u);
  EXPECT_EQ(Rows("accounts")[0]["agreed"].integer(), 1);
}

TEST_F(SceneTitleAccount, RefusedLoginsGoBackToTheAccountMenu) {
  SeedAccount("player01", "password01", true);
  struct Case {
    const char* id;
    const char* password;
    bool sent;  // an ID that cannot name the account in a form is never sent
  };
  for (const Case& c : {Case{"player01", "wrongpass", true}, Case{"nobody99", "password01", true},
                        Case{"play&er=1", "password01", false},
                        Case{"pl ayer01", "password01", false}}) {
    SCOPED_TRACE(c.id);
    peer_->ClearLog();
    KitHarnessClearMessageBoxes();
    if (title_->resourcesLoaded) {
      title_->Exit();
      title_->ReleaseResources();
    }
    OpenAccountMenu();
    Choose(1);
    TypeCredentials(c.id, c.password);
    ASSERT_TRUE(WaitFor([&] { return title_->accountState == kAccountMenu; }));
    EXPECT_TRUE(AnyBoxHas("ErrorCode:9103"));
    EXPECT_EQ(Requests("AccountLogin").size(), c.sent ? 1u : 0u);
  }
}

TEST_F(SceneTitleAccount, EmptyEntriesGoBackToTheAccountMenu) {
  OpenAccountMenu();
  Choose(1);
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("アカウントIDを入力してね　(4～16文字)"); }));
  Tap(KIT_KEY_RETURN);
  Frame();
  EXPECT_EQ(title_->accountState, kAccountMenu);
  // A name of spaces only counts as empty.
  Choose(0);
  ASSERT_TRUE(WaitFor(
      [&] { return title_->accountState == kAccountNameInput && system_->inputDialog; }));
  Type("   ");
  Frame();
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(Requests("NameValidity").empty());
}

TEST_F(SceneTitleAccount, AutoAccountCheckKeepsAnAccountWithoutCredentialsInTheMenu) {
  // The auto-login file names an account the service made without an ID and password.
  SeedAccount("lvauto001", "autopass01", true, false);
  WriteLoginKey("lvauto001", "autopass01");
  OpenAccountMenu();
  Choose(1);  // login
  EXPECT_TRUE(DialogShows(kNoCredentialsForLogin));
  EXPECT_EQ(system_->firstButtonText, "OK");
  EXPECT_EQ(title_->accountState, kAccountMenu);
  Tap(KIT_KEY_RETURN);
  Frame();
  EXPECT_EQ(title_->accountState, kAccountMenu);
  Tap(KIT_KEY_LEFT);
  Tap(KIT_KEY_RETURN);  // newaccount
  EXPECT_TRUE(DialogShows(kNoCredentialsForNewAccount));
  ASSERT_EQ(Requests("GetAutoCreate").size(), 2u);
  const Json sent = Requests("GetAutoCreate")[0];
  EXPECT_EQ(sent["account_id"].str(), "lvauto001");
  EXPECT_EQ(sent["plaintext"].str(), "Auth?" + kGetAutoCreateAuth);
  EXPECT_EQ(sent["key"].str(), "auto_create");
  EXPECT_FALSE(system_->connecting);
}

TEST_F(SceneTitleAccount, AutoAccountCheckGoesOnForOtherAnswers) {
  SeedAccount("player01", "password01", true);
  WriteLoginKey("player01", "password01");
  struct Case {
    int code;  // 0: the service's own answer (2, the account has its ID)
    const char* box;
  };
  for (const Case& c : {Case{0, nullptr}, Case{9106, "ErrorCode:9106"}}) {
    SCOPED_TRACE(c.code);
    KitHarnessClearMessageBoxes();
    if (c.code) {
      ASSERT_TRUE(peer_->Code("GetAutoCreate", c.code));
    }
    if (title_->resourcesLoaded) {
      title_->Exit();
      title_->ReleaseResources();
    }
    OpenAccountMenu();
    Choose(1);
    EXPECT_EQ(title_->accountState, kAccountIdInput);
    if (c.box) {
      EXPECT_TRUE(AnyBoxHas(c.box));
      EXPECT_TRUE(AnyBoxHas("GetAutoCreate_Wait"));
    } else {
      EXPECT_TRUE(BoxTexts().empty());
    }
    ASSERT_TRUE(WaitFor([&] { return system_->inputDialog; }));
    Tap(KIT_KEY_RETURN);  // empty: back to the menu
    Frame();
  }
}

TEST_F(SceneTitleAccount, AutoAccountCheckFatalAnswersEndTheGame) {
  SeedAccount("player01", "password01", true);
  WriteLoginKey("player01", "password01");
  OpenAccountMenu();
  ASSERT_TRUE(peer_->Code("GetAutoCreate", 777));
  EXPECT_GAME_END(Choose(1), 1, "ErrorCode:9195 .*GetAutoCreate_Wait_777");
}

TEST_F(SceneTitleAccount, NewAccountFromNameToTerms) {
  OpenAccountMenu();
  Choose(0);
  const std::string prompt = "名前を入力してね！ゲーム内で表示されるよ！\n(2～10文字)";
  ASSERT_TRUE(WaitFor([&] { return EntryOpen(prompt); }));
  Type("x");  // one byte
  EXPECT_TRUE(AnyBoxHas("2文字以上で入力してください。"));
  ASSERT_TRUE(WaitFor([&] { return EntryOpen(prompt); }));
  // A space between two letters is taken away.
  Type("N ew");
  ASSERT_TRUE(WaitFor(
      [&] { return title_->accountState == kAccountCreate && !system_->message.empty(); }));
  EXPECT_EQ(title_->userName, "New");
  EXPECT_EQ(system_->message, "アカウントを作成します。\n\n名前：New\n");
  EXPECT_EQ(system_->firstButtonText, "アカウント作成");
  EXPECT_EQ(system_->secondButtonText, "キャンセル");
  ASSERT_EQ(Requests("NameValidity").size(), 1u);
  save_->tutorialDisplayed = 1;
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] {
    return DialogShows("アカウント作成が完了しました！\n次回から自動的にログインされます。");
  }));
  EXPECT_EQ(save_->tutorialDisplayed, 0);
  // The service's ID and password, kept for the next start.
  const std::vector<std::string> key = ReadLoginKey();
  ASSERT_EQ(key.size(), 2u);
  EXPECT_EQ(key[0], save_->AccountID);
  EXPECT_EQ(key[0].rfind("lv", 0), 0u);
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] { return DialogShows(kTerms); }));
  Tap(KIT_KEY_LEFT);
  Tap(KIT_KEY_RETURN);
  EXPECT_TRUE(ReachesSelection());
}

// The auto-login file cannot be written (a file stands where its folder
// should be): the player is told so, the failure is logged, and no dialog
// promises an automatic login next time.
TEST_F(SceneTitleAccount, LoginThatCannotBeSavedIsNotPromised) {
  SeedAccount("player01", "password01", true);
  apptest::WriteFile(home_ / "Lumavale", "a file where the folder should be");
  const std::string promise = "次回から自動的にログインされます。";
  struct Case {
    const char* what;
    bool newAccount;
  };
  for (const Case& c : {Case{"new account", true}, Case{"saved login", false}}) {
    SCOPED_TRACE(c.what);
    if (title_->resourcesLoaded) {
      title_->Exit();
      title_->ReleaseResources();
    }
    logStart_ = KitGetLogLines().size();
    OpenAccountMenu();
    if (c.newAccount) {
      Choose(0);
      ASSERT_TRUE(WaitFor([&] { return system_->inputDialog; }));
      Type("New");
      ASSERT_TRUE(WaitFor(
          [&] { return title_->accountState == kAccountCreate && !system_->message.empty(); }));
      Tap(KIT_KEY_RETURN);  // create it
    } else {
      Choose(1);
      TypeCredentials("player01", "password01");
      ASSERT_TRUE(WaitFor([&] { return DialogShows(kLoginOk); }));
      Tap(KIT_KEY_RETURN);  // save the login
    }
    ASSERT_TRUE(WaitFor([&] { return title_->step == 4 && !system_->message.empty(); }));
    EXPECT_EQ(system_->message.find(promise), std::string::npos) << Utf8(system_->message);
    EXPECT_NE(system_->message.find("ログイン情報を保存できませんでした。"), std::string::npos)
        << Utf8(system_->message);
    EXPECT_TRUE(LogHas("login.key")) << "the failed write is logged";
    EXPECT_FALSE(LoginKeyFileOpens());
    Tap(KIT_KEY_RETURN);
    ASSERT_TRUE(WaitFor([&] { return DialogShows(kTerms) || title_->state == kTitleLeaving; }));
    system_->message.clear();
    Singleton<InputManager>::get()->mode = kInputModeAll;
  }
}

TEST_F(SceneTitleAccount, NewAccountNamesRefusedOrCancelled) {
  ASSERT_TRUE(peer_->Seed("\"reserved\": [\"admin\"]"));
  OpenAccountMenu();
  Choose(0);
  const std::string prompt = "名前を入力してね！ゲーム内で表示されるよ！\n(2～10文字)";
  ASSERT_TRUE(WaitFor([&] { return EntryOpen(prompt); }));
  // Refused by the name check: its warning, then the entry again.
  Type("admin");
  EXPECT_TRUE(AnyBoxHas("ErrorCode:9106"));
  ASSERT_TRUE(WaitFor([&] { return EntryOpen(prompt); }));
  // One double-byte character is two bytes: on to the name check (which the
  // service answers: too short for it).
  KitHarnessClearMessageBoxes();
  Type("あ");
  ASSERT_TRUE(WaitFor([&] { return Requests("NameValidity").size() == 2u; }));
  EXPECT_EQ(Requests("NameValidity")[1]["items"][1][1].str(), titletest::Utf8("あ"));
  EXPECT_FALSE(AnyBoxHas("ErrorCode:2001"));
  EXPECT_TRUE(AnyBoxHas("ErrorCode:9107"));
  ASSERT_TRUE(WaitFor([&] { return EntryOpen(prompt); }));
  Type("ab");
  ASSERT_TRUE(WaitFor([&] { return title_->accountState == kAccountCreate; }));
  EXPECT_EQ(title_->userName, "ab");
  ASSERT_TRUE(WaitFor([&] { return !system_->message.empty(); }));
  Tap(KIT_KEY_RIGHT);
  Tap(KIT_KEY_RETURN);  // cancel
  Frame();
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_TRUE(title_->userName.empty());
  EXPECT_TRUE(Requests("AccountCreate").empty());
}

TEST_F(SceneTitleAccount, NewAccountNameWithTheTrailByteOfABarReachesTheService) {
  OpenAccountMenu();
  Choose(0);
  const std::string prompt = "名前を入力してね！ゲーム内で表示されるよ！\n(2～10文字)";
  ASSERT_TRUE(WaitFor([&] { return EntryOpen(prompt); }));
  Type("ポチ");  // "ポ" ends in the byte of '|'
  ASSERT_TRUE(WaitFor([&] { return title_->accountState == kAccountCreate; }));
  EXPECT_EQ(title_->userName, "ポチ");
  ASSERT_EQ(Requests("NameValidity").size(), 1u);
  EXPECT_EQ(Requests("NameValidity")[0]["items"][1][1].str(), titletest::Utf8("ポチ"));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SceneTitleAccount, AccountSettingOpensThePageWithAOneTimeToken) {
  SeedAccount("player01", "password01", true);
  OpenAccountMenu();
  // Without an auto-login file there is no account to open the page for.
  Choose(2);
  Frames(3);
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_TRUE(ShellOpens().empty());
  EXPECT_TRUE(Requests("AccountLogin").empty());

  WriteLoginKey("player01", "password01");
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] { return !ShellOpens().empty(); }));
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_EQ(title_->afterLogin, 1);
  const Json tokens = Rows("web_tokens");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(ShellOpens()[0], kAccountSettingUrl + "?token=" + tokens[0]["token"].str());
  const Json sent = Requests("TokenIssue")[0];
  EXPECT_EQ(sent["account_id"].str(), "player01");
  EXPECT_EQ(sent["key"].str(), "account");
  EXPECT_EQ(sent["plaintext"].str(), "Auth?" + kTokenIssueAuth);
}

TEST_F(SceneTitleAccount, AccountSettingTokenIsPercentEncodedIntoTheAddress) {
  SeedAccount("player01", "password01", true);
  WriteLoginKey("player01", "password01");
  OpenAccountMenu();
  ASSERT_TRUE(peer_->Payload("TokenIssue", "a-b_c.d~e&next=https://elsewhere.test/ %"));
  title_->accountCursor = 2;
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] { return !ShellOpens().empty(); }));
  EXPECT_EQ(ShellOpens()[0],
            kAccountSettingUrl + "?token=a-b_c.d~e%26next%3Dhttps%3A%2F%2Felsewhere.test%2F%20%25");
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_TRUE(BoxTexts().empty());
}

// No browser on the desktop (the opener ends in failure): the player is told
// where the page is, the log says which page, and the terms question does not
// ask to read the terms in a browser that never opened.
TEST_F(SceneTitleAccount, PagesThatDoNotOpenAreReported) {
  titletest::ScopedEnv opener("LUMAVALE_OPEN_COMMAND", "false");
  SeedAccount("player02", "password02", false);
  OpenAccountMenu();
  Choose(1);
  TypeCredentials("player02", "password02");
  ASSERT_TRUE(WaitFor([&] { return DialogShows(kLoginOk); }));
  Tap(KIT_KEY_RETURN);  // save the login: the account page needs it
  ASSERT_TRUE(WaitFor([&] { return title_->step == 4; }));
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] { return title_->accountState == kAccountUsageAgreement &&
                                   title_->step == 1; }));
  ASSERT_EQ(ShellOpens().size(), 1u);
  EXPECT_NE(system_->message, kTerms);
  EXPECT_EQ(system_->message.find("ウェブブラウザで"), std::string::npos)
      << Utf8(system_->message);
  EXPECT_NE(system_->message.find("利用規約に同意しますか？"), std::string::npos);
  EXPECT_TRUE(AnyBoxHas("ウェブブラウザで次のページを開けませんでした。"));
  EXPECT_TRUE(AnyBoxHas(kUsageAgreementPageUrl)) << "the box names the page";
  EXPECT_TRUE(LogHas("usage_agreement.html"));
  Tap(KIT_KEY_LEFT);
  Tap(KIT_KEY_RETURN);  // agree
  ASSERT_TRUE(ReachesSelection());

  // The account-settings page: the box and the log name it without its token.
  KitHarnessClearMessageBoxes();
  title_->Exit();
  title_->ReleaseResources();
  logStart_ = KitGetLogLines().size();
  OpenAccountMenu();
  title_->accountCursor = 2;
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] { return ShellOpens().size() == 2u; }));
  const std::string page = ShellOpens()[1];
  const std::string token = page.substr(page.find("?token=") + 7);
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(AnyBoxHas("ウェブブラウザで次のページを開けませんでした。"));
  EXPECT_TRUE(AnyBoxHas(kAccountSettingUrl));
  EXPECT_FALSE(AnyBoxHas(token));
  EXPECT_TRUE(LogHas("account_setting.html"));
  for (const std::string& line : NewLog())
    EXPECT_EQ(line.find(token), std::string::npos) << "the token is never logged: " << line;
  EXPECT_EQ(title_->accountState, kAccountMenu);
}

// A browser that opens: nothing is reported.
TEST_F(SceneTitleAccount, PagesThatOpenAreNotReported) {
  titletest::ScopedEnv opener("LUMAVALE_OPEN_COMMAND", "true");
  SeedAccount("player01", "password01", true);
  WriteLoginKey("player01", "password01");
  OpenAccountMenu();
  title_->accountCursor = 2;
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] { return !ShellOpens().empty(); }));
  Frames(2);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(title_->accountState, kAccountMenu);
}

TEST_F(SceneTitleAccount, AccountSettingServiceCodesAreFatal) {
  SeedAccount("player01", "password01", true);
  WriteLoginKey("player01", "password01");
  OpenAccountMenu();
  ASSERT_TRUE(peer_->Code("TokenIssue", 201));
  title_->accountCursor = 2;
  EXPECT_GAME_END(Tap(KIT_KEY_RETURN); FramesUntil([] { return false; }, 3000), 1,
                  "ErrorCode:9100 .*OpenAccountSetting");
}

TEST_F(SceneTitleAccount, GuestKeysAnswerOnlyInGuestMode) {
  OpenAccountMenu();
  Tap(KIT_KEY_F7);
  Tap(0x22);  // G
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_FALSE(system_->inputDialog);
  Singleton<Config>::get()->GuestMode = true;
  Tap(KIT_KEY_F7);
  EXPECT_EQ(title_->accountState, kAccountGuestRegister);
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("登録するゲストIDを入力　(2～6文字)"); }));
  Tap(KIT_KEY_RETURN);
  Frame();
  Tap(0x22);
  EXPECT_EQ(title_->accountState, kAccountGuestNameInput);
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("ゲストIDを入力　(2～6文字)"); }));
}

TEST_F(SceneTitleAccount, GuestAccountIsMadeShownNamedAndAgreed) {
  Singleton<Config>::get()->GuestMode = true;
  OpenAccountMenu();
  Tap(KIT_KEY_F7);
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("登録するゲストIDを入力　(2～6文字)"); }));
  Type("g");
  EXPECT_TRUE(AnyBoxHas("2文字以上で入力してください。"));
  ASSERT_TRUE(WaitFor([&] { return system_->inputDialog; }));
  Type("gst01");
  ASSERT_TRUE(WaitFor([&] { return title_->step == 5; }));
  const Json account = Rows("accounts")[0];
  const std::string shown = "ゲストアカウント情報\n\nゲストID        : gst01\nアカウントID : " +
                            account["account_id"].str() + "\nパスワード   　 : " + save_->Pass;
  EXPECT_EQ(system_->message, shown);
  EXPECT_FALSE(save_->Pass.empty());
  Tap(KIT_KEY_RETURN);
  Frame();
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_TRUE(save_->AccountID.empty());
  EXPECT_TRUE(save_->Pass.empty());
  EXPECT_TRUE(title_->guestId.empty());

  // Naming it: the guest ID, then the name, then the terms.
  Tap(0x22);
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("ゲストIDを入力　(2～6文字)"); }));
  Type("gst01");
  const std::string namePrompt = "名前を入力してね！(2～10文字)\n\n※インターネット上に公開されます。";
  ASSERT_TRUE(WaitFor([&] { return EntryOpen(namePrompt); }));
  Type("ゲスト さん");
  ASSERT_TRUE(WaitFor([&] { return DialogShows("名前を登録します。\n\n名前：ゲストさん\n"); }));
  EXPECT_EQ(system_->firstButtonText, "登録");
  EXPECT_EQ(system_->secondButtonText, "キャンセル");
  Tap(KIT_KEY_RETURN);
  ASSERT_TRUE(WaitFor([&] { return DialogShows(kTerms); }));
  EXPECT_EQ(save_->AccountID, account["account_id"].str());
  EXPECT_EQ(save_->UserName, "ゲストさん");
  Tap(KIT_KEY_LEFT);
  Tap(KIT_KEY_RETURN);
  EXPECT_TRUE(ReachesSelection());
}

TEST_F(SceneTitleAccount, GuestNamingOfAnUnknownGuestEndsTheGame) {
  Singleton<Config>::get()->GuestMode = true;
  OpenAccountMenu();
  Tap(0x22);
  ASSERT_TRUE(WaitFor([&] { return EntryOpen("ゲストIDを入力　(2～6文字)"); }));
  Type("nobody");
  ASSERT_TRUE(WaitFor([&] { return system_->inputDialog && title_->step == 3; }));
  Type("Someone");
  ASSERT_TRUE(WaitFor([&] { return !system_->inputDialog && !system_->message.empty(); }));
  EXPECT_GAME_END(Tap(KIT_KEY_RETURN); FramesUntil([] { return false; }, 3000), 1,
                  "ErrorCode:9115");
}

TEST_F(SceneTitleAccount, DamagedAutoLoginFileLeadsToTheAccountMenu) {
  std::filesystem::create_directories(home_ / "Lumavale" / "game");
  apptest::WriteFile(home_ / "Lumavale" / "game" / "login.key", "not a key\r\nat all\r\n");
  ASSERT_TRUE(LoginKeyFileOpens());
  EnterTitleMenu();
  Frame();
  Tap(KIT_KEY_RETURN);
  Frames(3);
  EXPECT_EQ(title_->accountState, kAccountMenu);
  EXPECT_TRUE(Requests("AccountLogin").empty());
}

// What the entries keep of a typed text, without the service.
class SceneTitleEntryText : public titletest::TitleSession {};

TEST_F(SceneTitleEntryText, OnlyTheCharactersARequestCannotCarryGo) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  // "ポ" and "－" end in the byte of '|'; "ソ" in that of '\\'.
  for (const Case& c : {Case{"pla|yer?01", "player01"}, Case{"ポチ", "ポチ"},
                        Case{"ポ|チ?", "ポチ"}, Case{"－1ソ", "－1ソ"}, Case{"||??", ""},
                        Case{"ab\x83", "ab\x83"}}) {
    SCOPED_TRACE(c.kept);
    EXPECT_EQ(WithoutEnvelopeBreakers(c.typed), c.kept);
  }
  EXPECT_EQ(RemoveSpaces("ゲスト さん "), "ゲストさん");
  EXPECT_EQ(RemoveSpaces("a　b"), "a　b") << "the double-byte space stays";

  // Typed into the name entry, a name with "ポ" stays whole.
  EnterTitleMenu();
  title_->state = kTitleAccount;
  title_->accountState = kAccountNameInput;
  title_->step = 0;
  Frame();
  ASSERT_TRUE(system_->inputDialog);
  KitHarnessText(KitHarnessFrameNumber() + 1, "ポ|チ");
  Frames(2);
  EXPECT_EQ(KitGetKeyInputText(system_->keyInput), "ポチ");
}

}  // namespace
