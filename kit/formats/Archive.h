// One open archive: its header, decoded tables, key and the bytes behind it
// (an archive file read by position, or an image in memory), with the
// lookups that walk its directory tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/formats/ArchiveBuffer.h"
#include "kit/formats/ArchiveFormat.h"
#include "kit/formats/ArchiveNames.h"

namespace formats {

// Deepest folder nesting walked; deeper (or looping) tables are refused there.
constexpr int kArchiveMaxDepth = 256;

struct ArchiveState {
  bool inUse = false;
  ArchiveHeader header;
  uint32_t codePage = 932;
  // An archive file, read by position (one descriptor for all its streams).
  std::function<int64_t(void* buffer, size_t size, uint64_t offset)> readAt;
  uint64_t sourceSize = 0;  // bytes of the archive file or image
  // A memory image.
  uint8_t* image = nullptr;
  uint32_t imageSize = 0;
  bool copied = false;
  bool keepScrambled = false;
  bool unscrambledInPlace = false;
  std::vector<uint8_t> ownImage;
  void* callerImage = nullptr;
  // Tables and keys.
  std::vector<uint8_t> tables;
  uint64_t fileTable = 0;
  uint64_t dirTable = 0;
  ArchiveKey key;
  bool noScramble = false;
  std::string keyString;
  std::u16string path;

  bool IsMemory() const { return image != nullptr; }
};

// A name entry of the tables block, bounds-checked.
struct ArchiveNameView {
  uint32_t w = 0;
  uint16_t parity = 0;
  const uint8_t* search = nullptr;    // 4 * w bytes
  const uint8_t* original = nullptr;  // 4 * w bytes
  std::string SearchText() const;     // up to the first zero byte (what file keys take)
  // Up to the first zero code unit of the code page: the whole name, also in
  // code pages of two- and four-byte units.
  std::string SearchName(uint32_t codePage) const;
  std::string OriginalName(uint32_t codePage) const;
  // Bytes of the name proper, before its zero padding.
  size_t NameBytes(const uint8_t* form, uint32_t codePage) const;
};

bool ArchiveFileRecordAt(const ArchiveState& a, uint64_t offset, ArchiveFileRecord* out);
bool ArchiveDirectoryRecordAt(const ArchiveState& a, uint64_t offset, ArchiveDirectoryRecord* out);
bool ArchiveNameAt(const ArchiveState& a, uint64_t offset, ArchiveNameView* out);
// File-table offset of entry `index` of a directory, false when it lies outside the table.
bool ArchiveEntryOffset(const ArchiveState& a, const ArchiveDirectoryRecord& dir, uint64_t index,
                        uint64_t* offset);
bool ArchiveNameMatches(const ArchiveNameView& name, const ArchiveSearchName& want);

// Keeps the key string (the given one, else the default; at most 63 bytes) and makes the key.
void ArchiveSetKeyString(ArchiveState& a, const char* keyString, size_t length);
// Decodes the tables block from its stored bytes (`stored` is changed). False when it does not
// hold together.
bool ArchiveDecodeTables(ArchiveState& a, std::vector<uint8_t>& stored);

// ---- Lookups (they walk from a cursor, the root between operations) ---------------

// The current directory of one walk, as an offset in the directory table.
using ArchiveDirCursor = uint64_t;
constexpr ArchiveDirCursor kArchiveRoot = 0;

// Makes the named subdirectory of `cursor` current; -1 when there is none.
int ArchiveSearchFileName(const ArchiveState& a, ArchiveDirCursor& cursor,
                          const ArchiveSearchName& name);
// Walks `path` (in the archive's code page). -1 when a component is missing;
// `failing` then gets that component's search form.
int ArchiveChangeDir(const ArchiveState& a, ArchiveDirCursor& cursor, const std::string& path,
                     ArchiveSearchName* failing = nullptr);

struct ArchiveFoundFile {
  uint64_t fileRecord = 0;  // offset in the file table
  uint64_t directory = 0;   // offset of the holding directory in the directory table
  ArchiveFileRecord record;
};
std::optional<ArchiveFoundFile> ArchiveFindFileRecord(const ArchiveState& a,
                                                      const std::string& path);

// Key string of one file: the archive's key string, its search form, then
// those of the folders around it outward.
std::string ArchiveMakeFileKeyString(const ArchiveState& a, uint64_t directory,
                                     const ArchiveFileRecord& file);
ArchiveKey ArchiveMakeFileKey(const ArchiveState& a, uint64_t directory,
                              const ArchiveFileRecord& file);

// Where a file's stored bytes lie and how long they are; false when its
// sizes do not fit each other or its bytes the room before the tables.
struct ArchiveStoredExtent {
  uint64_t start = 0;   // in the archive file or image
  uint64_t length = 0;
  uint64_t coded = 0;   // N: the length of the Huffman layer's input (LZ stream or data)
  uint64_t half = 0;    // bytes kept at each end by a split Huffman layer
  bool split = false;   // only both ends are Huffman-coded (a span of 0 codes none of it)
};
bool ArchiveStoredExtentOf(const ArchiveState& a, const ArchiveFileRecord& file,
                           ArchiveStoredExtent* out);
// What can be checked of a file's unscrambled stored bytes without decoding
// them: the sizes in the heads of its streams against its record.
bool ArchiveCheckStoredHeads(const ArchiveFileRecord& file, const ArchiveStoredExtent& extent,
                             const uint8_t* stored);
// Turns a file's unscrambled stored bytes into its S data bytes at `out`
// (room for S bytes). False on bad data, `out` then holding anything.
bool ArchiveDecodeStoredInto(const ArchiveFileRecord& file, const ArchiveStoredExtent& extent,
                             const uint8_t* stored, uint8_t* out);
// The same into a room of S bytes taken for it, once the heads agree.
bool ArchiveDecodeStored(const ArchiveFileRecord& file, const ArchiveStoredExtent& extent,
                         const uint8_t* stored, ArchiveBuffer* out);

// ---- Memory images -----------------------------------------------------------------

int ArchiveOpenMemory(ArchiveState& a, void* image, uint32_t size, bool copy, bool keepScrambled,
                      const char* keyString, const char16_t* path);
// Unscrambles (or scrambles again) every file of a scrambled image in place;
// -1, leaving the image untouched, when two files claim the same stored bytes.
int ArchiveDecodeDirInMemory(ArchiveState& a, uint64_t directory);
const void* ArchiveGetFileImage(const ArchiveState& a);
int ArchiveGetFileSize(const ArchiveState& a, uint32_t nameCodePage, const std::string& name,
                       uint32_t* position, uint32_t* size);
void ArchiveStateReset(ArchiveState& a);
// Closes an archive; a memory image unscrambled in place is given back scrambled.
void ArchiveClose(ArchiveState& a);
void ArchiveStateTerminate(ArchiveState& a);

}  // namespace formats
