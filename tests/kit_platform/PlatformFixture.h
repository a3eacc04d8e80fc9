// A headless kit started for one test and put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/platform/Platform.h"

namespace lumatest {

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kit_platform_XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class HeadlessKit : public ::testing::Test {
 protected:
  // Settings to give before KitInit (graph mode, window size...).
  virtual void BeforeInit() {}

  void SetUp() override {
    kit::platform::ResetSettings();
    KitHarnessReset();
    KitHarnessSetHeadless(true);
    BeforeInit();
    ASSERT_EQ(KitInit(), 0);
  }
  void TearDown() override {
    KitEnd();
    KitHarnessReset();
    KitHarnessSetHeadless(false);
    kit::platform::ResetSettings();
  }

  // One frame of the game's loop: the input read, then the flip.
  void Frame() {
    char keys[256];
    KitGetAllKeyStates(keys);
    KitScreenFlip();
  }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static Uint32 WindowId() {
    return SDL_GetWindowID(static_cast<SDL_Window*>(KitGetMainWindowHandle()));
  }
};

}  // namespace lumatest
