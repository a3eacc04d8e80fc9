#include "online/HttpClient.h"

#include <cpprest/containerstream.h>
#include <cpprest/http_client.h>

#include <boost/asio/ssl.hpp>
#include <chrono>
#include <utility>

#include "app/Constants.h"

namespace online {
namespace {

using web::http::http_request;
using web::http::http_response;
using web::http::client::http_client;
using web::http::client::http_client_config;
using Buffer = concurrency::streams::container_buffer<std::vector<unsigned char>>;

class TaskExchange : public HttpExchange {
 public:
  explicit TaskExchange(pplx::task<HttpResult> task) : task_(std::move(task)) {}

  bool Done() const override { return task_.is_done(); }
  bool Failed() const override {
    Settle();
    return failed_;
  }
  const HttpResult& Result() const override {
    Settle();
    return result_;
  }

 private:
  // The task has ended: take its answer once (a failure rethrows here).
  void Settle() const {
    if (settled_) return;
    settled_ = true;
    try {
      result_ = task_.get();
      failed_ = false;
    } catch (...) {
      failed_ = true;
    }
  }

  pplx::task<HttpResult> task_;
  mutable bool settled_ = false;
  mutable bool failed_ = true;
  mutable HttpResult result_;
};

http_client_config ClientConfig() {
  http_client_config config;
  config.set_timeout(std::chrono::seconds(kHttpTimeoutSeconds));
  // Certificates and host names are always checked; the service's CA may be
  // named by the settings, on top of the system's trust store.
  config.set_validate_certificates(true);
  const std::string ca = kCaFilePath;
  if (!ca.empty()) {
    config.set_ssl_context_callback(
        [ca](boost::asio::ssl::context& context) { context.load_verify_file(ca); });
  }
  return config;
}

// Reads up to `remaining` more bytes of the body into `buffer`.
pplx::task<void> ReadSome(concurrency::streams::istream in, std::shared_ptr<Buffer> buffer,
                          size_t remaining) {
  if (remaining == 0) return pplx::task_from_result();
  return in.read(*buffer, remaining).then([in, buffer, remaining](size_t n) {
    if (n == 0) return pplx::task_from_result();
    return ReadSome(in, buffer, remaining - n);
  });
}

pplx::task<HttpResult> ReadResponse(const http_response& response, size_t bodyLimit) {
  auto result = std::make_shared<HttpResult>();
  result->status = response.status_code();
  result->contentType = response.headers().content_type();
  if (bodyLimit == 0) {
    // The body's bytes as they came: the library's own text decoding refuses
    // replies without a Content-Type and Shift_JIS ones.
    http_response copy = response;
    return copy.extract_vector().then([result](std::vector<unsigned char> bytes) {
      result->body = std::move(bytes);
      return *result;
    });
  }
  auto buffer = std::make_shared<Buffer>();
  return ReadSome(response.body(), buffer, bodyLimit).then([result, buffer] {
    result->body = std::move(buffer->collection());
    return *result;
  });
}

}  // namespace

std::shared_ptr<HttpExchange> StartHttpExchange(HttpMethod method, const std::u16string& url,
                                                const std::u16string& body, size_t bodyLimit) {
  pplx::task<HttpResult> task;
  try {
    // One client per exchange, kept alive by the task until it ends.
    auto client = std::make_shared<http_client>(web::uri(utility::conversions::utf16_to_utf8(url)),
                                                ClientConfig());
    http_request request(method == HttpMethod::kGet ? web::http::methods::GET
                                                    : web::http::methods::POST);
    if (method == HttpMethod::kPostForm) {
      // The UTF-16 overload sends UTF-8 and adds "; charset=utf-8".
      request.set_body(body, std::u16string(u"application/x-www-form-urlencoded"));
    }
    task = client->request(request).then(
        [client, bodyLimit](http_response response) { return ReadResponse(response, bodyLimit); });
  } catch (...) {
    // A URL the library refuses fails like any other attempt, through Poll.
    task = pplx::task_from_exception<HttpResult>(std::current_exception());
  }
  return std::make_shared<TaskExchange>(std::move(task));
}

}  // namespace online
