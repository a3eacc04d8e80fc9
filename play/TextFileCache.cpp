#include "play/TextFileCache.h"

#include <cstring>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

// Reads what the file holds; the size the layer reports is only a hint, since
// a size of -1 (unknown) or a file that changed must not decide what is read.
std::string ReadWhole(KitHandle file, int64_t sizeHint) {
  std::string data;
  constexpr int64_t kChunk = 64 * 1024;
  if (sizeHint > 0 && sizeHint < (int64_t{1} << 31)) data.reserve(static_cast<size_t>(sizeHint));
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
  std::string text = ReadWhole(file, KitFileSize(path.c_str()));
  KitDeleteHandle(file);
  if (text.empty()) return text;
  texts_.emplace(path, text);
  return text;
}

void TextFileCache::Clear() { texts_.clear(); }
