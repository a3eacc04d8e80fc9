// The plain-file twins of the stream table: host files opened by UTF-16 game
// paths, with "\\" mapped to "/" and a case-insensitive fallback for data made
// on a case-insensitive system. Streams and searches are kept in registries,
// so a stale or made-up id is refused instead of being dereferenced. And the
// look-up and removal of one host file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/core/CoreInternal.h"

namespace kit::core {

std::string GamePathToHost(const char* gamePath) {
  if (!gamePath) return {};
  // Convert first: the second byte of a CP932 character may be 0x5C.
  std::string s = KitCp932ToUtf8(gamePath);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool AsciiIEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

std::string FoldAscii(const std::string& s) {
  std::string f = s;
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return f;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What tells one state of a folder from another: a folder replaced by
// another has another inode (or, reusing a freed one, newer stamps); an entry
// made, renamed or removed stamps it.
struct FolderStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  nlink_t links = 0;
  timespec changed{}, statusChanged{};

  bool operator==(const FolderStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && links == o.links &&
           SameTime(changed, o.changed) && SameTime(statusChanged, o.statusChanged);
  }
};

// A listing of one folder for case-insensitive lookups: (folded, name) pairs
// in order, so the names of one folded form sit together, smallest first.
struct FolderListing {
  std::string dir;
  FolderStamp stamp;
  bool trusted = false;  // the stamp would show any change made after the listing
  uint64_t lastUse = 0;
  size_t bytes = 0;  // about what the listing holds in memory
  std::vector<std::pair<std::string, std::string>> names;
};

// A song library asks the same folders again and again (every open looks
// for an archive beside each folder of its path), and a listing of a large
// folder costs far more than the stat that tells it is still current.
// A score folder of 1,000 songs takes about 100 KB.
constexpr size_t kMaxListings = 64;
constexpr size_t kMaxListedBytes = size_t{8} << 20;  // all listings together

size_t ListingBytes(const FolderListing& l) {
  size_t bytes = sizeof(l) + l.dir.capacity() +
                 l.names.capacity() * sizeof(std::pair<std::string, std::string>);
  const size_t inString = std::string().capacity();  // short names need no more
  for (const auto& [folded, name] : l.names) {
    if (folded.capacity() > inString) bytes += folded.capacity() + 1;
    if (name.capacity() > inString) bytes += name.capacity() + 1;
  }
  return bytes;
}

struct ListingCache {
  std::mutex mutex;
  std::vector<std::unique_ptr<FolderListing>> listings;
  size_t bytes = 0;
  uint64_t uses = 0;
  std::atomic<uint64_t> made{0};
};

ListingCache& Listings() {
  static auto* c = new ListingCache();  // used by exit paths past static destruction
  return *c;
}

enum class NameLookup { kExact, kFolded, kMissing, kNoFolder, kNotListed };

NameLookup Answer(const FolderListing& l, const std::string& name, std::string* found) {
  const std::string folded = FoldAscii(name);
  auto it = std::lower_bound(l.names.begin(), l.names.end(),
                             std::make_pair(folded, std::string()));
  if (it == l.names.end() || it->first != folded) return NameLookup::kMissing;
  for (auto e = it; e != l.names.end() && e->first == folded; ++e)
    if (e->second == name) return NameLookup::kExact;
  *found = it->second;
  return NameLookup::kFolded;
}

// Whether `name` is in the folder `dir` ("" the working folder) as written,
// or ignoring ASCII case (then the smallest such name by bytes, so the
// choice does not depend on the order of the directory). With `listedOnly`,
// kNotListed instead of a new listing.
NameLookup LookupInFolder(const std::string& dir, const std::string& name, std::string* found,
                          bool listedOnly = false) {
  ListingCache& cache = Listings();
  if (listedOnly) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (std::none_of(cache.listings.begin(), cache.listings.end(),
                     [&](const auto& l) { return l->dir == dir; }))
      return NameLookup::kNotListed;
  }
  const std::string open = dir.empty() ? "." : dir;
  timespec listedAt{};
  ::clock_gettime(CLOCK_REALTIME, &listedAt);  // before the stat: a later change is newer
  struct stat st;
  if (::stat(open.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return NameLookup::kNoFolder;
  FolderStamp stamp;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.links = st.st_nlink;
  stamp.changed = st.st_mtim;
  stamp.statusChanged = st.st_ctim;

  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto& l : cache.listings) {
      if (l->dir != dir) continue;
      if (l->trusted && l->stamp == stamp) {
        l->lastUse = ++cache.uses;
        return Answer(*l, name, found);
      }
      break;
    }
  }
  if (listedOnly) return NameLookup::kNotListed;

  auto listing = std::make_unique<FolderListing>();
  listing->dir = dir;
  listing->stamp = stamp;
  listing->trusted =
      !ListingMayMissChanges(stamp.changed, stamp.statusChanged, listedAt);
  DIR* d = ::opendir(open.c_str());
  if (!d) return NameLookup::kNoFolder;
  cache.made.fetch_add(1, std::memory_order_relaxed);
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    listing->names.emplace_back(FoldAscii(n), std::move(n));
  }
  ::closedir(d);
  std::sort(listing->names.begin(), listing->names.end());
  const NameLookup answer = Answer(*listing, name, found);
  if (listing->trusted) {
    listing->names.shrink_to_fit();
    listing->bytes = ListingBytes(*listing);
  }

