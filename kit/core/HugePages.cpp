/*
 * Asks the kernel to back a large block with huge pages; the result is ignored, since this is only
 * advice.
 */
#include "kit/internal/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kit {

void AdviseHugePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (!p || bytes < 2 * kHuge) return;
  // Rounded inward to whole 2 MiB pages: a block from 3 to 9 MiB advises 4 to 8.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace kit
