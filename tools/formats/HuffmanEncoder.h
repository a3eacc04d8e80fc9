// Encoder of the kit's static Huffman format over bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace writer {

struct HuffmanOptions {
  // Write every weight after the first as an upward 16-bit delta that wraps
  // instead of choosing the sign (both read the same).
  bool wrappingDeltas = false;
  // Weights to use instead of the scaled byte counts (tests).
  const uint16_t* weights = nullptr;
};

std::vector<uint8_t> HuffmanEncode(const uint8_t* data, size_t size,
                                   const HuffmanOptions& options = {});

// The code of each byte value, root first, as the tree of the format gives it.
struct HuffmanCode {
  std::vector<uint8_t> bits;
};
void HuffmanMakeCodes(const uint16_t weights[256], HuffmanCode codes[256]);

}  // namespace writer
