// CRC-32, archive keys, scrambling and the LZ and Huffman codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit/formats/ArchiveFormat.h"
#include "kit/formats/Crc32.h"
#include "kit/formats/HuffmanDecode.h"
#include "kit/formats/LzDecode.h"
#include "tools/formats/ArchiveWriter.h"
#include "tools/formats/HuffmanEncoder.h"
#include "tools/formats/LzEncoder.h"

using namespace formats;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Sample(size_t size, int kind, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0: b[i] = static_cast<uint8_t>(rng()); break;                       // noise
      case 1: b[i] = static_cast<uint8_t>("BMS #WAV01 ok.wav\r\n"[i % 19]); break;  // repeats
      case 2: b[i] = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 'a' + rng() % 3); break;
      default: b[i] = static_cast<uint8_t>(i % 251 == 0 ? 0xFF : (i / 97) & 0xFF); break;
    }
  }
  return b;
}

Bytes LzRoundTrip(const Bytes& data, const writer::LzOptions& options) {
  Bytes packed = writer::LzEncode(data.data(), data.size(), options);
  Bytes out(data.size() + 1, 0xEE);
  EXPECT_EQ(LzDecode(packed.data(), packed.size(), out.data(), out.size()),
            static_cast<int64_t>(data.size()));
  out.resize(data.size());
  return out;
}

}  // namespace

TEST(Crc32, StandardValues) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("a", 1), 0xE8B7BE43u);
  EXPECT_EQ(writer::WriterCrc32("123456789", 9), 0xCBF43926u);
}

TEST(ArchiveKey, EvenAndOddBytesGiveTheSevenKeyBytes) {
  // "ABCDEFGH": even positions "ACEG", odd positions "BDFH".
  ArchiveKey key = ArchiveMakeKey("ABCDEFGH", 8);
  uint32_t e = Crc32("ACEG", 4), o = Crc32("BDFH", 4);
  const uint8_t want[7] = {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), uint8_t(e >> 24),
                           uint8_t(o), uint8_t(o >> 8), uint8_t(o >> 16)};
  EXPECT_EQ(0, std::memcmp(key.bytes, want, 7));
  // Length 0 means up to the zero byte.
  EXPECT_EQ(0, std::memcmp(ArchiveMakeKey("ABCDEFGH", 0).bytes, want, 7));
}

TEST(ArchiveKey, ShortAndEmptyStringsTakeTheDefaultString) {
  const std::string def = ArchiveDefaultKeyString();
  ASSERT_EQ(def.size(), 8u);
  for (char c : def) EXPECT_TRUE(c >= 'A' && c <= 'Z');
  const std::string cases[] = {"", "x", "ab", "xyz"};
  for (const std::string& s : cases) {
    std::string joined = s + def;
    ArchiveKey a = ArchiveMakeKey(s.c_str(), s.size());
    ArchiveKey b = ArchiveMakeKey(joined.c_str(), joined.size());
    EXPECT_EQ(0, std::memcmp(a.bytes, b.bytes, 7)) << s;
    writer::WriterKey w = writer::WriterMakeKey(s);
    EXPECT_EQ(0, std::memcmp(a.bytes, w.bytes, 7)) << s;
  }
  // Four bytes are enough on their own.
  ArchiveKey four = ArchiveMakeKey("abcd", 4);
  std::string joined = "abcd" + def;
  ArchiveKey longer = ArchiveMakeKey(joined.c_str(), joined.size());
  EXPECT_NE(0, std::memcmp(four.bytes, longer.bytes, 7));
}

TEST(ArchiveXor, ScramblesByPositionAndUndoesItself) {
  ArchiveKey key = ArchiveMakeKey("0123456789", 10);
  Bytes data = Sample(1000, 0, 7);
  for (uint64_t start : {0ull, 5ull, 6ull, 7ull, 123456789ull}) {
    Bytes x = data;
    ArchiveXorDecode(x.data(), x.size(), start, key);
    for (size_t i = 0; i < x.size(); ++i)
      ASSERT_EQ(x[i], data[i] ^ key.bytes[(start + i) % 7]) << start << " " << i;
    // A middle part scrambled by itself matches the whole run.
    Bytes part(data.begin() + 333, data.begin() + 777);
    ArchiveXorDecode(part.data(), part.size(), start + 333, key);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), x.begin() + 333));
    ArchiveXorDecode(x.data(), x.size(), start, key);
    EXPECT_EQ(x, data);
  }
}

