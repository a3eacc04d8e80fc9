// Small helpers of the app tests: a fresh working folder, the exit seam, the
// log lines written during a test and the kit's objects let go of.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitGraphics.h"
#include "kit/KitHarness.h"
#include "kit/KitSound.h"
#include "kit/internal/Handles.h"
#include "support/TempFolder.h"

namespace apptest {

// Thrown by the exit handler instead of ending the process.
struct ExitCalled {
  int code;
};
inline void ThrowingExit(int code) { throw ExitCalled{code}; }

// For fixtures that start and end the kit for every test: KitEnd keeps the
// handle table, so what a test made (System::Init's screens, the scenes'
// images and sounds, fonts) would stay in the process for all the tests after
// it. Call before KitEnd; the game's exit lets go of its images and sounds
// the same way.
inline void DeleteKitObjects() {
  KitDeleteAllSounds(0);
  KitDeleteAllImages(0);
  for (KitHandle font : kit::HandlesOf(KIT_HANDLE_FONT)) KitDeleteHandle(font);
}

// Runs the test in a fresh folder made current, and puts everything back.
class ScopedWorkFolder {
 public:
  ScopedWorkFolder() {
    path_ = testtemp::MakeFolder("lumavale_app_");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScopedWorkFolder() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

// Scripted message boxes and a throwing exit while alive.
class ScopedHarness {
 public:
  ScopedHarness() {
    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();
    KitSetExitHandler(&ThrowingExit);
    logStart_ = KitGetLogLines().size();
  }
  ~ScopedHarness() {
    KitSetExitHandler(nullptr);
    KitHarnessClearMessageBoxes();
  }
  // Log text written since the start, lines joined with "\n".
  std::string NewLog() const {
    std::vector<std::string> lines = KitGetLogLines();
    std::string out;
    for (size_t i = logStart_; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
  }

 private:
  size_t logStart_ = 0;
};

// Points the kit's per-user temporary folder at a private folder of the test
// (the kit takes it from XDG_RUNTIME_DIR), so the game's temporary folders of
// other runs on this machine are left alone.
class ScopedPrivateTemp {
 public:
  ScopedPrivateTemp() {
    path_ = testtemp::MakeFolder("lumavale_app_rt_");
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~ScopedPrivateTemp() {
    if (hadOld_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_;
  std::string old_;
  bool hadOld_ = false;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

}  // namespace apptest
