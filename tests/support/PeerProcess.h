// The local account-service peer (tools/servicepeer/peer.py) as a child
// process: a state folder of its own, a free loopback port, and its control
// pages on only under a secret of this run's own, kept in private files of
// the folder (control.secret for the peer, control.header for curl). The test
// programs' peer (ServicePeer.cpp), the game program's tests and the
// benchmarks all start it here.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "PeerCertificates.h"

#ifndef LUMAVALE_SOURCE_DIR
#define LUMAVALE_SOURCE_DIR "."
#endif

namespace testpeer {

inline std::string ControlSecretPath(const std::string& dir) { return dir + "/control.secret"; }
inline std::string ControlHeaderPath(const std::string& dir) { return dir + "/control.header"; }

namespace process {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool WritePrivate(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// The secret that turns on the peer's test control, known only to this
// user's processes that can read the peer's folder.
inline bool WriteControlSecret(const std::string& dir) {
  unsigned char bytes[16];
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
  std::string hex;
  for (unsigned char b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return WritePrivate(ControlSecretPath(dir), hex) &&
         WritePrivate(ControlHeaderPath(dir), "X-Peer-Secret: " + hex + "\n");
}

inline bool ReadPort(const std::string& path, int* port) {
  std::ifstream in(path);
  int value = 0;
  if (!(in >> value) || value <= 0) return false;
  *port = value;
  return true;
}

}  // namespace process

// Starts the peer in `dir` (made when missing) and waits until it names its
// port, up to a minute (a first start makes its certificates); its output
// goes to dir/peer.out, and it ends with this process even when this one
// crashes. With `shareCertificates` it is handed the certificates kept in
// the build folder, and its own are kept when none are (PeerCertificates.h).
// The port, or 0 when it did not start (its output is printed on stderr).
inline int StartPeerProcess(const std::string& dir, pid_t* pid, bool shareCertificates = true) {
  *pid = 0;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string script = std::string(LUMAVALE_SOURCE_DIR) + "/tools/servicepeer/peer.py";
  const std::string ready = dir + "/ready";
  const std::string logPath = dir + "/peer.out";
  const std::string secret = ControlSecretPath(dir);
  if (!process::WriteControlSecret(dir)) return 0;
  if (shareCertificates) peer_certificates::Seed(dir);
  pid_t child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    execl("/usr/bin/python3", "python3", script.c_str(), "--dir", dir.c_str(), "--port", "0",
          "--ready-file", ready.c_str(), "--control-secret-file", secret.c_str(),
          static_cast<char*>(nullptr));
    ::_exit(127);
  }
  *pid = child;
  int port = 0;
  for (int i = 0; i < 6000; ++i) {
    if (process::ReadPort(ready, &port)) {
      if (shareCertificates) peer_certificates::Keep(dir);
      return port;
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      *pid = 0;
      break;
    }
    ::usleep(10000);
  }
  std::fprintf(stderr, "service peer did not start:\n%s\n", process::ReadText(logPath).c_str());
  if (*pid > 0) {
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    *pid = 0;
  }
  return 0;
}

// Ends a peer StartPeerProcess started: asked to end, then killed after five seconds.
inline void StopPeerProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A peer for as long as the object lives, its pages read with curl (loopback
// only, its CA checked, the control secret carried).
class PeerProcess {
 public:
  explicit PeerProcess(const std::filesystem::path& dir, bool shareCertificates = true)
      : dir_(dir.string()), port_(StartPeerProcess(dir_, &pid_, shareCertificates)) {}
  ~PeerProcess() { StopPeerProcess(pid_); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool ready() const { return port_ > 0; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // The settings that point the game at this peer: exported to the programs
  // this process starts from now on, or as words for a shell command.
  void Export() const {
    setenv("LUMAVALE_API_BASE", base().c_str(), 1);
    setenv("LUMAVALE_WEB_BASE", base().c_str(), 1);
    setenv("LUMAVALE_MAINTENANCE_URL", (base() + "/maintenance.html").c_str(), 1);
    setenv("LUMAVALE_CA_FILE", (dir_ + "/ca.pem").c_str(), 1);
  }
  std::string Environment() const {
    return "LUMAVALE_API_BASE='" + base() + "' LUMAVALE_WEB_BASE='" + base() +
           "' LUMAVALE_MAINTENANCE_URL='" + base() + "/maintenance.html' LUMAVALE_CA_FILE='" +
           dir_ + "/ca.pem'";
  }

  // A GET of a peer path, as text ("" when it fails).
  std::string Get(const std::string& path) const {
    const std::string out = dir_ + "/get.out";
    return Curl("'" + base() + path + "' > '" + out + "'") ? process::ReadText(out)
                                                             : std::string();
  }
  // One control request (a JSON object); false when the peer refused it.
  bool Control(const std::string& json) const {
    const std::string body = dir_ + "/control.json";
    const std::string out = dir_ + "/control.out";
    if (!process::WritePrivate(body, json)) return false;
    return Curl("-o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' "
                "--data @'" + body + "' '" + base() + "/__peer/control' > '" + out + "'") &&
           process::ReadText(out) == "200";
  }
  std::string Log() const { return Get("/__peer/log"); }
  bool ClearLog() const { return Control(R"({"action": "clear_log"})"); }
  // {"rows": [...]} of one of the peer's tables.
  std::string Table(const std::string& name) const { return Get("/__peer/state?table=" + name); }

 private:
  bool Curl(const std::string& rest) const {
    const std::string cmd = "curl -s -H @'" + ControlHeaderPath(dir_) + "' --cacert '" + dir_ +
                            "/ca.pem' " + rest;
    return std::system(cmd.c_str()) == 0;
  }

  std::string dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace testpeer
