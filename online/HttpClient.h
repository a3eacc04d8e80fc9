// Our small seam over the HTTP client library: one exchange per call, started
// at once and looked at without blocking. Only HttpClient.cpp sees the
// library (it is slow to compile). TLS certificate and host checks are always
// on; the CA file and the time-outs come from the game's settings.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace online {

// What a server may send before the exchange counts as failed. The service's
// headers are a handful of short lines; its longest bodies are the ranking
// lists (a line of some 60 bytes per ranked play, and a replay of a few KiB
// per line of a chart's detail) and the save document inside the login
// answer, all far below these.
constexpr size_t kMaxReplyHeaderBytes = 32 * 1024;
constexpr size_t kMaxReplyBodyBytes = 16 * 1024 * 1024;

struct HttpResult {
  int status = 0;
  std::string contentType;          // as the server sent it ("" when none)
  std::vector<unsigned char> body;  // the body bytes, up to the read limit
};

class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  // The exchange has ended, with an answer or a failure.
  virtual bool Done() const = 0;
  // After Done(): true when no answer came (no connection, time-out, TLS or
  // protocol error, a reply over the limits, or the body could not be read).
  virtual bool Failed() const = 0;
  // After Done() without failure.
  virtual const HttpResult& Result() const = 0;
};

enum class HttpMethod { kGet, kPostForm };

// Starts one exchange. `url` and `body` are UTF-16 (the client's text form);
// a form body goes out as UTF-8 with the content type
// "application/x-www-form-urlencoded; charset=utf-8". `cutAt` 0: the whole
// body, and a body over kMaxReplyBodyBytes fails the exchange; otherwise only
// the first `cutAt` bytes are read and the rest is not waited for. The
// exchange fails when the connection is not open within the connect time-out,
// when the server is silent for the time-out (a plain connection: when one
// read of the library takes that long), and when the whole exchange takes
// longer than the deadline. A redirect is an answer like any other.
std::shared_ptr<HttpExchange> StartHttpExchange(HttpMethod method, const std::u16string& url,
                                                const std::u16string& body, size_t cutAt);

}  // namespace online
