// One GET or form-encoded POST to the account service (or the maintenance
// page), polled once per frame or waited for on the spot. A failed attempt
// asks whether to retry (6002) and resends the same body; 404 and 503 lead to
// the maintenance notice. Bodies and URLs are CP932 text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace online {
class HttpExchange;
}

class HttpRequest {
 public:
  static constexpr int32_t getMethod = 1;
  static constexpr int32_t postMethod = 2;
  // The failed attempt that reaches this count (in a row, without an answer
  // between) ends the retrying.
  static constexpr int32_t retryLimit = 10;
  // The maintenance page is read up to this many bytes.
  static constexpr size_t kMaintenancePageLimit = 64 * 1024;

  HttpRequest();
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Starts a GET of `url`; `body` is only kept for a resend.
  void Get(std::string url, std::string body);
  // Starts a POST of `body` as "application/x-www-form-urlencoded", exactly as
  // given (no percent-encoding).
  void PostForm(std::string url, std::string body);
  // Ends the request at once without sending anything: the builder found a
  // value that the envelope cannot carry. Poll then reports finished and the
  // poller answers it as a refusal.
  void RefuseBeforeSending();

  // 0: no answer yet (or a resend was just started); 1: finished. Never
  // blocks. Failed attempts ask 6002 here; 404/503 do not return.
  bool Poll();
  // Waits on the spot, then the answer body as CP932 text (cut at its first
  // zero byte). A request that ended without an answer (retry limit, refused
  // before sending) ends the game with 9194.
  std::string WaitBody();
  // Waits on the spot, then the body bytes as they came; the same rule for a
  // request without an answer.
  std::vector<unsigned char> GetResponseBytes();
  // Waits on the spot; the body bytes, or nothing when the request ended
  // without an answer.
  std::optional<std::vector<unsigned char>> TryResponseBytes();

  // Reads at most `limit` body bytes from now on (0: the whole body).
  void SetBodyLimit(size_t limit) { bodyLimit = limit; }

  bool RefusedBeforeSending() const { return refusedBeforeSending; }
  // Finished with an answer of the service.
  bool HasResponse() const;
  int StatusCode() const;
  // The answer's Content-Type ("" without an answer).
  std::string ContentType() const;
  int32_t RetryCount() const { return retryCount; }
  const std::string& Url() const { return url; }
  const std::string& Body() const { return body; }

 private:
  void Send(int32_t method);
  void WaitFinished();

  std::shared_ptr<online::HttpExchange> task;  // empty until the first send
  int32_t retryCount = 0;  // failed attempts since the last answer
  std::string url;
  std::string body;
  int32_t lastMethod = 0;  // 1 GET, 2 POST
  size_t bodyLimit = 0;
  bool finishedWithoutAnswer = false;
  bool refusedBeforeSending = false;
};
