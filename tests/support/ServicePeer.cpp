/*
 * Gives a test run one local HTTPS peer and lets tests steer it and read back what it saw.
 * PrepareProcess starts the peer, puts its address in the environment and runs the same program
 * again; the second run finds those settings, makes the ServicePeer object and, if it owns the
 * peer, stops it at exit. The object's requests go through Exchange, one TLS connection each, with
 * a secret header on the peer's control pages. Control builds on that, and the rule methods are
 * small JSON texts handed to Control. A compact JSON reader turns peer answers into Json values,
 * in which a missing member reads as null.
 */
#include "support/ServicePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kit/KitCore.h"
#include "support/PeerProcess.h"
#include "support/TempFolder.h"

#ifndef LUMAVALE_SOURCE_DIR
#define LUMAVALE_SOURCE_DIR "."
#endif

namespace testpeer {
namespace {

// Stays null when the run has no peer: tests only listed, the script not there, or a start that
// failed. It is set only in PrepareProcess and lives until the process ends.
ServicePeer* g_peer = nullptr;
// Non-zero only in the process that owns the peer; StopPeerProcess returns at once for zero.
pid_t g_peerPid = 0;
std::string g_ownedDir;

// A variable set to nothing counts as unset, so callers need to test only for null.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// The kernel ends each argument with a NUL, so "prog\0--x\0" gives {"prog", "--x"}. An empty
// argument is kept as an empty string, which matters because the list is passed on to execv.
std::vector<std::string> OwnArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The peer goes first because its log and state files are in the folder being removed. Resetting
// both globals leaves a second call nothing to do.
void StopOwnedPeer() {
  StopPeerProcess(g_peerPid);
  g_peerPid = 0;
  if (!g_ownedDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(g_ownedDir, ec);
    g_ownedDir.clear();
  }
}

std::string ReadControlSecret(const std::string& dir) {
  std::ifstream in(ControlSecretPath(dir));
  std::string secret;
  in >> secret;
  return secret;
}

// ---- HTTPS exchange ------------------------------------------------------------------

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 0x7F can be; hence the
  // cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Joins the pieces of a chunked body. For "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, five
// bytes are taken from 3, and the next size line starts at 10, where size 0 ends the loop. strtoul
// stops at the first non-hex character, so an extension after the size is ignored. A body cut
// short gives what had arrived.
std::string DecodeChunked(const std::string& body) {
  std::string out;
  size_t at = 0;
  while (at < body.size()) {
    size_t lineEnd = body.find("\r\n", at);
    if (lineEnd == std::string::npos) break;
    size_t size = std::strtoul(body.substr(at, lineEnd - at).c_str(), nullptr, 16);
    at = lineEnd + 2;
    if (size == 0) break;
    out += body.substr(at, size);
    // The extra two bytes are the line end that follows each chunk's data and is not counted in
    // its size.
    at += size + 2;
  }
  return out;
}

// Reads until the peer closes, so the request has to ask for "Connection: close"; otherwise the
// read would last until the receive time-out. `ok` says only that an HTTP head came back, whatever
// its status, while `error` names the step that failed before any request was sent.
PeerAnswer Exchange(int port, const std::string& ca, const std::string& request) {
  PeerAnswer answer;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return answer;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr) != 1) {
    answer.error = "CA file";
    SSL_CTX_free(ctx);
    return answer;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bounds each single receive, those of the handshake included, not the exchange as a whole.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    answer.error = "connect";
  } else {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    // Without this, any certificate signed by the CA would pass; now the certificate must also
    // name this IP address. It has to be set before SSL_connect, which does the check.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    if (SSL_connect(ssl) != 1) {
      answer.error = "TLS";
    } else {
      size_t sent = 0;
      while (sent < request.size()) {
        int n = SSL_write(ssl, request.data() + sent, static_cast<int>(request.size() - sent));
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      std::string raw;
      char buffer[16384];
      // A close, an error and a time-out all end the loop alike; whether the bytes count as an
      // answer is decided by the head check that follows.
      for (;;) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        raw.append(buffer, static_cast<size_t>(n));
      }
      size_t headEnd = raw.find("\r\n\r\n");
      if (headEnd != std::string::npos && raw.compare(0, 5, "HTTP/") == 0) {
        answer.ok = true;
        // In "HTTP/1.1 200 OK" the first space is at 8, so atoi starts at 9, reads 200 and stops
        // at the next space.
        answer.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
        std::string head = raw.substr(0, headEnd);
        std::string body = raw.substr(headEnd + 4);
        std::istringstream lines(head);
        std::string line;
        bool chunked = false;
        // -1 marks a missing Content-Length, so that a stated length of 0 still empties the body.
        long length = -1;
        while (std::getline(lines, line)) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          size_t colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string name = Lower(line.substr(0, colon));
          std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
          if (name == "content-type") answer.contentType = value;
          if (name == "content-length") length = std::atol(value.c_str());
          if (name == "transfer-encoding" && Lower(value).find("chunked") != std::string::npos)
            chunked = true;
        }
        // Chunked coding wins over Content-Length, as HTTP/1.1 requires: the raw bytes then hold
        // size lines that must not reach the caller.
        if (chunked)
          body = DecodeChunked(body);
        else if (length >= 0 && static_cast<size_t>(length) < body.size())
          body.resize(length);
        answer.body = body;
      }
    }
  }
  // ssl is still null when the connect failed. SSL_set_fd leaves the descriptor with the caller,
  // so SSL_free does not close it and the close below is needed.
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ::close(fd);
  SSL_CTX_free(ctx);
  return answer;
}

