/*
 * Expands a bit-packed Huffman stream into bytes. HuffmanDecode takes the sizes and the symbol
 * weights through one HeaderBits cursor, rebuilds the code tree from the weights, and flattens the
 * tree's top nine levels into a lookup table. Longer codes continue in the tree from the node the
 * table gives. The header runs most significant bit first but the coded bits least significant
 * first, so the two ways of reading are not interchangeable.
 */
#include "kit/formats/HuffmanDecode.h"

#include <cstring>

namespace formats {

namespace {

// Header fields, most significant bit first.
class HeaderBits {
 public:
  HeaderBits(const uint8_t* p, size_t size) : p_(p), bits_(static_cast<uint64_t>(size) * 8) {}
  bool Read(int count, uint64_t* value) {
    // Checked before anything moves, so a failed read leaves the position and *value as they were.
    if (pos_ + static_cast<uint64_t>(count) > bits_) return false;
    uint64_t v = 0;
    for (int i = 0; i < count; ++i, ++pos_) {
      v = (v << 1) | ((p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
    }
    *value = v;
    return true;
  }
  uint64_t BytesUsed() const { return (pos_ + 7) / 8; }

 private:
  const uint8_t* p_;
  uint64_t bits_;
  uint64_t pos_ = 0;
};

// A 6-bit field holds the width less one, giving widths of 1 to 64 bits: a field of 9 means a
// 10-bit value follows.
bool ReadSize(HeaderBits& bits, uint64_t* size) {
  uint64_t n;
  if (!bits.Read(6, &n)) return false;
  return bits.Read(static_cast<int>(n) + 1, size);
}

// Weights after the first are stored as signed differences from their predecessor, in fields 2 to
// 16 bits wide; sums wrap at 16 bits.
bool ReadWeights(HeaderBits& bits, uint16_t weights[256]) {
  uint64_t k, v, sign;
  if (!bits.Read(3, &k) || !bits.Read(static_cast<int>(k + 1) * 2, &v)) return false;
  weights[0] = static_cast<uint16_t>(v);
  for (int i = 1; i < 256; ++i) {
    if (!bits.Read(3, &k) || !bits.Read(1, &sign) || !bits.Read(static_cast<int>(k + 1) * 2, &v))
      return false;
    uint16_t delta = static_cast<uint16_t>(v);
    weights[i] = static_cast<uint16_t>(sign ? weights[i - 1] - delta : weights[i - 1] + delta);
  }
  return true;
}

struct TableEntry {
  uint16_t node;
  uint8_t length;
};

}  // namespace

// Joins the two lightest parentless nodes 255 times. Comparisons are strict, so ties go to the
// lower index: weights 5, 3, 3 pick nodes 1 and 2 in that order. An encoder must break ties alike,
// or its codes differ.
void HuffmanBuildTree(const uint16_t weights[256], HuffmanTree* t) {
  for (int i = 0; i < HuffmanTree::kNodes; ++i) {
    t->weight[i] = i < 256 ? weights[i] : 0;
    t->parent[i] = -1;
    t->child[i][0] = t->child[i][1] = -1;
    t->branch[i] = 0;
  }
  for (int k = 0; k < 255; ++k) {
    const int made = 256 + k;
    int first = -1, second = -1;
    for (int i = 0; i < made; ++i) {
      if (t->parent[i] != -1) continue;
      if (first == -1) {
        first = i;
      } else if (t->weight[i] < t->weight[first]) {
        second = first;
        first = i;
      } else if (second == -1 || t->weight[i] < t->weight[second]) {
        second = i;
      }
    }
    t->weight[made] = t->weight[first] + t->weight[second];
    t->child[made][0] = static_cast<int16_t>(first);
    t->child[made][1] = static_cast<int16_t>(second);
    t->parent[first] = t->parent[second] = static_cast<int16_t>(made);
    t->branch[first] = 0;
    t->branch[second] = 1;
  }
}

int64_t HuffmanDecode(const void* stream, size_t streamSize, void* out, size_t outCapacity) {
  if (!stream) return -1;
  const uint8_t* src = static_cast<const uint8_t*>(stream);
  HeaderBits bits(src, streamSize);
  uint64_t decodedSize, codedSize;
  if (!ReadSize(bits, &decodedSize)) return -1;
  if (decodedSize > static_cast<uint64_t>(INT64_MAX)) return -1;
  if (!out) return static_cast<int64_t>(decodedSize);
  if (decodedSize > outCapacity) return -1;
  if (!ReadSize(bits, &codedSize)) return -1;
  uint16_t weights[256];
  if (!ReadWeights(bits, weights)) return -1;

  HuffmanTree tree;
  HuffmanBuildTree(weights, &tree);
  TableEntry table[512];
  for (int index = 0; index < 512; ++index) {
    int node = HuffmanTree::kRoot;
    int length = 0;
    // Bit 0 of index is the first coded bit. The walk stops at a symbol (below 256) or, after nine
    // bits, at an inner node.
    while (node >= 256 && length < 9) {
      node = tree.child[node][(index >> length) & 1];
      ++length;
    }
    table[index] = {static_cast<uint16_t>(node), static_cast<uint8_t>(length)};
  }

  const uint8_t* p = src + bits.BytesUsed();
  const uint8_t* const end = src + streamSize;
  uint8_t* o = static_cast<uint8_t*>(out);
  uint8_t* const oEnd = o + decodedSize;
  uint64_t buffer = 0;  // coded bits, least significant first
  int count = 0;        // real bits in the buffer
  while (o < oEnd) {
    if (count < 57) {
      if (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        // The whole word is merged, but p and count advance by full bytes: from count 10, six
        // bytes are taken and count becomes 58. Bits above count repeat what p still points at, so
        // merging them again changes nothing.
        buffer |= word << count;
        p += (63 - count) >> 3;
        count |= 56;
      } else {
        while (count <= 56 && p < end) {
          buffer |= static_cast<uint64_t>(*p++) << count;
          count += 8;
        }
      }
    }
    TableEntry e = table[buffer & 511];
    if (e.length > count) return -1;  // coded bits cut short
    buffer >>= e.length;
    count -= e.length;
    int node = e.node;
    while (node >= 256) {
      if (count == 0) {
        if (p >= end) return -1;
        buffer = *p++;
        count = 8;
      }
      node = tree.child[node][buffer & 1];
      buffer >>= 1;
      --count;
    }
    *o++ = static_cast<uint8_t>(node);
  }
  return static_cast<int64_t>(decodedSize);
}

}  // namespace formats