TEST(LzDecode, WorkedExampleAndEdgeItems) {
  struct Case {
    const char* what;
    Bytes stream;
    std::string want;
  };
  const Case cases[] = {
      {"abcabcabca", {0x0A, 0, 0, 0, 0x0F, 0, 0, 0, 0xFF, 'a', 'b', 'c', 0xFF, 0x18, 0x02},
       "abcabcabca"},
      // Length 10 at distance 3: code (6 << 3) | class 0.
      {"repeat 3 to 10", {13, 0, 0, 0, 15, 0, 0, 0, 0xFF, 'x', 'y', 'z', 0xFF, 0x30, 0x02},
       "xyzxyzxyzxyzx"},
      {"escape literal", {3, 0, 0, 0, 13, 0, 0, 0, 'E', 'a', 'E', 'E', 'b'}, "aEb"},
      // Escape 0x10: code 0x18 is written 0x19 (codes of E and above get one added).
      {"code above escape", {10, 0, 0, 0, 15, 0, 0, 0, 0x10, 'a', 'b', 'c', 0x10, 0x19, 0x02},
       "abcabcabca"},
      // Code 0x10 itself (length 6, class 0) is written as E + 1.
      {"code equal to escape", {7, 0, 0, 0, 13, 0, 0, 0, 0x10, 'q', 0x10, 0x11, 0x00}, "qqqqqqq"},
      // Extra length byte: L = 0 + 1 * 32, copy 36.
      {"extended length", {37, 0, 0, 0, 14, 0, 0, 0, 0xFF, 'z', 0xFF, 0x04, 0x01, 0x00},
       std::string(37, 'z')},
      // Two distance bytes (class 1), distance 0x0002 + 1.
      {"two distance bytes", {6, 0, 0, 0, 15, 0, 0, 0, 0xFF, '1', '2', 0xFF, 0x01, 0x01, 0x00},
       "121212"},
      // Class 3 takes the last distance plus one: 2 then 3.
      {"class 3", {11, 0, 0, 0, 17, 0, 0, 0, 0xFF, 'a', 'b', 'c', 0xFF, 0x00, 0x01, 0xFF, 0x03},
       "abcbcbccbcc"},
  };
  for (const Case& c : cases) {
    Bytes out(c.want.size());
    EXPECT_EQ(LzDecode(c.stream.data(), c.stream.size(), out.data(), out.size()),
              static_cast<int64_t>(c.want.size()))
        << c.what;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.want) << c.what;
  }
}

TEST(LzDecode, SizeAloneReadsOnlyTheHead) {
  const uint8_t head[9] = {0x34, 0x12, 0, 0, 0xFF, 0xFF, 0, 0, 0x00};
  EXPECT_EQ(LzDecode(head, 9, nullptr, 0), 0x1234);
  EXPECT_EQ(LzDecode(head, 8, nullptr, 0), -1);
  // An empty body produces nothing and still gives the decoded size.
  const uint8_t empty[9] = {0, 0, 0, 0, 9, 0, 0, 0, 0x00};
  uint8_t out[1];
  EXPECT_EQ(LzDecode(empty, 9, out, 0), 0);
}

TEST(LzDecode, RefusesStreamsThatDoNotHoldTogether) {
  const std::vector<std::pair<const char*, Bytes>> bad = {
      {"distance before the start", {4, 0, 0, 0, 13, 0, 0, 0, 0xFF, 'a', 0xFF, 0x00, 0x05}},
      {"packed size beyond the input", {1, 0, 0, 0, 40, 0, 0, 0, 0xFF, 'a'}},
      {"packed size below the head", {0, 0, 0, 0, 3, 0, 0, 0, 0xFF}},
      {"cut distance byte", {8, 0, 0, 0, 12, 0, 0, 0, 0xFF, 'a', 0xFF, 0x01, 0x00}},
      {"cut after escape", {2, 0, 0, 0, 11, 0, 0, 0, 0xFF, 'a', 0xFF}},
      {"more output than declared", {1, 0, 0, 0, 11, 0, 0, 0, 0xFF, 'a', 'b'}},
      {"less output than declared", {5, 0, 0, 0, 11, 0, 0, 0, 0xFF, 'a', 'b'}},
      {"copy past the end", {5, 0, 0, 0, 13, 0, 0, 0, 0xFF, 'a', 0xFF, 0x08, 0x00}},
  };
  for (const auto& [what, stream] : bad) {
    Bytes out(64);
    EXPECT_EQ(LzDecode(stream.data(), stream.size(), out.data(), out.size()), -1) << what;
  }
  // Room smaller than the decoded size.
  const Bytes ok = {3, 0, 0, 0, 12, 0, 0, 0, 0xFF, 'a', 'b', 'c'};
  Bytes out(2);
  EXPECT_EQ(LzDecode(ok.data(), ok.size(), out.data(), out.size()), -1);
}