std::string Quote(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// ---- JSON ---------------------------------------------------------------------------------

struct JsonReader {
  // A reference, not a copy: the text must outlive the reader.
  const std::string& s;
  // The next unread byte. Each method starts here and leaves it just past what it consumed.
  size_t i = 0;
  // Once set it is never cleared. It ends the object and array loops at every depth, and ParseJson
  // then drops the whole result.
  bool bad = false;

  void Space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
  }
  // For example U+3042 takes the three-byte branch: 0xE0 | 3, 0x80 | 1, 0x80 | 2, giving E3 81 82.
  void AppendUtf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  uint32_t Hex4() {
    if (i + 4 > s.size()) {
      bad = true;
      return 0;
    }
    uint32_t v = static_cast<uint32_t>(std::strtoul(s.substr(i, 4).c_str(), nullptr, 16));
    i += 4;
    return v;
  }
  // Call it with i on the opening quote. Unescaped bytes are copied as they are, so UTF-8 in the
  // text needs no decoding.
  std::string String() {
    std::string out;
    ++i;  // opening quote
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last byte leaves i at the end, which the check after the loop reports
      // as a missing closing quote.
      if (i >= s.size()) break;
      char e = s[i++];
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'u': {
          uint32_t cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && i + 6 <= s.size() && s[i] == '\\' &&
              s[i + 1] == 'u') {
            i += 2;
            uint32_t low = Hex4();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(cp, &out);
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default:
          out.push_back(e);
          break;
      }
    }
    if (i >= s.size()) bad = true;
    ++i;
    return out;
  }
  // Recursive descent: the first byte that is not white space picks the kind, and members and
  // items call back into this method.
  Json Value() {
    Json v;
    Space();
    if (i >= s.size()) {
      bad = true;
      return v;
    }
    char c = s[i];
    if (c == '{') {
      v.type = Json::Type::kObject;
      ++i;
      Space();
      // The empty object needs its own exit because the loop insists on a key. For the same reason
      // {"a": 1,} is rejected: after a comma the next byte must be a quote.
      if (i < s.size() && s[i] == '}') {
        ++i;
        return v;
      }
      while (!bad) {
        Space();
        if (i >= s.size() || s[i] != '"') {
          bad = true;
          break;
        }
        std::string key = String();
        Space();
        if (i >= s.size() || s[i] != ':') {
          bad = true;
          break;
        }
        ++i;
        // Members keep their order, and a repeated key is stored again; lookup by key returns the
        // first one.
        v.members.emplace_back(key, Value());
        Space();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') {
          ++i;
          break;
        }
        bad = true;
      }
    } else if (c == '[') {
      v.type = Json::Type::kArray;
      ++i;
      Space();
      if (i < s.size() && s[i] == ']') {
        ++i;
        return v;
      }
      while (!bad) {
        v.items.push_back(Value());
        Space();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') {
          ++i;
          break;
        }
        bad = true;
      }
    } else if (c == '"') {
      v.type = Json::Type::kString;
      v.text = String();
    } else if (s.compare(i, 4, "true") == 0) {
      v.type = Json::Type::kBool;
      v.boolean = true;
      i += 4;
    } else if (s.compare(i, 5, "false") == 0) {
      v.type = Json::Type::kBool;
      i += 5;
    } else if (s.compare(i, 4, "null") == 0) {
      i += 4;
    } else {
      // Whatever is left is tried as a number. On "12.5," strtod stops at the comma and i moves
      // there; on an unknown word it consumes nothing, which marks the text bad.
      char* end = nullptr;
      v.number = std::strtod(s.c_str() + i, &end);
      if (end == s.c_str() + i) bad = true;
      v.type = Json::Type::kNumber;
      i = static_cast<size_t>(end - s.c_str());
    }
    return v;
  }
};

