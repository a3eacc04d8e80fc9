// What the game-program tests share: the local service peer as a child
// process, and one headless run of the real game program.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/AppTestSupport.h"
#include "kit/KitCore.h"
#include "support/PeerCertificates.h"

extern char** environ;

namespace game_process {

namespace fs = std::filesystem;

using apptest::ReadFile;

// The peer for one test: its own state folder and port. Its control and
// state pages are read with curl, on loopback only, carrying the secret the
// peer was started with (kept in private files of the folder).
class Peer {
 public:
  explicit Peer(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    std::string script = std::string(LUMAVALE_SOURCE_DIR) + "/tools/servicepeer/peer.py";
    std::string ready = (dir_ / "ready").string();
    std::string dirArg = dir_.string();
    std::string secret = (dir_ / "control.secret").string();
    WriteSecret(secret);
    peer_certificates::Seed(dir_);
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), script.data(),
                               const_cast<char*>("--dir"), dirArg.data(),
                               const_cast<char*>("--port"), const_cast<char*>("0"),
                               const_cast<char*>("--ready-file"), ready.data(),
                               const_cast<char*>("--control-secret-file"), secret.data(),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "peer.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 300 && pid_ > 0 && !fs::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port_ = std::atoi(ReadFile(ready).c_str());
    if (port_ > 0) peer_certificates::Keep(dir_);
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool ready() const { return port_ > 0; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The settings that point the game at this peer.
  std::string Environment() const {
    return "LUMAVALE_API_BASE='" + base() + "' LUMAVALE_WEB_BASE='" + base() +
           "' LUMAVALE_MAINTENANCE_URL='" + base() + "/maintenance.html' LUMAVALE_CA_FILE='" +
           (dir_ / "ca.pem").string() + "'";
  }
  // GET of a peer path, as text ("" when it fails).
  std::string Get(const std::string& path) const {
    fs::path out = dir_ / "get.json";
    std::string cmd = "curl -s -H @'" + (dir_ / "control.header").string() + "' --cacert '" +
                      (dir_ / "ca.pem").string() + "' '" + base() + path +
                      "' > '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0 ? ReadFile(out) : std::string();
  }
  bool Control(const std::string& json) const {
    std::string cmd = "curl -s -o /dev/null -w '%{http_code}' -H @'" +
                      (dir_ / "control.header").string() + "' --cacert '" +
                      (dir_ / "ca.pem").string() + "' -X POST -H 'Content-Type: application/json' " +
                      "--data '" + json + "' '" + base() + "/__peer/control' > '" +
                      (dir_ / "control.out").string() + "'";
    return std::system(cmd.c_str()) == 0 && ReadFile(dir_ / "control.out") == "200";
  }
  std::string Log() const { return Get("/__peer/log"); }
  bool ClearLog() const { return Control(R"({"action": "clear_log"})"); }
  std::string Table(const std::string& name) const { return Get("/__peer/state?table=" + name); }

 private:
  void WriteSecret(const std::string& path) const {
    std::random_device random;
    char hex[33];
    for (int i = 0; i < 32; i += 8) std::snprintf(hex + i, 9, "%08x", random());
    const std::string header = (dir_ / "control.header").string();
    for (const auto& [file, text] : {std::pair<std::string, std::string>{path, hex},
                                     {header, std::string("X-Peer-Secret: ") + hex + "\n"}}) {
      int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) continue;
      if (::write(fd, text.data(), text.size()) < 0) std::perror(file.c_str());
      ::close(fd);
    }
  }

  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct GameRun {
  int exitCode = -1;
  std::string log;  // the game's Log/Log.txt, in CP932 like the tests' literals
};

// Runs the game program headless on the virtual clock in `folder` with the
// harness script at `script`; `env` adds settings ("NAME='value' ...").
// Its output goes to `folder`/`output`. Its per-user temporary folder is one
// beside `folder` ("runtime"), so it goes with the test's folder.
inline GameRun RunGameProgram(const std::string& folder, const fs::path& script,
                              const std::string& env, const std::string& output = "game.out") {
  fs::remove(fs::path(folder) / "Log" / "Log.txt");
  const fs::path runtime = fs::path(folder).parent_path() / "runtime";
  fs::create_directories(runtime);
  std::string cmd = "cd '" + folder + "' && env LUMAVALE_HEADLESS=1 LUMAVALE_VIRTUAL_CLOCK=1 " +
                    "XDG_RUNTIME_DIR='" + runtime.string() + "' " +
                    "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + env +
                    " LUMAVALE_SCRIPT='" + script.string() + "' '" +
                    std::string(LUMAVALE_BINARY_DIR) + "/lumavale' > '" + output + "' 2>&1";
  int status = std::system(cmd.c_str());
  GameRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.log = KitUtf8ToCp932(ReadFile(fs::path(folder) / "Log" / "Log.txt"));
  return run;
}

}  // namespace game_process
