#include "online/HttpClient.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <utility>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <cpprest/astreambuf.h>
#include <cpprest/http_client.h>
#include <pplx/threadpool.h>
#include <stdexcept>

#include "app/Constants.h"
#include "kit/KitCore.h"
#include "kit/KitHarness.h"

namespace online {
namespace {

using web::http::http_request;
using web::http::http_response;
using web::http::client::http_client;
using web::http::client::http_client_config;
using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>;

// Room for the TLS handshake, the record framing and a chunked body's size
// lines on top of the reply itself.
size_t TlsByteLimit(size_t bodyBytes) {
  return kMaxReplyHeaderBytes + bodyBytes + bodyBytes / 8 + 64 * 1024;
}

// The library's thread pool carries every exchange; made with forty threads
// by default. The allocator gives each thread an arena of its own, and an
// exchange leaves the pieces of its TLS context in the arena of whichever
// thread ran it: over a session of plays one arena after another stayed
// resident. A few threads carry the game's few exchanges at a time as well.
// Called before the library's first use of its pool.
void SizeThePool() {
  constexpr size_t kThreads = 4;
  static std::once_flag sized;
  std::call_once(sized, [] {
    try {
      crossplat::threadpool::initialize_with_threads(kThreads);
    } catch (const std::exception&) {
      // Made already, by a program that used the library first: it stays as it is.
    }
  });
}

// What one exchange shares with the library's threads.
//
// An exchange is ended from inside the library's own reads wherever it can
// be: the library's socket is not safe to close from another thread while a
// read on it is running (its own idle time-out does so, and a server that
// keeps sending crashes the game then). A time-out of ours therefore first
// marks the exchange `expired`, which fails the next read, and cancels it
// from outside only when the connection stays silent for a grace second.
struct ExchangeState {
  pplx::cancellation_token_source cancel;
  size_t tlsLimit = 0;
  std::atomic<size_t> tlsBytes{0};
  std::atomic<int64_t> lastTrafficNs{0};  // steady clock, the last byte either way
  std::atomic<bool> connected{false};
  std::atomic<bool> expired{false};
  std::atomic<bool> finished{false};
  std::unique_ptr<boost::asio::steady_timer> connectTimer;
  std::unique_ptr<boost::asio::steady_timer> deadlineTimer;
  std::unique_ptr<boost::asio::steady_timer> graceTimer;
  std::unique_ptr<boost::asio::steady_timer> silenceTimer;
};
using StatePtr = std::shared_ptr<ExchangeState>;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- Bytes received, counted below TLS -------------------------------------------
// The library reads a reply's header block, and each chunk of a chunked body,
// whole into memory before we see any of it. A filter between OpenSSL and the
// socket's buffer fails the read once the server has sent more than any reply
// may hold, so no server can make the game hold more than that. It also notes
// the last byte that went either way: the idle time-out counts the server's
// silence while we wait for it, not the length of the library's reads.

StatePtr* FilterState(BIO* bio) { return static_cast<StatePtr*>(BIO_get_data(bio)); }

int CountingRead(BIO* bio, char* out, int size) {
  StatePtr* state = FilterState(bio);
  BIO* next = BIO_next(bio);
  if (!state || !next) return -1;
  BIO_clear_retry_flags(bio);
  if ((*state)->expired) return -1;
  const int n = BIO_read(next, out, size);
  BIO_copy_next_retry(bio);
  if (n > 0) (*state)->lastTrafficNs = NowNs();
  if (n > 0 && ((*state)->tlsBytes += static_cast<size_t>(n)) > (*state)->tlsLimit) {
    BIO_clear_retry_flags(bio);
    return -1;
  }
  return n;
}

int CountingWrite(BIO* bio, const char* in, int size) {
  StatePtr* state = FilterState(bio);
  BIO* next = BIO_next(bio);
  if (!state || !next) return -1;
  BIO_clear_retry_flags(bio);
  if ((*state)->expired) return -1;
  const int n = BIO_write(next, in, size);
  BIO_copy_next_retry(bio);
  if (n > 0) (*state)->lastTrafficNs = NowNs();
  return n;
}

long CountingCtrl(BIO* bio, int cmd, long larg, void* parg) {
  BIO* next = BIO_next(bio);
  return next ? BIO_ctrl(next, cmd, larg, parg) : 0;
}

int CountingCreate(BIO* bio) {
  BIO_set_data(bio, nullptr);
  BIO_set_init(bio, 1);
  return 1;
}

int CountingDestroy(BIO* bio) {
  delete FilterState(bio);
  BIO_set_data(bio, nullptr);
  return 1;
}

const BIO_METHOD* CountingMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_FILTER, "reply limit");
    BIO_meth_set_read(m, CountingRead);
    BIO_meth_set_write(m, CountingWrite);
    BIO_meth_set_ctrl(m, CountingCtrl);
    BIO_meth_set_create(m, CountingCreate);
    BIO_meth_set_destroy(m, CountingDestroy);
    return m;
  }();
  return method;
}

