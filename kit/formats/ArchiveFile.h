// A file inside an archive, opened as a stream. A compressed file's stored
// bytes are taken (and unscrambled) at open and decoded at its first read: a
// read of the whole file from its start decodes straight into the caller's
// buffer, any other read into a room of the stream's own, which later reads
// copy from. Plain files are read and unscrambled at each read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/formats/Archive.h"

namespace formats {

struct ArchiveFileStream {
  ArchiveState* archive = nullptr;
  ArchiveFileRecord record;
  ArchiveStoredExtent extent;
  // A compressed file: its stored bytes unscrambled (in `work`, or in the
  // image) until the whole file is decoded into `decoded`.
  ArchiveBuffer work;
  const uint8_t* stored = nullptr;
  ArchiveBuffer decoded;
  bool broken = false;  // its stored bytes did not decode: every read fails
  bool compressed = false;
  bool noScramble = false;
  ArchiveKey key;
  bool eof = false;
  uint64_t position = 0;
  int async = 0;
};

// `path` is in the archive's code page. 0, or -1 when the file is missing or
// its record or the heads of its streams do not hold together.
int ArchiveFileOpen(ArchiveFileStream& s, ArchiveState& archive, const std::string& path,
                    int async);
// Bytes read (0 at the end, which sets the end flag), or -1 when the bytes
// cannot be had: a compressed file whose bytes do not decode (at every read
// from then on) or the archive file failing to give a plain file's bytes. An
// error sets the end flag too, so that no reader waits for more; the caller's
// buffer may then have been written.
int64_t ArchiveFileRead(ArchiveFileStream& s, void* buffer, uint64_t count);
int ArchiveFileSeek(ArchiveFileStream& s, int64_t offset, int origin);
int64_t ArchiveFileTell(ArchiveFileStream& s);
int ArchiveFileEof(ArchiveFileStream& s);
int ArchiveFileIdleCheck(ArchiveFileStream& s);
int ArchiveFileClose(ArchiveFileStream& s);

}  // namespace formats
