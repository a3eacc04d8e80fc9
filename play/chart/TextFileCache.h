// Whole chart texts by path: every chart file is read once per run, later
// requests get the kept text. Paths compare as exact byte strings.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "app/Singleton.h"

class TextFileCache {
 public:
  // Far above any real chart: a larger file is not read (no text), and logged.
  static constexpr int64_t kMaxChartBytes = int64_t{16} << 20;

  // The file's whole text (up to its first zero byte); "" when it cannot be
  // opened or read, or is empty (an empty text is not kept, so the file is
  // tried again).
  // The reference holds until Clear.
  const std::string& Get(const std::string& path);
  // The same text into `text` (its storage used again) without keeping it, or
  // the kept one when there is one: for a text read once, such as a chart the
  // song list takes only the header of; it is kept when the chart is played.
  void Read(const std::string& path, std::string& text);
  // Forgets every kept text (tests put the cache back this way).
  void Clear();
  size_t Size() const { return texts_.size(); }

 private:
  friend class Singleton<TextFileCache>;
  TextFileCache() = default;
  ~TextFileCache() { texts_.clear(); }

  std::map<std::string, std::string> texts_;
};