  std::lock_guard<std::mutex> lock(cache.mutex);
  auto& all = cache.listings;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i]->dir != dir) continue;
    cache.bytes -= all[i]->bytes;  // out of date: its folder has changed
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (!listing->trusted || listing->bytes > kMaxListedBytes) return answer;
  while (!all.empty() &&
         (all.size() >= kMaxListings || cache.bytes + listing->bytes > kMaxListedBytes)) {
    auto oldest = std::min_element(all.begin(), all.end(), [](const auto& a, const auto& b) {
      return a->lastUse < b->lastUse;
    });
    cache.bytes -= (*oldest)->bytes;
    all.erase(oldest);
  }
  listing->lastUse = ++cache.uses;
  cache.bytes += listing->bytes;
  all.push_back(std::move(listing));
  return answer;
}

// `comp` in the folder `dir` as the walk below takes it: the name as written
// when it exists so, else the one that matches ignoring case, else as written
// (and `missing` set).
std::string ResolveIn(const std::string& dir, const std::string& comp, bool* missing) {
  std::string found;
  switch (LookupInFolder(dir, comp, &found)) {
    case NameLookup::kExact: return Join(dir, comp);
    case NameLookup::kFolded: return Join(dir, found);
    default: *missing = true; return Join(dir, comp);
  }
}

}  // namespace

bool ListingMayMissChanges(const timespec& changed, const timespec& statusChanged,
                           const timespec& listedAt, bool kernelClock) {
  // File systems stamp changes from the kernel's coarse clock, which moves
  // on a tick (up to 10 ms) and may lag the clock read here by as much; one
  // that keeps whole seconds (or two, like FAT) stamps a change up to two
  // seconds after another with the same time. A listing is trusted only when
  // any later change must carry a later stamp, with room to spare for a
  // clock nudged by time-keeping or a network file server's own clock (or,
  // on a file system the kernel stamps itself, for a few of its ticks).
  const bool wholeSeconds = changed.tv_nsec == 0 || statusChanged.tv_nsec == 0;
  const int64_t grainNs = wholeSeconds ? 3000000000LL : kernelClock ? 50000000LL : 1000000000LL;
  const auto ns = [](const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  };
  const int64_t latest = std::max(ns(changed), ns(statusChanged));
  return latest > ns(listedAt) - grainNs;
}

uint64_t FolderListingsMade() { return Listings().made.load(std::memory_order_relaxed); }

std::string ResolveHostPath(const std::string& path, bool* missing) {
  bool notFound = false;
  if (missing) *missing = false;
  if (path.empty()) return path;
  const bool absolute = path[0] == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string> comps;
  for (size_t i = 0; i < path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) comps.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  std::string result = absolute ? "/" : "";
  std::string parent = result;
  for (size_t k = 0; k + 1 < comps.size(); ++k) parent = Join(parent, comps[k]);
  const bool plainLast = !comps.empty() && comps.back() != "." && comps.back() != "..";
  std::string found;
  NameLookup inParent = NameLookup::kNoFolder;
  // A folder listed before answers with the one stat that shows it current;
  // otherwise the name as written is tried first, and a miss that lies in a
  // folder existing as written (most do) needs one lookup there.
  if (plainLast) inParent = LookupInFolder(parent, comps.back(), &found, true);
  if (inParent == NameLookup::kNoFolder || inParent == NameLookup::kNotListed) {
    if (Exists(path)) return path;
    inParent = plainLast ? LookupInFolder(parent, comps.back(), &found) : NameLookup::kNoFolder;
  }
  if (inParent == NameLookup::kExact) return path;
  if (inParent != NameLookup::kNoFolder) {
    result = Join(parent, inParent == NameLookup::kFolded ? found : comps.back());
    notFound = inParent == NameLookup::kMissing;
  } else {
    for (const std::string& comp : comps) {
      std::string exact = Join(result, comp);
      if (notFound || comp == "." || comp == ".." || Exists(exact)) {
        result = exact;
        continue;
      }
      result = ResolveIn(result, comp, &notFound);
    }
  }
  if (trailing && !result.empty() && result.back() != '/') result.push_back('/');
  if (missing) *missing = notFound;
  return result;
}

}  // namespace kit::core

