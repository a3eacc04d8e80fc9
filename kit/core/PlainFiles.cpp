// The plain-file twins of the stream table: host files opened by UTF-16 game
// paths, with "\\" mapped to "/" and a case-insensitive fallback for data made
// on a case-insensitive system. Streams and searches are kept in registries,
// so a stale or made-up id is refused instead of being dereferenced.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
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

// The entry of `dir` whose name equals `name` ignoring ASCII case; when
// several do, the smallest by bytes, so the choice does not depend on the
// order of the directory.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (AsciiIEqual(n, name) && (!any || n < *found)) {
      *found = n;
      any = true;
    }
  }
  ::closedir(d);
  return any;
}

}  // namespace

std::string ResolveHostPath(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string result = path[0] == '/' ? "/" : "";
  bool trailing = path.back() == '/';
  size_t i = 0;
  bool missing = false;  // a component was not found: the rest stays as given
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string exact = Join(result, comp);
    if (missing || comp == "." || comp == ".." || Exists(exact)) {
      result = exact;
      continue;
    }
    std::string found;
    if (FindIgnoringCase(result, comp, &found)) {
      result = Join(result, found);
    } else {
      result = exact;
      missing = true;
    }
  }
  if (trailing && !result.empty() && result.back() != '/') result.push_back('/');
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

KitStreamId KitPlainStreamOpen(const char16_t* path, int cacheFlag, int blockReadFlag,
                               int asyncFlag) {
  std::string host = ResolveHostPath(HostFromUtf16(path));
  if (host.empty()) return 0;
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
