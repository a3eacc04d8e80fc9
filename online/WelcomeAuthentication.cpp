#include "online/WelcomeAuthentication.h"

#include <optional>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "online/ApiEnvelope.h"
#include "online/CodePage.h"
#include "online/HttpRequest.h"
#include "online/ServerReply.h"

namespace {

const char kDetail[] = "WelcomeAuthentication";

// Every message of the handshake is fatal; the exit after it is only a guard.
[[noreturn]] void Refuse(int code, const std::string& detail) {
  DialogHelper::ShowErrorWithDetail(code, detail);
  DialogHelper::GameExit(1);
}

}  // namespace

void WelcomeAuthentication() {
  const std::string detail = kDetail;
  const std::string& key = ApiEnvelope::WelcomeKeyText();
  auto sealed =
      ApiEnvelope::Seal(ApiEnvelope::Plaintext::WithFirstItem("appid", kAppId).Text(), key);
  if (!sealed) Refuse(9195, detail + "_0");

  HttpRequest request;
  request.PostForm(kApiBaseUrl + kWelcomeGateFile, ApiEnvelope::AnonymousBody(*sealed));
  const std::string body = request.WaitBody();
  if (body.empty()) ParseServerReply(body);  // no answer: 9194
  // The whole answer is sealed under the request's key and IV, in UTF-8.
  std::optional<std::string> opened = ApiEnvelope::Open(body, key, sealed->ivHex);
  if (!opened) Refuse(9195, detail + "_0");
  const ServerReply reply = ParseServerReply(Utf8ToSjis(*opened));
  if (!reply.plain && reply.codeReadable) {
    switch (reply.code) {
      case 0:
        return;  // the gate is open
      case 1:
        Refuse(9113, detail + "\n\n" + reply.message);
      case 2:
        Refuse(9114, detail);
      case 999:
        Refuse(9199, detail);
      default:
        break;
    }
  }
  Refuse(9195, detail + "_" + ReplyCodeForDetail(reply));
}
