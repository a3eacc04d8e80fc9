// The client trusts only the configured CA, checks the host name, and lets no
// server hold the game or its memory. The settings are read before main(), so
// each case runs in a death-test child started with the settings changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OnlineTestSupport.h"
#include "online/HttpRequest.h"
#include "online/WelcomeAuthentication.h"

namespace {

using onlinetest::PeerTest;
using onlinetest::ScopedEnv;

// A server of the test's own that misbehaves as asked (tls_server.py beside
// this file): its own CA, a certificate of the given kind, one reply to every
// connection.
class OwnTlsServer {
 public:
  OwnTlsServer(const std::filesystem::path& dir, const std::string& cert, const std::string& reply,
               const std::string& answer, int slowSeconds)
      : dir_(dir) {
    const std::string slow = std::to_string(slowSeconds);
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::freopen("/dev/null", "w", stderr);
      const std::string script = std::string(LUMAVALE_SOURCE_DIR) + "/tests/online/tls_server.py";
      execl("/usr/bin/python3", "python3", script.c_str(), "--dir", dir.c_str(), "--cert",
            cert.c_str(), "--reply", reply.c_str(), "--answer", answer.c_str(), "--slow",
            slow.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char line[64] = {};
    if (in && std::fgets(line, sizeof line, in)) std::sscanf(line, "READY %d", &port_);
    if (in) std::fclose(in);
  }
  ~OwnTlsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return pid_ > 0 && port_ > 0; }
  std::string ca() const { return (dir_ / "ca.pem").string(); }
  std::string url(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_) + "/";
  }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = 0;
};

// In the child: a GET of `url` (a form POST of `postBody`), saying Yes to the
// first `yes` retry questions and No to the next; exit 3 with an answer (its
// status and size on stderr), 4 without, 5 when nothing has ended after
// `seconds`.
void GetAndReport(const std::string& url, int yes = 0, const char* postBody = nullptr,
                  int seconds = 20) {
  for (int i = 0; i < yes; ++i) KitHarnessQueueMessageBoxAnswer(KIT_IDYES);
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  HttpRequest request;
  if (postBody)
    request.PostForm(url, postBody);
  else
    request.Get(url, "");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (request.Poll()) {
      if (request.HasResponse())
        std::fprintf(stderr, "status %d, %zu bytes\n", request.StatusCode(),
                     request.TryResponseBytes()->size());
      std::exit(request.HasResponse() ? 3 : 4);
    }
    ::usleep(1000);
  }
  std::exit(5);
}

class TlsCheck : public PeerTest {};

TEST_F(TlsCheck, APeerOutsideTheConfiguredTrustIsRefused) {
  // The system's trust store does not hold the peer's test CA.
  ScopedEnv ca("LUMAVALE_CA_FILE", "/etc/ssl/certs/ca-certificates.crt");
  EXPECT_GAME_END(
      {
        KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
        WelcomeAuthentication();
      },
      1, "ErrorCode:6002 .*boxes: 1");
  EXPECT_TRUE(Requests("WelcomeGate").empty());
}

// The death-test child runs the test body again: it must use the server the
// parent started (whose CA the child's settings name), not start its own.
bool InDeathTestChild() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

class OwnServerCheck : public TlsCheck {
 protected:
  // Starts the server in the parent; both sides then read its address.
  // `host`: the name the client reaches it by; `slowSeconds`: how long its slow
  // replies take.
  std::string StartServer(const std::string& cert, const std::string& reply = "web",
                          const std::string& answer = "", const std::string& host = "127.0.0.1",
                          int slowSeconds = 5) {
    if (!InDeathTestChild()) {
      std::filesystem::create_directories(home_ / "tls");
      server_ =
          std::make_unique<OwnTlsServer>(home_ / "tls", cert, reply, answer, slowSeconds);
      EXPECT_TRUE(server_->ready());
      ca_ = std::make_unique<ScopedEnv>("LUMAVALE_CA_FILE", server_->ca());
      url_ = std::make_unique<ScopedEnv>("LUMAVALE_TEST_TLS_URL", server_->url(host));
    }
    const char* url = std::getenv("LUMAVALE_TEST_TLS_URL");
    return url ? url : "";
  }
  void TearDown() override {
    source_.reset();
    url_.reset();
    ca_.reset();
    server_.reset();
    TlsCheck::TearDown();
  }
  std::unique_ptr<OwnTlsServer> server_;
  std::unique_ptr<ScopedEnv> ca_;
  std::unique_ptr<ScopedEnv> url_;
  std::unique_ptr<ScopedEnv> source_;
};