// One shared value that outlives every caller, so the lookups can return a reference even when
// nothing matches. A chain such as v["a"][0]["b"] therefore ends in null instead of failing at the
// first gap.
const Json& NullJson() {
  static const Json null;
  return null;
}

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  for (const auto& m : members)
    if (m.first == key) return m.second;
  return NullJson();
}

const Json& Json::operator[](size_t index) const {
  return index < items.size() ? items[index] : NullJson();
}

// A syntax error gives a null value and no partial result, so callers cannot tell it from the text
// "null".
Json ParseJson(const std::string& text) {
  JsonReader reader{text};
  Json v = reader.Value();
  return reader.bad ? Json() : v;
}

// The conversion must come before the quoting: in CP932 the second byte of a character can be
// 0x5C, the backslash, and Quote would then add an escape in the middle of that character.
std::string JsonText(const std::string& cp932) { return Quote(KitCp932ToUtf8(cp932)); }

// ---- ServicePeer -------------------------------------------------------------------------

bool ServicePeer::RunMayName(std::initializer_list<const char*> names) {
  // Goes by the command line itself, so it does not depend on GoogleTest having parsed its flags.
  // Names are looked for as plain substrings: with --gtest_filter=Store.* the name "Store" gives
  // true and "Login" false.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    const std::string arg = all.substr(start, end - start);
    if (arg.rfind("--gtest_filter=", 0) == 0) {
      // 15 is the length of "--gtest_filter=". A filter that begins with a minus only excludes
      // tests, so the named ones may still run.
      const std::string filter = arg.substr(15);
      if (filter.empty() || filter[0] == '-') return true;
      for (const char* name : names)
        if (filter.find(name) != std::string::npos) return true;
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Passes through here twice in a normal run. The first pass starts the peer and replaces the
// program by itself with execv, so everything in the second, static initialisation included, sees
// the peer's settings. The static flag guards against repeated calls within one pass only, since
// the new program image starts with it false.
void ServicePeer::PrepareProcess() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  std::vector<std::string> args = OwnArguments();
  for (const std::string& a : args)
    if (a.rfind("--gtest_list_tests", 0) == 0) return;

  // Set either by the first pass or by a parent test program whose environment this process
  // inherited; both use the running peer and start none.
  if (const char* port = Env("LUMAVALE_TEST_PEER_PORT")) {
    g_peer = new ServicePeer(std::atoi(port),
                             Env("LUMAVALE_TEST_PEER_DIR") ? Env("LUMAVALE_TEST_PEER_DIR") : "");
    const char* owner = Env("LUMAVALE_TEST_PEER_OWNER");
    // execv keeps the process id, so the second pass matches the owner. A child test program has
    // another id and must leave the peer running for its parent.
    if (owner && std::atoi(owner) == static_cast<int>(::getpid())) {
      g_peerPid = static_cast<pid_t>(std::atoi(Env("LUMAVALE_TEST_PEER_PID")));
      g_ownedDir = g_peer->dir();
      std::atexit(&StopOwnedPeer);
    }
    return;
  }

  const std::string script = std::string(LUMAVALE_SOURCE_DIR) + "/tools/servicepeer/peer.py";
  struct stat st;
  if (::stat(script.c_str(), &st) != 0) return;
  const std::string dir = testtemp::MakeFolder("lumavale_peer_");
  if (dir.empty()) return;
  pid_t pid = 0;
  // Returns once the peer has named its port. On 0 no child is left over, so only the folder has
  // to be removed.
  const int port = StartPeerProcess(dir, &pid);
  if (port == 0) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return;
  }
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  ::setenv("LUMAVALE_API_BASE", base.c_str(), 1);
  ::setenv("LUMAVALE_WEB_BASE", base.c_str(), 1);
  ::setenv("LUMAVALE_MAINTENANCE_URL", (base + "/maintenance").c_str(), 1);
  ::setenv("LUMAVALE_CA_FILE", (dir + "/ca.pem").c_str(), 1);
  // Time-outs far above what a starved peer takes: beside a parallel build
  // its TLS handshake took several seconds, and at 10 s an attempt now and
  // then failed before the peer saw it (one more retry question, one request
  // fewer in its log). The tests about a time-out set their own in a child.
  ::setenv("LUMAVALE_HTTP_CONNECT_TIMEOUT", "90", 1);
  ::setenv("LUMAVALE_HTTP_TIMEOUT", "90", 1);
  ::setenv("LUMAVALE_HTTP_DEADLINE", "240", 1);
  ::setenv("LUMAVALE_TEST_PEER_PORT", std::to_string(port).c_str(), 1);
  ::setenv("LUMAVALE_TEST_PEER_DIR", dir.c_str(), 1);
  ::setenv("LUMAVALE_TEST_PEER_PID", std::to_string(pid).c_str(), 1);
  ::setenv("LUMAVALE_TEST_PEER_OWNER", std::to_string(::getpid()).c_str(), 1);
  // The pointers lead into the strings of args, which must not change before execv. The null at
  // the end is how execv finds the length of the list.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv("/proc/self/exe", argv.data());
  // Could not run again: no peer for this run.
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

ServicePeer* ServicePeer::Get() { return g_peer; }

// secret_ is read through dir_, so dir_ has to stay declared before it in the class: members are
// initialised in declaration order.
ServicePeer::ServicePeer(int port, std::string dir)
    : port_(port), dir_(std::move(dir)), secret_(ReadControlSecret(dir_)) {}

// Other paths go out without the secret. The result carries its own line end because it is spliced
// between headers; when empty it adds no blank line, which would end the head early.
std::string ServicePeer::SecretHeader(const std::string& path) const {
  return path.rfind("/__peer/", 0) == 0 ? "X-Peer-Secret: " + secret_ + "\r\n" : std::string();
}

std::string ServicePeer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

PeerAnswer ServicePeer::Post(const std::string& path, const std::string& body,
                             const std::string& contentType) const {
  std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\n" + SecretHeader(path) + "Content-Type: " + contentType +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
  return Exchange(port_, dir_ + "/ca.pem", request);
}

PeerAnswer ServicePeer::GetPath(const std::string& path) const {
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                        "\r\n" + SecretHeader(path) + "Connection: close\r\n\r\n";
  return Exchange(port_, dir_ + "/ca.pem", request);
}

// `answer` is filled before the status check, so a caller can also read the body of a refusal.
bool ServicePeer::Control(const std::string& json, std::string* answer) const {
  PeerAnswer a = Post("/__peer/control", json, "application/json");
  if (answer) *answer = a.body;
  if (!a.ok || a.status != 200) {
    std::fprintf(stderr, "peer control %s refused: %d %s %s\n", json.c_str(), a.status,
                 a.body.c_str(), a.error.c_str());
    return false;
  }
  return true;
}

namespace {
// `rest` is inserted as it stands, so it must be empty or start with a comma. ("login", "delay",
// ", \"ms\": 500", 2) gives {"endpoint": "login", "action": "delay", "ms": 500, "times": 2}.
std::string Rule(const std::string& endpoint, const std::string& action, const std::string& rest,
                 int times) {
  return "{\"endpoint\": " + Quote(endpoint) + ", \"action\": \"" + action + "\"" + rest +
         ", \"times\": " + std::to_string(times) + "}";
}
}  // namespace

bool ServicePeer::Code(const std::string& endpoint, int code, int times, const std::string& message,
                       bool inner) const {
  std::string rest = ", \"code\": " + std::to_string(code);
  if (!message.empty()) rest += ", \"message\": " + JsonText(message);
  if (inner) rest += ", \"inner\": true";
  return Control(Rule(endpoint, "code", rest, times));
}

bool ServicePeer::Delay(const std::string& endpoint, int ms, int times) const {
  return Control(Rule(endpoint, "delay", ", \"ms\": " + std::to_string(ms), times));
}

bool ServicePeer::Drop(const std::string& endpoint, int times, bool after) const {
  return Control(Rule(endpoint, "drop", after ? ", \"after\": true" : "", times));
}

bool ServicePeer::Http(const std::string& endpoint, int status, int times) const {
  return Control(Rule(endpoint, "http", ", \"status\": " + std::to_string(status), times));
}

bool ServicePeer::Payload(const std::string& endpoint, const std::string& text) const {
  return Control("{\"endpoint\": " + Quote(endpoint) +
                 ", \"action\": \"payload\", \"encoding\": \"cp932\", \"text\": " + JsonText(text) +
                 "}");
}

bool ServicePeer::Raw(const std::string& endpoint, const std::string& body, int status) const {
  return Control("{\"endpoint\": " + Quote(endpoint) + ", \"action\": \"raw\", \"body\": " +
                 JsonText(body) + ", \"status\": " + std::to_string(status) + "}");
}

bool ServicePeer::Gate(bool open, const std::string& message) const {
  std::string json = std::string("{\"action\": \"gate\", \"open\": ") + (open ? "true" : "false");
  if (!message.empty()) json += ", \"message\": " + JsonText(message);
  return Control(json + "}");
}

bool ServicePeer::Reset() const { return Control("{\"action\": \"reset\"}"); }
bool ServicePeer::ClearLog() const { return Control("{\"action\": \"clear_log\"}"); }

// The members are placed inside an object already opened here, so they come without outer braces;
// an empty string would leave a dangling comma.
bool ServicePeer::Seed(const std::string& json, std::string* answer) const {
  // `json` holds the seed's members: "accounts": [...], ...
  return Control("{\"action\": \"seed\", " + json + "}", answer);
}

// The table name goes into the query unescaped, so it must need no URL encoding. The body comes
// back whatever the status.
std::string ServicePeer::State(const std::string& table) const {
  return GetPath("/__peer/state?table=" + table).body;
}

std::string ServicePeer::Log() const { return GetPath("/__peer/log").body; }

}  // namespace testpeer