// The exchange of a connection, for OpenSSL's callbacks.
int StateIndex() {
  static const int index = SSL_get_ex_new_index(
      0, nullptr, nullptr, nullptr, [](void*, void* p, CRYPTO_EX_DATA*, int, long, void*) {
        delete static_cast<StatePtr*>(p);
      });
  return index;
}

void OnTlsEvent(const SSL* ssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
  if (auto* state = static_cast<StatePtr*>(SSL_get_ex_data(ssl, StateIndex())))
    (*state)->connected = true;
}

// Before the handshake of a new connection: the host check, the byte count
// and the end of the connect time-out.
void PrepareTls(SSL* ssl, const StatePtr& state, const std::string& host) {
  // The host is matched against the certificate's subjectAltName alone; a
  // subject common name never stands in for it.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (KitIsNumericAddress(host.c_str()))
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  else
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);

  if (SSL_get_ex_data(ssl, StateIndex())) return;  // prepared before (a reused connection)
  SSL_set_ex_data(ssl, StateIndex(), new StatePtr(state));
  SSL_set_info_callback(ssl, &OnTlsEvent);
  BIO* socketSide = SSL_get_rbio(ssl);
  BIO* filter = BIO_new(CountingMethod());
  if (!socketSide || !filter || BIO_up_ref(socketSide) != 1) {
    BIO_free(filter);
    // No count possible: the exchange must not go on. Not cancelled from in
    // here, where the library may hold its connection's lock.
    boost::asio::post(crossplat::threadpool::shared_instance().service(),
                      [state] { state->cancel.cancel(); });
    return;
  }
  BIO_set_data(filter, new StatePtr(state));
  BIO_push(filter, socketSide);
  // Both ways through the filter: what we send is traffic too, and a form
  // the server reads slowly is no silence of ours.
  if (BIO_up_ref(filter) != 1) {
    BIO_free_all(filter);
    boost::asio::post(crossplat::threadpool::shared_instance().service(),
                      [state] { state->cancel.cancel(); });
    return;
  }
  SSL_set0_rbio(ssl, filter);
  SSL_set0_wbio(ssl, filter);
}

// ---- The body, written by the library as it arrives ------------------------------

class BodyBuffer : public concurrency::streams::details::streambuf_state_manager<uint8_t> {
 public:
  BodyBuffer(StatePtr state, size_t limit, bool cut)
      : streambuf_state_manager<uint8_t>(std::ios_base::out),
        state_(std::move(state)),
        limit_(limit),
        cut_(cut) {}

  std::vector<unsigned char>& bytes() { return bytes_; }
  bool wasCut() const { return wasCut_; }

  bool can_seek() const override { return false; }
  bool has_size() const override { return false; }
  size_t buffer_size(std::ios_base::openmode) const override { return 0; }
  void set_buffer_size(size_t, std::ios_base::openmode) override {}
  size_t in_avail() const override { return 0; }
  pos_type getpos(std::ios_base::openmode) const override { return pos_type(-1); }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(-1); }
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return pos_type(-1);
  }
  bool acquire(uint8_t*& ptr, size_t& count) override {
    ptr = nullptr;
    count = 0;
    return false;
  }
  void release(uint8_t*, size_t) override {}

 protected:
  pplx::task<int_type> _putc(uint8_t ch) override {
    return _putn(&ch, 1).then([ch](size_t) { return static_cast<int_type>(ch); });
  }
  pplx::task<size_t> _putn(const uint8_t* ptr, size_t count) override {
    if (state_->expired)
      return pplx::task_from_exception<size_t>(std::runtime_error("reply too slow"));
    if (count > limit_ - bytes_.size()) {
      // Enough read: the library ends the exchange on this failure.
      if (cut_) {
        bytes_.insert(bytes_.end(), ptr, ptr + (limit_ - bytes_.size()));
        wasCut_ = true;
      }
      return pplx::task_from_exception<size_t>(std::length_error("reply body over its limit"));
    }
    bytes_.insert(bytes_.end(), ptr, ptr + count);
    return pplx::task_from_result(count);
  }
  pplx::task<int_type> _bumpc() override { return pplx::task_from_result(traits::eof()); }
  int_type _sbumpc() override { return traits::eof(); }
  pplx::task<int_type> _getc() override { return pplx::task_from_result(traits::eof()); }
  int_type _sgetc() override { return traits::eof(); }
  pplx::task<int_type> _nextc() override { return pplx::task_from_result(traits::eof()); }
  pplx::task<int_type> _ungetc() override { return pplx::task_from_result(traits::eof()); }
  pplx::task<size_t> _getn(uint8_t*, size_t) override { return pplx::task_from_result<size_t>(0); }
  size_t _scopy(uint8_t*, size_t) override { return 0; }
  pplx::task<bool> _sync() override { return pplx::task_from_result(true); }
  uint8_t* _alloc(size_t) override { return nullptr; }
  void _commit(size_t) override {}

 private:
  const StatePtr state_;
  const size_t limit_;
  const bool cut_;
  bool wasCut_ = false;
  std::vector<unsigned char> bytes_;
};

