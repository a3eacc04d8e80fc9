#include "support/DataPack.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string MakeTempFolder(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temp folder");
  return pattern;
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
  std::string dest = MakeTempFolder("lumavale-work") + "/gamedata";
  fs::copy(TestDataPack(), dest, fs::copy_options::recursive);
  return dest;
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder)
    : previous_(fs::current_path().string()) {
  fs::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}
