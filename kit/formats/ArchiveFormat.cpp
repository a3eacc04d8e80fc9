/*
 * Decodes the fixed-layout header and records of an archive, measures characters of its code page,
 * and makes and applies the 7-byte scrambling key. The record loaders read straight from the
 * pointer they are given, so checking bounds is the caller's part. ArchiveMakeKey turns a key
 * string into a key, and ArchiveXorDecode repeats that key over data according to its position, so
 * a stretch can be decoded without the bytes before it. The only state kept between calls is fixed
 * at first use: the default key string and the result of the AVX2 probe.
 */
#include "kit/formats/ArchiveFormat.h"

#include <immintrin.h>

#include <cstring>
#include <vector>

#include "BuildSettings.h"
#include "kit/formats/ByteOrder.h"
#include "kit/formats/Crc32.h"

namespace formats {

bool ArchiveCheckMagic(const uint8_t* bytes, size_t size) {
  return size >= 4 && LoadU16(bytes) == kArchiveMagic && LoadU16(bytes + 2) == kArchiveVersion;
}

// Fields are gathered in a local header and copied out only after the checks pass, so a failed
// parse leaves `*out` as it was.
bool ArchiveParseHeader(const uint8_t* bytes, size_t size, ArchiveHeader* out) {
  if (size < kArchiveHeaderSize || !ArchiveCheckMagic(bytes, size)) return false;
  ArchiveHeader h;
  h.magic = LoadU16(bytes);
  h.version = LoadU16(bytes + 2);
  h.tablesSize = LoadU32(bytes + 4);
  h.dataStart = LoadU64(bytes + 8);
  h.tablesStart = LoadU64(bytes + 16);
  h.fileTableOffset = LoadU64(bytes + 24);
  h.dirTableOffset = LoadU64(bytes + 32);
  h.codePage = LoadU32(bytes + 40);
  h.flags = LoadU32(bytes + 44) & 0xFF;  // only the lowest byte carries flags
  h.huffmanSpan = bytes[48];
  // File data lies between the header and the tables; a data start elsewhere
  // would serve the header's or the tables' own bytes as file contents.
  if (h.dataStart < kArchiveHeaderSize || h.dataStart > h.tablesStart) return false;
  *out = h;
  return true;
}

// Nine 8-byte fields: the caller must have all 72 bytes at `p` readable.
ArchiveFileRecord ArchiveLoadFileRecord(const uint8_t* p) {
  ArchiveFileRecord r;
  r.nameOffset = LoadU64(p);
  r.attributes = LoadU64(p + 8);
  r.creationTime = LoadU64(p + 16);
  r.accessTime = LoadU64(p + 24);
  r.writeTime = LoadU64(p + 32);
  r.dataOffset = LoadU64(p + 40);
  r.size = LoadU64(p + 48);
  r.lzSize = LoadU64(p + 56);
  r.huffmanSize = LoadU64(p + 64);
  return r;
}

ArchiveDirectoryRecord ArchiveLoadDirectoryRecord(const uint8_t* p) {
  ArchiveDirectoryRecord r;
  r.fileRecord = LoadU64(p);
  r.parent = LoadU64(p + 8);
  r.entryCount = LoadU64(p + 16);
  r.firstEntry = LoadU64(p + 24);
  return r;
}

uint32_t ArchiveNormaliseCodePage(uint32_t codePage) {
  switch (codePage) {
    case 932: case 936: case 949: case 950: case 1252: case 1200: case 1201:
    case 32764: case 32766: case 32767: case 65001:
      return codePage;
    default:
      return 932;
  }
}

size_t ArchiveUnitSize(uint32_t codePage) {
  switch (codePage) {
    case 1200: case 1201: return 2;
    case 32766: case 32767: return 4;
    default: return 1;
  }
}

// Judges the length by the lead byte (or lead unit) alone and does not check what follows. Walking
// text by these lengths keeps a trail byte from being taken for ASCII: in 932 the pair 83 5C is
// one character, not a backslash at its end.
size_t ArchiveCharLength(uint32_t codePage, const uint8_t* p, size_t remaining) {
  if (remaining == 0) return 0;
  size_t n = 1;
  uint8_t c = p[0];
  switch (codePage) {
    case 932:
      n = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
      break;
    case 936: case 949: case 950:
      n = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
      break;
    case 65001:
      n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      break;
    case 1200: case 1201: {
      n = 2;
      // A high surrogate takes the next unit along as one 4-byte character; with fewer than four
      // bytes left it counts as a lone 2-byte unit.
      if (remaining >= 4) {
        uint16_t u = codePage == 1200 ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                                      : static_cast<uint16_t>((p[0] << 8) | p[1]);
        if (u >= 0xD800 && u <= 0xDBFF) n = 4;
      }
      break;
    }
    case 32766: case 32767:
      n = 4;
      break;
    default:
      n = 1;
  }
  // A character cut off by the end of the text yields just the bytes left. The result is at least
  // 1 whenever bytes remain, so loops that step by it always end.
  return n < remaining ? n : remaining;
}

const std::string& ArchiveDefaultKeyString() {
  static const std::string key = LUMAVALE_ARCHIVE_DEFAULT_KEY;
  return key;
}

// Characters at even and odd indices are hashed apart: "abcde" gives CRC-32s of "ace" and "bd".
// The key takes all four bytes of the first, lowest first, then the three lowest of the second.
ArchiveKey ArchiveMakeKey(const void* keyString, size_t length) {
  const char* s = static_cast<const char*>(keyString);
  std::string text;
  if (length == 0) {
    text = s ? std::string(s) : std::string();
  } else {
    text.assign(s, length);
  }
  // An explicit length can bring zero bytes into `text`, and a short text is cut at the first one:
  // the three bytes 'a', 0, 'b' become "a" followed by the default string.
  if (text.size() < 4) {
    // Appended after the text's own end, as a C string would be.
    text = std::string(text.c_str()) + ArchiveDefaultKeyString();
  }
  std::string even, odd;
  even.reserve(text.size() / 2 + 1);
  odd.reserve(text.size() / 2 + 1);
  for (size_t i = 0; i < text.size(); ++i) (i % 2 ? odd : even).push_back(text[i]);
  uint32_t e = Crc32(even.data(), even.size());
  uint32_t o = Crc32(odd.data(), odd.size());
  ArchiveKey key;
  for (int i = 0; i < 4; ++i) key.bytes[i] = static_cast<uint8_t>(e >> (8 * i));
  for (int i = 0; i < 3; ++i) key.bytes[4 + i] = static_cast<uint8_t>(o >> (8 * i));
  return key;
}

namespace {

// 224 bytes hold the key a whole number of times and of 32-byte vectors.
constexpr size_t kXorBlock = 224;

using XorBlock = uint8_t[kXorBlock];

// Lays the key out from the phase of `position`: at position 10 the pattern starts with key byte 3
// and reaches key byte 0 at index 4. As 224 is 32 times 7, the same pattern fits every following
// block.
void XorPattern(const ArchiveKey& key, uint64_t position, XorBlock pattern) {
  const size_t k = static_cast<size_t>(position % 7);
  for (size_t i = 0; i < kXorBlock; ++i) pattern[i] = key.bytes[(k + i) % 7];
}

// Whole blocks only; returns the bytes done.
__attribute__((target("avx2"))) size_t XorBlocksWide(uint8_t* p, size_t length,
                                                     const XorBlock pattern) {
#define LOAD(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
#define XOR_STORE(at, k) \
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + (at)), _mm256_xor_si256(LOAD(q + (at)), k))
  const __m256i k0 = LOAD(pattern), k1 = LOAD(pattern + 32), k2 = LOAD(pattern + 64),
                k3 = LOAD(pattern + 96), k4 = LOAD(pattern + 128), k5 = LOAD(pattern + 160),
                k6 = LOAD(pattern + 192);
  size_t i = 0;
  for (; i + kXorBlock <= length; i += kXorBlock) {
    uint8_t* q = p + i;
    XOR_STORE(0, k0);
    XOR_STORE(32, k1);
    XOR_STORE(64, k2);
    XOR_STORE(96, k3);
    XOR_STORE(128, k4);
    XOR_STORE(160, k5);
    XOR_STORE(192, k6);
  }
#undef XOR_STORE
#undef LOAD
  return i;
}

