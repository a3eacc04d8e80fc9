#include "kit/internal/LargeBlock.h"

#include <sys/mman.h>
#include <unistd.h>

namespace kit {
namespace {

size_t PageBytes() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUp(size_t n, size_t step) { return (n + step - 1) / step * step; }

}  // namespace

void* MapLargeBlock(size_t bytes) {
  const size_t page = PageBytes();
  const size_t placed = RoundUp(bytes, 64);
  if (placed < bytes || placed > SIZE_MAX - 2 * page) return nullptr;
  const size_t body = RoundUp(placed, page);
  void* base = ::mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  if (base == MAP_FAILED) return nullptr;
  char* guard = static_cast<char*>(base) + body;
  if (::mprotect(guard, page, PROT_NONE) != 0) {
    ::munmap(base, body + page);
    return nullptr;
  }
  return guard - placed;
}

void UnmapLargeBlock(void* block, size_t bytes) {
  if (!block) return;
  const size_t page = PageBytes();
  const size_t placed = RoundUp(bytes, 64);
  const size_t body = RoundUp(placed, page);
  char* guard = static_cast<char*>(block) + placed;
  ::munmap(guard - body, body + page);
}

}  // namespace kit
