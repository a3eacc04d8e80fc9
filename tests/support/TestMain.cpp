#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  // Every test runs headless: no window, no sound card, the shared data pack.
  setenv("LUMAVALE_HEADLESS", "1", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
  setenv("LUMAVALE_TEST_DATAPACK", (std::string(LUMAVALE_BINARY_DIR) + "/testdata/gamedata").c_str(), 0);
  setenv("LUMAVALE_TOOLS_DIR", (std::string(LUMAVALE_BINARY_DIR) + "/tools").c_str(), 0);
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests fork; the threadsafe style re-runs the test body in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
