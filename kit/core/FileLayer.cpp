// The game-facing file operations: CP932 paths in, the installed stream table
// below. File and search handles are kit handles; deleting one closes its
// stream or search through the table that opened it.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/internal/Handles.h"
#include "kit/internal/HugePages.h"
#include "kit/internal/WholeFile.h"

namespace {

const KitStreamTable kPlainTable = {
    KitPlainStreamOpen,   KitPlainStreamClose,    KitPlainStreamTell,
    KitPlainStreamSeek,   KitPlainStreamRead,     KitPlainStreamEof,
    KitPlainStreamIdleCheck,
    [](KitStreamId) -> int { return 0; },  // plain files are never in an archive
    KitPlainChangeDir,    KitPlainGetDir,         KitPlainGetDirWithSize,
    KitPlainFindFirst,    KitPlainFindNext,       KitPlainFindClose,
};

std::atomic<const KitStreamTable*> gTable{&kPlainTable};

// Reads go through a small buffer: lines are read a byte at a time and every
// table call may take the archive layer's lock.
constexpr size_t kBufferSize = 4096;

struct FileObject : kit::Object {
  const KitStreamTable* table = nullptr;
  KitStreamId stream = 0;
  std::mutex mutex;  // a handle may be read by the game thread and a loader
  char buffer[kBufferSize];
  size_t bufPos = 0;
  size_t bufEnd = 0;
  bool sourceEnded = false;  // the table reported the end while filling
  bool eof = false;          // a read of the caller reached the end
  // A read of the table failed: the caller's reads fail from there on (until
  // a seek), and the reading has ended.
  bool failed = false;

  ~FileObject() override {
    if (stream) table->close(stream);
  }

  // The stream may finish work after a read (archive decoding): wait for it
  // so the bytes are ready.
  void WaitIdle() {
    for (int i = 0; table->idleCheck(stream) == 0; ++i) {
      if (i > 1000) KitWait(1);
      else sched_yield();
    }
  }

  int64_t ReadSource(void* dst, size_t n) {
    int64_t got = table->read(dst, 1, n, stream);
    WaitIdle();
    if (got < 0) {
      failed = sourceEnded = eof = true;
      return -1;
    }
    if (static_cast<size_t>(got) < n) sourceEnded = true;
    return got;
  }

  bool Fill() {
    if (bufPos < bufEnd) return true;
    bufPos = bufEnd = 0;
    if (sourceEnded) return false;
    int64_t got = ReadSource(buffer, kBufferSize);
    if (got <= 0) {
      sourceEnded = true;
      return false;
    }
    bufEnd = static_cast<size_t>(got);
    return true;
  }

  int64_t Read(char* dst, int64_t size) {
    int64_t done = 0;
    if (bufPos < bufEnd) {
      size_t n = std::min<size_t>(bufEnd - bufPos, static_cast<size_t>(size));
      std::memcpy(dst, buffer + bufPos, n);
      bufPos += n;
      done += static_cast<int64_t>(n);
    }
    if (done < size && !sourceEnded) {
      size_t want = static_cast<size_t>(size - done);
      if (want >= kBufferSize) {
        int64_t got = ReadSource(dst + done, want);
        if (got > 0) done += got;
      } else if (Fill()) {
        size_t n = std::min(bufEnd - bufPos, want);
        std::memcpy(dst + done, buffer + bufPos, n);
        bufPos += n;
        done += static_cast<int64_t>(n);
      }
    }
    if (done < size) eof = true;
    // A read that met a failure fails whole, and so does every later one.
    return failed ? -1 : done;
  }

  int Peek() { return Fill() ? static_cast<unsigned char>(buffer[bufPos]) : -1; }
  int Get() { return Fill() ? static_cast<unsigned char>(buffer[bufPos++]) : -1; }

  int64_t Tell() {
    int64_t t = table->tell(stream);
    return t < 0 ? t : t - static_cast<int64_t>(bufEnd - bufPos);
  }
};

struct SearchObject : kit::Object {
  const KitStreamTable* table = nullptr;
  KitSearchId search = -1;
  ~SearchObject() override {
    if (search != -1) table->findClose(search);
  }
};

std::shared_ptr<FileObject> File(KitHandle h) {
  return kit::Get<FileObject>(h, KIT_HANDLE_FILE);
}

void ToNarrowInfo(const KitFileInfoW& w, KitFileInfo* out) {
  if (!out) return;
  std::string name = KitUtf16ToCp932(w.name);
  size_t n = std::min(name.size(), sizeof(out->name) - 1);
  // Never end on half of a double-byte character.
  size_t i = 0;
  while (i < n) {
    size_t step = KitIsCp932LeadByte(static_cast<unsigned char>(name[i])) ? 2 : 1;
    if (i + step > n) break;
    i += step;
  }
  std::memcpy(out->name, name.data(), i);
  out->name[i] = '\0';
  out->isDirectory = w.isDirectory;
  out->size = w.size;
  out->creationTime = w.creationTime;
  out->lastWriteTime = w.lastWriteTime;
}

}  // namespace

