// Large blocks that one thread makes and another frees (decoded images,
// sounds and movie frames, whole files read in) get a mapping of their own,
// given back whole when they are freed. From the allocator they would come
// out of its per-thread arenas (once a large block has been freed it maps no
// more of them itself), and the holes they leave there stay resident: a
// session of plays back to back held some 50 MB more after ten plays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace kit {

// Blocks of this size and more get a mapping of their own: the allocator's
// own threshold before freed blocks move it up.
constexpr size_t kLargeBlockFrom = 128 * 1024;

// `bytes` of memory (zeroed, unless `zeroed` is false: the caller writes it
// all), starting on 64 bytes, in a mapping of its own that ends with a page no
// one may touch right after the block (flush against it when `bytes` is a
// multiple of 64): a write past the end faults at once. Null when the system
// gives no memory.
void* MapLargeBlock(size_t bytes, bool zeroed = true);
// A block as MapLargeBlock(bytes, false) makes it, while freed blocks are kept
// and their pages are enough to make it of; null otherwise. For rooms the
// heap would give out of pages it may have given back since.
void* TakeKeptBlock(size_t bytes);
// Gives back a block of MapLargeBlock(bytes) or TakeKeptBlock(bytes), mapping
// and all; while freed blocks are kept, its pages go to the keep instead.
void UnmapLargeBlock(void* block, size_t bytes);
// While on, the pages of freed blocks are kept (up to a bound) and new blocks
// are made of them first; off gives back what is kept.
void KeepFreedBlocks(bool on);
// While on, the keep holds no more than `most` bytes until it ends: what it
// holds past that, the oldest first, is taken off it for the caller to give
// back (UnmapKeptPages) where the time that takes harms no frame.
struct KeptPages {
  char* base;
  size_t bytes;
};
std::vector<KeptPages> BoundKeptBlocks(size_t most);
void UnmapKeptPages(const std::vector<KeptPages>& pages);

// Storage for containers whose elements one thread makes and another may
// free: from kLargeBlockFrom bytes on, in a mapping of its own.
template <class T>
struct LargeBlockAllocator {
  static_assert(alignof(T) <= 64);
  using value_type = T;

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockFrom) return static_cast<T*>(::operator new(bytes));
    void* block = MapLargeBlock(bytes);
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockFrom) {
      ::operator delete(p);
    } else {
      UnmapLargeBlock(p, bytes);
    }
  }
  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

// A whole file's bytes, or any byte string such a block may hold.
using LargeBytes = std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>>;

}  // namespace kit