TEST_F(OwnServerCheck, AMatchingHostIsAccepted) {
  const std::string url = StartServer("ip");
  EXPECT_EXIT(GetAndReport(url), ::testing::ExitedWithCode(3), "");
}

TEST_F(OwnServerCheck, AMatchingHostNameIsAccepted) {
  const std::string url = StartServer("localhost", "web", "", "localhost");
  EXPECT_EXIT(GetAndReport(url), ::testing::ExitedWithCode(3), "");
}

// The service never redirects: a redirect is the answer, whose status the
// caller judges as any other, never a second request elsewhere.
TEST_F(OwnServerCheck, ARedirectIsTheAnswerAndNotFollowed) {
  const std::string url = StartServer("ip", "redirect");
  EXPECT_EXIT(GetAndReport(url, 0, "value1=a&value2=b"), ::testing::ExitedWithCode(3),
              "status 302, 0 bytes");
}

TEST_F(OwnServerCheck, TheSameServerWithAWholeBodyAnswers) {
  const std::string url =
      StartServer("ip", "answer", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole");
  EXPECT_EXIT(GetAndReport(url), ::testing::ExitedWithCode(3), "");
}

TEST_F(OwnServerCheck, ARefusedCertificateAskedAgainAndAgainEndsWithoutAnAnswer) {
  const std::string url = StartServer("otherhost");
  EXPECT_EXIT(GetAndReport(url, 9), ::testing::ExitedWithCode(4), "");
}

// Setting up TLS reads the trust store (the system's bundle of some 150
// certificates takes tens of milliseconds): the frame that starts a request
// must not wait for it. Here the CA file is a pipe, written only once the
// request has been started; a start that reads it waits for good.
TEST_F(OwnServerCheck, StartingARequestDoesNotWaitForTheTrustStore) {
  const std::string url = StartServer("ip");
  if (!InDeathTestChild()) {
    const std::string pipe = (home_ / "tls" / "ca.pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    source_ = std::make_unique<ScopedEnv>("LUMAVALE_TEST_TLS_CA_SOURCE", server_->ca());
    ca_.reset();
    ca_ = std::make_unique<ScopedEnv>("LUMAVALE_CA_FILE", pipe);
  }
  EXPECT_EXIT(
      {
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(20));
          std::fprintf(stderr, "the request was still being started\n");
          std::_Exit(6);
        }).detach();
        HttpRequest request;
        request.Get(url, "");
        std::ifstream source(std::getenv("LUMAVALE_TEST_TLS_CA_SOURCE"), std::ios::binary);
        std::ofstream(std::getenv("LUMAVALE_CA_FILE"), std::ios::binary) << source.rdbuf();
        while (!request.Poll()) ::usleep(1000);
        std::exit(request.HasResponse() ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// Servers that must not hold the game or its memory: each is one failed
// attempt (the retry question, answered No).
struct Misbehaviour {
  const char* name;
  const char* cert;
  const char* reply;
  const char* answer;
  std::vector<std::pair<const char*, const char*>> settings;
  const char* host = "127.0.0.1";  // the name the client reaches the server by
  size_t formBytes = 0;            // not 0: a form POST of that many bytes, not a GET
};

void PrintTo(const Misbehaviour& m, std::ostream* os) { *os << m.name; }

class Misbehaving : public OwnServerCheck, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(Misbehaving, IsAFailedAttempt) {
  const Misbehaviour& m = GetParam();
  const std::string url = StartServer(m.cert, m.reply, m.answer, m.host);
  std::vector<std::unique_ptr<ScopedEnv>> settings;
  for (const auto& [name, value] : m.settings)
    settings.push_back(std::make_unique<ScopedEnv>(name, value));
  EXPECT_GAME_END(GetAndReport(url), 1, "ErrorCode:6002 .*boxes: 1");
}

// Only the limits may end the size cases: the idle time-out is far away (and
// past the child's 20 s, so a limit that did not act shows as no ending).
const std::vector<std::pair<const char*, const char*>> kPatient = {{"LUMAVALE_HTTP_TIMEOUT", "30"}};
// Silence of 3 s fails an exchange; the pausing server is silent for 15 s.
const std::vector<std::pair<const char*, const char*>> kQuick = {{"LUMAVALE_HTTP_TIMEOUT", "3"}};

// The sizes stay under the count of bytes below TLS (some 18 MiB for a 16 MiB
// body), so each case is stopped by the limit it names and nothing else.
INSTANTIATE_TEST_SUITE_P(
    Servers, Misbehaving,
    ::testing::Values(
        Misbehaviour{"AnotherHostName", "otherhost", "web", "", {}},
        // Reached by name: only a host name, never an address, could match a common name.
        Misbehaviour{"HostOnlyInTheCommonName", "cnonly", "web", "", {}, "localhost"},
        Misbehaviour{"ABodyThatBreaksOff", "ip", "answer",
                     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", {}},
        Misbehaviour{"AHugeHeaderLine", "ip", "hugeheader", "", kPatient},
        Misbehaviour{"HeadersOver32KiBInShortLines", "ip", "manyheaders", "", kPatient},
        Misbehaviour{"AnEndlessChunkedBody", "ip", "endless", "", kPatient},
        Misbehaviour{"ABodyOver16MiB", "ip", "bigbody", "", kPatient},
        // Refused on its Content-Length alone: nothing more comes.
        Misbehaviour{"ALengthOver16MiBAnnounced", "ip", "announced", "", kPatient},
        Misbehaviour{"OneChunkOver16MiB", "ip", "bigchunk", "", kPatient},
        Misbehaviour{"SilencePastTheIdleLimit", "ip", "pause", "", kQuick},
        // Never silent for the time-out, yet never done: the deadline ends it.
        Misbehaviour{"ATrickleThatNeverEnds", "ip", "trickle", "", {{"LUMAVALE_HTTP_DEADLINE", "2"}}},
        // The handshake never ends: the connect time-out, far below the idle one.
        Misbehaviour{"AConnectionThatNeverOpens", "ip", "silent", "",
                     {{"LUMAVALE_HTTP_CONNECT_TIMEOUT", "1"}, {"LUMAVALE_HTTP_TIMEOUT", "30"}}}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) { return info.param.name; });

// Replies that keep coming, slowly, within the deadline: taken, however long
// each piece of the library's reading (the header block, the body) takes.
// A request the server reads slowly is no silence of the server either: the
// form still going out counts as traffic (40 MiB: the server reads some 18 MiB
// in its slow time, and the sockets hold far less than the rest, so the form
// is still being sent when the slow time is over).
// The slow time (14 s) is past the silence time-out (10 s), and a byte comes
// every 0.2 s: only a time-out that counts more than silence ends them, and a
// busy machine would have to hold one side back for 10 s to end them.
constexpr int kSlowSeconds = 14;
const std::vector<std::pair<const char*, const char*>> kSlowTimeOut = {
    {"LUMAVALE_HTTP_TIMEOUT", "10"}};

class Slow : public OwnServerCheck, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(Slow, IsTaken) {
  const Misbehaviour& m = GetParam();
  const std::string url = StartServer(m.cert, m.reply, m.answer, m.host, kSlowSeconds);
  std::vector<std::unique_ptr<ScopedEnv>> settings;
  for (const auto& [name, value] : m.settings)
    settings.push_back(std::make_unique<ScopedEnv>(name, value));
  const std::string form = m.formBytes ? "value1=" + std::string(m.formBytes, 'a') : "";
  EXPECT_EXIT(GetAndReport(url, 0, m.formBytes ? form.c_str() : nullptr, 3 * kSlowSeconds),
              ::testing::ExitedWithCode(3), "status 200");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Slow,
    ::testing::Values(Misbehaviour{"AHeaderThatTrickles", "ip", "slowheader", "", kSlowTimeOut},
                      Misbehaviour{"ABodyThatTrickles", "ip", "slowbody", "", kSlowTimeOut},
                      Misbehaviour{"AFormTheServerReadsSlowly", "ip", "slowread", "",
                                   kSlowTimeOut, "127.0.0.1", 40u << 20}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) { return info.param.name; });

}  // namespace
