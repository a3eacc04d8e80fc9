// Inputs kept in the fuzz corpora, read into a heap block of exactly their
// size: a read just past the end is then one the sanitizer sees.
#pragma once
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count (its allocator keeps no mallinfo).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

struct CorpusInput {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  bool found = false;
};

// `target` is the fuzz target's corpus folder, `name` a file in it.
inline CorpusInput ReadCorpusInput(const std::string& target, const std::string& name) {
  CorpusInput in;
  std::ifstream f(std::string(LUMAVALE_SOURCE_DIR) + "/tests/fuzz/corpus/" + target + "/" + name,
                  std::ios::binary);
  if (!f) return in;
  std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  in.size = all.size();
  in.bytes.reset(new uint8_t[in.size]);
  std::copy(all.begin(), all.end(), in.bytes.get());
  in.found = true;
  return in;
}

// Heap bytes the program holds now, to see an allocation sized by outside bytes.
inline size_t HeapBytesInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}
