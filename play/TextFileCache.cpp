#include "play/TextFileCache.h"

#include <cstring>
#include <memory>

#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

// Reads what the file holds up to its end: a reported size (-1 when unknown,
// stale when the file changed) never decides how much is read or allocated.
std::string ReadWhole(KitHandle file) {
  constexpr int64_t kChunk = 64 * 1024;
  // One buffer per thread, never cleared: every byte used was just read into it.
  thread_local std::unique_ptr<char[]> buffer(new char[kChunk]);
  std::string data;
  for (;;) {
    int64_t got = KitFileRead(buffer.get(), kChunk, file);
    if (got <= 0) break;
    data.append(buffer.get(), static_cast<size_t>(got));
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
  return texts_.emplace(path, std::move(text)).first->second;
}

void TextFileCache::Clear() { texts_.clear(); }
