// A fresh folder per test, made the working folder while the test runs.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// UTF-8 text of a u8 literal (the test sources' narrow literals are CP932).
inline std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    oldCwd_ = cwd;
    std::string tmpl = (std::filesystem::temp_directory_path() / "kitcore-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);  // does not follow links
  }

  // Writes bytes to a host path relative to the test folder (folders made as needed).
  static void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string oldCwd_;
  std::string dir_;
};
