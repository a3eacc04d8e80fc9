#include "kit/formats/ArchiveFile.h"

#include <cstring>
#include <new>

namespace formats {

namespace {

// Reads `length` bytes at `offset` of the archive's bytes.
bool ReadSource(ArchiveState& a, uint8_t* out, uint64_t length, uint64_t offset) {
  if (a.IsMemory()) {
    std::memcpy(out, a.image + offset, length);
    return true;
  }
  uint64_t done = 0;
  while (done < length) {
    int64_t n = a.readAt(out + done, static_cast<size_t>(length - done), offset + done);
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// The image already holds the bytes unscrambled (or never scrambled).
bool ImageIsPlain(const ArchiveState& a) { return a.noScramble || !a.keepScrambled; }

}  // namespace

int ArchiveFileOpen(ArchiveFileStream& s, ArchiveState& archive, const std::string& path,
                    int async) {
  s = ArchiveFileStream();
  s.async = async;
  std::optional<ArchiveFoundFile> found = ArchiveFindFileRecord(archive, path);
  if (!found) return -1;
  ArchiveStoredExtent extent;
  if (!ArchiveStoredExtentOf(archive, found->record, &extent)) return -1;
  s.archive = &archive;
  s.record = found->record;
  s.extent = extent;
  s.noScramble = archive.noScramble;
  if (!s.noScramble) s.key = ArchiveMakeFileKey(archive, found->directory, found->record);
  s.compressed = found->record.size > 0 && (found->record.lzSize != kArchiveNone ||
                                            found->record.huffmanSize != kArchiveNone);
  if (!s.compressed) return 0;  // read piece by piece

  // Stored bytes are unscrambled at positions S + k, the middle of a split
  // layer included, so one pass over the whole run serves every layout.
  if (archive.IsMemory() && ImageIsPlain(archive)) {
    s.stored = archive.image + extent.start;
  } else {
    if (!s.work.Allocate(extent.length) ||
        !ReadSource(archive, s.work.data(), extent.length, extent.start)) {
      s = ArchiveFileStream();
      return -1;
    }
    if (!s.noScramble) ArchiveXorDecode(s.work.data(), s.work.size(), s.record.size, s.key);
    s.stored = s.work.data();
  }
  if (!ArchiveCheckStoredHeads(s.record, extent, s.stored)) {
    s = ArchiveFileStream();
    return -1;
  }
  return 0;
}

namespace {

// A compressed file that does not decode (or finds no room): an error at
// this read and every later one, and the end, so that no reader waits for more.
int64_t Broken(ArchiveFileStream& s) {
  s.broken = true;
  s.work.Release();
  s.stored = nullptr;
  s.eof = true;
  return -1;
}

}  // namespace

int64_t ArchiveFileRead(ArchiveFileStream& s, void* buffer, uint64_t count) {
  if (!s.archive) return 0;
  if (s.broken) return Broken(s);
  if (s.eof) return 0;
  const uint64_t size = s.record.size;
  if (s.position >= size) {
    s.eof = true;
    return 0;
  }
  uint64_t m = count < size - s.position ? count : size - s.position;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (s.compressed) {
    if (!s.decoded.data() && m > 0) {
      if (s.position == 0 && m == size) {
        // The whole file in one read: no room of our own, no copy. The
        // stored bytes stay for a read after a seek back.
        if (!ArchiveDecodeStoredInto(s.record, s.extent, s.stored, out)) return Broken(s);
        s.position = size;
        s.eof = false;
        return static_cast<int64_t>(size);
      }
      if (!ArchiveDecodeStored(s.record, s.extent, s.stored, &s.decoded)) return Broken(s);
      s.work.Release();
      s.stored = nullptr;
    }
    if (m > 0) std::memcpy(out, s.decoded.data() + s.position, m);
  } else {
    ArchiveState& a = *s.archive;
    const uint64_t at = s.extent.start + s.position;
    if (a.IsMemory()) {
      std::memcpy(out, a.image + at, m);
      if (!ImageIsPlain(a)) ArchiveXorDecode(out, m, size + s.position, s.key);
    } else {
      // Read and unscrambled now, so the caller's bytes are final on return.
      // The bytes lay in the archive at open: an archive that no longer gives
      // them all (cut, or failing) fails the read rather than ending the file.
      uint64_t done = 0;
      while (done < m) {
        int64_t n = a.readAt(out + done, static_cast<size_t>(m - done), at + done);
        if (n <= 0) {
          s.eof = true;
          return -1;
        }
        done += static_cast<uint64_t>(n);
      }
      if (!s.noScramble) ArchiveXorDecode(out, m, size + s.position, s.key);
    }
  }
  s.position += m;
  s.eof = false;
  return static_cast<int64_t>(m);
}

int ArchiveFileSeek(ArchiveFileStream& s, int64_t offset, int origin) {
  if (!s.archive) return -1;
  const __int128 size = s.record.size;
  __int128 target = offset;
  if (origin == 1) target += s.position;
  else if (origin == 2) target += size;
  if (target < 0) target = 0;
  if (target > size) target = size;
  s.position = static_cast<uint64_t>(target);
  s.eof = false;
  return 0;
}

int64_t ArchiveFileTell(ArchiveFileStream& s) { return static_cast<int64_t>(s.position); }

int ArchiveFileEof(ArchiveFileStream& s) { return s.eof ? -1 : 0; }

int ArchiveFileIdleCheck(ArchiveFileStream& s) { return 1; }

int ArchiveFileClose(ArchiveFileStream& s) {
  s = ArchiveFileStream();
  return 0;
}

}  // namespace formats
