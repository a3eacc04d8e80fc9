/*
 * Checks one name in a single blocking exchange: seal it, post it, wait for the body and turn the
 * reply code into a result. The request is anonymous and sealed under the name-check key, so it
 * uses no account's key. Code 0 is the one way to true; the other paths show an error box and give
 * false if that call returns.
 */
#include "online/NameValidityCheck.h"

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "online/ApiEnvelope.h"
#include "online/HttpRequest.h"
#include "online/ServerReply.h"

bool NameValidityCheck(std::string name) {
  const std::string detail = "NameValidityCheck";
  ApiEnvelope::Plaintext plain(kNameValidityAuth);
  plain.Add("Name", name);
  auto sealed = plain.Fits()
                    ? ApiEnvelope::Seal(plain.Text(), ApiEnvelope::NameCheckKeyText(), true)
                    : nullptr;
  // A cipher failure lands here too. The box is the one shown for code 202, so the player sees the
  // same message as for a refusal by the service.
  if (!sealed) {
    // '|' or '?' cannot travel in the request: the name holds unusable characters.
    DialogHelper::ShowErrorWithDetail(9105, detail);
    return false;
  }
  HttpRequest request;
  request.PostForm(kNameValidityUrl, ApiEnvelope::AnonymousBody(*sealed));
  const ServerReply reply = ParseServerReply(request.WaitBody());
  if (!reply.plain && reply.codeReadable) {
    switch (reply.code) {
      case 0:
        return true;
      case 201:
        DialogHelper::ShowErrorWithDetail(9100, detail);
        return false;
      case 202:
        DialogHelper::ShowErrorWithDetail(9105, detail);
        return false;
      case 203:
        DialogHelper::ShowErrorWithDetail(9106, detail);
        return false;
      case 204:
        DialogHelper::ShowErrorWithDetail(9107, detail);
        return false;
      case 205:
        DialogHelper::ShowErrorWithDetail(9108, detail);
        return false;
      case 206:
        DialogHelper::ShowErrorWithDetail(9109, detail);
        return false;
      case 999:
        DialogHelper::ShowErrorWithDetail(9199, detail);
        return false;
      default:
        break;
    }
  }
  // Reached by a plain reply, an unreadable code or a code without a case above, for example 207.
  // The suffix on the detail text tells these apart.
  DialogHelper::ShowErrorWithDetail(9195, detail + "_" + ReplyCodeForDetail(reply));
  return false;
}