TEST(LzCodec, RoundTripsEveryEncoderChoice) {
  std::vector<writer::LzOptions> options(4);
  options[1].extendedLengthAlways = true;
  options[2].wideDistances = true;
  options[3].noMatches = true;
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{5}, size_t{300}, size_t{70000}, size_t{300000}}) {
      Bytes data = Sample(size, kind, static_cast<uint32_t>(size + kind));
      for (const auto& o : options) ASSERT_EQ(LzRoundTrip(data, o), data) << kind << " " << size;
    }
  }
  // Long runs use the extra length byte and overlapping copies.
  Bytes run(50000, 'r');
  run[0] = 'x';
  Bytes packed = writer::LzEncode(run.data(), run.size());
  EXPECT_LT(packed.size(), 100u);
  EXPECT_EQ(LzRoundTrip(run, {}), run);
}

namespace {

// The Huffman header of the format for all-zero weights, built bit by bit.
Bytes ZeroWeightHeader(uint64_t decodedSize) {
  std::vector<int> bits;
  auto put = [&bits](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<int>((v >> i) & 1));
  };
  int n = 1;
  while (n < 64 && (decodedSize >> n)) ++n;
  put(n - 1, 6);
  put(decodedSize, n);
  put(0, 6);  // coded size: one bit, not used
  put(0, 1);
  put(0, 3);  // weight of byte 0: k = 0, two bits
  put(0, 2);
  for (int i = 1; i < 256; ++i) {
    put(0, 3);
    put(0, 1);
    put(0, 2);
  }
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

uint8_t Reverse(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= static_cast<uint8_t>(((v >> i) & 1) << (7 - i));
  return r;
}

}  // namespace

TEST(Huffman, EqualWeightsGiveABalancedTreeOfEightBitCodes) {
  uint16_t weights[256];
  for (auto& w : weights) w = 7;
  HuffmanTree tree;
  HuffmanBuildTree(weights, &tree);
  for (int k = 0; k < 128; ++k) {  // leaves paired in index order
    EXPECT_EQ(tree.child[256 + k][0], 2 * k);
    EXPECT_EQ(tree.child[256 + k][1], 2 * k + 1);
  }
  writer::HuffmanCode codes[256];
  writer::HuffmanMakeCodes(weights, codes);
  for (int s = 0; s < 256; ++s) {
    ASSERT_EQ(codes[s].bits.size(), 8u);
    // Root first, the code is the byte's own bits from the top one down.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(codes[s].bits[i], (s >> (7 - i)) & 1) << s;
  }
}

TEST(Huffman, HandBuiltStreamDecodes) {
  // All weights 0: the same balanced tree; coded bits go low bit first, so
  // each byte's code appears bit-reversed.
  const Bytes data = {0x01, 0x80, 0x00, 0xFF, 0x5A, 0x3C};
  Bytes stream = ZeroWeightHeader(data.size());
  EXPECT_EQ(stream.size(), 194u);
  EXPECT_EQ(stream[0], 0x0B);  // n = 2 (000010), then the size 110 starts
  for (uint8_t b : data) stream.push_back(Reverse(b));
  Bytes out(data.size());
  EXPECT_EQ(HuffmanDecode(stream.data(), stream.size(), out.data(), out.size()), 6);
  EXPECT_EQ(out, data);
  // The encoder writes the same coded bits for the same weights.
  const uint16_t zero[256] = {};
  writer::HuffmanOptions o;
  o.weights = zero;
  Bytes mine = writer::HuffmanEncode(data.data(), data.size(), o);
  EXPECT_TRUE(std::equal(mine.end() - 6, mine.end(), stream.end() - 6));
  // Sizes alone come from the first bits.
  EXPECT_EQ(HuffmanDecode(stream.data(), 2, nullptr, 0), 6);
  // Coded bits cut short.
  EXPECT_EQ(HuffmanDecode(stream.data(), stream.size() - 1, out.data(), out.size()), -1);
  // Room too small.
  EXPECT_EQ(HuffmanDecode(stream.data(), stream.size(), out.data(), 5), -1);
}

