// Our small seam over the HTTP client library: one exchange per call, started
// at once and looked at without blocking. Only HttpClient.cpp sees the
// library (it is slow to compile). TLS certificate and host checks are always
// on; the CA file and the time-out come from the game's settings.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace online {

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
  // protocol error, or the body could not be read).
  virtual bool Failed() const = 0;
  // After Done() without failure.
  virtual const HttpResult& Result() const = 0;
};

enum class HttpMethod { kGet, kPostForm };

// Starts one exchange. `url` and `body` are UTF-16 (the client's text form);
// a form body goes out as UTF-8 with the content type
// "application/x-www-form-urlencoded; charset=utf-8". At most `bodyLimit`
// body bytes are read (0: all).
std::shared_ptr<HttpExchange> StartHttpExchange(HttpMethod method, const std::u16string& url,
                                                const std::u16string& body, size_t bodyLimit);

}  // namespace online
