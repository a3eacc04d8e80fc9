// Names inside archives: search forms, separators, code-page conversion and
// the wildcard rule of file searches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

struct ArchiveSearchName {
  std::vector<uint8_t> words;  // 4 * w bytes: the search form padded with zero bytes
  uint16_t parity = 0;
  uint32_t w = 0;              // may exceed 65535 for names no entry can hold
  size_t consumed = 0;         // bytes of the path part taken (without the separator)
};

// Search form of the path part at `p` (up to the first "\\", "/" or the end).
ArchiveSearchName ArchiveMakeSearchName(uint32_t codePage, const uint8_t* p, size_t size);
// A to Z for a to z, other characters kept.
std::string ArchiveUpperAscii(uint32_t codePage, const std::string& text);
// True when the character at p (of n bytes) is "\\" or "/" (or ":" when asked).
bool ArchiveIsSeparator(uint32_t codePage, const uint8_t* p, size_t n, bool colon = false);
// "." or ".." (or any ASCII text) in the code page.
std::string ArchiveAsciiText(uint32_t codePage, const char* ascii);

// Text conversion between UTF-16 and an archive's code page; false when it fails.
bool ArchiveFromUtf16(uint32_t codePage, const std::u16string& in, std::string* out);
bool ArchiveToUtf16(uint32_t codePage, const std::string& in, std::u16string* out);
bool ArchiveConvert(uint32_t fromCodePage, uint32_t toCodePage, const std::string& in,
                    std::string* out);

// 0 when `name` matches `pattern` (both in the code page), -1 otherwise:
// "?" takes one character; a star takes everything up to the first occurrence
// of the character after it (no backtracking), or the rest at the end.
int WildcardMatch(uint32_t codePage, const std::string& name, const std::string& pattern);

}  // namespace formats
