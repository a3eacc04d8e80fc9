// The archive layer of the kit's file layer: every path is first looked up
// in an archive named after one of its folders (outermost first), then
// served from the plain file system. Open archives are shared between files
// and kept until the table fills or the layer ends. One lock guards the
// tables; reads, seeks and tells of a handle run without it.
#include "kit/formats/ArchiveStreamTable.h"

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/KitCore.h"
#include "kit/formats/Archive.h"
#include "kit/formats/ArchiveFile.h"
#include "kit/formats/ArchiveSearch.h"
#include "kit/formats/ByteOrder.h"

namespace {

using formats::ArchiveState;

constexpr int kMaxArchives = 4096;
constexpr int kMaxFiles = 32768;
constexpr uintptr_t kHandleTag = 0xF0000000u;
constexpr size_t kFullPathBytes = 3072;
constexpr size_t kExtensionMax = 63;

struct SharedArchive {
  uint32_t refs = 0;
  ArchiveState state;
  KitStreamId stream = 0;
  std::u16string sharedPath;  // full path in search form, for sharing
};

struct FileEntry {
  bool inArchive = false;
  KitStreamId plain = 0;
  int archive = -1;
  formats::ArchiveFileStream file;
};

struct SearchRecord {
  bool inArchive = false;
  int archive = -1;
  KitSearchId plain = -1;
  std::unique_ptr<formats::ArchiveSearch> search;
};

struct Layer {
  std::mutex lock;
  bool initialised = false;
  // Settings.
  std::u16string extension;  // empty: unset
  std::string keyString;
  bool keySet = false;
  // Shared archives.
  std::array<std::unique_ptr<SharedArchive>, kMaxArchives> archives;
  int archiveCount = 0;
  // Remembered archive: its folder prefix (search form) and index.
  std::u16string rememberedPath;
  std::u16string rememberedOpenPath;
  size_t rememberedPrefix = 0;
  int rememberedIndex = -1;
  // Open files.
  std::array<std::atomic<FileEntry*>, kMaxFiles> files{};
  int fileCount = 0;
  int lowestFree = 0;  // no free slot lies below it
  // Searches, by ids that are never handed out twice.
  std::map<KitSearchId, std::unique_ptr<SearchRecord>> searches;
  KitSearchId nextSearch = 1;
  // Archive paths (search form) found missing, with the stamp their folder
  // had then: while it is the same, no archive has come there since.
  std::unordered_map<std::u16string, KitFolderStamp> missing;
};

// A song library's every open asks the folders of its path for an archive:
// a folder seen without one is asked again only once it has changed.
constexpr size_t kMostMissing = 65536;

Layer& L() {
  static Layer* layer = new Layer();  // lives past static destruction (exit paths)
  return *layer;
}

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string UpperAscii(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// ---- Archive files -------------------------------------------------------------------

int ArchiveOpenFile(SharedArchive& shared, const std::u16string& path, const std::string* key,
                    bool* unopened) {
  ArchiveState& a = shared.state;
  if (a.inUse) return -1;
  KitStreamId stream = KitPlainStreamOpen(path.c_str(), 0, 1, 0);
  if (unopened) *unopened = !stream;
  if (!stream) return -1;
  auto fail = [&]() {
    KitPlainStreamClose(stream);
    formats::ArchiveStateReset(a);
    return -1;
  };
  formats::ArchiveSetKeyString(a, key ? key->data() : nullptr, key ? key->size() : 0);
  a.path = path;
  uint8_t head[formats::kArchiveHeaderSize];
  if (KitPlainStreamReadAt(stream, head, 4, 0) != 4 || !formats::ArchiveCheckMagic(head, 4))
    return fail();
  if (KitPlainStreamReadAt(stream, head + 4, 60, 4) != 60 ||
      !formats::ArchiveParseHeader(head, sizeof head, &a.header))
    return fail();
  a.noScramble = (a.header.flags & formats::kArchiveFlagNoScramble) != 0;
  a.codePage = formats::ArchiveNormaliseCodePage(a.header.codePage);
  const int64_t fileSize = KitPlainStreamSize(stream);
  if (fileSize < 0) return fail();
  a.sourceSize = static_cast<uint64_t>(fileSize);
  uint64_t length;
  if (a.header.flags & formats::kArchiveFlagTablesRaw) {
    length = a.header.tablesSize;
  } else {
    length = a.header.tablesStart <= a.sourceSize ? a.sourceSize - a.header.tablesStart : 0;
  }
  if (length == 0 || !formats::InRange(a.header.tablesStart, length, a.sourceSize)) return fail();
  std::vector<uint8_t> stored;
  try {
    stored.resize(length);
  } catch (const std::bad_alloc&) {
    return fail();
  }
  if (KitPlainStreamReadAt(stream, stored.data(), stored.size(),
                           static_cast<int64_t>(a.header.tablesStart)) !=
      static_cast<int64_t>(stored.size()))
    return fail();
  if (!formats::ArchiveDecodeTables(a, stored)) return fail();
  // Every stream of the archive reads through this one descriptor, by position.
  a.readAt = [stream](void* buffer, size_t size, uint64_t offset) -> int64_t {
    return KitPlainStreamReadAt(stream, buffer, size, static_cast<int64_t>(offset));
  };
  a.inUse = true;
  shared.stream = stream;
  return 0;
}

void ArchiveCloseShared(SharedArchive& shared) {
  formats::ArchiveClose(shared.state);
  formats::ArchiveStateReset(shared.state);
  if (shared.stream) KitPlainStreamClose(shared.stream);
  shared.stream = 0;
}

// Lock held.
void ArchiveReleaseUnused(Layer& l) {
  for (auto& slot : l.archives) {
    if (!slot || slot->refs >= 1) continue;
    ArchiveCloseShared(*slot);
    slot.reset();
    --l.archiveCount;
  }
}

// Lock held. The open archive of `sharedPath` with its count raised, or -1.
int ShareOpen(Layer& l, const std::u16string& sharedPath, int hint) {
  if (hint >= 0 && hint < kMaxArchives && l.archives[hint] &&
      l.archives[hint]->sharedPath == sharedPath) {
    ++l.archives[hint]->refs;
    return hint;
  }
  // Only the open archives are compared, not every slot.
  for (int i = 0, seen = 0; i < kMaxArchives && seen < l.archiveCount; ++i) {
    if (!l.archives[i]) continue;
    ++seen;
    if (l.archives[i]->sharedPath == sharedPath) {
      ++l.archives[i]->refs;
      return i;
    }
  }
  return -1;
}

// Lock held. An archive not open yet, opened into a free slot, or -1.
// `unopened`, when given, is set when its file could not be opened at all (no
// such file, or none that reads).
int OpenUnshared(Layer& l, const std::u16string& sharedPath, const std::u16string& openPath,
                 bool* unopened) {
  if (l.archiveCount >= kMaxArchives) ArchiveReleaseUnused(l);
  if (l.archiveCount >= kMaxArchives) return -1;
  int slot = 0;
  while (l.archives[slot]) ++slot;
  std::unique_ptr<SharedArchive> shared(new (std::nothrow) SharedArchive());
  if (!shared) return -1;
  if (ArchiveOpenFile(*shared, openPath, l.keySet ? &l.keyString : nullptr, unopened) != 0)
    return -1;
  shared->refs = 1;
  shared->sharedPath = sharedPath;
  l.archives[slot] = std::move(shared);
  ++l.archiveCount;
  return slot;
}

// Lock held. `sharedPath` in search form, `openPath` as the file is named.
int ArchiveOpenShared(Layer& l, const std::u16string& sharedPath, const std::u16string& openPath,
                      int hint) {
  const int open = ShareOpen(l, sharedPath, hint);
  return open >= 0 ? open : OpenUnshared(l, sharedPath, openPath, nullptr);
}

void ReleaseRef(Layer& l, int index) {
  if (index >= 0 && index < kMaxArchives && l.archives[index] && l.archives[index]->refs > 0)
    --l.archives[index]->refs;
}

// Lock held. The archive that stands for the folder `folder` (full path), as
// ArchiveOpenShared opens it; one found missing is looked for again only once
// the folder it would lie in has changed, and one that had changed just
// before the look, whose next change might keep its stamp, is not kept.
int OpenArchiveBeside(Layer& l, const std::u16string& folder, const std::u16string& sharedPath,
                      const std::u16string& openPath) {
  const int open = ShareOpen(l, sharedPath, -1);
  if (open >= 0) return open;
  const size_t cut = folder.find_last_of(u"/\\");
  const std::u16string parent = cut == std::u16string::npos ? u"."
                                : cut == 0                  ? u"/"
                                                            : folder.substr(0, cut);
  // Taken before the look: a change made after it gives another stamp.
  KitFolderStamp stamp;
  const bool stamped = KitGetFolderStamp(parent.c_str(), &stamp);
  const auto known = l.missing.find(sharedPath);
  if (known != l.missing.end()) {
    if (stamped && known->second == stamp) return -1;
    l.missing.erase(known);
  }
  bool unopened = false;
  const int found = OpenUnshared(l, sharedPath, openPath, &unopened);
  if (found < 0 && unopened && stamped && stamp.settled) {
    if (l.missing.size() >= kMostMissing) l.missing.clear();
    l.missing.emplace(sharedPath, stamp);
  }
  return found;
}

// The full path as KitMakeFullPath makes it, except that an empty component
// (two separators in a row) stays in it: archives are looked for only in the
// folders before such a gap. False when it does not fit the layer's buffer.
bool FullPathKeepingGaps(const char16_t* path, std::u16string* out) {
  std::u16string in = path;
  const bool trailing = !in.empty() && IsSep(in.back());
  if (in.empty() || !IsSep(in[0])) {
    std::u16string cwd(kFullPathBytes / 2, u'\0');
    if (KitMakeFullPath(u".", cwd.data(), kFullPathBytes) != 0) return false;
    cwd.resize(std::char_traits<char16_t>::length(cwd.c_str()));
    in = cwd + u"/" + in;
  }
  size_t i = 0;
  while (i < in.size() && IsSep(in[i])) ++i;  // leading separators name the root
  std::vector<std::u16string> parts;
  while (i <= in.size()) {
    size_t j = i;
    while (j < in.size() && !IsSep(in[j])) ++j;
    std::u16string comp = in.substr(i, j - i);
    const bool last = j >= in.size();
    i = j + 1;
    if (comp == u".") continue;
    if (comp == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (comp.empty() && last) continue;  // a trailing separator is put back below
    parts.push_back(std::move(comp));
  }
  std::u16string full;
  for (const auto& p : parts) full += u"/" + p;
  if (full.empty() || trailing) full += u"/";
  if ((full.size() + 1) * sizeof(char16_t) > kFullPathBytes) return false;
  *out = std::move(full);
  return true;
}

// Lock held. 0 and the archive (its count raised) with the path inside it, in
// the archive's code page; -1 when the path lies outside all archives.
int ArchiveAnalysePath(Layer& l, const char16_t* path, int* index, std::string* inArchive) {
  std::u16string full;
  if (!path || !FullPathKeepingGaps(path, &full)) return -1;
  // Folder names are compared in search form but opened as they are named.
  const std::u16string upper = UpperAscii(full);
  const std::u16string ext = l.extension.empty() ? u"ARC" : l.extension;
  std::u16string rest;
  int found = -1;

  if (l.rememberedPrefix > 0 && upper.size() > l.rememberedPrefix &&
      upper.compare(0, l.rememberedPrefix, l.rememberedPath, 0, l.rememberedPrefix) == 0 &&
      IsSep(upper[l.rememberedPrefix])) {
    found = ArchiveOpenShared(l, l.rememberedPath, l.rememberedOpenPath, l.rememberedIndex);
    if (found < 0) return -1;
    rest = upper.substr(l.rememberedPrefix + 1);
  } else {
    size_t i = 0;
    if (upper.size() >= 2 && upper[0] == u'\\' && upper[1] == u'\\') i = 2;
    size_t prefixEnd = i;        // the prefix is full[0, prefixEnd) with separators as "/"
    std::u16string prefixUpper = upper.substr(0, i), prefixOpen = full.substr(0, i);
    size_t componentStart = i;
    bool first = true;
    for (; i < upper.size(); ++i) {
      const char16_t c = upper[i];
      if (!first && IsSep(c)) {
        if (i == componentStart) return -1;  // an empty component
        const std::u16string sharedPath = prefixUpper + u"." + UpperAscii(ext);
        const std::u16string openPath = prefixOpen + u"." + ext;
        found = OpenArchiveBeside(l, prefixOpen, sharedPath, openPath);
        if (found >= 0) {
          l.rememberedPath = sharedPath;
          l.rememberedOpenPath = openPath;
          l.rememberedPrefix = prefixUpper.size();
          l.rememberedIndex = found;
          rest = upper.substr(i + 1);
          break;
        }
        prefixUpper.push_back(u'/');
        prefixOpen.push_back(u'/');
        componentStart = i + 1;
        continue;
      }
      first = false;
      prefixUpper.push_back(c);
      prefixOpen.push_back(full[i]);
      prefixEnd = i + 1;
    }
    (void)prefixEnd;
    if (found < 0) return -1;  // the last component is never tried as an archive
  }
  if (!formats::ArchiveFromUtf16(l.archives[found]->state.codePage, rest, inArchive)) {
    ReleaseRef(l, found);
    return -1;
  }
  *index = found;
  return 0;
}

void EnsureInitialised(Layer& l) {
  if (l.initialised) return;
  ArchiveReleaseUnused(l);
  l.initialised = true;
}

FileEntry* Entry(KitStreamId id) {
  if ((id & ~static_cast<KitStreamId>(0x0FFFFFFF)) != kHandleTag) return nullptr;
  const uintptr_t index = id & 0x0FFFFFFF;
  if (index >= static_cast<uintptr_t>(kMaxFiles)) return nullptr;
  return L().files[index].load(std::memory_order_acquire);
}

// ---- The 14 operations ------------------------------------------------------------------

KitStreamId ArchiveStreamOpen(const char16_t* path, int cacheFlag, int blockReadFlag,
                              int asyncFlag) {
  Layer& l = L();
  std::unique_lock<std::mutex> lock(l.lock);
  EnsureInitialised(l);
  if (l.fileCount >= kMaxFiles) {
    lock.unlock();
    KitLogAdd("同時に開けるファイルの数が限界を超えました\n");
    return 0;
  }
  int slot = l.lowestFree;
  while (l.files[slot].load(std::memory_order_relaxed)) ++slot;
  l.lowestFree = slot + 1;
  FileEntry* entry = new (std::nothrow) FileEntry();
  if (!entry) {
    lock.unlock();
    KitLogAdd("ファイルの情報を格納するメモリの確保に失敗しました\n");
    return 0;
  }
  // The slot is taken now; the handle is seen only once the open is done.
  l.files[slot].store(entry, std::memory_order_release);
  ++l.fileCount;
  int archive = -1;
  std::string inArchive;
  const bool inside = ArchiveAnalysePath(l, path, &archive, &inArchive) == 0;
  ArchiveState* state = inside ? &l.archives[archive]->state : nullptr;
  lock.unlock();

  // Decoding a whole file can take a while; the archive stays open on its count.
  if (inside && formats::ArchiveFileOpen(entry->file, *state, inArchive, asyncFlag) == 0) {
    entry->inArchive = true;
    entry->archive = archive;
  } else {
    if (inside) {
      std::lock_guard<std::mutex> relock(l.lock);
      ReleaseRef(l, archive);
    }
    entry->plain = KitPlainStreamOpen(path, cacheFlag, 1, asyncFlag);
    if (!entry->plain) {
      std::lock_guard<std::mutex> relock(l.lock);
      l.files[slot].store(nullptr, std::memory_order_release);
      --l.fileCount;
      if (slot < l.lowestFree) l.lowestFree = slot;
      delete entry;
      return 0;
    }
  }
  return static_cast<KitStreamId>(slot) | kHandleTag;
}

int ArchiveStreamClose(KitStreamId id) {
  Layer& l = L();
  FileEntry* entry;
  {
    std::lock_guard<std::mutex> lock(l.lock);
    entry = Entry(id);
    if (!entry) return -1;
    const int slot = static_cast<int>(id & 0x0FFFFFFF);
    l.files[slot].store(nullptr, std::memory_order_release);
    --l.fileCount;
    if (slot < l.lowestFree) l.lowestFree = slot;
    if (entry->inArchive) ReleaseRef(l, entry->archive);
  }
  if (entry->inArchive) formats::ArchiveFileClose(entry->file);
  else KitPlainStreamClose(entry->plain);
  delete entry;
  return 0;
}

int64_t ArchiveStreamTell(KitStreamId id) {
  FileEntry* e = Entry(id);
  if (!e) return -1;
  return e->inArchive ? formats::ArchiveFileTell(e->file) : KitPlainStreamTell(e->plain);
}

int ArchiveStreamSeek(KitStreamId id, int64_t offset, int origin) {
  FileEntry* e = Entry(id);
  if (!e) return -1;
  return e->inArchive ? formats::ArchiveFileSeek(e->file, offset, origin)
                      : KitPlainStreamSeek(e->plain, offset, origin);
}

int64_t ArchiveStreamRead(void* buffer, size_t elementSize, size_t count, KitStreamId id) {
  FileEntry* e = Entry(id);
  if (!e) return -1;
  if (!e->inArchive) return KitPlainStreamRead(buffer, elementSize, count, e->plain);
  if (elementSize == 0) return 0;  // nothing to read, and no division by zero
  if (!buffer && count > 0) return -1;
  if (count > SIZE_MAX / elementSize) count = SIZE_MAX / elementSize;
  // Even a read of nothing at the end sets the end flag.
  int64_t got = formats::ArchiveFileRead(e->file, buffer, static_cast<uint64_t>(elementSize) * count);
  if (got < 0) return -1;  // the file's bytes cannot be had: an error, not the end
  return got / static_cast<int64_t>(elementSize);
}

int ArchiveStreamEof(KitStreamId id) {
  FileEntry* e = Entry(id);
  if (!e) return -1;
  return e->inArchive ? formats::ArchiveFileEof(e->file) : KitPlainStreamEof(e->plain);
}

int ArchiveStreamIdleCheck(KitStreamId id) {
  FileEntry* e = Entry(id);
  if (!e) return -1;
  return e->inArchive ? formats::ArchiveFileIdleCheck(e->file) : KitPlainStreamIdleCheck(e->plain);
}

int ArchiveStreamIsInArchive(KitStreamId id) {
  FileEntry* e = Entry(id);
  if (!e) return -1;
  return e->inArchive ? 1 : 0;
}

int ArchiveStreamChangeDir(const char16_t* path) { return KitPlainChangeDir(path); }
int ArchiveStreamGetDir(char16_t* buffer) { return KitPlainGetDir(buffer); }
int ArchiveStreamGetDirWithSize(char16_t* buffer, size_t units) {
  return KitPlainGetDirWithSize(buffer, units);
}

KitSearchId ArchiveStreamFindFirst(const char16_t* pattern, KitFileInfoW* info) {
  Layer& l = L();
  std::lock_guard<std::mutex> lock(l.lock);
  EnsureInitialised(l);
  auto record = std::unique_ptr<SearchRecord>(new (std::nothrow) SearchRecord());
  if (!record) return -1;
  int archive = -1;
  std::string inArchive;
  if (ArchiveAnalysePath(l, pattern, &archive, &inArchive) == 0) {
    // A pattern inside an archive is never looked for outside it.
    record->search = formats::ArchiveFindFirst(l.archives[archive]->state, inArchive, info);
    if (!record->search) {
      ReleaseRef(l, archive);
      return -1;
    }
    record->inArchive = true;
    record->archive = archive;
  } else {
    record->plain = KitPlainFindFirst(pattern, info);
    if (record->plain == -1) return -1;
  }
  const KitSearchId id = l.nextSearch++;
  l.searches[id] = std::move(record);
  return id;
}

int ArchiveStreamFindNext(KitSearchId id, KitFileInfoW* info) {
  Layer& l = L();
  std::lock_guard<std::mutex> lock(l.lock);
  auto it = l.searches.find(id);
  if (it == l.searches.end()) return -1;
  SearchRecord& r = *it->second;
  return r.inArchive ? formats::ArchiveFindNext(*r.search, info) : KitPlainFindNext(r.plain, info);
}

int ArchiveStreamFindClose(KitSearchId id) {
  Layer& l = L();
  std::lock_guard<std::mutex> lock(l.lock);
  auto it = l.searches.find(id);
  if (it == l.searches.end()) return -1;
  if (it->second->inArchive) ReleaseRef(l, it->second->archive);
  else KitPlainFindClose(it->second->plain);
  l.searches.erase(it);
  return 0;
}

const KitStreamTable kArchiveStreamTable = {
    ArchiveStreamOpen,      ArchiveStreamClose,        ArchiveStreamTell,
    ArchiveStreamSeek,      ArchiveStreamRead,         ArchiveStreamEof,
    ArchiveStreamIdleCheck, ArchiveStreamIsInArchive,  ArchiveStreamChangeDir,
    ArchiveStreamGetDir,    ArchiveStreamGetDirWithSize, ArchiveStreamFindFirst,
    ArchiveStreamFindNext,  ArchiveStreamFindClose,
};

}  // namespace

const KitStreamTable* ArchiveGetStreamTable() { return &kArchiveStreamTable; }

int ArchiveInit() {
  Layer& l = L();
  std::lock_guard<std::mutex> lock(l.lock);
  if (l.initialised) return -1;
  ArchiveReleaseUnused(l);
  l.initialised = true;
  return 0;
}

int ArchiveTerminate() {
  Layer& l = L();
  std::lock_guard<std::mutex> lock(l.lock);
  if (!l.initialised) return -1;
  ArchiveReleaseUnused(l);
  l.rememberedPrefix = 0;
  l.rememberedIndex = -1;
  l.missing.clear();
  l.initialised = false;
  return 0;
}

int KitSetArchiveExtension(const char* extension) {
  std::u16string ext = extension ? KitCp932ToUtf16(extension) : std::u16string();
  {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.lock);
    l.extension = (ext.size() >= 1 && ext.size() <= kExtensionMax) ? ext : std::u16string();
  }
  KitSetStreamTable(ArchiveGetStreamTable());
  return 0;
}

int KitSetArchiveKeyString(const char* keyString) {
  {
    Layer& l = L();
    std::lock_guard<std::mutex> lock(l.lock);
    if (!keyString) {
      l.keyString.clear();
      l.keySet = false;
    } else {
      l.keyString.assign(keyString, strnlen(keyString, formats::kArchiveKeyStringMax));
      l.keySet = true;
    }
  }
  KitSetStreamTable(ArchiveGetStreamTable());
  return 0;
}

// Test hook: how many files and searches use an open archive.
int ArchiveDebugReferenceCount(const char16_t* archivePath) {
  Layer& l = L();
  std::u16string full(kFullPathBytes / 2, u'\0');
  if (KitMakeFullPath(archivePath, full.data(), kFullPathBytes) != 0) return -1;
  full.resize(std::char_traits<char16_t>::length(full.c_str()));
  const std::u16string key = UpperAscii(full);
  std::lock_guard<std::mutex> lock(l.lock);
  for (auto& a : l.archives)
    if (a && a->sharedPath == key) return static_cast<int>(a->refs);
  return -1;
}
