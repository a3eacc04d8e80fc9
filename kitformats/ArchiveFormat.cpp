/*
 * Turns the raw bytes of an archive into header and table records, and undoes the XOR scrambling
 * of its data. The header is checked before it is handed out, while the record loaders trust their
 * caller for the bounds. The code page functions tell how wide a unit or a character of a name is.
 * ArchiveMakeKey condenses a key string into 7 bytes, which ArchiveXorDecode repeats over the data
 * according to position.
 */
#include "kitformats/ArchiveFormat.h"

#include <cstring>
#include <vector>

#include "BuildSettings.h"
#include "kitformats/ByteOrder.h"
#include "kitformats/Crc32.h"

namespace formats {

bool ArchiveCheckMagic(const uint8_t* bytes, size_t size) {
  return size >= 4 && LoadU16(bytes) == kArchiveMagic && LoadU16(bytes + 2) == kArchiveVersion;
}

// On failure `out` is left untouched. The size is tested first, as the loads below have no bounds
// check of their own.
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

// Reads nine 8-byte fields, 72 bytes from `p`, without knowing the table's length: the caller must
// make sure they are there.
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

// Reads 32 bytes from `p`, with the same duty on the caller.
ArchiveDirectoryRecord ArchiveLoadDirectoryRecord(const uint8_t* p) {
  ArchiveDirectoryRecord r;
  r.fileRecord = LoadU64(p);
  r.parent = LoadU64(p + 8);
  r.entryCount = LoadU64(p + 16);
  r.firstEntry = LoadU64(p + 24);
  return r;
}

// A code page outside this list, 0 included, is treated as 932.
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

// Bytes taken by the character at `p`, judged by its lead byte and cut to `remaining`. Under 932,
// a lead byte 0x83 gives 2, but 1 when it is the last byte. The result is 0 only when nothing
// remains, so a loop stepping by it always advances.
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
      // A stray continuation byte (0x80 to 0xBF) counts as one byte.
      n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      break;
    case 1200: case 1201: {
      n = 2;
      if (remaining >= 4) {
        uint16_t u = codePage == 1200 ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                                      : static_cast<uint16_t>((p[0] << 8) | p[1]);
        // A high surrogate takes its partner along as one 4-byte character. In code page 1200 the
        // bytes 3D D8 load as 0xD83D and give 4; with fewer than 4 bytes left the unit stays at 2.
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
  return n < remaining ? n : remaining;
}

const std::string& ArchiveDefaultKeyString() {
  static const std::string key = LUMAVALE_ARCHIVE_DEFAULT_KEY;
  return key;
}

// A `length` of 0 means that `keyString` ends at its first zero byte, or is null for an empty
// text; any other length is taken as it is, zero bytes included.
ArchiveKey ArchiveMakeKey(const void* keyString, size_t length) {
  const char* s = static_cast<const char*>(keyString);
  std::string text;
  if (length == 0) {
    text = s ? std::string(s) : std::string();
  } else {
    text.assign(s, length);
  }
  if (text.size() < 4) {
    // Appended after the text's own end, as a C string would be.
    text = std::string(text.c_str()) + ArchiveDefaultKeyString();
  }
  std::string even, odd;
  even.reserve(text.size() / 2 + 1);
  odd.reserve(text.size() / 2 + 1);
  // The characters at even and odd indexes are hashed apart: "abcdef" splits into "ace" and "bdf".
  for (size_t i = 0; i < text.size(); ++i) (i % 2 ? odd : even).push_back(text[i]);
  uint32_t e = Crc32(even.data(), even.size());
  uint32_t o = Crc32(odd.data(), odd.size());
  ArchiveKey key;
  // Lowest byte first: 0x12345678 gives 78 56 34 12. The second checksum supplies only its low
  // three bytes, its top byte being dropped to make 7.
  for (int i = 0; i < 4; ++i) key.bytes[i] = static_cast<uint8_t>(e >> (8 * i));
  for (int i = 0; i < 3; ++i) key.bytes[4 + i] = static_cast<uint8_t>(o >> (8 * i));
  return key;
}

// XOR is its own inverse, so the same call scrambles and unscrambles. `position` is the place of
// the first byte in the keyed run: 10 starts at key byte 3 (10 % 7), so data read in pieces
// decodes as it would in one go.
void ArchiveXorDecode(void* data, size_t length, uint64_t position, const ArchiveKey& key) {
  uint8_t* p = static_cast<uint8_t*>(data);
  size_t k = static_cast<size_t>(position % 7);
  // 56 bytes hold the key a whole number of times and of 8-byte words.
  uint8_t pattern[56];
  for (size_t i = 0; i < 56; ++i) pattern[i] = key.bytes[(k + i) % 7];
  uint64_t words[7];
  std::memcpy(words, pattern, sizeof words);
  size_t i = 0;
  for (; i + 56 <= length; i += 56) {
    uint64_t chunk[7];
    // Copying through `chunk` lets `data` have any alignment, and byte order does not matter as
    // both operands are loaded alike.
    std::memcpy(chunk, p + i, 56);
    for (int w = 0; w < 7; ++w) chunk[w] ^= words[w];
    std::memcpy(p + i, chunk, 56);
  }
  // The bytes done so far are a multiple of 56, so the tail starts again at pattern[0]. A length
  // of 100 leaves 44 bytes for this loop.
  for (size_t j = 0; i < length; ++i, ++j) p[i] ^= pattern[j];
}

}  // namespace formats
