#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "support/TempFolder.h"

namespace {

// A death test's child is this program run again for the one test; it ends
// inside the test (the game's exit ends the process at once), so no TearDown
// of it removes what its SetUp made. Its temporary folder is one that its
// parent names and removes after each test.
constexpr const char* kChildTemp = "LUMAVALE_DEATH_TEST_TMPDIR";

bool IsDeathTestChild(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
  return false;
}

class ChildTempRemover : public ::testing::EmptyTestEventListener {
 public:
  explicit ChildTempRemover(std::string folder) : folder_(std::move(folder)) {}
  void OnTestEnd(const ::testing::TestInfo&) override { Remove(); }
  void OnTestProgramEnd(const ::testing::UnitTest&) override { Remove(); }

 private:
  void Remove() const {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string folder_;
};

}  // namespace

int main(int argc, char** argv) {
  // Every test runs headless: no window, no sound card, the shared data pack.
  setenv("LUMAVALE_HEADLESS", "1", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  setenv("LUMAVALE_TEST_DATAPACK", (std::string(LUMAVALE_BINARY_DIR) + "/testdata/gamedata").c_str(), 0);
  setenv("LUMAVALE_TOOLS_DIR", (std::string(LUMAVALE_BINARY_DIR) + "/tools").c_str(), 0);
  const bool child = IsDeathTestChild(argc, argv);
  std::string childTemp, runtime;
  if (child) {
    if (const char* given = std::getenv(kChildTemp)) {
      std::error_code ec;
      std::filesystem::create_directories(given, ec);
      if (!ec) setenv("TMPDIR", given, 1);
    }
  } else {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (!ec) {
      childTemp = (temp / ("lumavale-death-tests-" + std::to_string(::getpid()))).string();
      setenv(kChildTemp, childTemp.c_str(), 1);
    }
    // The game's per-user temporary folder (its work folders, kept between
    // runs of the game) is one of this process's own, for it and its death
    // tests: shared, a test ending without the game's exit left the work
    // folders behind, and one ending with it removed them under another
    // test's feet.
    runtime = testtemp::MakeFolder("lumavale-runtime-");
    if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests fork; the threadsafe style re-runs the test body in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!childTemp.empty())
    ::testing::UnitTest::GetInstance()->listeners().Append(new ChildTempRemover(childTemp));
  const int result = RUN_ALL_TESTS();
  if (!runtime.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
  }
  return result;
}
