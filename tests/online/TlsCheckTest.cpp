// The client trusts only the configured CA and checks the host name. The
// settings are read before main(), so each case runs in a death-test child
// started with the settings changed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "OnlineTestSupport.h"
#include "online/HttpRequest.h"
#include "online/WelcomeAuthentication.h"

namespace {

using onlinetest::PeerTest;
using onlinetest::ScopedEnv;

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A CA of the test's own and a small TLS server whose certificate it signs
// for the given subject names.
class OwnTlsServer {
 public:
  // `answer`: instead of a web server, one that sends these bytes to every
  // request and closes the connection.
  OwnTlsServer(const std::filesystem::path& dir, const std::string& san,
               const std::string& answer = "")
      : dir_(dir) {
    const std::string d = dir.string();
    const std::string cmd =
        "cd '" + d + "' && printf 'subjectAltName=" + san +
        "\\n' > ext && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=testca "
        "-days 2 && openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr "
        "-subj /CN=server && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key "
        "-CAcreateserial -out srv.pem -days 2 -extfile ext";
    if (std::system(("(" + cmd + ") > /dev/null 2>&1").c_str()) != 0) return;
    port_ = FreePort();
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      const std::string cert = d + "/srv.pem", key = d + "/srv.key";
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      if (!answer.empty()) {
        const std::string program =
            "import socket, ssl, sys\n"
            "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
            "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
            "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
            "s.bind(('127.0.0.1', int(sys.argv[3]))); s.listen(8)\n"
            "while True:\n"
            "    c, _ = s.accept()\n"
            "    try:\n"
            "        t = ctx.wrap_socket(c, server_side=True)\n"
            "        t.recv(65536)\n"
            "        t.sendall(sys.argv[4].encode())\n"
            "        t.close()\n"
            "    except Exception:\n"
            "        c.close()\n";
        execl("/usr/bin/python3", "python3", "-c", program.c_str(), cert.c_str(), key.c_str(),
              std::to_string(port_).c_str(), answer.c_str(), static_cast<char*>(nullptr));
      }
      execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(),
             "-key", key.c_str(), "-www", "-quiet", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !Accepts(port_); ++i) ::usleep(10000);
  }
  ~OwnTlsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return pid_ > 0 && Accepts(port_); }
  std::string ca() const { return (dir_ / "ca.pem").string(); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = 0;
};

// In the child: a GET of `url`; exit 3 with an answer, 4 without.
void GetAndReport(const std::string& url) {
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  HttpRequest request;
  request.Get(url, "");
  while (!request.Poll()) ::usleep(1000);
  std::exit(request.HasResponse() ? 3 : 4);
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
  std::string StartServer(const std::string& san, const std::string& answer = "") {
    if (!InDeathTestChild()) {
      std::filesystem::create_directories(home_ / "tls");
      server_ = std::make_unique<OwnTlsServer>(home_ / "tls", san, answer);
      EXPECT_TRUE(server_->ready());
      ca_ = std::make_unique<ScopedEnv>("LUMAVALE_CA_FILE", server_->ca());
      url_ = std::make_unique<ScopedEnv>("LUMAVALE_TEST_TLS_URL", server_->url());
    }
    const char* url = std::getenv("LUMAVALE_TEST_TLS_URL");
    return url ? url : "";
  }
  void TearDown() override {
    url_.reset();
    ca_.reset();
    server_.reset();
    TlsCheck::TearDown();
  }
  std::unique_ptr<OwnTlsServer> server_;
  std::unique_ptr<ScopedEnv> ca_;
  std::unique_ptr<ScopedEnv> url_;
};

TEST_F(OwnServerCheck, AMatchingHostIsAccepted) {
  const std::string url = StartServer("IP:127.0.0.1");
  EXPECT_EXIT(GetAndReport(url), ::testing::ExitedWithCode(3), "");
}

TEST_F(OwnServerCheck, AnotherHostNameIsRefused) {
  const std::string url = StartServer("DNS:other.example");
  EXPECT_GAME_END(GetAndReport(url), 1, "ErrorCode:6002 .*boxes: 1");
}

TEST_F(OwnServerCheck, ABodyThatBreaksOffIsAFailedAttempt) {
  const std::string url =
      StartServer("IP:127.0.0.1", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
  EXPECT_GAME_END(GetAndReport(url), 1, "ErrorCode:6002 .*boxes: 1");
}

TEST_F(OwnServerCheck, TheSameServerWithAWholeBodyAnswers) {
  const std::string url =
      StartServer("IP:127.0.0.1", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole");
  EXPECT_EXIT(GetAndReport(url), ::testing::ExitedWithCode(3), "");
}

}  // namespace
