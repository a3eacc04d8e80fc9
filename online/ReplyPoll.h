// The opening that every `*_Wait` poller of the account and ranking requests
// shares: nothing until the request has finished, then the connecting
// animation stops and the answer is read.
#pragma once
#include <cstdint>
#include <string>

#include "online/ServerReply.h"

class HttpRequest;

// 0: the request is still out. -1: it was refused before it was sent;
// `refusedMessage` (0: none) is shown first, with `detail`. 1: `*reply` holds
// the answer, parsed.
int32_t PollReply(HttpRequest& request, int refusedMessage, const std::string& detail,
                  ServerReply* reply);
