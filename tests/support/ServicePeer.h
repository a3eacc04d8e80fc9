// The local service peer (tools/servicepeer/peer.py) for tests: started once
// per test program in a fresh state folder on a free loopback port, driven
// through its control interface, stopped at the end. The control interface is
// on only under a secret of the test run's own (a private file in the peer's
// folder), which every control request carries.
//
// The game reads its service addresses once, before main(). So the first
// test process starts the peer and runs itself again with the LUMAVALE_*
// settings pointing at it; that run (and the death-test children it starts)
// join the running peer. Call ServicePeer::PrepareProcess() before main()
// (a static initializer in the test program does).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace testpeer {

// A small JSON value for reading the peer's answers (texts stay UTF-8).
class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // Null for a missing member or index.
  const Json& operator[](const std::string& key) const;
  const Json& operator[](size_t index) const;
  bool isNull() const { return type == Type::kNull; }
  size_t size() const { return type == Type::kArray ? items.size() : members.size(); }
  std::string str() const { return text; }
  int64_t integer() const { return static_cast<int64_t>(number); }
};
// Parses `text`; a null value when it is not JSON.
Json ParseJson(const std::string& text);

// One HTTPS exchange with the peer (its CA checked, host 127.0.0.1).
struct PeerAnswer {
  bool ok = false;  // an answer came
  int status = 0;
  std::string contentType;
  std::string body;
  std::string error;
};

class ServicePeer {
 public:
  // Starts the peer and runs the program again with the settings pointing at
  // it, or joins the peer of an earlier run. Does nothing when the peer is
  // missing or only the test list is asked for.
  static void PrepareProcess();
  // Whether this run may hold tests whose names contain one of `names`: no
  // --gtest_filter, one that only excludes tests, or one naming them. Lets a
  // test program start the peer only for runs that can use it.
  static bool RunMayName(std::initializer_list<const char*> names);
  // The peer of this process, or null when none runs (tests then skip).
  static ServicePeer* Get();

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string baseUrl() const;  // https://127.0.0.1:<port>

  // Raw exchanges (not through the game's client).
  PeerAnswer Post(const std::string& path, const std::string& body,
                  const std::string& contentType) const;
  PeerAnswer GetPath(const std::string& path) const;

  // Control requests; false when the peer refused the rule.
  bool Control(const std::string& json, std::string* answer = nullptr) const;
  // `inner`: the code travels inside the encrypted payload.
  bool Code(const std::string& endpoint, int code, int times = 1, const std::string& message = "",
            bool inner = false) const;
  bool Delay(const std::string& endpoint, int ms, int times = 1) const;
  // `after`: the request is done first, and only its answer is lost.
  bool Drop(const std::string& endpoint, int times = 1, bool after = false) const;
  bool Http(const std::string& endpoint, int status, int times = 1) const;
  bool Payload(const std::string& endpoint, const std::string& text) const;
  bool Raw(const std::string& endpoint, const std::string& body, int status = 200) const;
  bool Gate(bool open, const std::string& message = "") const;
  bool Reset() const;
  bool ClearLog() const;
  bool Seed(const std::string& json, std::string* answer = nullptr) const;
  // {"rows": [...]} of a table, and the request log {"entries": [...]}.
  std::string State(const std::string& table) const;
  std::string Log() const;

 private:
  ServicePeer(int port, std::string dir);
  // The header line a request to `path` carries ("" outside the control paths).
  std::string SecretHeader(const std::string& path) const;
  int port_;
  std::string dir_;
  std::string secret_;
};

// JSON string literal of a CP932 text (converted to UTF-8, escaped).
std::string JsonText(const std::string& cp932);

}  // namespace testpeer
