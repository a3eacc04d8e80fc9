// A fresh working folder for chart and song-table tests: made under the
// temporary directory, entered for the test and left (and removed) after it.
// Files are written with game paths ("score\\a\\b.bms").
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitHarness.h"
#include "kit/formats/ArchiveStreamTable.h"
#include "play/chart/TextFileCache.h"
#include "tools/formats/ArchiveWriter.h"

// For death tests: ends the process with the text of the last message box on
// stderr, so the test can see which message ended the game.
inline void ExitShowingLastMessage(int code) {
  std::vector<KitMessageBoxRecord> boxes = KitHarnessMessageBoxes();
  if (!boxes.empty()) std::fprintf(stderr, "%s\n", KitCp932ToUtf8(boxes.back().text).c_str());
  std::fflush(stderr);
  std::_Exit(code);
}

class ChartTestFolder {
 public:
  ChartTestFolder() {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "lumacharts_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    root_ = made ? std::filesystem::path(made) : std::filesystem::path();
    if (!root_.empty()) std::filesystem::current_path(root_);
    // Texts read by earlier tests under the same relative paths must not leak in.
    Singleton<TextFileCache>::get()->Clear();
  }
  ~ChartTestFolder() {
    if (archives_) {
      ArchiveTerminate();
      KitSetArchiveKeyString(nullptr);
      KitSetArchiveExtension(nullptr);
      KitSetStreamTable(nullptr);
    }
    Singleton<TextFileCache>::get()->Clear();
    std::filesystem::current_path(previous_);
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  ChartTestFolder(const ChartTestFolder&) = delete;
  ChartTestFolder& operator=(const ChartTestFolder&) = delete;

  bool ok() const { return !root_.empty(); }
  const std::filesystem::path& root() const { return root_; }

  static std::string HostPath(std::string gamePath) {
    for (char& c : gamePath)
      if (c == '\\') c = '/';
    return gamePath;
  }
  // Writes bytes as they are (the texts of the tests are CP932 already).
  void Write(const std::string& gamePath, const std::string& bytes) const {
    std::filesystem::path p = root_ / HostPath(gamePath);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // A file of `size` bytes: `head`, then a hole. Nothing of its size is
  // written; a reader that took it whole would read zeros after the head.
  void WriteSparse(const std::string& gamePath, const std::string& head, uintmax_t size) const {
    Write(gamePath, head);
    std::filesystem::resize_file(root_ / HostPath(gamePath), size);
  }
  void MakeFolder(const std::string& gamePath) const {
    std::filesystem::create_directories(root_ / HostPath(gamePath));
  }
  // Writes a kpd archive holding `files` (name, bytes) at its root.
  void WriteArchive(const std::string& gamePath,
                    const std::vector<std::pair<std::string, std::string>>& files) const {
    writer::ArchiveEntry root;
    root.directory = true;
    for (const auto& [name, bytes] : files) {
      // "a\\b.png" lies in the archive's folder a.
      writer::ArchiveEntry* folder = &root;
      std::string rest = name;
      for (size_t cut; (cut = rest.find('\\')) != std::string::npos; rest.erase(0, cut + 1)) {
        const std::string part = rest.substr(0, cut);
        writer::ArchiveEntry* found = nullptr;
        for (writer::ArchiveEntry& child : folder->children)
          if (child.directory && child.name == part) found = &child;
        if (!found) {
          writer::ArchiveEntry sub;
          sub.directory = true;
          sub.name = part;
          folder->children.push_back(std::move(sub));
          found = &folder->children.back();
        }
        folder = found;
      }
      writer::ArchiveEntry file;
      file.name = rest;
      file.data.assign(bytes.begin(), bytes.end());
      folder->children.push_back(std::move(file));
    }
    writer::ArchiveWriterOptions options;
    options.keyString = kArchiveKey;
    std::vector<uint8_t> data = writer::WriteArchive(root, options);
    Write(gamePath, std::string(data.begin(), data.end()));
  }
  // Serves later opens and searches through the archive layer, as the game does.
  void UseArchives() {
    KitSetArchiveKeyString(kArchiveKey);
    KitSetArchiveExtension("kpd");
    archives_ = true;
  }

  void Remove(const std::string& gamePath) const {
    std::error_code ec;
    std::filesystem::remove_all(root_ / HostPath(gamePath), ec);
  }

 private:
  static constexpr const char* kArchiveKey = "3141592653589";
  std::filesystem::path previous_;
  std::filesystem::path root_;
  bool archives_ = false;
};
