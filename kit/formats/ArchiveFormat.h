// The kpd archive format: header, table records, keys and scrambling.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

constexpr uint16_t kArchiveMagic = 0x5844;  // "DX"
constexpr uint16_t kArchiveVersion = 8;
constexpr size_t kArchiveHeaderSize = 64;
constexpr size_t kArchiveFileRecordSize = 72;
constexpr size_t kArchiveDirectoryRecordSize = 32;
constexpr uint64_t kArchiveNone = 0xFFFFFFFFFFFFFFFFull;
constexpr uint32_t kArchiveFlagNoScramble = 1;
constexpr uint32_t kArchiveFlagTablesRaw = 2;
constexpr uint64_t kArchiveAttrDirectory = 16;
constexpr uint8_t kArchiveHuffmanWhole = 255;
constexpr size_t kArchiveKeyStringMax = 63;
constexpr size_t kArchiveFileKeyStringMax = 2040;

struct ArchiveHeader {
  uint16_t magic = 0;
  uint16_t version = 0;
  uint32_t tablesSize = 0;
  uint64_t dataStart = 0;
  uint64_t tablesStart = 0;
  uint64_t fileTableOffset = 0;
  uint64_t dirTableOffset = 0;
  uint32_t codePage = 0;
  uint32_t flags = 0;
  uint8_t huffmanSpan = 0;
};

// Reads the 64 header bytes; false unless magic and version are ours and the
// data start lies between the header and the tables.
bool ArchiveParseHeader(const uint8_t* bytes, size_t size, ArchiveHeader* out);
// The first 4 bytes alone: magic and version.
bool ArchiveCheckMagic(const uint8_t* bytes, size_t size);

struct ArchiveFileRecord {
  uint64_t nameOffset = 0;
  uint64_t attributes = 0;
  uint64_t creationTime = 0;
  uint64_t accessTime = 0;
  uint64_t writeTime = 0;
  uint64_t dataOffset = 0;  // directory: offset of its directory record
  uint64_t size = 0;
  uint64_t lzSize = kArchiveNone;
  uint64_t huffmanSize = kArchiveNone;
  bool IsDirectory() const { return (attributes & kArchiveAttrDirectory) != 0; }
};

struct ArchiveDirectoryRecord {
  uint64_t fileRecord = 0;
  uint64_t parent = kArchiveNone;
  uint64_t entryCount = 0;
  uint64_t firstEntry = 0;
};

ArchiveFileRecord ArchiveLoadFileRecord(const uint8_t* p);
ArchiveDirectoryRecord ArchiveLoadDirectoryRecord(const uint8_t* p);

// Code pages of archive names; unknown values read as 932.
uint32_t ArchiveNormaliseCodePage(uint32_t codePage);
// Bytes of the character that starts at `p` (at most `remaining`), in the code page.
size_t ArchiveCharLength(uint32_t codePage, const uint8_t* p, size_t remaining);
// Bytes of one code unit of the code page (1, 2 or 4).
size_t ArchiveUnitSize(uint32_t codePage);

struct ArchiveKey {
  uint8_t bytes[7] = {};
};

// The key string an archive uses when the game sets none (a build setting).
const std::string& ArchiveDefaultKeyString();
// Length 0 stands for the text up to its zero byte.
ArchiveKey ArchiveMakeKey(const void* keyString, size_t length);
// XOR with key[(position + i) mod 7]; scrambles and unscrambles alike.
void ArchiveXorDecode(void* data, size_t length, uint64_t position, const ArchiveKey& key);

}  // namespace formats
