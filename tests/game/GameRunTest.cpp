// Runs the real game program headless on the sample data pack, against the
// local service peer, and checks how it starts and ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/KitCore.h"
#include "support/DataPack.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The peer for one test: its own state folder and port.
class Peer {
 public:
  explicit Peer(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir_);
    std::string script = std::string(LUMAVALE_SOURCE_DIR) + "/tools/servicepeer/peer.py";
    std::string ready = (dir_ / "ready").string();
    std::string dirArg = dir_.string();
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), script.data(),
                               const_cast<char*>("--dir"), dirArg.data(),
                               const_cast<char*>("--port"), const_cast<char*>("0"),
                               const_cast<char*>("--ready-file"), ready.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "peer.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 300 && pid_ > 0 && !fs::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port_ = std::atoi(ReadFile(ready).c_str());
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  bool ready() const { return port_ > 0; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The settings that point the game at this peer.
  std::string Environment() const {
    return "LUMAVALE_API_BASE='" + base() + "' LUMAVALE_WEB_BASE='" + base() +
           "' LUMAVALE_MAINTENANCE_URL='" + base() + "/maintenance.html' LUMAVALE_CA_FILE='" +
           (dir_ / "ca.pem").string() + "'";
  }
  bool Control(const std::string& json) const {
    std::string cmd = "curl -s -o /dev/null -w '%{http_code}' --cacert '" +
                      (dir_ / "ca.pem").string() + "' -X POST -H 'Content-Type: application/json' " +
                      "--data '" + json + "' '" + base() + "/__peer/control' > '" +
                      (dir_ / "control.out").string() + "'";
    return std::system(cmd.c_str()) == 0 && ReadFile(dir_ / "control.out") == "200";
  }
  std::string Log() const {
    std::string out = (dir_ / "log.json").string();
    std::string cmd = "curl -s --cacert '" + (dir_ / "ca.pem").string() + "' '" + base() +
                      "/__peer/log' > '" + out + "'";
    return std::system(cmd.c_str()) == 0 ? ReadFile(out) : std::string();
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct GameRun {
  int exitCode = -1;
  std::string log;     // the game's Log/Log.txt, in CP932 like this file's literals
  fs::path folder;     // the working folder it ran in
};

class GameRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = CopyOfTestDataPack();
    peer_ = std::make_unique<Peer>(fs::path(folder_).parent_path() / "peer");
    ASSERT_TRUE(peer_->ready()) << "the service peer did not start";
  }

  // Runs the game with a harness script; returns its exit code and log.
  GameRun RunGame(const std::string& script, const std::string& extraEnv = "") {
    fs::path scriptPath = fs::path(folder_).parent_path() / "script.txt";
    std::ofstream(scriptPath) << script;
    std::string cmd = "cd '" + folder_ + "' && env LUMAVALE_HEADLESS=1 LUMAVALE_VIRTUAL_CLOCK=1 " +
                      "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + peer_->Environment() +
                      " LUMAVALE_SCRIPT='" + scriptPath.string() + "' " + extraEnv + " '" +
                      std::string(LUMAVALE_BINARY_DIR) + "/lumavale' > game.out 2>&1";
    int status = std::system(cmd.c_str());
    GameRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.log = KitUtf8ToCp932(ReadFile(fs::path(folder_) / "Log" / "Log.txt"));
    run.folder = folder_;
    return run;
  }

  std::string folder_;
  std::unique_ptr<Peer> peer_;
};

size_t Find(const std::string& text, const std::string& what) { return text.find(what); }

TEST_F(GameRunTest, F10EndsTheGameWithCodeZeroAfterTheStartupInItsOrder) {
  GameRun run = RunGame("at 200 dump title.png\nat 220 quit\n");
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // The handshake was asked before the system resources were loaded.
  EXPECT_NE(peer_->Log().find("WelcomeGate"), std::string::npos);
  size_t versions = Find(run.log, "-- VersionID data --");
  size_t modes = Find(run.log, "利用可能のディスプレイ解像度");
  ASSERT_NE(versions, std::string::npos) << run.log;
  ASSERT_NE(modes, std::string::npos);
  EXPECT_LT(versions, modes);
  EXPECT_TRUE(fs::exists(run.folder / "title.png"));
  EXPECT_TRUE(fs::is_directory(run.folder / "Replay"));
}

TEST_F(GameRunTest, F10DuringTheFirstSceneChangeStillEndsWithCodeZero) {
  GameRun run = RunGame("at 10 quit\n");
  EXPECT_EQ(run.exitCode, 0) << run.log;
}

TEST_F(GameRunTest, AClosedGateEndsTheGameWithItsMessage) {
  ASSERT_TRUE(peer_->Control(R"({"action": "gate", "open": false})"));
  GameRun run = RunGame("at 200 quit\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(Find(run.log, "ErrorCode:9113"), std::string::npos) << run.log;
  // The game ended before its system resources were loaded.
  EXPECT_EQ(Find(run.log, "-- VersionID data --"), std::string::npos);
}

TEST_F(GameRunTest, AMissingFontEndsTheGameBeforeTheHandshake) {
  fs::remove(fs::path(folder_) / "font" / "DSEG7ClassicMini-Regular.ttf");
  GameRun run = RunGame("at 200 quit\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(Find(run.log, "ErrorCode:1001"), std::string::npos) << run.log;
  EXPECT_NE(Find(run.log, "DSEG7ClassicMini-Regular.ttf"), std::string::npos);
  EXPECT_EQ(peer_->Log().find("WelcomeGate"), std::string::npos);
}

TEST_F(GameRunTest, ADamagedSettingsFileIsRewrittenWhenThePlayerAgrees) {
  fs::path ini = fs::path(folder_) / "config" / "system.ini";
  std::string original = ReadFile(ini);
  std::string damaged = original;
  size_t at = damaged.find("fpsmode=2");
  ASSERT_NE(at, std::string::npos);
  damaged.replace(at, 9, "fpsmode=7");
  std::ofstream(ini, std::ios::binary) << damaged;
  GameRun no = RunGame("answer no\nat 200 quit\n");
  EXPECT_EQ(no.exitCode, 1);
  EXPECT_NE(Find(no.log, "ErrorCode:0001"), std::string::npos) << no.log;
  EXPECT_EQ(ReadFile(ini), damaged);
  // The rewrite ends the game; the player starts it again.
  GameRun yes = RunGame("answer yes\nat 200 quit\n");
  EXPECT_EQ(yes.exitCode, 0);
  EXPECT_EQ(ReadFile(ini), original);
}

TEST_F(GameRunTest, TheWindowCloseQuestionAnsweredNoKeepsPlaying) {
  GameRun run = RunGame("answer no\nat 100 close\nat 180 dump after.png\nat 200 quit\n");
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(Find(run.log, "終了しますか？"), std::string::npos) << run.log;
  EXPECT_TRUE(fs::exists(run.folder / "after.png"));
}

}  // namespace
