/*
 * Reads archives whose files may be XOR-scrambled, LZ-packed and Huffman-coded. Opening one from
 * memory parses the header and decodes the tables block; later lookups walk the directory and file
 * records in it and check offsets against its size. A found record is turned into an extent of
 * stored bytes, which, once XOR-decoded, pass through the Huffman and then the LZ decoder. An
 * archive in memory has its files XOR-decoded on opening unless asked otherwise, and scrambled
 * again on closing if the caller's own bytes were changed.
 */
#include "kit/formats/Archive.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "kit/formats/ByteOrder.h"
#include "kit/formats/HuffmanDecode.h"
#include "kit/formats/LzDecode.h"

namespace formats {

namespace {

// No LZ item yields more than 4098 bytes for each byte it takes; a Huffman code
// is at least one bit long. Sizes beyond these cannot come from real data.
constexpr uint64_t kLzMaxRatio = 4098;
constexpr uint64_t kHuffmanMaxRatio = 8;

bool TryResize(std::vector<uint8_t>& v, uint64_t size) {
  if (size > v.max_size()) return false;
  try {
    v.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// Stops at the first zero byte whatever the unit size, so a two-byte name 61 00 62 00 yields one
// byte. The file keys are built from this form, so SearchName cannot take its place there.
std::string ArchiveNameView::SearchText() const {
  size_t n = 0;
  while (n < 4 * static_cast<size_t>(w) && search[n]) ++n;
  return std::string(reinterpret_cast<const char*>(search), n);
}

// Stops at the first unit that is zero as a whole: with two-byte units, 61 00 62 00 00 00 gives 4.
// A name that fills all 4 * w bytes needs no terminator.
size_t ArchiveNameView::NameBytes(const uint8_t* form, uint32_t codePage) const {
  const size_t unit = ArchiveUnitSize(codePage);
  const size_t n = 4 * static_cast<size_t>(w);
  size_t i = 0;
  for (; i + unit <= n; i += unit) {
    bool zero = true;
    for (size_t k = 0; k < unit; ++k) zero = zero && form[i + k] == 0;
    if (zero) break;
  }
  return i;
}

std::string ArchiveNameView::SearchName(uint32_t codePage) const {
  return std::string(reinterpret_cast<const char*>(search), NameBytes(search, codePage));
}

std::string ArchiveNameView::OriginalName(uint32_t codePage) const {
  return std::string(reinterpret_cast<const char*>(original), NameBytes(original, codePage));
}

bool ArchiveFileRecordAt(const ArchiveState& a, uint64_t offset, ArchiveFileRecord* out) {
  uint64_t at;
  if (!CheckedAdd(a.fileTable, offset, &at) ||
      !InRange(at, kArchiveFileRecordSize, a.tables.size()))
    return false;
  *out = ArchiveLoadFileRecord(a.tables.data() + at);
  return true;
}

bool ArchiveDirectoryRecordAt(const ArchiveState& a, uint64_t offset,
                              ArchiveDirectoryRecord* out) {
  uint64_t at;
  if (!CheckedAdd(a.dirTable, offset, &at) ||
      !InRange(at, kArchiveDirectoryRecordSize, a.tables.size()))
    return false;
  *out = ArchiveLoadDirectoryRecord(a.tables.data() + at);
  return true;
}

// Name offsets count from the start of the tables, not of the file table. A name with w = 3 takes
// 4 + 24 = 28 bytes: two 16-bit fields, then the search form and the original form of 12 bytes
// each. The view points into a.tables and is valid only while they stay as they are.
bool ArchiveNameAt(const ArchiveState& a, uint64_t offset, ArchiveNameView* out) {
  if (!InRange(offset, 4, a.tables.size())) return false;
  const uint8_t* p = a.tables.data() + offset;
  uint32_t w = LoadU16(p);
  if (!InRange(offset + 4, 8ull * w, a.tables.size())) return false;
  out->w = w;
  out->parity = LoadU16(p + 2);
  out->search = p + 4;
  out->original = p + 4 + 4ull * w;
  return true;
}

bool ArchiveEntryOffset(const ArchiveState& a, const ArchiveDirectoryRecord& dir, uint64_t index,
                        uint64_t* offset) {
  uint64_t rel, at;
  if (index >= dir.entryCount || !CheckedMul(index, kArchiveFileRecordSize, &rel) ||
      !CheckedAdd(dir.firstEntry, rel, &at))
    return false;
  ArchiveFileRecord unused;
  if (!ArchiveFileRecordAt(a, at, &unused)) return false;
  *offset = at;
  return true;
}

bool ArchiveNameMatches(const ArchiveNameView& name, const ArchiveSearchName& want) {
  return name.w == want.w && name.parity == want.parity &&
         std::memcmp(name.search, want.words.data(), want.words.size()) == 0;
}

void ArchiveSetKeyString(ArchiveState& a, const char* keyString, size_t length) {
  if (keyString) {
    a.keyString.assign(keyString, length < kArchiveKeyStringMax ? length : kArchiveKeyStringMax);
  } else {
    a.keyString = ArchiveDefaultKeyString().substr(0, kArchiveKeyStringMax);
  }
  a.key = ArchiveMakeKey(a.keyString.c_str(), a.keyString.size());
}

// Works inside stored, which is XOR-decoded in place and may be moved away, so the caller must not
// rely on its contents afterwards. On failure the tables are left empty.
bool ArchiveDecodeTables(ArchiveState& a, std::vector<uint8_t>& stored) {
  const uint64_t size = a.header.tablesSize;
  if (!a.noScramble) ArchiveXorDecode(stored.data(), stored.size(), 0, a.key);
  a.tables.clear();
  if (a.header.flags & kArchiveFlagTablesRaw) {
    if (stored.size() < size) return false;
    stored.resize(size);
    a.tables = std::move(stored);
  } else {
    // Called without an output, the decoder only reports the size its data claims. The claims are
    // held against the input before memory is taken: 100 stored bytes allow at most 800 bytes of
    // LZ data, and these at most 800 * 4098 = 3278400 bytes of tables.
    int64_t lzSize = HuffmanDecode(stored.data(), stored.size(), nullptr, 0);
    if (lzSize < 0 || static_cast<uint64_t>(lzSize) > stored.size() * kHuffmanMaxRatio) return false;
    if (size > static_cast<uint64_t>(lzSize) * kLzMaxRatio) return false;
    std::vector<uint8_t> lz;
    if (!TryResize(lz, static_cast<uint64_t>(lzSize))) return false;
    if (HuffmanDecode(stored.data(), stored.size(), lz.data(), lz.size()) != lzSize) return false;
    if (LzDecode(lz.data(), lz.size(), nullptr, 0) != static_cast<int64_t>(size)) return false;
    std::vector<uint8_t> tables;
    if (!TryResize(tables, size)) return false;
    if (LzDecode(lz.data(), lz.size(), tables.data(), tables.size()) != static_cast<int64_t>(size))
      return false;
    a.tables = std::move(tables);
  }
  a.fileTable = a.header.fileTableOffset;
  a.dirTable = a.header.dirTableOffset;
  // The root's record must be there; every other record is checked where it is read.
  ArchiveDirectoryRecord root;
  if (a.fileTable > size || !ArchiveDirectoryRecordAt(a, kArchiveRoot, &root)) {
    a.tables.clear();
    return false;
  }
  return true;
}

// ---- Lookups --------------------------------------------------------------------------

namespace {

// Finds the first entry of the directory with the name, a directory or not as asked.
bool FindEntry(const ArchiveState& a, ArchiveDirCursor dirOffset, const ArchiveSearchName& name,
               bool directory, uint64_t* fileRecord, ArchiveFileRecord* record) {
  ArchiveDirectoryRecord dir;
  if (!ArchiveDirectoryRecordAt(a, dirOffset, &dir)) return false;
  for (uint64_t i = 0; i < dir.entryCount; ++i) {
    uint64_t at;
    // Entries lie one after another, so once one is out of range the later ones are too and the
    // search ends. An unreadable name further down skips only its own entry.
    if (!ArchiveEntryOffset(a, dir, i, &at)) return false;
    ArchiveFileRecord r;
    ArchiveFileRecordAt(a, at, &r);
    if (r.IsDirectory() != directory) continue;
    ArchiveNameView n;
    if (!ArchiveNameAt(a, r.nameOffset, &n) || !ArchiveNameMatches(n, name)) continue;
    *fileRecord = at;
    *record = r;
    return true;
  }
  return false;
}

// Steps by whole characters, because in CP932 the second byte of a character can be 0x5C, the code
// of the backslash.
bool HasSeparator(uint32_t codePage, const std::string& path) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  for (size_t i = 0; i < path.size();) {
    size_t n = ArchiveCharLength(codePage, p + i, path.size() - i);
    if (ArchiveIsSeparator(codePage, p + i, n)) return true;
    i += n;
  }
  return false;
}

}  // namespace

// Enters the subdirectory of that name; files are not considered. The cursor moves only after the
// target's record has been read, so on -1 it is where it was.
int ArchiveSearchFileName(const ArchiveState& a, ArchiveDirCursor& cursor,
                          const ArchiveSearchName& name) {
  uint64_t at;
  ArchiveFileRecord r;
  if (!FindEntry(a, cursor, name, true, &at, &r)) return -1;
  ArchiveDirectoryRecord check;
  if (!ArchiveDirectoryRecordAt(a, r.dataOffset, &check)) return -1;
  cursor = r.dataOffset;
  return 0;
}

// The forms "." and ".." count only as the whole path; inside a longer path they are looked up
// like other names. When a later component fails, the cursor stays in the last directory reached,
// and failing, if given, receives that component.
int ArchiveChangeDir(const ArchiveState& a, ArchiveDirCursor& cursor, const std::string& path,
                     ArchiveSearchName* failing) {
  const uint32_t cp = a.codePage;
  if (path == ArchiveAsciiText(cp, ".")) return 0;
  if (path == ArchiveAsciiText(cp, "\\") || path == ArchiveAsciiText(cp, "/")) {
    cursor = kArchiveRoot;
    return 0;
  }
  if (path == ArchiveAsciiText(cp, "..")) {
    ArchiveDirectoryRecord dir;
    if (cursor == kArchiveRoot || !ArchiveDirectoryRecordAt(a, cursor, &dir) ||
        dir.parent == kArchiveNone)
      return -1;
    ArchiveDirectoryRecord parent;
    if (!ArchiveDirectoryRecordAt(a, dir.parent, &parent)) return -1;
    cursor = dir.parent;
    return 0;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  size_t i = 0;
  while (i < path.size()) {
    ArchiveSearchName part = ArchiveMakeSearchName(cp, p + i, path.size() - i);
    const size_t sepAt = i + part.consumed;
    if (part.consumed == 0 && sepAt < path.size()) {
      cursor = kArchiveRoot;  // a leading separator, or two in a row
    } else if (part.consumed > 0) {
      if (ArchiveSearchFileName(a, cursor, part) != 0) {
        if (failing) *failing = part;
        return -1;
      }
    }
    if (sepAt >= path.size()) break;
    i = sepAt + ArchiveCharLength(cp, p + sepAt, path.size() - sepAt);
  }
  return 0;
}

// Paths start at the root, with or without a leading separator. In a\b.txt, a is entered as a
// directory; b.txt is not one, so as the last component it is sought as a file in a. If a path
// with a separator ends in a directory's name, that directory wins over a file and there is no
// result.
std::optional<ArchiveFoundFile> ArchiveFindFileRecord(const ArchiveState& a,
                                                      const std::string& path) {
  const uint32_t cp = a.codePage;
  ArchiveDirCursor cursor = kArchiveRoot;
  ArchiveFoundFile found;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  if (!HasSeparator(cp, path)) {
    ArchiveSearchName name = ArchiveMakeSearchName(cp, p, path.size());
    if (!FindEntry(a, cursor, name, false, &found.fileRecord, &found.record)) return std::nullopt;
    found.directory = cursor;
    return found;
  }
  size_t i = 0;
  int depth = 0;
  while (i < path.size()) {
    ArchiveSearchName part = ArchiveMakeSearchName(cp, p + i, path.size() - i);
    const size_t sepAt = i + part.consumed;
    const bool last = sepAt >= path.size();
    if (part.consumed == 0) {
      if (last) return std::nullopt;  // the path ends in a separator: a folder, not a file
      cursor = kArchiveRoot;
    } else if (ArchiveSearchFileName(a, cursor, part) != 0) {
      // Not a subdirectory: only the last component may name the file.
      if (!last) return std::nullopt;
      if (!FindEntry(a, cursor, part, false, &found.fileRecord, &found.record))
        return std::nullopt;
      found.directory = cursor;
      return found;
    } else if (last || ++depth > kArchiveMaxDepth) {
      return std::nullopt;  // the last component is a directory
    }
    i = sepAt + ArchiveCharLength(cp, p + sepAt, path.size() - sepAt);
  }
  return std::nullopt;
}

// Joins the archive's key string, the file's name and the names of its directories from the inside
// out, without the root: for a\b\c.txt the order is c.txt, b, a, each in search form. A name that
// would pass the limit is left out whole, and a shorter one after it may still be added. Order and
// limit decide the key, so changing either makes existing archives undecodable.
std::string ArchiveMakeFileKeyString(const ArchiveState& a, uint64_t directory,
                                     const ArchiveFileRecord& file) {
  std::string key = a.keyString;
  auto add = [&key](const ArchiveNameView& n) {
    std::string s = n.SearchText();
    if (key.size() + s.size() <= kArchiveFileKeyStringMax) key += s;
  };
  ArchiveNameView name;
  if (ArchiveNameAt(a, file.nameOffset, &name)) add(name);
  uint64_t d = directory;
  // The bound ends the climb when damaged parent links form a loop.
  for (int depth = 0; d != kArchiveRoot && depth < kArchiveMaxDepth; ++depth) {
    ArchiveDirectoryRecord dir;
    ArchiveFileRecord own;
    if (!ArchiveDirectoryRecordAt(a, d, &dir) || !ArchiveFileRecordAt(a, dir.fileRecord, &own))
      break;
    if (ArchiveNameAt(a, own.nameOffset, &name)) add(name);
    if (dir.parent == kArchiveNone) break;
    d = dir.parent;
  }
  return key;
}

ArchiveKey ArchiveMakeFileKey(const ArchiveState& a, uint64_t directory,
                              const ArchiveFileRecord& file) {
  std::string s = ArchiveMakeFileKeyString(a, directory, file);
  return ArchiveMakeKey(s.c_str(), s.size());
}

// Works out where a file's stored bytes lie and how many there are. For packed files, coded is the
// size between the layers: what Huffman decoding yields and LZ decoding takes. out is written only
// on success.
bool ArchiveStoredExtentOf(const ArchiveState& a, const ArchiveFileRecord& f,
                           ArchiveStoredExtent* out) {
  ArchiveStoredExtent e;
  if (!CheckedAdd(a.header.dataStart, f.dataOffset, &e.start)) return false;
  const bool lz = f.lzSize != kArchiveNone;
  const bool huff = f.huffmanSize != kArchiveNone;
  if (f.size == 0) {
    e.length = 0;
  } else if (!lz && !huff) {
    e.length = f.size;
  } else {
    uint64_t bound;
    if (lz && (f.lzSize < kLzHeadSize || f.lzSize > 0xFFFFFFFFull ||
               !CheckedMul(f.lzSize, kLzMaxRatio, &bound) || f.size > bound))
      return false;
    e.coded = lz ? f.lzSize : f.size;
    if (!huff) {
      e.length = f.lzSize;
    } else {
      const uint64_t half = static_cast<uint64_t>(a.header.huffmanSpan) * 1024;
      if (!CheckedMul(f.huffmanSize, kHuffmanMaxRatio, &bound)) bound = UINT64_MAX;
      if (a.header.huffmanSpan == kArchiveHuffmanWhole || e.coded <= half * 2) {
        if (e.coded > bound) return false;
        e.length = f.huffmanSize;
      } else {
        // Only the first and last half bytes are Huffman-coded; the middle is stored plain after
        // them. With a span of 4, half is 4096: of 10000 coded bytes 8192 go through Huffman and
        // 1808 do not, so a huffmanSize of 5000 gives a length of 6808.
        if (half * 2 > bound) return false;
        e.half = half;
        e.split = true;
        if (!CheckedAdd(f.huffmanSize, e.coded - half * 2, &e.length)) return false;
      }
    }
  }
  // The tables block is the last thing in an archive: stored bytes reaching
  // into it would serve the tables' own bytes as the file's.
  if (!InRange(e.start, e.length, a.sourceSize) ||
      (e.length > 0 && !InRange(e.start, e.length, a.header.tablesStart)))
    return false;
  *out = e;
  return true;
}

// Compares the sizes the packed data claims with the record, without decoding. With both layers
// the LZ head is still inside the Huffman data, so DecodeStored tests it later. The XOR layer must
// already be gone from stored.
bool ArchiveCheckStoredHeads(const ArchiveFileRecord& f, const ArchiveStoredExtent& e,
                             const uint8_t* stored) {
  const bool lz = f.lzSize != kArchiveNone;
  const bool huff = f.huffmanSize != kArchiveNone;
  if (f.size == 0 || (!lz && !huff)) return true;
  if (huff) {
    if (!lz && e.coded != f.size) return false;
    const uint64_t codedPart = e.split ? e.half * 2 : e.coded;
    return HuffmanDecode(stored, f.huffmanSize, nullptr, 0) == static_cast<int64_t>(codedPart);
  }
  return LzDecode(stored, e.coded, nullptr, 0) == static_cast<int64_t>(f.size);
}

namespace {

// Decodes into the room `room()` gives (S bytes, null when it cannot be had),
// asked for only once the heads have said how large the file is.
template <class Room>
bool DecodeStored(const ArchiveFileRecord& f, const ArchiveStoredExtent& e, const uint8_t* stored,
                  Room room) {
  const bool lz = f.lzSize != kArchiveNone;
  const bool huff = f.huffmanSize != kArchiveNone;
  // Returns before room is called, so an empty file succeeds without an output buffer.
  if (f.size == 0) return true;
  if (!lz && !huff) {
    uint8_t* out = room();
    if (!out) return false;
    std::memcpy(out, stored, f.size);
    return true;
  }
  if (!ArchiveCheckStoredHeads(f, e, stored)) return false;
  ArchiveBuffer coded;  // T: the Huffman layer's output
  const uint8_t* t = stored;
  if (huff) {
    // Without LZ, T is the file itself and is decoded straight into its room.
    uint8_t* to = nullptr;
    if (lz) {
      if (coded.Allocate(e.coded)) to = coded.data();
    } else {
      to = room();
    }
    if (!to) return false;
    if (!e.split) {
      if (HuffmanDecode(stored, f.huffmanSize, to, e.coded) != static_cast<int64_t>(e.coded))
        return false;
    } else {
      // The two ends are decoded in place of the head; the tail end then moves
      // behind the middle. With a span of 0 the coded part is empty and
      // everything is the middle.
      const uint64_t middle = e.coded - e.half * 2;
      if (HuffmanDecode(stored, f.huffmanSize, to, e.half * 2) != static_cast<int64_t>(e.half * 2))
        return false;
      // With 10000 coded bytes and a half of 4096, the tail moves from 4096 to 5904. Source and
      // target overlap, hence memmove, and it must go first because the middle then fills 4096 to
      // 5903, where the tail began.
      std::memmove(to + e.half + middle, to + e.half, e.half);
      std::memcpy(to + e.half, stored + f.huffmanSize, middle);
    }
    if (!lz) return true;
    t = coded.data();
  }
  // For Huffman-coded data this is the first time the LZ head can be read; it is tested before
  // room is asked for the output.
  if (LzDecode(t, e.coded, nullptr, 0) != static_cast<int64_t>(f.size)) return false;
  uint8_t* out = room();
  return out && LzDecode(t, e.coded, out, f.size) == static_cast<int64_t>(f.size);
}

}  // namespace

bool ArchiveDecodeStoredInto(const ArchiveFileRecord& f, const ArchiveStoredExtent& e,
                             const uint8_t* stored, uint8_t* out) {
  return DecodeStored(f, e, stored, [out] { return out; });
}

// Releases the buffer again on failure, so partly decoded bytes are not left in out.
bool ArchiveDecodeStored(const ArchiveFileRecord& f, const ArchiveStoredExtent& e,
                         const uint8_t* stored, ArchiveBuffer* out) {
  out->Release();
  if (DecodeStored(f, e, stored, [&]() -> uint8_t* {
        return out->Allocate(f.size) ? out->data() : nullptr;
      }))
    return true;
  out->Release();
  return false;
}

// ---- Memory images -----------------------------------------------------------------

namespace {

struct XorRun {
  uint64_t start;
  uint64_t length;
  // Where in the key sequence the first byte falls: the file's size, whereas the tables begin at
  // 0.
  uint64_t position;
  ArchiveKey key;
};

// Only gathers the stored ranges and their keys, so that the caller can check them together before
// touching the image. A directory already seen is skipped: this ends loops in damaged tables and
// keeps a file from being listed twice through two parents.
void CollectRuns(const ArchiveState& a, uint64_t dirOffset, int depth, std::set<uint64_t>& seen,
                 std::vector<XorRun>& runs) {
  if (depth > kArchiveMaxDepth || !seen.insert(dirOffset).second) return;
  ArchiveDirectoryRecord dir;
  if (!ArchiveDirectoryRecordAt(a, dirOffset, &dir)) return;
  for (uint64_t i = 0; i < dir.entryCount; ++i) {
    uint64_t at;
    if (!ArchiveEntryOffset(a, dir, i, &at)) return;
    ArchiveFileRecord r;
    ArchiveFileRecordAt(a, at, &r);
    if (r.IsDirectory()) {
      CollectRuns(a, r.dataOffset, depth + 1, seen, runs);
      continue;
    }
    ArchiveStoredExtent e;
    if (r.size == 0 || !ArchiveStoredExtentOf(a, r, &e) || e.length == 0) continue;
    runs.push_back({e.start, e.length, r.size, ArchiveMakeFileKey(a, dirOffset, r)});
  }
}

}  // namespace

// XOR with the same key is its own inverse, so the same call both unscrambles and scrambles again;
// ArchiveClose depends on that. Ranges and keys come from the decoded tables, not from the bytes
// being changed, so both calls find the same ones.
int ArchiveDecodeDirInMemory(ArchiveState& a, uint64_t directory) {
  if (!a.IsMemory() || a.noScramble) return -1;
  std::set<uint64_t> seen;
  std::vector<XorRun> runs;
  CollectRuns(a, directory, 0, seen, runs);
  // Stored bytes claimed by two files (damaged tables) would be XORed twice,
  // spoiling an intact neighbour: such an image is refused untouched.
  std::vector<const XorRun*> order;
  order.reserve(runs.size());
  for (const XorRun& r : runs) order.push_back(&r);
  // Once sorted by start, comparing neighbours is enough to tell whether any two overlap: after a
  // run at 100 of length 50 the next may start at 150 but not at 149.
  std::sort(order.begin(), order.end(),
            [](const XorRun* x, const XorRun* y) { return x->start < y->start; });
  for (size_t i = 1; i < order.size(); ++i)
    if (order[i]->start < order[i - 1]->start + order[i - 1]->length) return -1;
  for (const XorRun& r : runs) ArchiveXorDecode(a.image + r.start, r.length, r.position, r.key);
  return 0;
}

// With copy the archive works on its own bytes. Without it the caller's memory is used and, unless
// keepScrambled is set, changed in place, so it must stay valid and writable until ArchiveClose
// has put it back.
int ArchiveOpenMemory(ArchiveState& a, void* image, uint32_t size, bool copy, bool keepScrambled,
                      const char* keyString, const char16_t* path) {
  if (a.inUse || !image) return -1;
  ArchiveStateReset(a);
  ArchiveSetKeyString(a, keyString, keyString ? std::strlen(keyString) : 0);
  if (path) a.path = path;
  if (copy) {
    if (!TryResize(a.ownImage, size)) return -1;
    std::memcpy(a.ownImage.data(), image, size);
    a.image = a.ownImage.data();
    a.copied = true;
  } else {
    a.image = static_cast<uint8_t*>(image);
    a.callerImage = image;
  }
  a.imageSize = size;
  a.sourceSize = size;
  if (!ArchiveParseHeader(a.image, size, &a.header)) {
    ArchiveStateReset(a);
    return -1;
  }
  a.header.codePage = 0;  // images always name their entries in CP932
  a.codePage = 932;
  a.noScramble = (a.header.flags & kArchiveFlagNoScramble) != 0;
  std::vector<uint8_t> stored;
  uint64_t length;
  if (a.header.flags & kArchiveFlagTablesRaw) {
    length = a.header.tablesSize;
  } else {
    // The header gives the tables' size after unpacking, so packed ones are taken as everything up
    // to the end of the image.
    length = a.header.tablesStart <= size ? size - a.header.tablesStart : 0;
  }
  if (!InRange(a.header.tablesStart, length, size) || length == 0 || !TryResize(stored, length)) {
    ArchiveStateReset(a);
    return -1;
  }
  // Decoding works in place, so it gets a copy and the tables block in the image stays as it was.
  std::memcpy(stored.data(), a.image + a.header.tablesStart, length);
  if (!ArchiveDecodeTables(a, stored)) {
    ArchiveStateReset(a);
    return -1;
  }
  a.keepScrambled = copy ? false : keepScrambled;
  a.inUse = true;
  if (!a.noScramble && !a.keepScrambled) {
    // A refusal comes before the first byte is changed, so the state can be reset without undoing
    // anything.
    if (ArchiveDecodeDirInMemory(a, kArchiveRoot) != 0) {
      ArchiveStateReset(a);
      return -1;
    }
    a.unscrambledInPlace = !a.copied;
  }
  return 0;
}

const void* ArchiveGetFileImage(const ArchiveState& a) { return a.IsMemory() ? a.image : nullptr; }

// The position is where the stored bytes begin, counted from the start of the archive, but the
// size is that of the decoded file, which can differ when it is packed. Either pointer may be
// null.
int ArchiveGetFileSize(const ArchiveState& a, uint32_t nameCodePage, const std::string& name,
                       uint32_t* position, uint32_t* size) {
  std::string converted;
  if (!ArchiveConvert(nameCodePage, a.codePage, name, &converted)) return -1;
  std::optional<ArchiveFoundFile> f = ArchiveFindFileRecord(a, converted);
  if (!f) return -1;
  if (position) *position = static_cast<uint32_t>(a.header.dataStart + f->record.dataOffset);
  if (size) *size = static_cast<uint32_t>(f->record.size);
  return 0;
}

// Does not scramble the caller's image again; an open archive has to go through ArchiveClose
// first, as ArchiveStateTerminate does.
void ArchiveStateReset(ArchiveState& a) { a = ArchiveState(); }

void ArchiveClose(ArchiveState& a) {
  // Must come before the tables are cleared, as the ranges and keys are worked out from them. A
  // second ArchiveClose finds no tables and so changes no bytes.
  if (a.IsMemory() && a.unscrambledInPlace) ArchiveDecodeDirInMemory(a, kArchiveRoot);
  a.tables.clear();
  a.tables.shrink_to_fit();
  a.ownImage.clear();
  a.ownImage.shrink_to_fit();
  a.inUse = false;
}

void ArchiveStateTerminate(ArchiveState& a) {
  ArchiveClose(a);
  ArchiveStateReset(a);
}

}  // namespace formats
