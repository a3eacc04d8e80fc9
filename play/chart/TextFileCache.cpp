/*
 * Serves chart texts from a map keyed by path: Get stores what it loads, while Read only looks
 * there and otherwise fills the caller's buffer.
 */
#include "play/chart/TextFileCache.h"

#include "kit/KitFile.h"

const std::string& TextFileCache::Get(const std::string& path) {
  static const std::string kNone;
  auto found = texts_.find(path);
  if (found != texts_.end()) return found->second;
  std::string text;
  if (KitFileReadAllUpTo(path.c_str(), kMaxChartBytes, text) != KitReadResult::kRead) return kNone;
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (text.empty()) return kNone;
  // Map entries do not move when others are added, so references handed out earlier stay valid.
  return texts_.emplace(path, std::move(text)).first->second;
}

void TextFileCache::Read(const std::string& path, std::string& text) {
  auto found = texts_.find(path);
  if (found != texts_.end()) {
    text = found->second;
    return;
  }
  if (KitFileReadAllUpTo(path.c_str(), kMaxChartBytes, text) != KitReadResult::kRead) {
    text.clear();
    return;
  }
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
}

void TextFileCache::Clear() { texts_.clear(); }
