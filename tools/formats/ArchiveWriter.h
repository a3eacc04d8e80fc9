// Writer of kpd archives: folders and files in every stored form the
// archive reader takes (raw, LZ, Huffman whole and split, LZ + Huffman),
// scrambled with a key string or not.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace writer {

enum class StoredForm {
  kAuto,       // LZ and Huffman where they make the file smaller
  kRaw,
  kLz,
  kHuffman,
  kLzHuffman,
};

struct ArchiveEntry {
  std::string name;  // bytes in the archive's name code page
  bool directory = false;
  std::vector<uint8_t> data;
  std::vector<ArchiveEntry> children;  // directories only, in listing order
  uint64_t creationTime = 0;           // Windows FILETIME
  uint64_t writeTime = 0;
  std::optional<StoredForm> form;      // else the archive's default
};

struct ArchiveWriterOptions {
  std::optional<std::string> keyString;  // none: the default key string
  bool scramble = true;
  bool rawTables = false;       // tables block stored without compression
  uint8_t huffmanSpan = 255;    // 255: whole streams; else kilobytes kept at each end
  uint32_t codePage = 932;
  StoredForm defaultForm = StoredForm::kAuto;
};

// Throws std::invalid_argument naming both entries when two files, or two folders,
// of one folder have names that differ only in the case of a to z, and when a
// file and a folder below the root do.
std::vector<uint8_t> WriteArchive(const ArchiveEntry& root, const ArchiveWriterOptions& options);

// Search form of a name (a to z made capital, other bytes kept).
std::string ArchiveSearchForm(const std::string& name, uint32_t codePage);

// The key material, written apart from the reader's so each checks the other.
struct WriterKey {
  uint8_t bytes[7];
};
uint32_t WriterCrc32(const void* data, size_t size);
WriterKey WriterMakeKey(const std::string& keyString);
void WriterXor(uint8_t* data, size_t size, uint64_t position, const WriterKey& key);
const char* WriterDefaultKeyString();

}  // namespace writer
