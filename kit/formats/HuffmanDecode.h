// The kit's static Huffman code over bytes: a bit-packed header with the
// decoded size and 256 symbol weights, then the coded bits.
#pragma once
#include <cstddef>
#include <cstdint>

namespace formats {

// With `out` null: the decoded size from the header (-1 when the header is
// cut). Otherwise decodes into `out` (room for `outCapacity` bytes) and
// returns the decoded size; -1 when the header or the coded bits are cut or
// the decoded size exceeds the room.
int64_t HuffmanDecode(const void* stream, size_t streamSize, void* out, size_t outCapacity);

// The code tree both the decoder and an encoder build from the 256 weights.
struct HuffmanTree {
  static constexpr int kNodes = 511;
  static constexpr int kRoot = 510;
  uint64_t weight[kNodes];
  int16_t parent[kNodes];
  int16_t child[kNodes][2];
  uint8_t branch[kNodes];  // the bit under which the parent reaches the node
};
void HuffmanBuildTree(const uint16_t weights[256], HuffmanTree* tree);

}  // namespace formats
