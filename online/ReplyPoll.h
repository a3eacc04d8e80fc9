// What every `*_Wait` poller of the service requests shares: the opening
// (nothing until the request has finished, then the connecting animation
// stops and the answer is read) and the table that maps a status reply's
// code to the message it raises and the poller's result.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "online/ServerReply.h"

class HttpRequest;

// 0: the request is still out. -1: it was refused before it was sent.
// 1: `*text` holds the answer as it came, for a poller that reads it before
// (or instead of) parsing it. An answer that never came ends the game (9194).
int32_t PollReplyText(HttpRequest& request, std::string* text);

// PollReplyText with the answer parsed into `*reply`; a refusal shows
// `refusedMessage` first (0: none), with `detail`.
int32_t PollReply(HttpRequest& request, int refusedMessage, const std::string& detail,
                  ServerReply* reply);

// One row of a poller's code table: the service's code, the message it
// raises (0: none) and the poller's result after it. Fatal messages do not
// return, so their result is never seen.
struct CodeRule {
  int serviceCode;
  int message;
  int32_t result;
  bool codeInDetail = false;  // the detail gets "_" and the code
};

// Maps a status reply by `rules`; any other code, and one that is no number,
// is an unknown answer.
int32_t AnswerStatus(const ServerReply& reply, const std::string& detail,
                     std::initializer_list<CodeRule> rules);

// An unknown answer: 9195, the code after `detail` (which ends the game); -1.
int32_t UnknownAnswer(const std::string& detail, const ServerReply& reply);
