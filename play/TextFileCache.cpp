#include "play/TextFileCache.h"

#include <cstring>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

// Reads what the file holds up to its end: a reported size (-1 when unknown,
// stale when the file changed) never decides how much is read or allocated.
std::string ReadWhole(KitHandle file) {
  std::string data;
  constexpr int64_t kChunk = 64 * 1024;
  std::vector<char> buffer(kChunk);
  for (;;) {
    int64_t got = KitFileRead(buffer.data(), kChunk, file);
    if (got <= 0) break;
    data.append(buffer.data(), static_cast<size_t>(got));
  }
  size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);
  return data;
}

}  // namespace

std::string TextFileCache::Get(const std::string& path) {
  auto found = texts_.find(path);
  if (found != texts_.end()) return found->second;
  KitHandle file = KitFileOpen(path.c_str(), 0);
  if (file == 0 || file == -1) return std::string();
  std::string text = ReadWhole(file);
  KitDeleteHandle(file);
  if (text.empty()) return text;
  texts_.emplace(path, text);
  return text;
}

void TextFileCache::Clear() { texts_.clear(); }
