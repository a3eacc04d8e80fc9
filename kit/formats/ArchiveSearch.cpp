/*
 * Lists one directory of an archive against a wildcard pattern and fills the caller's file
 * information for each match. ArchiveFindFirst splits the pattern, walks to its directory and
 * looks for a first match; ArchiveFindNext goes on from there. Both rely on FindMatch, which
 * leaves `next` on the match it found, so each caller must step past it. The search only points to
 * its archive, which therefore has to stay open as long as the search is used.
 */
#include "kit/formats/ArchiveSearch.h"

#include <cstring>
#include <ctime>

namespace formats {

namespace {

// Names that cannot stand for one file of a folder: they would let a listed
// name lead elsewhere once the game joins it to a path.
bool IsHiddenName(uint32_t codePage, const std::string& name) {
  if (name.empty() || name == ArchiveAsciiText(codePage, ".") ||
      name == ArchiveAsciiText(codePage, ".."))
    return true;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(name.data());
  for (size_t i = 0; i < name.size();) {
    size_t n = ArchiveCharLength(codePage, p + i, name.size() - i);
    // A colon counts as a separator here too, just as ArchiveSplitPath treats it.
    if (ArchiveIsSeparator(codePage, p + i, n, true)) return true;
    // All bytes of the character must be zero: in UTF-16 a plain "A" also holds a zero byte.
    bool zero = true;
    for (size_t k = 0; k < n; ++k) zero = zero && p[i + k] == 0;
    if (zero) return true;
    i += n;
  }
  return false;
}

// A zero code unit inside the name, before its padding.
bool HoldsZero(const ArchiveNameView& name, const uint8_t* form, uint32_t codePage) {
  const size_t n = 4 * static_cast<size_t>(name.w);
  for (size_t i = name.NameBytes(form, codePage); i < n; ++i)
    if (form[i]) return true;
  return false;
}

// Describes either a record, with `r` and `name` both given, or a dot entry, with `r` null and
// `dots` given.
void FillInfo(const ArchiveState& a, const ArchiveFileRecord* r, const ArchiveNameView* name,
              const char* dots, KitFileInfoW* info) {
  std::memset(info, 0, sizeof *info);
  std::u16string wide;
  if (r) {
    std::string original = name->OriginalName(a.codePage);
    // A name that cannot be converted is shown as "?", so its entry is still listed.
    if (!ArchiveToUtf16(a.codePage, original, &wide)) wide.assign(1, u'?');
    info->isDirectory = r->IsDirectory() ? 1 : 0;
    info->size = static_cast<int64_t>(r->size);
    info->creationTime = ArchiveFileTimeToDate(r->creationTime);
    info->lastWriteTime = ArchiveFileTimeToDate(r->writeTime);
  } else {
    for (const char* c = dots; *c; ++c) wide.push_back(static_cast<char16_t>(*c));
    info->isDirectory = 1;
  }
  // Longer names are cut to 259 units, leaving room for the closing zero.
  size_t n = wide.size() < 259 ? wide.size() : 259;
  std::memcpy(info->name, wide.data(), n * sizeof(char16_t));
  info->name[n] = 0;
}

// Moves to the first match at or after search.next; false when there is none.
bool FindMatch(ArchiveSearch& s, KitFileInfoW* info) {
  const ArchiveState& a = *s.archive;
  ArchiveDirectoryRecord dir;
  if (!ArchiveDirectoryRecordAt(a, s.directory, &dir)) return false;
  // Entries beyond the table end are cut off where the table ends.
  uint64_t entries = 0;
  {
    // If the last entry lies inside the table, one probe settles it. Otherwise a binary search
    // finds the first entry outside, relying on all later ones being outside too: with 10 entries
    // claimed and 4 present it probes 5, 2, 3 and 4 and ends at 4.
    uint64_t lo = 0, hi = dir.entryCount;
    uint64_t probe;
    if (hi == 0 || ArchiveEntryOffset(a, dir, hi - 1, &probe)) {
      entries = hi;
    } else {
      while (lo < hi) {  // first index whose record is outside
        uint64_t mid = lo + (hi - lo) / 2;
        if (ArchiveEntryOffset(a, dir, mid, &probe)) lo = mid + 1;
        else hi = mid;
      }
      entries = lo;
    }
  }
  const bool root = s.directory == kArchiveRoot;
  // Listing indices run past the records: `entries` stands for "." and, below the root, `entries +
  // 1` for "..".
  const uint64_t total = entries + (root ? 1 : 2);
  for (uint64_t i = s.next; i < total; ++i) {
    if (i < entries) {
      uint64_t at;
      ArchiveFileRecord r;
      ArchiveNameView name;
      // A record or name that cannot be loaded is passed over, and the listing goes on with the
      // next one.
      if (!ArchiveEntryOffset(a, dir, i, &at) || !ArchiveFileRecordAt(a, at, &r) ||
          !ArchiveNameAt(a, r.nameOffset, &name))
        continue;
      const uint32_t cp = a.codePage;
      // An entry carries its original and its search name separately, and the listing shows one
      // but matches the other, so both have to pass.
      if (HoldsZero(name, name.original, cp) || HoldsZero(name, name.search, cp) ||
          IsHiddenName(cp, name.OriginalName(cp)) || IsHiddenName(cp, name.SearchName(cp)))
        continue;
      if (WildcardMatch(cp, name.SearchName(cp), s.pattern) != 0) continue;
      if (info) FillInfo(a, &r, &name, nullptr, info);
      s.next = i;
      return true;
    }
    const char* dots = i == entries ? "." : "..";
    if (WildcardMatch(a.codePage, ArchiveAsciiText(a.codePage, dots), s.pattern) != 0) continue;
    if (info) FillInfo(a, nullptr, nullptr, dots, info);
    s.next = i;
    return true;
  }
  return false;
}

}  // namespace

KitDate ArchiveFileTimeToDate(uint64_t fileTime) {
  KitDate d{};
  if (fileTime == 0) return d;
  // A FILETIME counts 100 ns steps from 1601, and 11644473600 seconds lie between then and 1970:
  // 116444736000000000 becomes 0, the Unix epoch. Dividing before the cast keeps even the largest
  // value within int64_t.
  const int64_t seconds = static_cast<int64_t>(fileTime / 10000000ull) - 11644473600LL;
  time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return d;
  d.year = tm.tm_year + 1900;
  d.mon = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.min = tm.tm_min;
  d.sec = tm.tm_sec;
  return d;
}

// "data\*.png" gives the file name "*.PNG" and the directory "DATA"; the separator belongs to
// neither. For "\a" the directory is empty but `hasDirectory` is true, which tells it from a bare
// "a".
void ArchiveSplitPath(uint32_t codePage, const std::string& path, std::string* fileName,
                      std::string* directory, bool* hasDirectory) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  size_t lastSep = std::string::npos, lastLen = 0;
  for (size_t i = 0; i < path.size();) {
    // Stepping by whole characters keeps a trail byte equal to a backslash from splitting the
    // path.
    size_t n = ArchiveCharLength(codePage, p + i, path.size() - i);
    if (ArchiveIsSeparator(codePage, p + i, n, true)) {
      lastSep = i;
      lastLen = n;
    }
    i += n;
  }
  if (lastSep == std::string::npos) {
    *fileName = ArchiveUpperAscii(codePage, path);
    directory->clear();
    *hasDirectory = false;
    return;
  }
  *fileName = ArchiveUpperAscii(codePage, path.substr(lastSep + lastLen));
  *directory = ArchiveUpperAscii(codePage, path.substr(0, lastSep));
  *hasDirectory = true;
}

// Null also when the pattern's directory cannot be entered. A pattern without a directory part
// searches the root.
std::unique_ptr<ArchiveSearch> ArchiveFindFirst(ArchiveState& archive, const std::string& pattern,
                                                KitFileInfoW* info) {
  auto search = std::make_unique<ArchiveSearch>();
  search->archive = &archive;
  std::string fileName, directory;
  bool hasDirectory;
  ArchiveSplitPath(archive.codePage, pattern, &fileName, &directory, &hasDirectory);
  search->pattern = fileName;
  ArchiveDirCursor cursor = kArchiveRoot;
  if (hasDirectory && ArchiveChangeDir(archive, cursor, directory) != 0) return nullptr;
  search->directory = cursor;
  search->next = 0;
  if (!FindMatch(*search, info)) return nullptr;
  ++search->next;
  return search;
}

int ArchiveFindNext(ArchiveSearch& search, KitFileInfoW* info) {
  if (!FindMatch(search, info)) return -1;
  ++search.next;
  return 0;
}

}  // namespace formats
