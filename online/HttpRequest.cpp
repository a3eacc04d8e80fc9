#include "online/HttpRequest.h"

#include <chrono>
#include <thread>
#include <utility>

#include "app/DebugLog.h"
#include "app/DialogHelper.h"
#include "online/CodePage.h"
#include "online/HttpClient.h"
#include "online/MaintenancePage.h"

namespace {

constexpr int kStatusNotFound = 404;
constexpr int kStatusUnavailable = 503;
constexpr int kRetryQuestion = 6002;
constexpr int kNoAnswer = 9194;

// The maintenance notice fetches its page through us: installed before main()
// so the notice works from the first request on.
const bool kMaintenanceFetcherInstalled = [] {
  DialogHelper::SetMaintenanceFetcher(&FetchMaintenancePage);
  return true;
}();

}  // namespace

HttpRequest::HttpRequest() = default;
HttpRequest::~HttpRequest() = default;

void HttpRequest::Get(std::string newUrl, std::string newBody) {
  url = std::move(newUrl);
  body = std::move(newBody);
  Send(getMethod);
}

void HttpRequest::PostForm(std::string newUrl, std::string newBody) {
  url = std::move(newUrl);
  body = std::move(newBody);
  Send(postMethod);
}

void HttpRequest::Send(int32_t method) {
  lastMethod = method;
  finishedWithoutAnswer = false;
  refusedBeforeSending = false;
  task = online::StartHttpExchange(
      method == getMethod ? online::HttpMethod::kGet : online::HttpMethod::kPostForm,
      SjisToWide(url), method == getMethod ? std::u16string() : SjisToWide(body), bodyLimit);
}

void HttpRequest::RefuseBeforeSending() {
  task.reset();
  lastMethod = postMethod;
  finishedWithoutAnswer = true;
  refusedBeforeSending = true;
}

bool HttpRequest::Poll() {
  if (finishedWithoutAnswer) return true;
  if (!task) return false;
  if (!task->Done()) return false;
  if (!task->Failed()) {
    const int status = task->Result().status;
    if (status == kStatusNotFound || status == kStatusUnavailable) {
      DialogHelper::ShowMaintenanceNotice();
    }
    // Any other status is an answer; the caller judges the body. A request
    // that got through starts counting its failures again.
    retryCount = 0;
    return true;
  }

  // A failed attempt (no connection, time-out, TLS, or the body broke off).
  ++retryCount;
  if (retryCount >= retryLimit) {
    DialogHelper::ShowErrorWithDetail(DialogHelper::kSilentCode, "リトライ回数が多すぎです!!!");
    task.reset();
    finishedWithoutAnswer = true;
    return true;
  }
  DialogHelper::ShowMessageByCode(kRetryQuestion);  // No ends the game
  Send(lastMethod);                                 // the same url and body again
  return false;
}

void HttpRequest::WaitFinished() {
  // On the spot: the game thread waits here (retry questions and the
  // maintenance notice may come up from inside Poll).
  while (!Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool HttpRequest::HasResponse() const {
  return task && !finishedWithoutAnswer && task->Done() && !task->Failed();
}

int HttpRequest::StatusCode() const { return HasResponse() ? task->Result().status : 0; }

std::string HttpRequest::ContentType() const {
  return HasResponse() ? task->Result().contentType : std::string();
}

std::optional<std::vector<unsigned char>> HttpRequest::TryResponseBytes() {
  WaitFinished();
  if (!HasResponse()) return std::nullopt;
  DebugPrintf("HttpRequest has responed\n    status_code:%d\n    url:%s", StatusCode(),
              url.c_str());
  return task->Result().body;
}

std::vector<unsigned char> HttpRequest::GetResponseBytes() {
  std::optional<std::vector<unsigned char>> bytes = TryResponseBytes();
  if (!bytes) {
    // Out of retries: there is no answer to hand on, so the game ends cleanly.
    DialogHelper::ShowMessageByCode(kNoAnswer);
    return {};
  }
  return std::move(*bytes);
}

std::string HttpRequest::WaitBody() {
  std::optional<std::vector<unsigned char>> bytes = TryResponseBytes();
  if (!bytes) {
    DialogHelper::ShowMessageByCode(kNoAnswer);
    return {};
  }
  std::string raw(bytes->begin(), bytes->end());
  std::string text = BodyToSjis(raw, task->Result().contentType);
  return std::string(text.c_str());  // the text ends at its first zero
}
