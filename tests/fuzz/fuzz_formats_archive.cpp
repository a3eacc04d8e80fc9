// Archive reader on outside bytes: header, tables, one file read (never from
// the tables' bytes), a listing, and the in-place image given back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/formats/Archive.h"
#include "kit/formats/ArchiveFile.h"
#include "kit/formats/ArchiveSearch.h"
#include "kit/formats/ByteOrder.h"

using namespace formats;

namespace {

// Reads the first file of the root, or of the first subdirectory.
void ReadOneFile(ArchiveState& a) {
  ArchiveDirectoryRecord root;
  if (!ArchiveDirectoryRecordAt(a, kArchiveRoot, &root)) return;
  for (uint64_t i = 0; i < root.entryCount && i < 8; ++i) {
    uint64_t at;
    ArchiveFileRecord r;
    ArchiveNameView name;
    if (!ArchiveEntryOffset(a, root, i, &at) || !ArchiveFileRecordAt(a, at, &r) ||
        !ArchiveNameAt(a, r.nameOffset, &name))
      return;
    std::string path = name.SearchText();
    if (r.IsDirectory()) path += "\\*";
    ArchiveFileStream s;
    if (ArchiveFileOpen(s, a, path, static_cast<int>(i & 1)) == 0) {
      // The tables come last: no file is ever served from their bytes.
      if (s.extent.length > 0 && s.extent.start + s.extent.length > a.header.tablesStart)
        std::abort();
      uint8_t buf[4096];
      std::vector<uint8_t> pieces;
      bool failed = false;
      for (int k = 0; k < 64; ++k) {
        const int64_t n = ArchiveFileRead(s, buf, sizeof buf);
        if (n < 0) failed = true;
        if (n <= 0) break;
        pieces.insert(pieces.end(), buf, buf + n);
      }
      // A file that failed once fails for good, and then holds nothing to wait for.
      if (failed && (ArchiveFileRead(s, buf, 1) != -1 || ArchiveFileEof(s) != -1)) std::abort();
      ArchiveFileSeek(s, -3, 2);
      ArchiveFileRead(s, buf, 7);
      const uint64_t size = s.record.size;
      ArchiveFileClose(s);
      // The whole file in one read (decoded straight into the buffer) gives
      // what the reads in pieces gave, or fails as they did.
      if (size <= sizeof buf * 64 && ArchiveFileOpen(s, a, path, 0) == 0) {
        std::vector<uint8_t> whole(static_cast<size_t>(size) + 1);
        const int64_t n = ArchiveFileRead(s, whole.data(), whole.size());
        ArchiveFileClose(s);
        if ((n < 0) != failed) std::abort();
        whole.resize(n < 0 ? 0 : static_cast<size_t>(n));
        if (whole != pieces && !failed) std::abort();
      }
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  for (int mode = 0; mode < 3; ++mode) {
    std::vector<uint8_t> image(data, data + size);
    ArchiveState a;
    if (ArchiveOpenMemory(a, image.data(), static_cast<uint32_t>(image.size()), false, mode == 1,
                          nullptr, nullptr) != 0)
      continue;
    // Archive files name their entries in the header's code page; images always in CP932.
    if (mode == 2) a.codePage = ArchiveNormaliseCodePage(size >= 44 ? LoadU32(data + 40) : 0);
    ReadOneFile(a);
    KitFileInfoW info;
    if (auto s = ArchiveFindFirst(a, "*", &info)) {
      for (int k = 0; k < 256 && ArchiveFindNext(*s, &info) == 0; ++k) {
      }
    }
    ArchiveFindFileRecord(a, "A\\B\\C.TXT");
    ArchiveClose(a);
    if (std::memcmp(image.data(), data, size) != 0) std::abort();  // the caller's bytes come back
  }
  return 0;
}
