// Huffman decoder on outside bytes.
#include <cstdint>
#include <vector>

#include "kit/formats/HuffmanDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t n = formats::HuffmanDecode(data, size, nullptr, 0);
  if (n < 0) return 0;
  // Every code is at least one bit, so more than 8 bytes per input byte cannot decode.
  const uint64_t most = static_cast<uint64_t>(size) * 8 + 8;
  size_t room = static_cast<size_t>(static_cast<uint64_t>(n) < most ? static_cast<uint64_t>(n) : most);
  std::vector<uint8_t> out(room);
  formats::HuffmanDecode(data, size, out.data(), out.size());
  return 0;
}