size_t HeaderBytes(const http_response& response) {
  size_t n = response.reason_phrase().size() + 16;
  for (const auto& header : response.headers()) n += header.first.size() + header.second.size() + 4;
  return n;
}

// ---- The exchange ----------------------------------------------------------------

class TaskExchange : public HttpExchange {
 public:
  TaskExchange(pplx::task<HttpResult> task, StatePtr state)
      : task_(std::move(task)), state_(std::move(state)) {}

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
  StatePtr state_;  // keeps the timers until the exchange is dropped
  mutable bool settled_ = false;
  mutable bool failed_ = true;
  mutable HttpResult result_;
};

std::unique_ptr<boost::asio::steady_timer> After(std::chrono::nanoseconds wait,
                                                 std::function<void(const StatePtr&)> then,
                                                 const StatePtr& state) {
  auto timer = std::make_unique<boost::asio::steady_timer>(
      crossplat::threadpool::shared_instance().service());
  timer->expires_after(wait);
  std::weak_ptr<ExchangeState> weak = state;
  timer->async_wait([weak, then](const boost::system::error_code& ec) {
    if (ec) return;
    if (StatePtr s = weak.lock())
      if (!s->finished) then(s);
  });
  return timer;
}

// Ends the exchange: at its next read, or from outside after a silent second.
void Expire(const StatePtr& state) {
  if (state->expired.exchange(true)) return;
  state->graceTimer =
      After(std::chrono::seconds(1), [](const StatePtr& s) { s->cancel.cancel(); }, state);
}

// Ends the exchange once nothing has gone either way for the idle time-out;
// each byte starts the count again. Only this timer touches itself after it
// is armed.
void WatchSilence(const StatePtr& state, std::chrono::nanoseconds wait) {
  state->silenceTimer->expires_after(wait);
  std::weak_ptr<ExchangeState> weak = state;
  state->silenceTimer->async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;
    StatePtr s = weak.lock();
    if (!s || s->finished) return;
    const std::chrono::nanoseconds idle = std::chrono::seconds(kHttpTimeoutSeconds);
    const std::chrono::nanoseconds silent(NowNs() - s->lastTrafficNs);
    if (silent >= idle)
      Expire(s);
    else
      WatchSilence(s, idle - silent);
  });
}

http_client_config ClientConfig(const StatePtr& state, bool tls, const std::string& host) {
  http_client_config config;
  // The library's own time-out ends an exchange whose one read (a whole
  // header block, a body chunk) takes longer, however steadily the bytes
  // come. Over TLS we count silence ourselves, so it only backs the deadline;
  // a plain connection has no one else to watch it.
  config.set_timeout(std::chrono::seconds(tls ? kHttpDeadlineSeconds + 5 : kHttpTimeoutSeconds));
  // The service never redirects. A redirect followed would send the form
  // elsewhere, maybe without its body; its status reaches the caller instead.
  config.set_max_redirects(0);
  // Certificates and host names are always checked; the service's CA may be
  // named by the settings, on top of the system's trust store.
  config.set_validate_certificates(true);
  const std::string ca = kCaFilePath;
  if (!ca.empty()) {
    config.set_ssl_context_callback(
        [ca](boost::asio::ssl::context& context) { context.load_verify_file(ca); });
  }
  if (tls) {
    // The library hands us the TLS stream before it connects.
    std::weak_ptr<ExchangeState> weak = state;
    config.set_nativehandle_options([weak, host](web::http::client::native_handle handle) {
      StatePtr s = weak.lock();
      if (s && handle) PrepareTls(static_cast<TlsStream*>(handle)->native_handle(), s, host);
    });
  }
  return config;
}