void KitSetStreamTable(const KitStreamTable* table) { gTable = table ? table : &kPlainTable; }
const KitStreamTable* KitGetStreamTable() { return gTable.load(); }
const KitStreamTable* KitGetPlainStreamTable() { return &kPlainTable; }

KitHandle KitFileOpen(const char* path, int async) {
  if (!path || !*path) return 0;
  const KitStreamTable* table = gTable.load();
  std::u16string wide = KitCp932ToUtf16(path);
  KitStreamId id = table->open(wide.c_str(), 0, 1, async ? 1 : 0);
  if (id == 0) return 0;
  auto f = std::make_shared<FileObject>();
  f->table = table;
  f->stream = id;
  KitHandle h = kit::AddObject(KIT_HANDLE_FILE, f);
  return h > 0 ? h : 0;  // a full table closes the stream with the object
}

int64_t KitFileSize(const char* path) {
  if (!path || !*path) return -1;
  const KitStreamTable* table = gTable.load();
  std::u16string wide = KitCp932ToUtf16(path);
  KitStreamId id = table->open(wide.c_str(), 0, 1, 0);
  if (id == 0) return -1;
  int64_t size = -1;
  if (table->seek(id, 0, 2) == 0) size = table->tell(id);
  table->close(id);
  return size;
}

int64_t KitFileRead(void* buffer, int64_t size, KitHandle file) {
  auto f = File(file);
  if (!f || size < 0 || (!buffer && size > 0)) return -1;
  std::lock_guard<std::mutex> lock(f->mutex);
  if (size == 0) return 0;
  return f->Read(static_cast<char*>(buffer), size);
}

int KitFileGets(char* buffer, int num, KitHandle file) {
  auto f = File(file);
  if (!f || !buffer || num <= 0) return -1;
  std::lock_guard<std::mutex> lock(f->mutex);
  if (f->Peek() < 0) {
    f->eof = true;
    buffer[0] = '\0';
    return -1;
  }
  // The rest of a line longer than the buffer is skipped: one call, one line.
  size_t limit = static_cast<size_t>(num - 1);
  size_t stored = 0;
  bool pendingCr = false;  // a CR is held back until we know whether LF follows
  for (;;) {
    int c = f->Get();
    if (c < 0) {
      f->eof = true;
      break;
    }
    if (c == '\n') break;
    if (pendingCr && stored < limit) buffer[stored++] = '\r';
    pendingCr = false;
    if (c == '\r') {
      pendingCr = true;
      continue;
    }
    if (stored < limit) buffer[stored++] = static_cast<char>(c);
  }
  if (pendingCr && f->eof && stored < limit) buffer[stored++] = '\r';  // lone CR at the end
  // Never end on half of a double-byte character.
  if (stored == limit && stored > 0) {
    size_t i = 0;
    while (i < stored) {
      size_t step = KitIsCp932LeadByte(static_cast<unsigned char>(buffer[i])) ? 2 : 1;
      if (i + step > stored) break;
      i += step;
    }
    stored = i;
  }
  buffer[stored] = '\0';
  return static_cast<int>(stored);
}

int KitFileSeek(KitHandle file, int64_t offset, int origin) {
  auto f = File(file);
  if (!f || origin < 0 || origin > 2) return -1;
  std::lock_guard<std::mutex> lock(f->mutex);
  int64_t target = offset;
  int tableOrigin = origin;
  if (origin == 1) {
    // The table stands past what is buffered.
    int64_t here = f->Tell();
    if (here < 0) return -1;
    target = here + offset;
    tableOrigin = 0;
  }
  if (tableOrigin == 0 && target < 0) return -1;
  if (f->table->seek(f->stream, target, tableOrigin) != 0) return -1;
  f->WaitIdle();
  f->bufPos = f->bufEnd = 0;
  f->sourceEnded = false;
  f->eof = false;
  f->failed = false;
  return 0;
}

int64_t KitFileTell(KitHandle file) {
  auto f = File(file);
  if (!f) return -1;
  std::lock_guard<std::mutex> lock(f->mutex);
  return f->Tell();
}

int KitFileEof(KitHandle file) {
  auto f = File(file);
  if (!f) return -1;
  std::lock_guard<std::mutex> lock(f->mutex);
  return f->eof ? 1 : 0;
}

int KitFileClose(KitHandle file) {
  if (KitGetHandleType(file) != KIT_HANDLE_FILE) return -1;
  return KitDeleteHandle(file);
}

