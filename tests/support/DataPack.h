// The sample data pack for tests that run the game on real data.
#pragma once
#include <string>

// The shared pack (treat it as read-only): LUMAVALE_TEST_DATAPACK when CTest
// made it, otherwise one made once per test program in a temp folder.
std::string TestDataPack();

// A private copy of the shared pack under a fresh temp folder, for tests that
// write into the working folder (config, replays, logs). Returns its path.
std::string CopyOfTestDataPack();

// Runs `body` with the working folder set to `folder`, then puts it back.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::string previous_;
};