// Past the headers.
pplx::task<HttpResult> ReadResponse(const http_response& response, const StatePtr& state,
                                    std::shared_ptr<BodyBuffer> buffer, size_t cutAt) {
  const bool tooLong =
      HeaderBytes(response) > kMaxReplyHeaderBytes ||
      (cutAt == 0 && response.headers().has(web::http::header_names::content_length) &&
       response.headers().content_length() > kMaxReplyBodyBytes);
  if (tooLong) {
    state->expired = true;  // the body is not wanted: its next read fails
    throw std::length_error("reply over its limits");
  }
  auto result = std::make_shared<HttpResult>();
  result->status = response.status_code();
  result->contentType = response.headers().content_type();
  return response.content_ready().then(
      [result, buffer](pplx::task<http_response> whole) {
        try {
          whole.get();
        } catch (...) {
          if (!buffer->wasCut()) throw;  // a cut read needs no more than it has
        }
        result->body = std::move(buffer->bytes());
        return *result;
      });
}

}  // namespace

std::shared_ptr<HttpExchange> StartHttpExchange(HttpMethod method, const std::u16string& url,
                                                const std::u16string& body, size_t cutAt) {
  SizeThePool();
  auto state = std::make_shared<ExchangeState>();
  pplx::task<HttpResult> task;
  try {
    const web::uri uri(utility::conversions::utf16_to_utf8(url));
    const bool tls = uri.scheme() == "https";
    std::string host = uri.host();
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    const size_t bodyLimit = cutAt != 0 ? cutAt : kMaxReplyBodyBytes;
    state->tlsLimit = TlsByteLimit(bodyLimit);
    // The timers are armed before the request can end.
    if (tls) {
      state->connectTimer = After(
          std::chrono::seconds(kHttpConnectTimeoutSeconds),
          [](const StatePtr& s) {
            if (!s->connected) Expire(s);
          },
          state);
      state->lastTrafficNs = NowNs();
      state->silenceTimer = std::make_unique<boost::asio::steady_timer>(
          crossplat::threadpool::shared_instance().service());
      WatchSilence(state, std::chrono::seconds(kHttpTimeoutSeconds));
    }
    state->deadlineTimer = After(std::chrono::seconds(kHttpDeadlineSeconds), &Expire, state);

    // The library makes a connection's TLS context as the request starts,
    // reading the whole trust store (the system's bundle: tens of
    // milliseconds): started on the pool, so the caller never waits for it.
    const auto start = [uri, tls, host, method, body, bodyLimit, cutAt, state] {
      // One client per exchange, kept alive by the task until it ends.
      auto client = std::make_shared<http_client>(uri, ClientConfig(state, tls, host));
      http_request request(method == HttpMethod::kGet ? web::http::methods::GET
                                                      : web::http::methods::POST);
      if (method == HttpMethod::kPostForm) {
        // The UTF-16 overload sends UTF-8 and adds "; charset=utf-8".
        request.set_body(body, std::u16string(u"application/x-www-form-urlencoded"));
      }
      auto buffer = std::make_shared<BodyBuffer>(state, bodyLimit, cutAt != 0);
      request.set_response_stream(
          concurrency::streams::streambuf<uint8_t>(buffer).create_ostream());
      return client->request(request, state->cancel.get_token())
          .then([client, state, buffer, cutAt](http_response response) {
            return ReadResponse(response, state, buffer, cutAt);
          });
    };
    task = pplx::create_task(start).then([state](pplx::task<HttpResult> done) {
      state->finished = true;
      return done;
    });
  } catch (...) {
    // A URL the library refuses fails like any other attempt, through Poll.
    task = pplx::task_from_exception<HttpResult>(std::current_exception());
  }
  // A scripted run's frame waits for the exchange: it ends once the task is
  // done (a continuation runs only after that), so Done() already holds then.
  KitHarnessBeginWork();
  task.then([](pplx::task<HttpResult>) { KitHarnessEndWork(); });
  return std::make_shared<TaskExchange>(std::move(task), std::move(state));
}

}  // namespace online
