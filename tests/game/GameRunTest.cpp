// Runs the real game program headless on the sample data pack, against the
// local service peer, and checks how it starts and ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/GameProcess.h"
#include "support/DataPack.h"

namespace fs = std::filesystem;

namespace {

using game_process::GameRun;
using game_process::Peer;
using game_process::ReadFile;
using game_process::RunGameProgram;

class GameRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = CopyOfTestDataPack();
    peer_ = std::make_unique<Peer>(fs::path(folder_).parent_path() / "peer");
    ASSERT_TRUE(peer_->ready()) << "the service peer did not start";
  }
  void TearDown() override {
    peer_.reset();  // stopped before its state folder goes
    RemoveCopyOfTestDataPack(folder_);
  }

  // Runs the game with a harness script; returns its exit code and log.
  GameRun RunGame(const std::string& script, const std::string& extraEnv = "") {
    fs::path scriptPath = fs::path(folder_).parent_path() / "script.txt";
    std::ofstream(scriptPath) << script;
    return RunGameProgram(folder_, scriptPath, peer_->Environment() + " " + extraEnv);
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
  EXPECT_TRUE(fs::exists(fs::path(folder_) / "title.png"));
  EXPECT_TRUE(fs::is_directory(fs::path(folder_) / "Replay"));
}

// The scene state the game told after each frame (LUMAVALE_TRACE_SCENES=1).
struct SceneAfterFrame {
  int frame, state, changing, next, fade;
};
std::vector<SceneAfterFrame> SceneTrace(const std::string& output) {
  std::vector<SceneAfterFrame> trace;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    SceneAfterFrame s{};
    if (std::sscanf(line.c_str(), "scene: frame %d state %d changing %d next %d fade %d", &s.frame,
                    &s.state, &s.changing, &s.next, &s.fade) == 5)
      trace.push_back(s);
  }
  return trace;
}

TEST_F(GameRunTest, F10DuringTheFirstSceneChangeStillEndsWithCodeZero) {
  // F10 goes down in frame 10: that frame's key check ends the loop, so frame
  // 9 is the last one shown and its state the one F10 came in.
  GameRun run = RunGame("at 10 quit\n", "LUMAVALE_TRACE_SCENES=1");
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const std::vector<SceneAfterFrame> trace = SceneTrace(ReadFile(fs::path(folder_) / "game.out"));
  ASSERT_FALSE(trace.empty()) << ReadFile(fs::path(folder_) / "game.out");
  const SceneAfterFrame& last = trace.back();
  EXPECT_EQ(last.frame, 9);
  // The change to the title was under way: no scene yet, the fade part way up.
  EXPECT_EQ(last.state, 0);
  EXPECT_EQ(last.changing, 1);
  EXPECT_EQ(last.next, 1);
  EXPECT_GT(last.fade, 0);
  EXPECT_LT(last.fade, 255);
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
  EXPECT_TRUE(fs::exists(fs::path(folder_) / "after.png"));
}

}  // namespace