TEST(Huffman, TiesAndSignedDeltasFollowTheFormat) {
  // 5, 2, 2, then 9 for every other byte value.
  uint16_t weights[256];
  for (auto& w : weights) w = 9;
  weights[0] = 5;
  weights[1] = 2;
  weights[2] = 2;
  HuffmanTree tree;
  HuffmanBuildTree(weights, &tree);
  // The two 2s first (ties to the lower index); then the new 4 takes the first place
  // from 5, which becomes the second; then the two lowest of the 9s.
  const int want[3][2] = {{1, 2}, {256, 0}, {3, 4}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(tree.child[256 + k][0], want[k][0]) << k;
    EXPECT_EQ(tree.child[256 + k][1], want[k][1]) << k;
  }
  EXPECT_EQ(tree.weight[257], 9u);
  EXPECT_EQ(tree.branch[256], 0);
  EXPECT_EQ(tree.branch[0], 1);

  // The header by hand: a sign bit of 1 subtracts the delta from the previous weight.
  std::vector<int> bits;
  auto put = [&bits](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(static_cast<int>((v >> i) & 1));
  };
  const Bytes data = {0, 1, 2, 3, 200, 2, 0};
  put(2, 6);  // decoded size 7 in 3 bits
  put(7, 3);
  put(0, 6);  // coded size: one bit, read past
  put(1, 1);
  put(1, 3);  // weight of 0: 5 in 4 bits
  put(5, 4);
  put(0, 3);  // 1: 5 - 3
  put(1, 1);
  put(3, 2);
  put(0, 3);  // 2: + 0
  put(0, 1);
  put(0, 2);
  put(1, 3);  // 3: 2 + 7
  put(0, 1);
  put(7, 4);
  for (int i = 4; i < 256; ++i) {
    put(0, 3);
    put(0, 1);
    put(0, 2);
  }
  Bytes stream((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) stream[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  // Coded bits, low bit of each byte first, each code from the root down.
  writer::HuffmanCode codes[256];
  writer::HuffmanMakeCodes(weights, codes);
  EXPECT_EQ(codes[1].bits.size(), codes[2].bits.size());
  Bytes coded;
  size_t at = 0;
  for (uint8_t b : data) {
    for (uint8_t bit : codes[b].bits) {
      if (at % 8 == 0) coded.push_back(0);
      coded.back() |= static_cast<uint8_t>(bit << (at % 8));
      ++at;
    }
  }
  stream.insert(stream.end(), coded.begin(), coded.end());
  Bytes out(data.size());
  ASSERT_EQ(HuffmanDecode(stream.data(), stream.size(), out.data(), out.size()), 7);
  EXPECT_EQ(out, data);
}

TEST(Huffman, RoundTripsWithEitherDeltaSignAndDeepCodes) {
  for (int kind = 0; kind < 4; ++kind) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{16}, size_t{17}, size_t{18}, size_t{4000},
                        size_t{200000}}) {
      Bytes data = Sample(size, kind, static_cast<uint32_t>(size * 3 + kind));
      for (bool wrapping : {false, true}) {
        writer::HuffmanOptions o;
        o.wrappingDeltas = wrapping;
        Bytes coded = writer::HuffmanEncode(data.data(), data.size(), o);
        Bytes out(data.size());
        ASSERT_EQ(HuffmanDecode(coded.data(), coded.size(), out.data(), out.size()),
                  static_cast<int64_t>(size));
        ASSERT_EQ(out, data) << kind << " " << size;
      }
    }
  }
  // Fibonacci-like weights make codes far longer than the 9-bit table.
  uint16_t weights[256] = {};
  uint32_t a = 1, b = 1;
  for (int i = 0; i < 24; ++i) {
    weights[i] = static_cast<uint16_t>(a);
    uint32_t c = a + b;
    a = b;
    b = c > 65535 ? 65535 : c;
  }
  writer::HuffmanCode codes[256];
  writer::HuffmanMakeCodes(weights, codes);
  size_t longest = 0;
  for (auto& c : codes) longest = std::max(longest, c.bits.size());
  EXPECT_GT(longest, 20u);
  Bytes data;
  for (int i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>(i * 7 % 256));
  writer::HuffmanOptions o;
  o.weights = weights;
  Bytes coded = writer::HuffmanEncode(data.data(), data.size(), o);
  Bytes out(data.size());
  ASSERT_EQ(HuffmanDecode(coded.data(), coded.size(), out.data(), out.size()), 3000);
  EXPECT_EQ(out, data);
}
