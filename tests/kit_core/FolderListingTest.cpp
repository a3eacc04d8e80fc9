// The folder listings kept for case-insensitive lookups: after any change
// between two lookups the answer is the one a fresh listing gives, and an
// unchanged folder is not listed again.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/KitFile.h"
#include "kit/core/CoreInternal.h"
#include "kit_core/CoreFixture.h"

namespace {

namespace fs = std::filesystem;
using kit::core::FolderListingsMade;
using kit::core::ListingMayMissChanges;

class FolderListings : public TempFolderTest {
 protected:
  // Waits until a listing of `dir` made now would be kept: only then does a
  // second lookup answer from the kept listing rather than a new one.
  static void WaitUntilSettled(const std::string& dir) {
    for (int i = 0; i < 100; ++i) {
      timespec now{};
      ::clock_gettime(CLOCK_REALTIME, &now);
      struct stat st;
      ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
      if (!ListingMayMissChanges(st.st_mtim, st.st_ctim, now)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << dir << " still counts as just changed after 10 s";
  }
};

timespec At(int64_t sec, long nsec) {
  timespec t{};
  t.tv_sec = sec;
  t.tv_nsec = nsec;
  return t;
}

TEST(FolderListingRule, ListingsMadeSoonAfterAChangeAreNotTrusted) {
  struct Case {
    timespec changed, statusChanged, listedAt;
    bool mayMiss;
    const char* why;
  };
  const Case cases[] = {
      // Stamps with nanoseconds: a second of margin over the clock tick.
      {At(100, 5), At(100, 5), At(100, 5), true, "listed as the folder changed"},
      {At(100, 5), At(100, 5), At(100, 900000000), true, "same tick, a little later"},
      {At(100, 5), At(100, 5), At(101, 4), true, "just under a second later"},
      {At(100, 5), At(100, 5), At(101, 5), false, "a second later"},
      {At(100, 5), At(100, 5), At(500, 0), false, "long ago"},
      {At(100, 5), At(101, 4), At(101, 5), true, "status changed later than the content"},
      {At(101, 4), At(100, 5), At(101, 5), true, "content changed later than the status"},
      {At(102, 5), At(102, 5), At(101, 5), true, "stamped in the future (another clock)"},
      // Whole-second stamps (FAT keeps two): three seconds of margin.
      {At(100, 0), At(100, 0), At(102, 999999999), true, "whole seconds, under three later"},
      {At(100, 0), At(100, 0), At(103, 0), false, "whole seconds, three later"},
      {At(100, 0), At(100, 7), At(102, 0), true, "one stamp in whole seconds"},
      {At(100, 7), At(100, 0), At(103, 7), false, "one stamp in whole seconds, long enough"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ListingMayMissChanges(c.changed, c.statusChanged, c.listedAt), c.mayMiss) << c.why;
}

// One case: the folder "lib" as `before` makes it, a lookup of `asked`, the
// change, and the lookup again, which must give `expected`.
struct ChangeCase {
  const char* name;
  std::vector<std::string> before;  // files (relative to the case's folder)
  void (*change)(const std::string& root);
  const char* asked;
  const char* expected;  // "" : not found (the name kept as asked)
};

void Touch(const std::string& path) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(path, std::ios::binary) << "x";
}

const ChangeCase kChangeCases[] = {
    {"created", {"lib/other"}, [](const std::string& r) { Touch(r + "/lib/Song.KPD"); },
     "lib/song.kpd", "lib/Song.KPD"},
    {"created as asked beside a case variant", {"lib/Song.kpd"},
     [](const std::string& r) { Touch(r + "/lib/song.kpd"); }, "lib/song.kpd", "lib/song.kpd"},
    {"smaller case variant created", {"lib/song.KPD"},
     [](const std::string& r) { Touch(r + "/lib/SONG.kpd"); }, "lib/Song.kpd", "lib/SONG.kpd"},
    {"removed", {"lib/Song.kpd", "lib/other"},
     [](const std::string& r) { fs::remove(r + "/lib/Song.kpd"); }, "lib/song.kpd", ""},
    {"smaller case variant removed", {"lib/SONG.kpd", "lib/song.KPD"},
     [](const std::string& r) { fs::remove(r + "/lib/SONG.kpd"); }, "lib/Song.kpd",
     "lib/song.KPD"},
    {"renamed away", {"lib/Song.kpd"},
     [](const std::string& r) { fs::rename(r + "/lib/Song.kpd", r + "/lib/Other.kpd"); },
     "lib/song.kpd", ""},
    {"renamed to another case", {"lib/Song.kpd"},
     [](const std::string& r) { fs::rename(r + "/lib/Song.kpd", r + "/lib/SONG.kpd"); },
     "lib/song.kpd", "lib/SONG.kpd"},
    {"renamed in", {"lib/other", "elsewhere/Song.kpd"},
     [](const std::string& r) { fs::rename(r + "/elsewhere/Song.kpd", r + "/lib/Song.kpd"); },
     "lib/SONG.KPD", "lib/Song.kpd"},
    {"folder replaced by another", {"lib/Song.kpd", "lib2/SONG.KPD"},
     [](const std::string& r) {
       fs::rename(r + "/lib", r + "/lib.old");
       fs::rename(r + "/lib2", r + "/lib");
     },
     "lib/song.kpd", "lib/SONG.KPD"},
    {"folder renamed to another case", {"lib/Song.kpd"},
     [](const std::string& r) { fs::rename(r + "/lib", r + "/Lib"); }, "lib/song.kpd",
     "Lib/Song.kpd"},
    {"folder removed", {"lib/Song.kpd"}, [](const std::string& r) { fs::remove_all(r + "/lib"); },
     "lib/song.kpd", ""},
    {"folder made", {"other"}, [](const std::string& r) { Touch(r + "/LIB/song.kpd"); },
     "lib/song.kpd", "LIB/song.kpd"},
};

// Runs every case in its own folder, first as lookups right after the folders
// were made (listings then are not kept: a change in the same clock tick could
// carry the same stamps), then on folders left alone long enough for the
// first lookup's listing to be kept.
void RunChangeCases(bool settled, void (*wait)(const std::string&)) {
  const std::string kind = settled ? "settled" : "fresh";
  std::vector<std::string> roots;
  for (size_t i = 0; i < std::size(kChangeCases); ++i) {
    std::string root = kind + std::to_string(i);
    fs::create_directory(root);
    for (const std::string& f : kChangeCases[i].before) Touch(root + "/" + f);
    roots.push_back(root);
  }
  if (settled)
    for (size_t i = 0; i < roots.size(); ++i)
      for (const char* d : {"", "/lib", "/lib2"})
        if (fs::exists(roots[i] + d)) wait(roots[i] + d);
  for (size_t i = 0; i < roots.size(); ++i) {
    const ChangeCase& c = kChangeCases[i];
    const std::string asked = roots[i] + "/" + c.asked;
    const std::string game = [&] {
      std::string g = asked;
      for (char& ch : g)
        if (ch == '/') ch = '\\';
      return g;
    }();
    KitHostPath(game);  // lists the folders on the way
    c.change(roots[i]);
    const std::string expected = roots[i] + "/" + (*c.expected ? c.expected : c.asked);
    EXPECT_EQ(KitHostPath(game), expected) << kind << ": " << c.name;
    EXPECT_EQ(KitFileSize(game.c_str()), *c.expected ? 1 : -1) << kind << ": " << c.name;
  }
}

TEST_F(FolderListings, ALookupRightAfterAChangeSeesIt) {
  RunChangeCases(false, nullptr);
}

TEST_F(FolderListings, ALookupInAFolderListedBeforeSeesEveryChangeSince) {
  RunChangeCases(true, [](const std::string& d) { WaitUntilSettled(d); });
}

// A song library's score folder is asked for an archive beside each song's
// folder at every open: it is listed once, not at every miss.
TEST_F(FolderListings, AnUnchangedFolderIsListedOnce) {
  fs::create_directory("score");
  for (int i = 0; i < 1000; ++i) fs::create_directory("score/Song" + std::to_string(i));
  Touch("score/Song7/chart.bms");
  WaitUntilSettled("score");
  WaitUntilSettled("score/Song7");
  const uint64_t before = FolderListingsMade();
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(KitHostPath("score\\song" + n + ".kpd"), "score/song" + n + ".kpd");
    EXPECT_EQ(KitHostPath("score\\SONG" + n), "score/Song" + n);
    EXPECT_EQ(KitHostPath("score\\Song7\\CHART.BMS"), "score/Song7/chart.bms");
  }
  EXPECT_LE(FolderListingsMade() - before, 2u) << "score and score/Song7, once each";
  // A file the game makes there afterwards is found at once.
  Touch("score/Song9.kpd");
  EXPECT_EQ(KitHostPath("score\\SONG9.KPD"), "score/Song9.kpd");
}

// Loader threads look up names while the game renames files and more folders
// are asked than are kept: every answer is one the folder had.
TEST_F(FolderListings, ThreadsLookingUpWhileFilesAreRenamed) {
  constexpr int kFolders = 80;  // more than are kept: listings are dropped meanwhile
  for (int i = 0; i < kFolders; ++i) Touch("f" + std::to_string(i) + "/Song.kpd");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; !stop.load() || n < 200; ++n) {
        const std::string dir = "f" + std::to_string((n * 7 + t) % kFolders);
        const std::string got = KitHostPath(dir + "\\song.kpd");
        // A folder read while a name in it is renamed may show neither name.
        if (got != dir + "/Song.kpd" && got != dir + "/SONG.kpd" && got != dir + "/song.kpd")
          ++wrong;
      }
    });
  }
  for (int round = 0; round < 50; ++round) {
    const std::string dir = "f" + std::to_string(round % kFolders);
    fs::rename(dir + "/Song.kpd", dir + "/SONG.kpd");
    fs::rename(dir + "/SONG.kpd", dir + "/Song.kpd");
  }
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < kFolders; ++i) {
    const std::string dir = "f" + std::to_string(i);
    EXPECT_EQ(KitHostPath(dir + "\\SONG.KPD"), dir + "/Song.kpd");
  }
}

}  // namespace
