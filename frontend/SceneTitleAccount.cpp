// The account flows of the title screen: the automatic login from the
// auto-login file, the account menu, login with an account ID and password, a
// new account, a guest account and its naming, and the terms of use.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/Config.h"
#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "app/WebPage.h"
#include "frontend/SceneTitle.h"
#include "kit/Kit.h"
#include "online/LoginKeyFile.h"
#include "online/NameValidityCheck.h"
#include "online/SaveData.h"

namespace {

// Entries: prompt, kit limit in bytes, single-byte only, shortest accepted text.
struct Entry {
  const char* prompt;
  // Both limits count bytes, not characters: the 20 of the name entry holds ten double-byte
  // characters.
  int maxBytes;
  bool singleByteOnly;
  size_t minBytes;
  const char* tooShort;
};

const Entry kAccountIdEntry = {"アカウントIDを入力してね　(4～16文字)", 20, true, 4,
                               "4文字以上で入力してください。"};
const Entry kPasswordEntry = {"パスワードを入力してね！ (8～32文字)", 32, true, 8,
                              "8文字以上で入力してください。"};
const Entry kNameEntry = {"名前を入力してね！ゲーム内で表示されるよ！\n(2～10文字)", 20, false, 2,
                          "2文字以上で入力してください。"};
const Entry kGuestRegisterEntry = {"登録するゲストIDを入力　(2～6文字)", 6, true, 2,
                                   "2文字以上で入力してください。"};
const Entry kGuestIdEntry = {"ゲストIDを入力　(2～6文字)", 6, true, 2,
                             "2文字以上で入力してください。"};
const Entry kGuestNameEntry = {"名前を入力してね！(2～10文字)\n\n※インターネット上に公開されます。", 20,
                               false, 2, "2文字以上で入力してください。"};

// This text and the next are the messages of AutoAccountCheckPasses; they differ only in what the
// player was about to do.
constexpr const char* kNoCredentialsForNewAccount =
    "現在利用中のアカウントは\nID・パスワード設定がされていません。\n新規アカウント作成を行うには、\nAccountSettingからID・パスワードを\n設定する必要があります。";
constexpr const char* kNoCredentialsForLogin =
    "現在利用中のアカウントは\nID・パスワード設定がされていません。\nログインを行うためには、\nAccountSettingからID・パスワードを\n設定する必要があります。";

// When the auto-login file could not be written, nothing is promised for the
// next start.
constexpr const char* kLoginNotSaved =
    "ログイン情報を保存できませんでした。\n次回は自動的にログインされません。\n保存先のフォルダに書き込めるか\n確認してください。";

// Only shows the message. The callers set step back themselves so that the entry opens again.
void TooShort(const Entry& entry) {
  DialogHelper::ShowErrorWithDetail(SceneTitle::kMessageTooShort, entry.tooShort);
}

// The window goes back over the desktop in full screen after the browser had it.
void RestoreWindowAfterBrowser() {
  if (Singleton<Config>::get()->window_mode == kWindowModeFullscreen) KitSetWindowZOrder(3, 1);
}

}  // namespace

// Opens the file just to see whether that works and closes it again. The content is not looked at,
// so a damaged file counts as present here and is dealt with in UpdateAutoLogin.
bool LoginKeyFileOpens() {
  const KitHandle file = KitFileOpen(LoginKeyPath().c_str(), 0);
  // Both 0 and -1 are taken as a failed open, and neither may be passed on to be deleted.
  if (file == 0 || file == -1) return false;
  KitDeleteHandle(file);
  return true;
}

