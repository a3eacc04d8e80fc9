// Atomic writes: the order in which the data, the rename and the folder reach
// the disk, a write interrupted by a signal, what a failing step leaves
// behind, the temporary file made before the bytes (new, and named to fit),
// and the start-up sweep of the temporary files a killed process left (never
// one a live writer holds); the reading back of a program copy.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitFile.h"
#include "kit_core/CoreFixture.h"
#include "support/AtomicCallRecorder.h"
#include "support/KnownTempNames.h"
#include "support/OtherProcess.h"

namespace {

class AtomicWrite : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    folder_ = std::filesystem::canonical(dir_).string();
    path_ = folder_ + "/save.dat";
    // The calls are named as the test sees them: "file", "temp" (the file's
    // temporary twin), "folder".
    recorder_ = std::make_unique<testsupport::AtomicCallRecorder>([this](const std::string& path) {
      if (path == folder_) return std::string("folder");
      if (path == path_) return std::string("file");
      if (path.rfind(path_ + kKitAtomicTempInfix, 0) == 0) return std::string("temp");
      return path;
    });
  }
  void TearDown() override {
    recorder_.reset();
    TempFolderTest::TearDown();
  }
  int FilesInFolder() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) (void)e, ++n;
    return n;
  }
  std::string folder_;
  std::string path_;
  std::unique_ptr<testsupport::AtomicCallRecorder> recorder_;
};

TEST_F(AtomicWrite, DataReachesTheDiskBeforeTheRenameAndTheFolderAfterIt) {
  Write("save.dat", "old");
  const std::string text = "the new save";
  ASSERT_TRUE(KitWriteFileAtomically(path_, text.data(), text.size()));
  EXPECT_EQ(recorder_->calls,
            (std::vector<std::string>{"write temp", "fsync temp", "close temp", "rename temp file",
                                      "fsync folder", "close folder"}));
  EXPECT_EQ(Read("save.dat"), text);
  EXPECT_EQ(FilesInFolder(), 1);
}

TEST_F(AtomicWrite, AFailingStepKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const std::string text = "the new save";
  for (const char* step : {"write", "fsync", "close", "rename"}) {
    Write("save.dat", "old");
    recorder_->calls.clear();
    recorder_->failing = step;
    EXPECT_FALSE(KitWriteFileAtomically(path_, text.data(), text.size())) << step;
    EXPECT_EQ(errno, EIO) << step << ": the failing step's error, for the caller's log";
    EXPECT_EQ(Read("save.dat"), "old") << step;
    EXPECT_EQ(FilesInFolder(), 1) << step;
  }
}

TEST_F(AtomicWrite, AWriteInterruptedByASignalIsCarriedOn) {
  Write("save.dat", "old");
  const std::string text(100000, 'n');
  recorder_->interruptions = 2;
  ASSERT_TRUE(KitWriteFileAtomically(path_, text.data(), text.size()));
  EXPECT_EQ(recorder_->interruptions, 0);
  EXPECT_EQ(recorder_->calls,
            (std::vector<std::string>{"write temp", "fsync temp", "close temp", "rename temp file",
                                      "fsync folder", "close folder"}));
  EXPECT_EQ(Read("save.dat"), text);
}

TEST_F(AtomicWrite, ModeIsTheOneAskedForWhateverTheUmask) {
  const mode_t oldMask = ::umask(027);
  struct Case {
    int mode;
    mode_t expected;
  } cases[] = {{0600, 0600}, {0700, 0700}, {0644, 0644}, {-1, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(KitWriteFileAtomically(path_, "x", 1, c.mode));
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  ::umask(oldMask);
}

// A writer that must know the file can be made before it makes the bytes.
TEST_F(AtomicWrite, TwoStepsMakeTheTemporaryFirstAndRemoveAnUncommittedOne) {
  Write("save.dat", "old");
  {
    KitAtomicFile file(path_);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(FilesInFolder(), 2) << "the temporary beside the file";
    EXPECT_TRUE(recorder_->calls.empty()) << "nothing written before the commit";
  }
  EXPECT_EQ(Read("save.dat"), "old");
  EXPECT_EQ(FilesInFolder(), 1);

  KitAtomicFile file(path_);
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Commit("new", 3));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Commit("again", 5)) << "once";
  EXPECT_EQ(Read("save.dat"), "new");
  EXPECT_EQ(FilesInFolder(), 1);

  // A folder that takes no file: nothing is made, nothing is written.
  KitAtomicFile nowhere(folder_ + "/missing/save.dat");
  EXPECT_FALSE(nowhere.IsOpen());
  EXPECT_FALSE(nowhere.Commit("x", 1));
  EXPECT_EQ(recorder_->calls.size(), 6u) << "only the one commit's calls";
}

