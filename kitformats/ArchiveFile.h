// A file inside an archive, opened as a stream: compressed files are decoded
// whole at open, plain ones read and unscrambled at each read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kitformats/Archive.h"

namespace formats {

struct ArchiveFileStream {
  ArchiveState* archive = nullptr;
  ArchiveFileRecord record;
  ArchiveStoredExtent extent;
  ArchiveBuffer decoded;  // the whole file, for a compressed one
  bool compressed = false;
  bool noScramble = false;
  ArchiveKey key;
  bool eof = false;
  uint64_t position = 0;
  int async = 0;
};

// `path` is in the archive's code page. 0, or -1 when the file is missing or bad.
int ArchiveFileOpen(ArchiveFileStream& s, ArchiveState& archive, const std::string& path,
                    int async);
// Bytes read (0 at the end, which sets the end flag).
uint64_t ArchiveFileRead(ArchiveFileStream& s, void* buffer, uint64_t count);
int ArchiveFileSeek(ArchiveFileStream& s, int64_t offset, int origin);
int64_t ArchiveFileTell(ArchiveFileStream& s);
int ArchiveFileEof(ArchiveFileStream& s);
int ArchiveFileIdleCheck(ArchiveFileStream& s);
int ArchiveFileClose(ArchiveFileStream& s);

}  // namespace formats