using kit::core::ResolveHostPath;

namespace {

std::string HostFromUtf16(const char16_t* path) {
  if (!path) return {};
  std::string s = KitUtf16ToUtf8(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Whether the file system of `host` (device `device`) is one the kernel
// stamps from its own clock: a local one, not a network file server's.
bool KernelStamped(const std::string& host, dev_t device) {
  static std::mutex mutex;
  static auto* known = new std::unordered_map<dev_t, bool>();
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = known->find(device);
    if (it != known->end()) return it->second;
  }
  struct statfs fs;
  if (::statfs(host.c_str(), &fs) != 0) return false;
  static constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x01021994,  // tmpfs
      0x58465342,  // XFS
      0x9123683E,  // Btrfs
      0xF2F52010,  // F2FS
      0x794C7630,  // overlay (of local layers)
  };
  const bool local = std::find(std::begin(kLocal), std::end(kLocal),
                               static_cast<unsigned long>(fs.f_type)) != std::end(kLocal);
  std::lock_guard<std::mutex> lock(mutex);
  known->emplace(device, local);
  return local;
}

bool StampOf(const std::string& host, KitFolderStamp* out) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);  // before the stat: a later change is newer
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const auto ns = [](const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  };
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->size = static_cast<uint64_t>(st.st_size);
  out->links = st.st_nlink;
  out->changedNs = ns(st.st_mtim);
  out->statusChangedNs = ns(st.st_ctim);
  out->settled = !kit::core::ListingMayMissChanges(st.st_mtim, st.st_ctim, now,
                                                   KernelStamped(host, st.st_dev));
  return true;
}

// ---- Streams ------------------------------------------------------------------

struct PlainStream {
  int fd = -1;
  int64_t pos = 0;
  bool eof = false;
  ~PlainStream() {
    if (fd >= 0) ::close(fd);
  }
};

template <class T>
struct Registry {
  std::mutex mutex;
  std::unordered_map<uint64_t, std::shared_ptr<T>> items;
  uint64_t next = 1;

  uint64_t Add(std::shared_ptr<T> item) {
    std::lock_guard<std::mutex> lock(mutex);
    uint64_t id = next++;
    items.emplace(id, std::move(item));
    return id;
  }
  std::shared_ptr<T> Get(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = items.find(id);
    return it == items.end() ? nullptr : it->second;
  }
  bool Remove(uint64_t id) {
    std::shared_ptr<T> doomed;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = items.find(id);
    if (it == items.end()) return false;
    doomed = std::move(it->second);
    items.erase(it);
    return true;
  }
};

Registry<PlainStream>& Streams() {
  static auto* r = new Registry<PlainStream>();
  return *r;
}

int64_t FileSizeOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t PreadAll(int fd, void* buffer, size_t size, int64_t offset) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return got > 0 ? static_cast<int64_t>(got) : -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

}  // namespace

bool KitGetFolderStamp(const char16_t* folder, KitFolderStamp* stamp) {
  const std::string host = HostFromUtf16(folder);
  if (host.empty()) return false;
  if (StampOf(host, stamp)) return true;
  bool missing = false;
  const std::string resolved = ResolveHostPath(host, &missing);
  return !missing && resolved != host && StampOf(resolved, stamp);
}

KitStreamId KitPlainStreamOpen(const char16_t* path, int cacheFlag, int blockReadFlag,
                               int asyncFlag) {
  bool missing = false;
  std::string host = ResolveHostPath(HostFromUtf16(path), &missing);
  if (host.empty() || missing) return 0;  // most archive opens: no such file
  // Non-blocking only for the open: a FIFO in the data must not hang us.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto s = std::make_shared<PlainStream>();
  s->fd = fd;
  return static_cast<KitStreamId>(Streams().Add(std::move(s)));
}

int KitPlainStreamClose(KitStreamId stream) { return Streams().Remove(stream) ? 0 : -1; }

