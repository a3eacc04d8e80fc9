#include "support/DataPack.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Files this large are shared by the copies, not copied: the effect sheets
// and fonts, 99 MB of the pack's 101, which no test writes.
constexpr std::uintmax_t kSharedFileBytes = 256 * 1024;

// Copies the folder `from` to `to`, sharing its large files (hard links, made
// read-only so that a write in place fails rather than changing the pack for
// every copy; the pack check of the test run sees it all the same). A file
// that cannot be linked (another file system) is copied.
void CopyPack(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path dest = to / entry.path().filename();
    if (entry.is_directory()) {
      CopyPack(entry.path(), dest);
      continue;
    }
    std::error_code ec;
    if (entry.is_regular_file() && entry.file_size() >= kSharedFileBytes) {
      fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write |
                                        fs::perms::others_write,
                      fs::perm_options::remove, ec);
      fs::create_hard_link(entry.path(), dest, ec);
      if (!ec) continue;
    }
    fs::copy(entry.path(), dest);
  }
}

// Makes (or finds) the build's own pack; several test processes may ask at once.
std::string MakePack() {
  const char* tools = std::getenv("LUMAVALE_TOOLS_DIR");
  std::string toolsDir = tools ? tools : std::string(LUMAVALE_BINARY_DIR) + "/tools";
  std::string out = std::string(LUMAVALE_BINARY_DIR) + "/testdata/gamedata";
  std::string cmd = "/usr/bin/python3 '" + std::string(LUMAVALE_SOURCE_DIR) +
                    "/tools/datagen/make_data.py' --once --out '" + out + "' --tools '" +
                    toolsDir + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make the data pack");
  return out;
}

}  // namespace

std::string TestDataPack() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] {
    const char* given = std::getenv("LUMAVALE_TEST_DATAPACK");
    if (given && fs::exists(fs::path(given) / ".complete")) {
      path = given;
    } else {
      path = MakePack();
    }
  });
  return path;
}

std::string CopyOfTestDataPack() {
  const std::string folder = testtemp::MakeFolder("lumavale-work-");
  if (folder.empty()) throw std::runtime_error("cannot make a temp folder");
  const std::string dest = folder + "/gamedata";
  CopyPack(TestDataPack(), dest);
  return dest;
}

void RemoveCopyOfTestDataPack(const std::string& copy) {
  if (copy.empty()) return;
  std::error_code ec;
  fs::remove_all(fs::path(copy).parent_path(), ec);
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder)
    : previous_(fs::current_path().string()) {
  fs::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}
