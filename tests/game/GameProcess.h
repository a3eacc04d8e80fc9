// What the game-program tests share: the local service peer as a child
// process, and one headless run of the real game program.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/AppTestSupport.h"
#include "kit/KitCore.h"
#include "support/PeerProcess.h"

namespace game_process {

namespace fs = std::filesystem;

using apptest::ReadFile;

// The peer for one test: its own state folder and port.
using Peer = testpeer::PeerProcess;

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