int64_t KitPlainStreamTell(KitStreamId stream) {
  auto s = Streams().Get(stream);
  return s ? s->pos : -1;
}

int KitPlainStreamSeek(KitStreamId stream, int64_t offset, int origin) {
  auto s = Streams().Get(stream);
  if (!s) return -1;
  int64_t base = 0;
  if (origin == 1) {
    base = s->pos;
  } else if (origin == 2) {
    base = FileSizeOf(s->fd);
    if (base < 0) return -1;
  } else if (origin != 0) {
    return -1;
  }
  if ((offset > 0 && base > INT64_MAX - offset)) return -1;
  int64_t target = base + offset;
  if (target < 0) return -1;
  s->pos = target;
  s->eof = false;
  return 0;
}

int64_t KitPlainStreamRead(void* buffer, size_t elementSize, size_t count, KitStreamId stream) {
  auto s = Streams().Get(stream);
  if (!s) return -1;
  if (elementSize == 0 || count == 0) return 0;
  if (!buffer || count > SIZE_MAX / elementSize) return -1;
  size_t want = elementSize * count;
  int64_t got = PreadAll(s->fd, buffer, want, s->pos);
  if (got < 0) return -1;
  s->pos += got;
  if (static_cast<size_t>(got) < want) s->eof = true;
  return got / static_cast<int64_t>(elementSize);
}

int KitPlainStreamEof(KitStreamId stream) {
  auto s = Streams().Get(stream);
  if (!s) return -1;
  return s->eof ? -1 : 0;
}

int KitPlainStreamIdleCheck(KitStreamId stream) { return Streams().Get(stream) ? 1 : -1; }

int64_t KitPlainStreamReadAt(KitStreamId stream, void* buffer, size_t size, int64_t offset) {
  auto s = Streams().Get(stream);
  if (!s || offset < 0 || (!buffer && size > 0)) return -1;
  return PreadAll(s->fd, buffer, size, offset);
}

int64_t KitPlainStreamSize(KitStreamId stream) {
  auto s = Streams().Get(stream);
  return s ? FileSizeOf(s->fd) : -1;
}

// ---- Searches -------------------------------------------------------------------

