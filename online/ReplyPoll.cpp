/*
 * Gives the request pollers one way to finish: wait for the request, stop the connecting
 * animation, parse the answer, then turn a status code into a message and a result. PollReply
 * builds on PollReplyText, and AnswerStatus falls back on UnknownAnswer.
 */
#include "online/ReplyPoll.h"

#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "online/ApiEnvelope.h"
#include "online/HttpRequest.h"

namespace {

constexpr int kUnknownAnswer = 9195;

}  // namespace

int32_t PollReplyText(HttpRequest& request, std::string* text) {
  if (!request.Poll()) return 0;
  ShowConnectingAnimation(false);
  if (request.RefusedBeforeSending()) return -1;
  *text = request.WaitBody();
  return 1;
}

int32_t PollReply(HttpRequest& request, int refusedMessage, const std::string& detail,
                  ServerReply* reply) {
  std::string text;
  const int32_t polled = PollReplyText(request, &text);
  if (polled < 0 && refusedMessage != 0) DialogHelper::ShowErrorWithDetail(refusedMessage, detail);
  if (polled == 1) *reply = ParseServerReply(text);
  return polled;
}

int32_t UnknownAnswer(const std::string& detail, const ServerReply& reply) {
  DialogHelper::ShowErrorWithDetail(kUnknownAnswer, detail + "_" + ReplyCodeForDetail(reply));
  return -1;
}

int32_t AnswerStatus(const ServerReply& reply, const std::string& detail,
                     std::initializer_list<CodeRule> rules) {
  if (reply.codeReadable) {
    // The first row with the reply's code wins. With detail "Save_Wait" and code 203, a row with
    // codeInDetail shows "Save_Wait_203"; a row with message 0 returns its result without a
    // message.
    for (const CodeRule& rule : rules) {
      if (rule.serviceCode != reply.code) continue;
      if (rule.message != 0) {
        DialogHelper::ShowErrorWithDetail(
            rule.message, rule.codeInDetail ? detail + "_" + ToString(reply.code) : detail);
      }
      return rule.result;
    }
  }
  return UnknownAnswer(detail, reply);
}
