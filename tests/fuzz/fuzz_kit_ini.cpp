// INI reader and writer on arbitrary file contents: no crash, no read past a
// buffer, results within their buffers, and a written value reads back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <string>

#include "kit/KitFile.h"

namespace {

const std::string& Folder() {
  static const std::string* folder = [] {
    auto* t = new std::string(
        (std::filesystem::temp_directory_path() / "fuzz_kit_ini-XXXXXX").string());
    if (!mkdtemp(t->data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return t;
  }();
  return *folder;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// A name taken from the input, so sections and keys of the file are hit too.
std::string NameFrom(const std::string& text, size_t line) {
  size_t pos = 0;
  for (size_t i = 0; i < line && pos != std::string::npos; ++i) {
    pos = text.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  if (pos == std::string::npos || pos >= text.size()) return "a";
  size_t end = text.find_first_of("\r\n=]", pos);
  std::string n = text.substr(pos, (end == std::string::npos ? text.size() : end) - pos);
  if (!n.empty() && n[0] == '[') n.erase(0, 1);
  n = n.substr(0, 32);
  n.erase(std::remove(n.begin(), n.end(), '\0'), n.end());
  return n;
}

void ReadAll(const std::string& path, const std::string& section, const std::string& key) {
  for (int size : {1, 3, 64}) {
    std::string out(static_cast<size_t>(size), '\xAA');
    int n = KitIniGetString(section.c_str(), key.c_str(), "dflt", out.data(), size, path.c_str());
    Check(n >= 0 && n < size && out[static_cast<size_t>(n)] == '\0');
    Check(std::strlen(out.c_str()) == static_cast<size_t>(n));
  }
  char list[40];
  int n = KitIniGetString(nullptr, nullptr, "", list, sizeof(list), path.c_str());
  Check(n >= 0 && n < static_cast<int>(sizeof(list)) && list[n] == '\0');
  n = KitIniGetString(section.c_str(), nullptr, "", list, 5, path.c_str());
  Check(n >= 0 && n < 5 && list[n] == '\0');
  KitIniGetInt(section.c_str(), key.c_str(), -1, path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string path = Folder() + "/fuzz.ini";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ReadAll(path, "startup", "window_mode");
  ReadAll(path, NameFrom(text, 0), NameFrom(text, 1));
  ReadAll(path, NameFrom(text, 2), NameFrom(text, 3));
  // The writer keeps the file readable and what it wrote reads back. Each
  // write syncs the disk, so only some inputs are written.
  if (size % 32 == 0) {
    Check(KitIniWriteString("fz", "k", "v1", path.c_str()) != 0);
    char out[8];
    KitIniGetString("fz", "k", "", out, sizeof(out), path.c_str());
    Check(std::strcmp(out, "v1") == 0);
    std::string s = NameFrom(text, 0), k = NameFrom(text, 1);
    KitIniWriteString(s.c_str(), size % 64 == 0 ? nullptr : k.c_str(), nullptr, path.c_str());
    ReadAll(path, s, k);
  }
  return 0;
}