namespace {

constexpr size_t kMaxNameUnits = 260;

char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Windows-like wildcard match: '*' any run, '?' one unit, ASCII case ignored.
bool WildMatch(const std::u16string& pat, const std::u16string& name) {
  size_t p = 0, n = 0, starP = std::u16string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pat.size() && pat[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pat.size() && (pat[p] == u'?' || Fold(pat[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  return p == pat.size();
}

bool NameLess(const std::u16string& a, const std::u16string& b) {
  // "." and ".." come first, as the file system lists them.
  auto rank = [](const std::u16string& s) { return s == u"." ? 0 : s == u".." ? 1 : 2; };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

struct PlainSearch {
  std::string dir;  // host folder
  std::vector<std::u16string> names;
  size_t next = 0;
};

Registry<PlainSearch>& Searches() {
  static auto* r = new Registry<PlainSearch>();
  return *r;
}

KitDate ToDate(time_t t) {
  tm lt{};
  localtime_r(&t, &lt);
  return KitDate{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec};
}

void FillInfo(const PlainSearch& s, const std::u16string& name, KitFileInfoW* info) {
  if (!info) return;
  std::memset(info, 0, sizeof(*info));
  std::copy(name.begin(), name.end(), info->name);
  std::string path = s.dir.empty() ? KitUtf16ToUtf8(name) : s.dir + "/" + KitUtf16ToUtf8(name);
  struct statx sx{};
  bool ok = ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0 ||
            ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                    STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
  if (!ok) return;
  info->isDirectory = S_ISDIR(sx.stx_mode) ? 1 : 0;
  info->size = info->isDirectory ? 0 : static_cast<int64_t>(sx.stx_size);
  time_t written = static_cast<time_t>(sx.stx_mtime.tv_sec);
  time_t created = (sx.stx_mask & STATX_BTIME) ? static_cast<time_t>(sx.stx_btime.tv_sec) : written;
  info->creationTime = ToDate(created);
  info->lastWriteTime = ToDate(written);
}

}  // namespace

KitSearchId KitPlainFindFirst(const char16_t* pattern, KitFileInfoW* info) {
  std::string host = HostFromUtf16(pattern);
  if (host.empty()) return -1;
  size_t cut = host.rfind('/');
  std::string dir = cut == std::string::npos ? std::string()
                    : cut == 0                ? std::string("/")
                                              : host.substr(0, cut);
  std::u16string pat = KitUtf8ToUtf16(cut == std::string::npos ? host : host.substr(cut + 1));
  if (pat.empty()) return -1;
  if (pat == u"*.*") pat.resize(1);  // "*": matches names without a dot too
  dir = ResolveHostPath(dir);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return -1;
  auto s = std::make_shared<PlainSearch>();
  s->dir = dir;
  while (dirent* e = ::readdir(d)) {
    std::u16string name = KitUtf8ToUtf16(e->d_name);
    if (name.size() >= kMaxNameUnits) continue;  // cannot be named in a KitFileInfo
    if (WildMatch(pat, name)) s->names.push_back(std::move(name));
  }
  ::closedir(d);
  if (s->names.empty()) return -1;
  std::sort(s->names.begin(), s->names.end(), NameLess);
  FillInfo(*s, s->names[0], info);
  s->next = 1;
  return static_cast<KitSearchId>(Searches().Add(std::move(s)));
}

int KitPlainFindNext(KitSearchId search, KitFileInfoW* info) {
  if (search <= 0) return -1;
  auto s = Searches().Get(static_cast<uint64_t>(search));
  if (!s || s->next >= s->names.size()) return -1;
  FillInfo(*s, s->names[s->next], info);
  ++s->next;
  return 0;
}

int KitPlainFindClose(KitSearchId search) {
  if (search <= 0) return -1;
  return Searches().Remove(static_cast<uint64_t>(search)) ? 0 : -1;
}

// ---- Folders and full paths ---------------------------------------------------------

int KitPlainChangeDir(const char16_t* path) {
  std::string host = ResolveHostPath(HostFromUtf16(path));
  if (host.empty()) return -1;
  return ::chdir(host.c_str()) == 0 ? 0 : -1;
}

namespace {
std::u16string CurrentDir() {
  std::vector<char> buf(PATH_MAX);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return u"/";
    buf.resize(buf.size() * 2);
  }
  return KitUtf8ToUtf16(buf.data());
}
}  // namespace

int KitPlainGetDirWithSize(char16_t* buffer, size_t bufferUnits) {
  if (!buffer || bufferUnits == 0) return -1;
  std::u16string dir = CurrentDir();
  if (dir.size() + 1 > bufferUnits) return -1;
  std::copy(dir.begin(), dir.end(), buffer);
  buffer[dir.size()] = 0;
  return 0;
}

// Callers of the unsized form give at least 1024 units, like the archive layer.
int KitPlainGetDir(char16_t* buffer) { return KitPlainGetDirWithSize(buffer, 1024); }

int KitMakeFullPath(const char16_t* path, char16_t* out, size_t outBytes) {
  if (!path || !out) return -1;
  std::u16string in = path;
  auto isSep = [](char16_t c) { return c == u'/' || c == u'\\'; };
  bool trailing = !in.empty() && isSep(in.back());
  if (in.empty() || !isSep(in[0])) in = CurrentDir() + u"/" + in;
  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i <= in.size()) {
    size_t j = i;
    while (j < in.size() && !isSep(in[j])) ++j;
    std::u16string comp = in.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == u".") continue;
    if (comp == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(comp));
  }
  std::u16string full;
  for (const auto& p : parts) full += u"/" + p;
  if (full.empty() || trailing) full += u"/";
  if ((full.size() + 1) * sizeof(char16_t) > outBytes) return -1;
  std::copy(full.begin(), full.end(), out);
  out[full.size()] = 0;
  return 0;
}

std::string KitHostPath(const std::string& gamePath) {
  return ResolveHostPath(kit::core::GamePathToHost(gamePath.c_str()));
}

// ---- Host files ---------------------------------------------------------------------

int KitHostPathExists(const std::string& hostPath) {
  struct stat st;
  // EOVERFLOW: there is a file, too large for the stat structure to tell.
  if (::stat(hostPath.c_str(), &st) == 0 || errno == EOVERFLOW) return 1;
  return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

KitRemoveResult KitRemoveHostFile(const std::string& hostPath) {
  if (std::remove(hostPath.c_str()) == 0) return KitRemoveResult::kRemoved;
  return errno == ENOENT ? KitRemoveResult::kMissing : KitRemoveResult::kFailed;
}

bool KitHostFileIsReadOnly(const std::string& hostPath) {
  struct stat st;
  if (::stat(hostPath.c_str(), &st) != 0) return false;
  // The mark holds for the superuser too, whom the access check lets write anything.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
         ::faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0;
}