std::string RemoveSpaces(std::string text) {
  // Going byte by byte cannot split a character here, because the space byte 0x20 is never the
  // second byte of a CP932 character. Double-byte spaces stay in the text.
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

std::string WithoutEnvelopeBreakers(std::string text) {
  // Character by character: '|' is also the trail byte of double-byte
  // characters such as "ポ", which stay whole.
  std::string kept;
  kept.reserve(text.size());
  for (size_t i = 0, n = 0; i < text.size(); i += n) {
    // n is also the loop's step, so a double-byte character is copied and skipped as one. For the
    // bytes 83 7C 7C ("ポ" and then '|'), the first round keeps 83 7C, and the second sees the
    // single 7C and drops it.
    n = KitCp932CharBytes(text, i);
    if (n == 2 || (text[i] != '|' && text[i] != '?')) kept.append(text, i, n);
  }
  return kept;
}

// ---- Text entries ------------------------------------------------------------------------

void SceneTitle::OpenEntry(const std::string& prompt, int maxBytes, bool singleByteOnly) {
  // An entry left over from a flow that was abandoned is released here, so the scene holds one
  // entry at a time.
  if (entryHandle > 0) KitDeleteHandle(entryHandle);
  entryHandle = KitMakeKeyInput(maxBytes, 0, singleByteOnly ? 1 : 0, 0);
  Singleton<System>::get()->ShowInputDialog(prompt, entryHandle);
}

// The text has to be read before the entry is deleted. The result is also empty when the player
// typed nothing but removed characters, and the callers treat an empty text as a wish to go back.
std::string SceneTitle::TakeEntryText() {
  std::string text = WithoutEnvelopeBreakers(GetKeyInputText(Singleton<System>::get()));
  if (entryHandle > 0) KitDeleteHandle(entryHandle);
  entryHandle = 0;
  return text;
}

void SceneTitle::FilterOpenEntry() {
  System* system = Singleton<System>::get();
  // Acts only while the input dialog on screen belongs to this scene's own entry; System may be
  // showing another one or none.
  if (entryHandle <= 0 || !system->inputDialog || system->message.empty() ||
      system->keyInput != entryHandle)
    return;
  const std::string text = KitGetKeyInputText(entryHandle);
  const std::string kept = WithoutEnvelopeBreakers(text);
  // Written back only when something was removed, so an entry without these characters is not
  // touched as the player types.
  if (kept != text) KitSetKeyInputString(kept.c_str(), entryHandle);
}

// ---- The flows ---------------------------------------------------------------------------

void SceneTitle::UpdateAccount(int dialogResult) {
  FilterOpenEntry();
  switch (accountState) {
    case kAccountCheckLoginKey: CheckLoginKey(dialogResult); break;
    case kAccountAutoLogin: UpdateAutoLogin(dialogResult); break;
    case kAccountMenu: UpdateAccountMenu(dialogResult); break;
    case kAccountIdInput:
    case kAccountPasswordInput: UpdateCredentialInput(dialogResult); break;
    case kAccountLogin: UpdateLogin(dialogResult); break;
    case kAccountNameInput: UpdateNameInput(dialogResult); break;
    case kAccountCreate: UpdateCreateAccount(dialogResult); break;
    case kAccountSetting: OpenAccountSetting(); break;
    case kAccountUsageAgreement: UpdateUsageAgreement(dialogResult); break;
    case kAccountGuestRegister: UpdateGuestRegister(dialogResult); break;
    case kAccountGuestNameInput: UpdateGuestNameInput(dialogResult); break;
    default: break;
  }
}

void SceneTitle::CheckLoginKey(int) {
  if (LoginKeyFileOpens()) {
    // The account menu may have left this at 1, which would lead a normal start into the account
    // settings.
    afterLogin = 0;
    GoToAccount(kAccountAutoLogin);
  } else {
    GoToAccount(kAccountMenu);
  }
}

// Step 0 reads the file and sends the login; step 1 asks once a frame whether the answer has come.
void SceneTitle::UpdateAutoLogin(int) {
  SaveData* save = Singleton<SaveData>::get();
  if (step == 0) {
    const std::vector<std::string> key = ReadLoginKey();
    // A damaged file logs nobody in: the player chooses in the account menu.
    if (key.size() < 2) {
      GoToAccount(kAccountMenu);
      return;
    }
    // A password may hold ',', which the file's text splits at.
    std::string pass = key[1];
    // Puts the commas back: the parts "id", "a" and "b" give the ID "id" and the password "a,b".
    for (size_t i = 2; i < key.size(); ++i) pass += "," + key[i];
    save->Login(key[0], pass);
    step = 1;
    return;
  }
  const int32_t result = save->Load_Wait();
  if (result == 0) return;
  // 0 means still running. Both 1 and 2 are a successful login, with the terms of use still to be
  // agreed to after 2; any other value is a failure and leads to the account menu.
  if (result != 1 && result != 2) {
    // Comes before the two checks on success, so afterLogin has no effect when the login failed.
    GoToAccount(kAccountMenu);
  } else if (afterLogin == 1) {
    GoToAccount(kAccountSetting);
  } else if (result == 1) {
    state = kTitleToSelect;
  } else {
    GoToAccount(kAccountUsageAgreement);
  }
}

// Without an auto-login file there is nothing to ask about and the check passes. Otherwise it
// waits for the service's answer inside this one call, so the scene's other steps stand still
// until then.
bool SceneTitle::AutoAccountCheckPasses(const std::string& message) {
  if (!LoginKeyFileOpens()) return true;
  GetAutoCreate();
  int32_t result = 0;
  // Stands in for the game's frame loop during the wait: the screen is flipped each round, and the
  // short sleep keeps the loop from spinning at full speed.
  while ((result = GetAutoCreate_Wait()) == 0) {
    KitScreenFlip();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Only answer 1 holds the player back. A request that failed or was never sent (-1) passes like
  // the answers 2 and 3.
  if (result != 1) return true;
  Singleton<System>::get()->ShowDialog(message, "OK", "", false);
  return false;
}

void SceneTitle::UpdateAccountMenu(int) {
  if (accountButtons.size() != 4) return;  // not entered
  InputManager* input = Singleton<InputManager>::get();
  // Clears the whole row first, so that exactly one button is highlighted after the cursor has
  // moved.
  for (auto& button : accountButtons) button->highlighted = false;
  if (input->GetKey(kKeyRight, kScopeNormal) == 1) {
    PlaySe("seSelect");
    accountCursor = (accountCursor + 1) % 4;
  } else if (input->GetKey(kKeyLeft, kScopeNormal) == 1) {
    PlaySe("seSelect");
    // One step to the left with wrap-around: 0 + 3 gives 3, and 3 + 3 gives 6, which is 2 modulo
    // 4.
    accountCursor = (accountCursor + 3) % 4;
  }
  accountButtons[accountCursor]->highlighted = true;

  bool clicked = false;
  for (int i = 0; i < 4; ++i) {
    if (accountButtons[i]->IsClicked()) {
      accountCursor = i;
      input->clickButton = 0;
      clicked = true;
    }
  }
  if (input->GetKey(kKeyReturn, kScopeNormal) == 1 || clicked) {
    switch (accountCursor) {
      case 0:  // newaccount
        // When the check does not pass, accountState is unchanged and the menu goes on behind the
        // message, without the choice sound.
        if (AutoAccountCheckPasses(kNoCredentialsForNewAccount)) {
          PlaySe("seChoice");
          GoToAccount(kAccountNameInput);
        }
        break;
      case 1:  // login
        if (AutoAccountCheckPasses(kNoCredentialsForLogin)) {
          PlaySe("seChoice");
          GoToAccount(kAccountIdInput);
        }
        break;
      case 2:  // accountsetting: needs an account to log in with
        PlaySe("seChoice");
        // Without the file only the sound plays and the menu stays.
        if (LoginKeyFileOpens()) {
          // Tells UpdateAutoLogin to go on to the account settings after the login instead of to
          // song selection.
          afterLogin = 1;
          GoToAccount(kAccountAutoLogin);
        }
        break;
      default:  // back
        PlaySe("seSelect");
        BackToTitleMenu();
        break;
    }
    for (auto& button : accountButtons) button->highlighted = false;
  }

  // Tested after the choice above, so Esc wins when both come in the same frame: state returns to
  // the title menu whatever sub-state was just set.
  if (input->GetKey(kKeyEsc, kScopeNormal) == 1) {
    PlaySe("seSelect");
    BackToTitleMenu();
  }
  // Guest accounts take two visits: F7 registers the guest ID, and G later names the account and
  // logs it in. If both keys come in one frame, G decides, since it sets the sub-state last.
  if (Singleton<Config>::get()->GuestMode) {
    if (input->GetKey(kKeyF7, kScopeNormal) == 1) GoToAccount(kAccountGuestRegister);
    if (input->GetKey(kKeyG, kScopeNormal) == 1) GoToAccount(kAccountGuestNameInput);
  }
}

// Serves two sub-states, and accountState alone tells them apart. The ID goes on to the password,
// and the password to the login.
void SceneTitle::UpdateCredentialInput(int dialogResult) {
  const bool idEntry = accountState == kAccountIdInput;
  const Entry& entry = idEntry ? kAccountIdEntry : kPasswordEntry;
  if (step == 0) {
    OpenEntry(entry.prompt, entry.maxBytes, entry.singleByteOnly);
    step = 1;
    return;
  }
  if (dialogResult != System::kChoiceInput) return;
  const std::string text = TakeEntryText();
  // An empty entry is the way back to the menu, so it has to be tested before the minimum length.
  if (text.empty()) {
    GoToAccount(kAccountMenu);
  } else if (text.size() < entry.minBytes) {
    TooShort(entry);
    // Step 0 makes a new entry, as TakeEntryText has already released the old one.
    step = 0;
  } else if (idEntry) {
    accountId = text;
    GoToAccount(kAccountPasswordInput);
  } else {
    password = text;
    GoToAccount(kAccountLogin);
  }
}

void SceneTitle::UpdateLogin(int dialogResult) {
  SaveData* save = Singleton<SaveData>::get();
  System* system = Singleton<System>::get();
  // Shared by the two ways out of the dialogs: directly after declining to save, or after
  // confirming the result of saving.
  auto finish = [&] {
    if (save->agreementAccepted) state = kTitleToSelect;
    else GoToAccount(kAccountUsageAgreement);
  };
  switch (step) {
    case 0:
      save->Login(accountId, password);
      step = 1;
      break;
    case 1: {
      const int32_t result = save->Load_Wait();
      // Both kinds of success go on to the question about saving; whether the terms are still open
      // is decided later in finish, from agreementAccepted.
      if (result == 1 || result == 2) step = 2;
      else if (result != 0) GoToAccount(kAccountMenu);
      break;
    }
    case 2:
      system->ShowDialog(
          "ログインに成功しました！\nログイン情報を保存しますか？\n\n※パスワード設定後は登録を強く推奨します。\n※登録するとログイン情報は上書きされます。",
          "ログイン情報登録", "登録せず継続", false);
      step = 3;
      break;
    case 3:
      if (dialogResult == System::kChoiceSecond) {
        finish();
      } else if (dialogResult == System::kChoiceFirst) {
        // A failed write changes only the message. The player is logged in either way, so both
        // branches wait in step 4 for the confirmation.
        if (save->SaveLoginKey()) {
          system->ShowDialog("ログイン情報を登録しました！\n次回から自動的にログインされます。",
                             "確認", "", false);
        } else {
          system->ShowDialog(kLoginNotSaved, "確認", "", false);
        }
        step = 4;
      }
      break;
    case 4:
      if (dialogResult == System::kChoiceFirst) finish();
      break;
    default:
      break;
  }
}

void SceneTitle::UpdateNameInput(int dialogResult) {
  if (step == 0) {
    OpenEntry(kNameEntry.prompt, kNameEntry.maxBytes, kNameEntry.singleByteOnly);
    step = 1;
    return;
  }
  if (dialogResult != System::kChoiceInput) return;
  // Spaces go before the checks, so the length counts what is left: "a b" becomes "ab" and passes
  // the length check, while "a " becomes "a" and is too short. A name made only of spaces is empty
  // and leads back to the menu.
  const std::string name = RemoveSpaces(TakeEntryText());
  if (name.empty()) {
    GoToAccount(kAccountMenu);
  } else if (name.size() < kNameEntry.minBytes) {
    TooShort(kNameEntry);
    step = 0;
  } else if (NameValidityCheck(name)) {
    userName = name;
    GoToAccount(kAccountCreate);
  } else {
    step = 0;  // the check has said why
  }
}

void SceneTitle::UpdateCreateAccount(int dialogResult) {
  SaveData* save = Singleton<SaveData>::get();
  System* system = Singleton<System>::get();
  // For failures after the request was sent; the fields are emptied so that nothing of the failed
  // account is left for a later flow.
  auto giveUp = [&] {
    accountId.clear();
    userName.clear();
    password.clear();
    GoToAccount(kAccountMenu);
  };
  // Two requests run one after the other: step 2 waits for the creation and step 3 for the login
  // that follows it. Each keeps waiting on 0 and gives up on an unexpected value.
  switch (step) {
    case 0:
      system->ShowDialog("アカウントを作成します。\n\n名前：" + userName + "\n", "アカウント作成",
                         "キャンセル", false);
      step = 1;
      break;
    case 1:
      if (dialogResult == System::kChoiceFirst) {
        save->tutorialDisplayed = 0;
        save->UserCreate(userName);
        step = 2;
      } else if (dialogResult == System::kChoiceSecond) {
        userName.clear();
        password.clear();
        GoToAccount(kAccountMenu);
      }
      break;
    case 2: {
      const int32_t result = save->UserCreate_Wait();
      if (result == 1) {
        // Logs in with the ID and password the service issued.
        save->Load();
        step = 3;
      } else if (result != 0) {
        giveUp();
      }
      break;
    }
    case 3: {
      const int32_t result = save->Load_Wait();
      if (result == 1 || result == 2) {
        // The account exists and is logged in by now, so a file that could not be written only
        // changes the text and step 4 follows in both cases.
        if (save->SaveLoginKey()) {
          system->ShowDialog("アカウント作成が完了しました！\n次回から自動的にログインされます。",
                             "OK", "", false);
        } else {
          system->ShowDialog(std::string("アカウント作成が完了しました！\n") + kLoginNotSaved, "OK",
                             "", false);
        }
        step = 4;
      } else if (result != 0) {
        giveUp();
      }
      break;
    }
    case 4:
      // A new account is sent to the terms whichever of the two successful results its login gave.
      if (dialogResult == System::kChoiceFirst) GoToAccount(kAccountUsageAgreement);
      break;
    default:
      break;
  }
}

// Reached after a login, after a new account or after naming a guest. Step 0 shows the terms and
// the question, step 1 takes the answer, and step 2 waits for the service to record it.
void SceneTitle::UpdateUsageAgreement(int dialogResult) {
  SaveData* save = Singleton<SaveData>::get();
  switch (step) {
    case 0:
      // The browser comes to the front with the terms.
      KitSetWindowZOrder(0, 0);
      // Without a browser the player was given the page's address instead.
      Singleton<System>::get()->ShowDialog(
          std::string(OpenWebPage(kUsageAgreementPageUrl) == 0
                          ? "ウェブブラウザで利用規約をお読みください。"
                          : "利用規約のページを開けませんでした。") +
              "\n\n本ゲームのプレイには\n利用規約への同意が必要です。\n利用規約に同意しますか？",
          "同意する", "同意しない", true);
      step = 1;
      break;
    case 1:
      if (dialogResult == System::kChoiceFirst) {
        RestoreWindowAfterBrowser();
        save->AgreeConfirm();
        step = 2;
      } else if (dialogResult == System::kChoiceSecond) {
        RestoreWindowAfterBrowser();
        // Declining leads to the title menu, not to the account menu; the step is reset separately
        // because BackToTitleMenu does not touch it.
        BackToTitleMenu();
        step = 0;
      }
      break;
    case 2: {
      const int32_t result = save->AgreeConfirm_Wait();
      // Song selection opens only once the service has confirmed the agreement. If the request
      // fails, the player is back in the account menu.
      if (result == 1) state = kTitleToSelect;
      else if (result != 0) GoToAccount(kAccountMenu);
      break;
    }
    default:
      break;
  }
}

// Creates the guest account but does not name it or log it in. It ends in the account menu, and
// UpdateGuestNameInput asks for the guest ID again because guestId is cleared here.
void SceneTitle::UpdateGuestRegister(int dialogResult) {
  SaveData* save = Singleton<SaveData>::get();
  switch (step) {
    case 0:
      OpenEntry(kGuestRegisterEntry.prompt, kGuestRegisterEntry.maxBytes,
                kGuestRegisterEntry.singleByteOnly);
      step = 1;
      break;
    case 1: {
      if (dialogResult != System::kChoiceInput) break;
      const std::string text = TakeEntryText();
      if (text.empty()) {
        GoToAccount(kAccountMenu);
      } else if (text.size() >= kGuestRegisterEntry.minBytes) {
        // Kept in the field because two later steps need it: step 2 sends it and step 4 shows it
        // with the issued account.
        guestId = text;
        step = 2;
      } else {
        TooShort(kGuestRegisterEntry);
        step = 0;
      }
      break;
    }
    case 2:
      save->GuestUserCreate(guestId);
      step = 3;
      break;
    case 3: {
      const int32_t result = save->GuestUserCreate_Wait();
      if (result == 1) {
        step = 4;
      } else if (result != 0) {
        // Clears the refused ID, so a new try has to start from the entry.
        guestId.clear();
        GoToAccount(kAccountMenu);
      }
      break;
    }
    case 4:
      // The player notes the ID and password the service issued for the guest.
      Singleton<System>::get()->ShowDialog("ゲストアカウント情報\n\nゲストID        : " + guestId +
                                               "\nアカウントID : " + save->AccountID + "\n" +
                                               "パスワード   　 : " + save->Pass,
                                           "OK", "", false);
      step = 5;
      break;
    case 5:
      if (dialogResult == System::kChoiceFirst) {
        // Not logged in yet: the guest account is named and logged in with G.
        save->AccountID.clear();
        save->Pass.clear();
        guestId.clear();
        GoToAccount(kAccountMenu);
      }
      break;
    default:
      break;
  }
}

// Steps 0 and 1 take the guest ID, 2 and 3 the name, 4 and 5 the confirmation, and 6 waits for the
// service.
void SceneTitle::UpdateGuestNameInput(int dialogResult) {
  SaveData* save = Singleton<SaveData>::get();
  System* system = Singleton<System>::get();
  switch (step) {
    case 0:
      OpenEntry(kGuestIdEntry.prompt, kGuestIdEntry.maxBytes, kGuestIdEntry.singleByteOnly);
      step = 1;
      break;
    case 1: {
      if (dialogResult != System::kChoiceInput) break;
      const std::string text = TakeEntryText();
      if (text.empty()) {
        GoToAccount(kAccountMenu);
      } else if (text.size() >= kGuestIdEntry.minBytes) {
        guestId = text;
        step = 2;
        // step is already 2, so this call runs only the case that opens the name entry and sets
        // step to 3. It does not nest further, and the 0 keeps the finished ID entry's result from
        // being used again.
        UpdateGuestNameInput(0);  // on at once to the name
      } else {
        TooShort(kGuestIdEntry);
        step = 0;
      }
      break;
    }
    case 2:
      OpenEntry(kGuestNameEntry.prompt, kGuestNameEntry.maxBytes, kGuestNameEntry.singleByteOnly);
      step = 3;
      break;
    case 3: {
      if (dialogResult != System::kChoiceInput) break;
      const std::string name = RemoveSpaces(TakeEntryText());
      if (name.empty()) {
        GoToAccount(kAccountMenu);
      } else if (name.size() < kGuestNameEntry.minBytes) {
        TooShort(kGuestNameEntry);
        // Back to step 2 and not 0: the guest ID is accepted already, and only the name is asked
        // for again.
        step = 2;
      } else if (NameValidityCheck(name)) {
        userName = name;
        step = 4;
      } else {
        step = 2;
      }
      break;
    }
    case 4:
      system->ShowDialog("名前を登録します。\n\n名前：" + userName + "\n", "登録", "キャンセル",
                         false);
      step = 5;
      break;
    case 5:
      if (dialogResult == System::kChoiceFirst) {
        save->tutorialDisplayed = 0;
        // The guest ID tells the service which account gets the name, so both are sent together.
        save->GuestUserNameRegist(guestId, userName);
        step = 6;
      } else if (dialogResult == System::kChoiceSecond) {
        userName.clear();
        password.clear();
        GoToAccount(kAccountMenu);
      }
      break;
    case 6: {
      const int32_t result = save->GuestUserNameRegist_Wait();
      if (result == 1) {
        // From here a guest takes the same way as any other account: agreeing to the terms leads
        // to song selection.
        GoToAccount(kAccountUsageAgreement);
      } else if (result != 0) {
        accountId.clear();
        userName.clear();
        password.clear();
        GoToAccount(kAccountMenu);
      }
      break;
    }
    default:
      break;
  }
}
