// File searches inside an archive: one directory listed against a wildcard
// pattern, its entries in record order, then "." and (below the root) "..".
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "kit/KitFile.h"
#include "kit/formats/Archive.h"

namespace formats {

struct ArchiveSearch {
  ArchiveState* archive = nullptr;
  std::string pattern;  // file-name pattern in search form
  uint64_t directory = kArchiveRoot;
  uint64_t next = 0;    // listing index to look at next
};

// Splits at the last "\\", "/" or ":"; the directory part is empty when there is none.
void ArchiveSplitPath(uint32_t codePage, const std::string& path, std::string* fileName,
                      std::string* directory, bool* hasDirectory);
// `pattern` is in the archive's code page. Null when nothing matches.
std::unique_ptr<ArchiveSearch> ArchiveFindFirst(ArchiveState& archive, const std::string& pattern,
                                                KitFileInfoW* info);
int ArchiveFindNext(ArchiveSearch& search, KitFileInfoW* info);

// Local date of a Windows FILETIME (zero for 0).
KitDate ArchiveFileTimeToDate(uint64_t fileTime);

}  // namespace formats
