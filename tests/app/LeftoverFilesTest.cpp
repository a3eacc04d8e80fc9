// Start-up sweep of the temporary files that atomic writes leave when the
// game is killed half way: ours go, everything else stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "AppTestSupport.h"
#include "app/LeftoverFiles.h"

namespace {

namespace fs = std::filesystem;

TEST(LeftoverFiles, OnlyTheTemporariesOfOurOwnWritesAreRemoved) {
  apptest::ScopedWorkFolder folder;
  const fs::path root = folder.path();
  const fs::path game = root / "appdata" / "Lumavale" / "game";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string kept = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", (root / "appdata").c_str(), 1);
  for (const fs::path& dir : {root / "config", root / "Replay", game}) fs::create_directories(dir);

  // A process id that runs no process: the highest one the system can give, plus one.
  const std::string deadPid = "4194304";
  const fs::path gone[] = {
      // Every write of ours now: "<file>.tmp-XXXXXX".
      root / "config" / "system.ini.tmp-a1B2c3",
      root / "Replay" / "song_1_acc_newest.rep.tmp-Ab12Cd",
      root / "Replay" / "song_1_acc_hiscore.rep.tmp-000000",
      game / "login.key.tmp-Zx81Qa",
      game / "pending_61626364.play.tmp-0aZ9yY",
      root / "Screenshot_2026121_1234.png.tmp-q1w2e3",
      root / "Update.exe.tmp-Ab12Cd",
      root / "Update.bat.tmp-x9Y8z7",
      // Those of earlier versions.
      root / "Replay" / ("song_1_acc_newest.rep." + deadPid + ".tmp"),
      game / "login.key.Zx81Qa",
      root / "Update.exe.Ab12Cd",
      root / "Update.bat.x9Y8z7",
  };
  const fs::path stay[] = {
      root / "config" / "system.ini",
      root / "config" / "other.ini.tmp-a1B2c3",       // not a file of ours
      root / "config" / "system.ini.tmp-a1B2",        // not the temporary pattern
      root / "Replay" / "song_1_acc_newest.rep",
      root / "Replay" / ("song_1_acc_hiscore.rep." + std::to_string(::getpid()) + ".tmp"),  // alive
      root / "Replay" / "notes.tmp",
      game / "login.key",
      game / "login.key.bak",
      game / "pending_61626364.play",
      root / "song.txt.tmp-q1w2e3",
      root / "Update.exe",
      root / "Update.bat",
      root / "Update.exe.bak",     // not the temporary pattern
      root / "Update.bat.x9Y8",
      root / "Other.exe.Ab12Cd",   // not a file of ours
      root / "Update.exe_Ab12Cd",  // look-alikes of the updater copies' temporaries
      root / "Update.bat_x9Y8z7",
      root / "Other.exe.tmp-Ab12Cd",
      root / "MyUpdate.exe.tmp-Ab12Cd",
      root / "Update.exe.tmp-Ab12",
      root / "Replay" / "notes.txt.tmp-Ab12Cd",
      game / "login.key.bak.tmp-Zx81Qa",
      game / "old.login.key.Zx81Qa",
  };
  for (const fs::path& p : gone) apptest::WriteFile(p, "half");
  for (const fs::path& p : stay) apptest::WriteFile(p, "kept");
  // A folder with a temporary's name is no file of ours.
  fs::create_directories(root / "config" / "system.ini.tmp-FOLDER");

  EXPECT_EQ(RemoveLeftoverTempFiles(), static_cast<int>(std::size(gone)));
  for (const fs::path& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : stay) EXPECT_EQ(apptest::ReadFile(p), "kept") << p;
  EXPECT_TRUE(fs::is_directory(root / "config" / "system.ini.tmp-FOLDER"));

  if (oldData)
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
