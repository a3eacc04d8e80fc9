#include "online/PlayBeforeCheckRequest.h"

#include <optional>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "online/ApiEnvelope.h"
#include "online/SaveData.h"
#include "online/ServerReply.h"

void PlayBeforeCheckRequest::SendCheck(std::string archivePath, std::string songFolder,
                                       std::string songFile, int32_t barWidth, std::string sha256) {
  done = false;
  refused = false;
  SaveData* save = Singleton<SaveData>::get();
  ApiEnvelope::Plaintext plain(kPlayBeforeCheckAuth);
  plain.Add("mode", mode)
      .Add("score_archivefile", archivePath)
      .Add("songfolder", songFolder)
      .Add("songfile", songFile)
      .Add("barwidth", ToString(barWidth))
      .Add("score_SHA256", sha256);
  auto sealed = plain.Fits() && ApiEnvelope::FitsFormField(save->AccountID)
                    ? ApiEnvelope::Seal(plain.Text(), save->MyKey)
                    : nullptr;
  if (!sealed) {
    requestIv.clear();
    request.RefuseBeforeSending();
    return;
  }
  requestIv = sealed->ivHex;
  ShowConnectingAnimation(true);
  request.PostForm(kPlayBeforeCheckUrl, ApiEnvelope::AccountNamedBody(save->AccountID, *sealed));
}

void PlayBeforeCheckRequest::RecvCheck() {
  const std::string detail = "RecvCheck";
  if (!request.Poll()) return;
  ShowConnectingAnimation(false);
  SaveData* save = Singleton<SaveData>::get();
  if (request.RefusedBeforeSending()) {
    // A chart whose names cannot travel in the check is treated as refused.
    refused = true;
    save->SetPlayToken("");
    done = true;
    return;
  }
  const std::string body = request.WaitBody();
  if (body.empty()) ParseServerReply(body);  // no answer: 9194
  // The whole answer is sealed under the account key and the request's IV.
  std::optional<std::string> plain = ApiEnvelope::Open(body, save->MyKey, requestIv);
  if (!plain) {
    DialogHelper::ShowErrorWithDetail(9195, detail + "_0");
    return;
  }
  const ServerReply reply = ParseServerReply(*plain);
  if (!reply.plain) {
    if (ReplyCodeIs(reply, 201))
      DialogHelper::ShowErrorWithDetail(9100, detail);
    else if (ReplyCodeIs(reply, 202))
      refused = true;
    else if (ReplyCodeIs(reply, 998))
      DialogHelper::ShowErrorWithDetail(9198, detail);
    else if (ReplyCodeIs(reply, 999))
      DialogHelper::ShowErrorWithDetail(9199, detail);
    else
      DialogHelper::ShowErrorWithDetail(9195, detail + "_" + ReplyCodeForDetail(reply));
  } else if (!ApiEnvelope::FitsPlaintext(reply.payload)) {
    // The token goes back inside the score registration.
    DialogHelper::ShowErrorWithDetail(9195, detail + "_0");
    return;
  }
  save->SetPlayToken(reply.payload);
  done = true;
}
