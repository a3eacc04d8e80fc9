#include "online/ReplyPoll.h"

#include "app/DialogHelper.h"
#include "online/ApiEnvelope.h"
#include "online/HttpRequest.h"

int32_t PollReply(HttpRequest& request, int refusedMessage, const std::string& detail,
                  ServerReply* reply) {
  if (!request.Poll()) return 0;
  ShowConnectingAnimation(false);
  if (request.RefusedBeforeSending()) {
    if (refusedMessage != 0) DialogHelper::ShowErrorWithDetail(refusedMessage, detail);
    return -1;
  }
  *reply = ParseServerReply(request.WaitBody());
  return 1;
}