KitHandle KitFileFindFirst(const char* pattern, KitFileInfo* info) {
  if (!pattern || !*pattern) return -1;
  const KitStreamTable* table = gTable.load();
  std::u16string wide = KitCp932ToUtf16(pattern);
  KitFileInfoW w{};
  KitSearchId id = table->findFirst(wide.c_str(), &w);
  if (id == -1) return -1;
  auto s = std::make_shared<SearchObject>();
  s->table = table;
  s->search = id;
  KitHandle h = kit::AddObject(KIT_HANDLE_SEARCH, s);
  if (h <= 0) return -1;
  ToNarrowInfo(w, info);
  return h;
}

int KitFileFindNext(KitHandle search, KitFileInfo* info) {
  auto s = kit::Get<SearchObject>(search, KIT_HANDLE_SEARCH);
  if (!s) return -1;
  KitFileInfoW w{};
  if (s->table->findNext(s->search, &w) != 0) return -1;
  ToNarrowInfo(w, info);
  return 0;
}

int KitFileFindClose(KitHandle search) {
  if (KitGetHandleType(search) != KIT_HANDLE_SEARCH) return -1;
  return KitDeleteHandle(search);
}

namespace {

template <class Bytes>
bool ReadWholeInto(KitHandle h, Bytes& out) {
  out.clear();
  auto fail = [&]() {
    out.clear();
    return false;
  };
  // Read straight into a string of the file's size: growing it chunk by chunk
  // copied a big image or song several times over into fresh memory.
  if (KitFileSeek(h, 0, 2) == 0) {
    int64_t size = KitFileTell(h);
    if (KitFileSeek(h, 0, 0) != 0) return fail();
    if (size > 0) {
      out.reserve(static_cast<size_t>(size));
      kit::AdviseHugePages(out.data(), static_cast<size_t>(size));
      out.resize(static_cast<size_t>(size));
      int64_t n = KitFileRead(out.data(), size, h);
      if (n < 0) return fail();
      out.resize(static_cast<size_t>(n));
    }
  }
  // The rest: a file that grew since it was measured, or one that cannot seek.
  char chunk[65536];
  for (;;) {
    int64_t n = KitFileRead(chunk, sizeof(chunk), h);
    if (n < 0) return fail();
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

template <class Bytes>
bool ReadAllInto(const char* path, Bytes& out) {
  out.clear();
  KitHandle h = KitFileOpen(path, 0);
  if (h == 0) return false;
  bool ok = ReadWholeInto(h, out);
  KitDeleteHandle(h);
  return ok;
}

}  // namespace

bool KitFileReadAll(const char* path, std::string& out) { return ReadAllInto(path, out); }

bool KitFileReadWhole(KitHandle h, std::string& out) { return ReadWholeInto(h, out); }

namespace kit {

bool ReadAllLarge(const char* path, LargeBytes& out) { return ReadAllInto(path, out); }

bool ReadWholeLarge(KitHandle file, LargeBytes& out) { return ReadWholeInto(file, out); }

}  // namespace kit

KitReadResult KitFileReadAllUpTo(const char* path, int64_t maxBytes, std::string& out) {
  out.clear();
  KitHandle h = KitFileOpen(path, 0);
  if (h == 0) return KitReadResult::kCannotOpen;
  const auto refuse = [&]() {
    KitDeleteHandle(h);
    std::string().swap(out);
    KitLogAddFormat("%s is larger than %lld bytes and is not read", path,
                    static_cast<long long>(maxBytes));
    return KitReadResult::kTooLarge;
  };
  const auto unreadable = [&]() {
    KitDeleteHandle(h);
    out.clear();
    return KitReadResult::kCannotRead;
  };
  if (KitFileSeek(h, 0, 2) == 0) {
    const int64_t size = KitFileTell(h);
    if (KitFileSeek(h, 0, 0) != 0) {
      KitDeleteHandle(h);
      return KitReadResult::kCannotOpen;
    }
    if (size > maxBytes) return refuse();
    if (size > 0) {
      out.resize(static_cast<size_t>(size));
      const int64_t n = KitFileRead(out.data(), size, h);
      if (n < 0) return unreadable();
      out.resize(static_cast<size_t>(n));
    }
  }
  // The rest, up to one byte past the bound: a file that grew since it was
  // measured, or one that cannot seek.
  char chunk[16384];
  for (;;) {
    const int64_t room = maxBytes + 1 - static_cast<int64_t>(out.size());
    const int64_t n = KitFileRead(chunk, std::min<int64_t>(room, sizeof(chunk)), h);
    if (n < 0) return unreadable();
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
    if (static_cast<int64_t>(out.size()) > maxBytes) return refuse();
  }
  KitDeleteHandle(h);
  return KitReadResult::kRead;
}
