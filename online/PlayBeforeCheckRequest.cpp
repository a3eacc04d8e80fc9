/*
 * Runs the check before a play in two halves: SendCheck seals and posts the chart's data, and
 * RecvCheck polls until the answer is handled. Both halves share requestIv, because the answer
 * opens only with the account key and the IV of its own request. The result goes into SaveData as
 * the play token and into refused, which has its final value once done is true.
 */
#include "online/PlayBeforeCheckRequest.h"

#include <optional>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "online/ApiEnvelope.h"
#include "online/ReplyPoll.h"
#include "online/SaveData.h"
#include "online/ServerReply.h"

void PlayBeforeCheckRequest::SendCheck(std::string archivePath, std::string songFolder,
                                       std::string songFile, int32_t barWidth, std::string sha256) {
  // Cleared first so that the object can serve another chart; an old done would end the new wait
  // at once.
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
  // Nothing is sent and no connecting animation starts. The request still counts as finished, so
  // the next RecvCheck handles this case and the scene needs no separate path.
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
  std::string body;
  const int32_t polled = PollReplyText(request, &body);
  // Still running: done stays false and the next frame asks again.
  if (polled == 0) return;
  SaveData* save = Singleton<SaveData>::get();
  if (polled < 0) {
    // A chart whose names cannot travel in the check is treated as refused.
    refused = true;
    // Drops a token left by an earlier check, so that it cannot be used for this chart.
    save->SetPlayToken("");
    done = true;
    return;
  }
  if (body.empty()) ParseServerReply(body);  // no answer: 9194
  // The whole answer is sealed under the account key and the request's IV.
  std::optional<std::string> plain = ApiEnvelope::Open(body, save->MyKey, requestIv);
  if (!plain) {
    DialogHelper::ShowErrorWithDetail(9195, detail + "_0");
    return;
  }
  const ServerReply reply = ParseServerReply(*plain);
  if (!reply.plain) {
    constexpr int32_t kRefused = 1;
    // Code 202 is the only row that yields kRefused; the others in the table yield -1 and leave
    // refused as it was.
    if (AnswerStatus(reply, detail,
                     {{201, 9100, -1}, {202, 0, kRefused}, {998, 9198, -1}, {999, 9199, -1}}) ==
        kRefused)
      refused = true;
  } else if (!ApiEnvelope::FitsPlaintext(reply.payload)) {
    // The token goes back inside the score registration.
    DialogHelper::ShowErrorWithDetail(9195, detail + "_0");
    return;
  }
  save->SetPlayToken(reply.payload);
  done = true;
}