// A name already taken where the temporary is to be made (a link planted
// there, another program's file) is left as it is: the write takes another.
TEST_F(AtomicWrite, ATakenTemporaryNameIsNeverWrittenThroughAndAnotherIsTaken) {
  Write("victim", "someone else's");
  ASSERT_EQ(symlink("victim", "save.dat.tmp-LINK01"), 0);
  Write("save.dat.tmp-THEIRS", "another program's");
  struct Case {
    const char* what;
    const char* tail;
  } cases[] = {{"a link to another file", "LINK01"}, {"another program's file", "THEIRS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("save.dat", "old");
    const testsupport::KnownTempNames names({c.tail, "FRESH1"});
    const std::string text = "the new save";
    ASSERT_TRUE(KitWriteFileAtomically(path_, text.data(), text.size()));
    EXPECT_EQ(names.given(), 2);
    EXPECT_EQ(Read("victim"), "someone else's");
    EXPECT_TRUE(std::filesystem::is_symlink("save.dat.tmp-LINK01"));
    EXPECT_EQ(Read("save.dat.tmp-THEIRS"), "another program's");
    EXPECT_FALSE(std::filesystem::is_symlink("save.dat"));
    EXPECT_EQ(Read("save.dat"), text);
    EXPECT_FALSE(std::filesystem::exists("save.dat.tmp-FRESH1"));
    std::filesystem::remove("save.dat");
  }
}

// A file whose name fits in a folder entry (255 bytes) can be written
// whatever its length: a temporary that would not fit keeps the end of the
// name (cut at a character's start), which the sweep is asked about.
TEST_F(AtomicWrite, ATemporaryFitsWhereverItsFileDoes) {
  const std::string kana = U8(u8"曲");  // three bytes
  std::string repeated;
  for (int i = 0; i < 78; ++i) repeated += kana;
  struct Case {
    std::string name;
    std::string kept;  // what the temporary keeps of the name
  };
  auto ascii = [](size_t size) { return std::string(size - 17, 's') + "_2_acc_newest.rep"; };
  const std::string unicode = repeated + "_2_acc_newest.rep";  // 251 bytes
  const Case cases[] = {
      {ascii(244), ascii(244)},
      {ascii(245), ascii(245).substr(1)},
      {ascii(250), ascii(250).substr(6)},
      {ascii(255), ascii(255).substr(11)},
      {unicode, unicode.substr(9)},  // a cut after 7 bytes would split the third character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    const std::string path = folder_ + "/" + c.name;
    KitAtomicFile file(path);
    ASSERT_TRUE(file.IsOpen()) << std::strerror(errno);
    std::vector<std::string> temps;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().filename() != c.name) temps.push_back(e.path().filename().string());
    ASSERT_EQ(temps.size(), 1u);
    const std::string temp = temps[0];
    EXPECT_LE(temp.size(), 255u);
    EXPECT_EQ(temp.substr(0, temp.size() - 6), c.kept + kKitAtomicTempInfix);
    ASSERT_TRUE(file.Commit("new", 3));
    EXPECT_EQ(Read(path), "new");

    // What a writer killed at that point leaves is known by the end it kept.
    Write(temp, "half");
    std::vector<std::string> asked;
    EXPECT_EQ(KitRemoveAtomicTempFiles(folder_, [&](const std::string& f) {
                asked.push_back(f);
                return f == c.kept;
              }),
              1);
    EXPECT_EQ(asked, std::vector<std::string>{c.kept});
    EXPECT_EQ(FilesInFolder(), 1);
    std::filesystem::remove(path);
  }
  // A name that does not fit itself cannot be written.
  KitAtomicFile tooLong(folder_ + "/" + std::string(256, 's'));
  EXPECT_FALSE(tooLong.IsOpen());
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(FilesInFolder(), 0);
}

class AtomicTempSweep : public TempFolderTest {};

int SweepSaveDat() {
  return KitRemoveAtomicTempFiles(".", [](const std::string& f) { return f == "save.dat"; });
}

// Another process's sweep, at the last moment of a commit: just before its rename.
int gSweptAtRename = -1;
int RenameAfterAnotherSweep(const char* from, const char* to) {
  gSweptAtRename = testsupport::ExitCodeInAnotherProcess(SweepSaveDat);
  return kit::core::SystemAtomicFileCalls().rename(from, to);
}

