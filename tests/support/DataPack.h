// The sample data pack for tests that run the game on real data.
#pragma once
#include <string>

// The shared pack (treat it as read-only): LUMAVALE_TEST_DATAPACK when CTest
// made it, otherwise one made once per test program in a temp folder.
std::string TestDataPack();

// A private copy of the shared pack under a fresh temp folder, for tests that
// write into the working folder (config, replays, logs). Returns its path.
// The pack's large files (images, fonts) are shared with it: replace such a
// file (remove, then write) rather than write into it.
std::string CopyOfTestDataPack();

// Removes a copy and the temp folder made for it (the test's other files there too).
void RemoveCopyOfTestDataPack(const std::string& copy);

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
