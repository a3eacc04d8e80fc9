#include "play/TextFileCache.h"

#include <cstring>
#include <memory>

#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

// Reads what the file holds up to its end: a reported size (-1 when unknown,
// stale when the file changed) never decides how much is read or allocated.
// A text that fits the buffer is copied out once, at its size. A read that
// fails gives no text: a chart cut short is not the chart.
std::string ReadWhole(KitHandle file) {
  constexpr int64_t kChunk = 64 * 1024;
  // One buffer per thread, never cleared: every byte used was just read into it.
  thread_local std::unique_ptr<char[]> buffer(new char[kChunk]);
  std::string data;
  int64_t held = 0;  // bytes in the buffer not yet in `data`
  for (;;) {
    int64_t got = KitFileRead(buffer.get() + held, kChunk - held, file);
    if (got < 0) return std::string();
    if (got == 0) break;
    held += got;
    if (held == kChunk) {
      data.append(buffer.get(), static_cast<size_t>(held));
      held = 0;
    }
  }
  data.append(buffer.get(), static_cast<size_t>(held));
  size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);
  return data;
}

}  // namespace

const std::string& TextFileCache::Get(const std::string& path) {
  static const std::string kNone;
  auto found = texts_.find(path);
  if (found != texts_.end()) return found->second;
  KitHandle file = KitFileOpen(path.c_str(), 0);
  if (file == 0 || file == -1) return kNone;
  std::string text = ReadWhole(file);
  KitDeleteHandle(file);
  if (text.empty()) return kNone;
  return texts_.emplace(path, std::move(text)).first->second;
}

void TextFileCache::Clear() { texts_.clear(); }