// Another game started on the same folders sweeps while this one writes: the
// temporary a live writer holds (from its making to the rename) stays, in a
// sweep of another process as of this one, and the write completes; the one
// a killed writer left goes.
TEST_F(AtomicTempSweep, ATemporaryALiveWriterHoldsStaysAndOneNobodyHoldsGoes) {
  Write("save.dat", "old");
  Write("save.dat.tmp-a1B2c3", "half");  // left by a writer that died
  KitAtomicFile file("save.dat");
  ASSERT_TRUE(file.IsOpen());
  std::string held;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename() != "save.dat" && e.path().filename() != "save.dat.tmp-a1B2c3")
      held = e.path().filename().string();
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(testsupport::ExitCodeInAnotherProcess(SweepSaveDat), 1);
  EXPECT_FALSE(std::filesystem::exists("save.dat.tmp-a1B2c3"));
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_EQ(SweepSaveDat(), 0);
  EXPECT_TRUE(std::filesystem::exists(held));

  // Still held once its bytes are written and closed, until the rename.
  const kit::core::AtomicFileCalls& system = kit::core::SystemAtomicFileCalls();
  const kit::core::AtomicFileCalls sweeping = {system.write, system.fsync, system.close,
                                               RenameAfterAnotherSweep};
  kit::core::SetAtomicFileCalls(&sweeping);
  const bool committed = file.Commit("new", 3);
  kit::core::SetAtomicFileCalls(nullptr);
  EXPECT_EQ(gSweptAtRename, 0);
  ASSERT_TRUE(committed);
  EXPECT_EQ(Read("save.dat"), "new");
  EXPECT_FALSE(std::filesystem::exists(held));
}

TEST_F(AtomicTempSweep, OnlyTheTemporariesOfTheNamedFilesGo) {
  const char* gone[] = {"save.dat.tmp-a1B2c3", "save.dat.tmp-ZZZZZZ", "b.png.tmp-000000",
                        "save.dat.tmp-.tmp-q1w2e3"};
  const char* stay[] = {
      "save.dat",             "save.dat.tmp-a1B2",    // tail too short
      "save.dat.tmp-a1B2c3d",                         // too long
      "save.dat.tmp-a1B2c-",                          // not a letter or digit
      "other.dat.tmp-a1B2c3",                         // not a file of ours
      ".tmp-a1B2c3",                                  // no file's name
      "save.dat.XXXXXX",      "save.dat_tmp-a1B2c3", "save.dat.tmp_a1B2c3",
  };
  for (const char* name : gone) Write(name, "half");
  for (const char* name : stay) Write(name, "kept");
  std::filesystem::create_directory("save.dat.tmp-FOLDER");  // no file of ours
  ASSERT_EQ(symlink("save.dat", "save.dat.tmp-LINK00"), 0);  // nor is a link
  std::vector<std::string> asked;
  const int removed = KitRemoveAtomicTempFiles(".", [&](const std::string& file) {
    asked.push_back(file);
    return file == "save.dat" || file == "save.dat.tmp-" || file.ends_with(".png");
  });
  EXPECT_EQ(removed, static_cast<int>(std::size(gone)));
  for (const char* name : gone) EXPECT_FALSE(std::filesystem::exists(name)) << name;
  for (const char* name : stay) EXPECT_EQ(Read(name), "kept") << name;
  EXPECT_TRUE(std::filesystem::is_directory("save.dat.tmp-FOLDER"));
  EXPECT_TRUE(std::filesystem::is_symlink("save.dat.tmp-LINK00"));
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "other.dat"), 1);
}

// The copy of a program the game is about to run is read back only when it
// is a plain file of the user's own that the user may run.
class OwnProgram : public TempFolderTest {};

TEST_F(OwnProgram, IsReadOnlyWhenItIsAPlainRunnableFileOfTheUsers) {
  Write("prog", "#!/bin/sh\n");
  ASSERT_EQ(::chmod("prog", 0700), 0);
  Write("data", "not runnable");
  ASSERT_EQ(::chmod("data", 0600), 0);
  ASSERT_EQ(symlink("prog", "link"), 0);
  std::filesystem::create_directory("folder");
  std::string out = "stale";
  EXPECT_TRUE(KitReadOwnProgram("prog", out));
  EXPECT_EQ(out, "#!/bin/sh\n");
  for (const char* refused : {"data", "link", "folder", "missing"}) {
    out = "stale";
    EXPECT_FALSE(KitReadOwnProgram(refused, out)) << refused;
    EXPECT_TRUE(out.empty()) << refused;
  }
  if (::geteuid() == 0) {  // only the superuser can give a file away
    Write("theirs", "#!/bin/sh\n");
    ASSERT_EQ(::chmod("theirs", 0755), 0);
    ASSERT_EQ(::chown("theirs", 4242, 4242), 0);
    EXPECT_FALSE(KitReadOwnProgram("theirs", out));
  }
}

}  // namespace
