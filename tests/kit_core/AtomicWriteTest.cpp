// Atomic writes: the order in which the data, the rename and the folder reach
// the disk, and what a failing step leaves behind.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/KitFile.h"
#include "kit/internal/AtomicFileCalls.h"
#include "kit_core/CoreFixture.h"

namespace {

using kit::core::AtomicFileCalls;

// What the calls went to, named as the test sees them: "file", "temp" (the
// file's temporary twin), "folder".
struct Recorder {
  std::string folder;  // canonical
  std::vector<std::string> calls;
  std::string failing;  // the call made to fail, "" for none

  std::string Name(const std::string& path) const {
    if (path == folder) return "folder";
    const std::string file = folder + "/save.dat";
    if (path == file) return "file";
    if (path.rfind(file + kKitAtomicTempInfix, 0) == 0) return "temp";
    return path;
  }
  std::string FdName(int fd) const {
    char link[PATH_MAX];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return n > 0 ? Name(std::string(link, static_cast<size_t>(n))) : "?";
  }
  // Records the call; true when it is to fail.
  bool Note(const std::string& call, const std::string& what) {
    // A write in several pieces is one step.
    const std::string entry = call + " " + what;
    if (calls.empty() || calls.back() != entry || call != "write") calls.push_back(entry);
    if (call != failing) return false;
    errno = EIO;
    return true;
  }
};

Recorder* gRecorder = nullptr;
const AtomicFileCalls& System() { return kit::core::SystemAtomicFileCalls(); }

const AtomicFileCalls kRecording = {
    [](int fd, const void* data, size_t size) -> ssize_t {
      if (gRecorder->Note("write", gRecorder->FdName(fd))) return -1;
      return System().write(fd, data, size);
    },
    [](int fd) {
      if (gRecorder->Note("fsync", gRecorder->FdName(fd))) return -1;
      return System().fsync(fd);
    },
    [](int fd) {
      const bool fail = gRecorder->Note("close", gRecorder->FdName(fd));
      const int r = System().close(fd);  // the descriptor goes either way
      return fail ? -1 : r;
    },
    [](const char* from, const char* to) {
      if (gRecorder->Note("rename", gRecorder->Name(from) + " " + gRecorder->Name(to))) return -1;
      return System().rename(from, to);
    },
};

class AtomicWrite : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    recorder_.folder = std::filesystem::canonical(dir_).string();
    path_ = recorder_.folder + "/save.dat";
    gRecorder = &recorder_;
    kit::core::SetAtomicFileCalls(&kRecording);
  }
  void TearDown() override {
    kit::core::SetAtomicFileCalls(nullptr);
    gRecorder = nullptr;
    TempFolderTest::TearDown();
  }
  int FilesInFolder() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++n;
    return n;
  }
  Recorder recorder_;
  std::string path_;
};

TEST_F(AtomicWrite, DataReachesTheDiskBeforeTheRenameAndTheFolderAfterIt) {
  Write("save.dat", "old");
  const std::string text = "the new save";
  ASSERT_TRUE(KitWriteFileAtomically(path_, text.data(), text.size()));
  EXPECT_EQ(recorder_.calls,
            (std::vector<std::string>{"write temp", "fsync temp", "close temp", "rename temp file",
                                      "fsync folder", "close folder"}));
  EXPECT_EQ(Read("save.dat"), text);
  EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(AtomicWrite, AFailingStepKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string text = "the new save";
  for (const char* step : {"write", "fsync", "close", "rename"}) {
    Write("save.dat", "old");
    recorder_.calls.clear();
    recorder_.failing = step;
    EXPECT_FALSE(KitWriteFileAtomically(path_, text.data(), text.size())) << step;
    EXPECT_EQ(Read("save.dat"), "old") << step;
    EXPECT_EQ(FilesInFolder(), 1) << step;
  }
}

}  // namespace