// The same work in 28 words of 8 bytes, for processors without AVX2. Copying through memcpy avoids
// any demand on the alignment of `p`.
size_t XorBlocks(uint8_t* p, size_t length, const XorBlock pattern) {
  uint64_t key[28];
  std::memcpy(key, pattern, sizeof key);
  size_t i = 0;
  for (; i + kXorBlock <= length; i += kXorBlock) {
    uint64_t chunk[28];
    std::memcpy(chunk, p + i, sizeof chunk);
    for (int w = 0; w < 28; ++w) chunk[w] ^= key[w];
    std::memcpy(p + i, chunk, sizeof chunk);
  }
  return i;
}

}  // namespace

void ArchiveXorDecode(void* data, size_t length, uint64_t position, const ArchiveKey& key) {
  uint8_t* p = static_cast<uint8_t*>(data);
  XorBlock pattern;
  XorPattern(key, position, pattern);
  // XorBlocksWide holds AVX2 instructions and may run only where the processor has them; the probe
  // is made once.
  static const bool wide = __builtin_cpu_supports("avx2");
  size_t i = wide ? XorBlocksWide(p, length, pattern) : XorBlocks(p, length, pattern);
  // The tail starts a whole number of blocks in, so the pattern applies from its start again: of
  // 500 bytes, 448 go in two blocks and the last 52 use pattern[0] to pattern[51].
  for (size_t j = 0; i < length; ++i, ++j) p[i] ^= pattern[j];
}

}  // namespace formats
