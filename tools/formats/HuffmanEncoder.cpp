/*
 * Turns bytes into a Huffman stream: a bit-packed header with the sizes and 256 weights, then the
 * codes of the input. The codes are not stored; HuffmanMakeCodes derives them from the weights
 * alone, so its tie-breaking is part of the format and must match the decoder's. HuffmanEncode
 * settles the weights, builds the codes, measures the body, then writes header and body. The
 * header fills bytes from the high bit, the body from the low bit.
 */
#include "tools/formats/HuffmanEncoder.h"

#include <algorithm>
#include <array>

namespace writer {

namespace {

class BitWriterMsb {
 public:
  void Put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  uint64_t bitCount() const { return bits_; }
  std::vector<uint8_t> bytes;

 private:
  uint64_t bits_ = 0;
};

// Zero still takes one bit, so the result is 1..64 and n - 1 fits the 6-bit field in Header.
int BitsFor(uint64_t v) {
  int n = 1;
  while (n < 64 && (v >> n) != 0) ++n;
  return n;
}

// Smallest k (0..7) with value < 2^((k + 1) * 2).
int WidthClass(uint16_t v) {
  for (int k = 0; k < 8; ++k)
    if ((k + 1) * 2 >= 16 || (v >> ((k + 1) * 2)) == 0) return k;
  return 7;
}

std::vector<uint8_t> Header(uint64_t decodedSize, uint64_t codedSize, const uint16_t* w,
                            bool wrapping) {
  BitWriterMsb h;
  int n = BitsFor(decodedSize);
  h.Put(static_cast<uint64_t>(n - 1), 6);
  h.Put(decodedSize, n);
  int m = BitsFor(codedSize);
  h.Put(static_cast<uint64_t>(m - 1), 6);
  h.Put(codedSize, m);
  int k = WidthClass(w[0]);
  h.Put(static_cast<uint64_t>(k), 3);
  h.Put(w[0], (k + 1) * 2);
  for (int i = 1; i < 256; ++i) {
    uint16_t delta;
    int sign;
    // Going from 5 to 3 gives delta 2 with sign 1 in 2 bits, or, when wrapping, delta 65534 with
    // sign 0 in 16 bits.
    if (wrapping || w[i] >= w[i - 1]) {
      delta = static_cast<uint16_t>(w[i] - w[i - 1]);
      sign = 0;
    } else {
      delta = static_cast<uint16_t>(w[i - 1] - w[i]);
      sign = 1;
    }
    k = WidthClass(delta);
    h.Put(static_cast<uint64_t>(k), 3);
    h.Put(static_cast<uint64_t>(sign), 1);
    h.Put(delta, (k + 1) * 2);
  }
  return h.bytes;
}

}  // namespace

void HuffmanMakeCodes(const uint16_t weights[256], HuffmanCode codes[256]) {
  // 256 leaves need 255 merges, so node 510 is the root. Bytes of weight 0 join the tree too, so
  // each byte value gets a code of at least one bit.
  constexpr int kNodes = 511;
  std::array<uint64_t, kNodes> weight{};
  std::array<int, kNodes> parent;
  std::array<int, kNodes> branch{};
  parent.fill(-1);
  for (int i = 0; i < 256; ++i) weight[i] = weights[i];
  for (int made = 256; made < kNodes; ++made) {
    // Lightest parentless node first, ties to the lower index; then the lightest of the rest.
    int a = -1, b = -1;
    for (int i = 0; i < made; ++i) {
      if (parent[i] != -1) continue;
      if (a == -1 || weight[i] < weight[a]) {
        b = a;
        a = i;
      } else if (b == -1 || weight[i] < weight[b]) {
        b = i;
      }
    }
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
    branch[a] = 0;
    branch[b] = 1;
  }
  for (int s = 0; s < 256; ++s) {
    std::vector<uint8_t>& bits = codes[s].bits;
    bits.clear();
    // The walk runs from leaf to root, so the bits come out last first.
    for (int node = s; parent[node] != -1; node = parent[node])
      bits.push_back(static_cast<uint8_t>(branch[node]));
    std::reverse(bits.begin(), bits.end());
  }
}

std::vector<uint8_t> HuffmanEncode(const uint8_t* data, size_t size,
                                   const HuffmanOptions& options) {
  uint16_t weights[256];
  if (options.weights) {
    std::copy(options.weights, options.weights + 256, weights);
  } else {
    std::array<uint64_t, 256> counts{};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    uint64_t most = *std::max_element(counts.begin(), counts.end());
    for (int i = 0; i < 256; ++i) {
      uint64_t c = counts[i];
      // Scales the top count to 65535: with a top of 131070, a count of 100 becomes 50. A count of
      // 1 would become 0 and is kept at 1, so bytes that occur stay apart from those that do not.
      if (most > 65535 && c) c = std::max<uint64_t>(1, c * 65535 / most);
      weights[i] = static_cast<uint16_t>(c);
    }
  }
  HuffmanCode codes[256];
  HuffmanMakeCodes(weights, codes);
  // Codes of up to 57 bits are packed root-first from the low bit.
  std::array<uint64_t, 256> packed{};
  std::array<int, 256> length{};
  for (int s = 0; s < 256; ++s) {
    length[s] = static_cast<int>(codes[s].bits.size());
    if (length[s] <= 57)
      for (int i = 0; i < length[s]; ++i) packed[s] |= static_cast<uint64_t>(codes[s].bits[i]) << i;
  }
  uint64_t codedBits = 0;
  for (size_t i = 0; i < size; ++i) codedBits += static_cast<uint64_t>(length[data[i]]);
  const uint64_t codedBytes = (codedBits + 7) / 8;

  // The coded size field is the length of the whole stream, which its own width changes.
  uint64_t total = codedBytes;
  std::vector<uint8_t> header;
  // The first pass counts the body alone, so at least one more is needed. The loop ends early once
  // the length written into the header equals the length that header gives.
  for (int pass = 0; pass < 4; ++pass) {
    header = Header(size, total, weights, options.wrappingDeltas);
    uint64_t next = header.size() + codedBytes;
    if (next == total) break;
    total = next;
  }
  std::vector<uint8_t> out = header;
  const size_t start = out.size();
  out.resize(start + codedBytes, 0);
  uint8_t* o = out.data() + start;
  uint64_t buffer = 0;
  int count = 0;
  size_t at = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t s = data[i];
    // At most 7 bits are pending between symbols, and 57 + 7 = 64 just fits the buffer.
    if (length[s] <= 57) {
      buffer |= packed[s] << count;
      count += length[s];
    } else {
      for (uint8_t bit : codes[s].bits) {
        buffer |= static_cast<uint64_t>(bit) << count;
        if (++count == 64) {
          for (int b = 0; b < 8; ++b) o[at++] = static_cast<uint8_t>(buffer >> (8 * b));
          buffer = 0;
          count = 0;
        }
      }
    }
    while (count >= 8) {
      o[at++] = static_cast<uint8_t>(buffer);
      buffer >>= 8;
      count -= 8;
    }
  }
  // The last 1 to 7 bits go into the low end of a final byte: 20 coded bits make two full bytes
  // and one holding 4 bits, which matches codedBytes = 3.
  if (count > 0) o[at++] = static_cast<uint8_t>(buffer);
  return out;
}

}  // namespace writer
