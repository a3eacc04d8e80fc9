#include "kit/internal/LargeBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace kit {
namespace {

size_t PageBytes() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

// Pages of freed blocks kept through a scene change: what the left scene lets
// go of is much what the next one makes (movie frames, decoder planes, a
// song's samples), and pages moved into a new block, whichever blocks they
// came from, are there already, where fresh ones are faulted in one by one.
constexpr size_t kMostKeptBytes = size_t{256} << 20;

struct Keep {
  std::mutex mutex;
  bool on = false;
  std::vector<KeptPages> pages;  // oldest first
  size_t bytes = 0;
  size_t most = kMostKeptBytes;
};

Keep& TheKeep() {
  static auto* keep = new Keep();  // blocks may be freed past static destruction
  return *keep;
}

// Moves kept pages to the start of [to, to + bytes); how many bytes it moved.
// Lock held.
size_t TakeKept(Keep& keep, char* to, size_t bytes) {
  size_t moved = 0;
  while (moved < bytes && !keep.pages.empty()) {
    KeptPages& newest = keep.pages.back();
    const size_t n = std::min(newest.bytes, bytes - moved);
    if (::mremap(newest.base, n, n, MREMAP_MAYMOVE | MREMAP_FIXED, to + moved) == MAP_FAILED)
      break;
    moved += n;
    keep.bytes -= n;
    newest.base += n;
    newest.bytes -= n;
    if (newest.bytes == 0) keep.pages.pop_back();
  }
  return moved;
}

void GiveBackOldest(Keep& keep) {
  ::munmap(keep.pages.front().base, keep.pages.front().bytes);
  keep.bytes -= keep.pages.front().bytes;
  keep.pages.erase(keep.pages.begin());
}

void* MapBlock(size_t bytes, bool zeroed, bool onlyKept) {
  const size_t page = PageBytes();
  const size_t placed = RoundUp(bytes, 64);
  if (placed < bytes || placed > SIZE_MAX - 2 * page) return nullptr;
  const size_t body = RoundUp(placed, page);
  Keep& keep = TheKeep();
  auto enoughKept = [&] { return keep.on && keep.bytes >= body; };
  if (onlyKept) {
    std::lock_guard<std::mutex> lock(keep.mutex);
    if (!enoughKept()) return nullptr;
  }
  void* base = ::mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  if (base == MAP_FAILED) return nullptr;
  {
    std::unique_lock<std::mutex> lock(keep.mutex);
    if (onlyKept && !enoughKept()) {  // another thread took them meanwhile
      lock.unlock();
      ::munmap(base, body + page);
      return nullptr;
    }
    const size_t moved = TakeKept(keep, static_cast<char*>(base), body);
    if (zeroed) std::memset(base, 0, moved);
  }
  char* guard = static_cast<char*>(base) + body;
  if (::mprotect(guard, page, PROT_NONE) != 0) {
    ::munmap(base, body + page);
    return nullptr;
  }
  return guard - placed;
}

}  // namespace

void* MapLargeBlock(size_t bytes, bool zeroed) { return MapBlock(bytes, zeroed, false); }

void* TakeKeptBlock(size_t bytes) { return MapBlock(bytes, false, true); }

void UnmapLargeBlock(void* block, size_t bytes) {
  if (!block) return;
  const size_t page = PageBytes();
  const size_t placed = RoundUp(bytes, 64);
  const size_t body = RoundUp(placed, page);
  char* guard = static_cast<char*>(block) + placed;
  char* start = guard - body;
  Keep& keep = TheKeep();
  {
    std::lock_guard<std::mutex> lock(keep.mutex);
    if (keep.on) {
      ::munmap(guard, page);
      keep.pages.push_back(KeptPages{start, body});
      keep.bytes += body;
      while (keep.bytes > keep.most) GiveBackOldest(keep);
      return;
    }
  }
  ::munmap(start, body + page);
}

void KeepFreedBlocks(bool on) {
  Keep& keep = TheKeep();
  std::lock_guard<std::mutex> lock(keep.mutex);
  keep.on = on;
  keep.most = kMostKeptBytes;
  if (!on)
    while (!keep.pages.empty()) GiveBackOldest(keep);
}

std::vector<KeptPages> BoundKeptBlocks(size_t most) {
  Keep& keep = TheKeep();
  std::lock_guard<std::mutex> lock(keep.mutex);
  keep.most = std::min(most, kMostKeptBytes);
  auto past = keep.pages.begin();
  for (; keep.bytes > keep.most; ++past) keep.bytes -= past->bytes;
  std::vector<KeptPages> away(keep.pages.begin(), past);
  keep.pages.erase(keep.pages.begin(), past);
  return away;
}

void UnmapKeptPages(const std::vector<KeptPages>& pages) {
  for (const KeptPages& p : pages) ::munmap(p.base, p.bytes);
}

}  // namespace kit
