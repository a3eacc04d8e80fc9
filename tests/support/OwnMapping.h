// Whether a block of memory lives in a mapping of its own (as the kit gives
// its large blocks: kit/internal/LargeBlock.h), seen from the system's side:
// the page right after the block is one no one may touch, and once the block
// is freed its pages are no longer mapped at all. A block of the allocator
// has neither: its neighbours are the allocator's, and freed it stays mapped.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace ownmapping {

// The permissions ("rw-p", "---p", ...) of the mapping that holds `address`,
// "" when none does.
inline std::string MappingAt(const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %7s", &from, &to, perms) == 3 && a >= from && a < to)
      return perms;
  }
  return "";
}

// [block, block + bytes) is readable and writable, and a page no one may touch
// follows its end (rounded up to 64 bytes, as the kit places its blocks).
inline bool EndsAtAGuardPage(const void* block, size_t bytes) {
  const auto* p = static_cast<const char*>(block);
  const size_t placed = (bytes + 63) / 64 * 64;
  return MappingAt(p) == "rw-p" && MappingAt(p + bytes - 1) == "rw-p" &&
         MappingAt(p + placed) == "---p";
}

// No page of [block, block + bytes) is mapped any more.
inline bool GivenBack(const void* block, size_t bytes) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(block) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes + page - 1) / page * page;
  for (uintptr_t at = from; at < to; at += page) {
    // mincore fails with ENOMEM for a page no mapping holds.
    unsigned char resident = 0;
    if (::mincore(reinterpret_cast<void*>(at), page, &resident) == 0 || errno != ENOMEM)
      return false;
  }
  return true;
}

// How many of the pages of [block, block + bytes) are resident.
inline size_t ResidentPages(const void* block, size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<uintptr_t>(block) / page * page;
  const auto to = (reinterpret_cast<uintptr_t>(block) + bytes + page - 1) / page * page;
  std::vector<unsigned char> resident((to - from) / page);
  if (::mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0) return 0;
  size_t n = 0;
  for (unsigned char r : resident) n += r & 1;
  return n;
}

inline size_t Pages(size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page;
}

}  // namespace ownmapping
