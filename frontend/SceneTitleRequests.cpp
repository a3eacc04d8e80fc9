// The two service requests of the title screen: GetAutoCreate (does the
// account of the auto-login file still lack an ID and password of its own?)
// and TokenIssue (a one-time token for the account-settings web page).
#include <optional>
#include <string>
#include <vector>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/System.h"
#include "app/WebPage.h"
#include "frontend/SceneTitle.h"
#include "kit/Kit.h"
#include "online/ApiEnvelope.h"
#include "online/LoginKeyFile.h"
#include "online/ReplyPoll.h"
#include "online/SaveData.h"
#include "online/ServerReply.h"

namespace {

constexpr int kCommunicationFailed = 9100;
constexpr int kNameReserved = 9106;
constexpr int kUnknownAnswer = 9195;
constexpr int kDbFatal998 = 9198;
constexpr int kDbFatal999 = 9199;
constexpr size_t kMaxTokenBytes = 256;

// The token as the page's address carries it: every byte but the unreserved
// ones percent-encoded, so it cannot change what the address says.
std::optional<std::string> TokenForAddress(const std::string& token) {
  if (token.empty() || token.size() > kMaxTokenBytes) return std::nullopt;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : token) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                       (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

void SceneTitle::GetAutoCreate() {
  autoCreateIv.clear();
  const std::vector<std::string> key = ReadLoginKey();
  // Without an ID that can name the account, nothing goes out: the check answers -1.
  if (key.empty() || !ApiEnvelope::FitsFormField(key[0])) return;
  const ApiEnvelope::Plaintext plain(kGetAutoCreateAuth);
  auto sealed = ApiEnvelope::Seal(plain.Text(), kGetAutoCreateKey);
  if (!sealed) return;
  autoCreateIv = sealed->ivHex;
  Singleton<System>::get()->ShowConnecting(true);
  autoCreateRequest.PostForm(kGetAutoCreateUrl, ApiEnvelope::AccountNamedBody(key[0], *sealed));
}

int32_t SceneTitle::GetAutoCreate_Wait() {
  const std::string detail = "GetAutoCreate_Wait";
  if (autoCreateIv.empty()) return -1;
  std::string text;
  const int32_t polled = PollReplyText(autoCreateRequest, &text);
  if (polled == 0) return 0;
  autoCreateIv.clear();  // the answer is handled once
  if (polled < 0) return -1;
  const ServerReply reply = ParseServerReply(text);
  if (reply.plain) {
    // A single field carries no code: it counts as 0.
    DialogHelper::ShowErrorWithDetail(kUnknownAnswer, detail + "_0");
    return -1;
  }
  return AnswerStatus(reply, detail,
                      {{1, 0, 1},
                       {2, 0, 2},
                       {3, 0, 3},
                       {203, kNameReserved, -1},
                       {998, kDbFatal998, -1},
                       {999, kDbFatal999, -1}});
}

void SceneTitle::OpenAccountSetting() {
  const std::string detail = "OpenAccountSetting";
  SaveData* save = Singleton<SaveData>::get();
  // Reached only after a login, which leaves an ID and an account key usable here.
  if (!ApiEnvelope::FitsFormField(save->AccountID) || save->MyKey.empty()) {
    GoToAccount(kAccountMenu);
    return;
  }
  const ApiEnvelope::Plaintext plain(kTokenIssueAuth);
  auto sealed = ApiEnvelope::Seal(plain.Text(), save->MyKey);
  if (!sealed) {
    GoToAccount(kAccountMenu);
    return;
  }
  HttpRequest request;
  request.PostForm(kTokenIssueUrl, ApiEnvelope::AccountNamedBody(save->AccountID, *sealed));
  const ServerReply reply = ParseServerReply(request.WaitBody());
  if (!reply.plain) {
    // Every code here is fatal.
    AnswerStatus(reply, detail,
                 {{201, kCommunicationFailed, -1}, {998, kDbFatal998, -1}, {999, kDbFatal999, -1}});
    GoToAccount(kAccountMenu);
    return;
  }
  const std::optional<std::string> token =
      ApiEnvelope::Open(reply.payload, save->MyKey, sealed->ivHex);
  const std::optional<std::string> query = token ? TokenForAddress(*token) : std::nullopt;
  if (!query) {
    DialogHelper::ShowErrorWithDetail(kUnknownAnswer, detail + "_0");
    GoToAccount(kAccountMenu);
    return;
  }
  GoToAccount(kAccountMenu);
  // The token is the player's key to the page: never shown or logged.
  OpenWebPage(kAccountSettingUrl + "?token=" + *query, kAccountSettingUrl);
}
