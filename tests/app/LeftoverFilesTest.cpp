// Start-up sweep of the temporary files that atomic writes leave when the
// game is killed half way: ours go (by the names the game gives its files,
// also where a long name's temporary was cut to fit), everything else stays,
// and so does a temporary another game on the same folders is writing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/LeftoverFiles.h"
#include "kit/KitFile.h"
#include "support/OtherProcess.h"

namespace {

namespace fs = std::filesystem;

// The working folder, its config and Replay folders and the game's
// application-data folder, all fresh.
class LeftoverFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* oldData = std::getenv("XDG_DATA_HOME");
    hadData_ = oldData != nullptr;
    oldData_ = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", (root / "appdata").c_str(), 1);
    for (const fs::path& dir : {root / "config", root / "Replay", game}) fs::create_directories(dir);
  }
  void TearDown() override {
    if (hadData_)
      setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  // The name of the temporary an atomic write of `file` makes.
  static std::string TempNameOf(const fs::path& file) {
    KitAtomicFile write(file.string());
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
      const std::string name = e.path().filename().string();
      if (name != file.filename().string() && name.find(kKitAtomicTempInfix) != std::string::npos)
        return name;
    }
    return "";
  }

  apptest::ScopedWorkFolder folder;
  const fs::path root = folder.path();
  const fs::path game = root / "appdata" / "Lumavale" / "game";

 private:
  bool hadData_ = false;
  std::string oldData_;
};

TEST_F(LeftoverFiles, OnlyTheTemporariesOfOurOwnWritesAreRemoved) {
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
}

// Other programs' files may carry names like ours: only the names the game
// itself gives (a screenshot's, a replay's, a kept play's, the settings
// file's) are its own.
TEST_F(LeftoverFiles, LookAlikesOfOurNamesStay) {
  const std::string deadPid = "4194304";
  const std::string kana = reinterpret_cast<const char*>(u8"曲");
  // Replay names long enough for their temporaries to be cut (255 and 249
  // bytes): what a killed writer left of them goes as well.
  const fs::path longReplay = root / "Replay" / (std::string(237, 's') + "_2_acc_hiscore.rep");
  const fs::path longPlay = game / ("pending_" + std::string(236, 'a') + ".play");
  const std::string longReplayTemp = TempNameOf(longReplay);
  const std::string longPlayTemp = TempNameOf(longPlay);
  ASSERT_EQ(longReplayTemp.size(), 255u);
  ASSERT_EQ(longPlayTemp.size(), 255u);
  const fs::path gone[] = {
      root / "Screenshot_2024111_953.png.tmp-q1w2e3",
      root / "Screenshot_20251231_235959_2.png.tmp-q1w2e3",
      root / "Replay" / (kana + "_12_guest_01-a_hiscore.rep.tmp-Ab12Cd"),
      root / "Replay" / "song_1__newest.rep.tmp-Ab12Cd",  // no account
      root / "Replay" / longReplayTemp,
      game / "pending_6162636465.play.tmp-0aZ9yY",
      game / longPlayTemp,
  };
  const fs::path stay[] = {
      root / "cover.png.tmp-Ab12Cd",
      root / "title_bg.png.tmp-Xy34Zw",
      root / "Screenshot.png.tmp-q1w2e3",
      root / "Screenshot_2024111.png.tmp-q1w2e3",
      root / "Screenshot_2024111_953_2_3.png.tmp-q1w2e3",
      root / "Screenshot_x_953.png.tmp-q1w2e3",
      root / "MyScreenshot_2024111_953.png.tmp-q1w2e3",
      root / "Screenshot_2024111_953.jpg.tmp-q1w2e3",
      root / "config" / "old-system.ini.tmp-a1B2c3",
      root / "config" / "mysystem.ini.tmp-a1B2c3",
      root / "config" / "system.ini.bak.tmp-a1B2c3",
      root / "Replay" / "notes.rep.tmp-Ab12Cd",
      root / "Replay" / "song_newest.rep.tmp-Ab12Cd",
      root / "Replay" / "song_x_acc_newest.rep.tmp-Ab12Cd",
      root / "Replay" / "song_1_a.c_newest.rep.tmp-Ab12Cd",
      root / "Replay" / "song_1_acc_oldest.rep.tmp-Ab12Cd",
      root / "Replay" / ("notes.rep." + deadPid + ".tmp"),
      game / "notes.play.tmp-0aZ9yY",
      game / "pending_.play.tmp-0aZ9yY",
      game / "pending_616.play.tmp-0aZ9yY",
      game / "pending_6A6B.play.tmp-0aZ9yY",
      game / "old-pending_6162.play.tmp-0aZ9yY",
      game / "cafe.play.tmp-0aZ9yY",
      game / (std::string(236, 'x') + ".play.tmp-0aZ9yY"),  // as long as a cut one
  };
  for (const fs::path& p : gone) apptest::WriteFile(p, "half");
  for (const fs::path& p : stay) apptest::WriteFile(p, "kept");

  EXPECT_EQ(RemoveLeftoverTempFiles(), static_cast<int>(std::size(gone)));
  for (const fs::path& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : stay) EXPECT_EQ(apptest::ReadFile(p), "kept") << p;
}

// A second game started on the same folders sweeps while the first writes:
// the first's temporaries stay and its writes complete; what a killed game
// left goes.
TEST_F(LeftoverFiles, TemporariesAnotherGameIsWritingStay) {
  KitAtomicFile settings((root / "config" / "system.ini").string());
  KitAtomicFile login((game / "login.key").string());
  ASSERT_TRUE(settings.IsOpen());
  ASSERT_TRUE(login.IsOpen());
  const fs::path left = game / "pending_6162.play.tmp-0aZ9yY";
  apptest::WriteFile(left, "half");
  EXPECT_EQ(testsupport::ExitCodeInAnotherProcess([] { return RemoveLeftoverTempFiles(); }), 1);
  EXPECT_FALSE(fs::exists(left));
  const std::string ini = "[game]\r\nskin=2\r\n";
  ASSERT_TRUE(settings.Commit(ini.data(), ini.size()));
  ASSERT_TRUE(login.Commit("key", 3));
  EXPECT_EQ(apptest::ReadFile(root / "config" / "system.ini"), ini);
  EXPECT_EQ(apptest::ReadFile(game / "login.key"), "key");
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "config"), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(game), {}), 1);
}

}  // namespace
