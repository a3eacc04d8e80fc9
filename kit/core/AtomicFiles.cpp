// Files the game replaces in one step, the temporary files such a write
// leaves when the process dies half way, and the reading back of a program
// copy written so before it is run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/internal/AtomicFileCalls.h"

namespace {

const kit::core::AtomicFileCalls kSystemCalls = {::write, ::fsync, ::close, ::rename};
std::atomic<const kit::core::AtomicFileCalls*> gCalls{&kSystemCalls};

constexpr size_t kTempTailLength = 6;

// False with errno set; a write that takes nothing is EIO.
bool WriteAll(const kit::core::AtomicFileCalls& calls, int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = calls.write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Makes <hostPath> + infix + six random characters, new (never an existing
// file or link), with `mode` or, for -1, 0666 less the umask as the system
// applies it (asking the umask would change it for every thread meanwhile).
int MakeTempFile(const std::string& hostPath, int mode, std::string* tempPath) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = hostPath + kKitAtomicTempInfix;
    for (size_t i = 0; i < kTempTailLength; ++i) name += kChars[pick(random)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode < 0 ? 0666 : 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error;
      return -1;
    }
    *tempPath = std::move(name);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// The name of the file whose atomic write left `name`; "" when it is no such temporary.
std::string AtomicTempFileOf(const std::string& name) {
  const std::string infix = kKitAtomicTempInfix;
  if (name.size() <= infix.size() + kTempTailLength) return "";
  const size_t at = name.size() - kTempTailLength - infix.size();
  if (name.compare(at, infix.size(), infix) != 0) return "";
  for (size_t i = at + infix.size(); i < name.size(); ++i) {
    if (!IsAlnum(name[i])) return "";
  }
  return name.substr(0, at);
}

}  // namespace

namespace kit::core {

const AtomicFileCalls& SystemAtomicFileCalls() { return kSystemCalls; }

void SetAtomicFileCalls(const AtomicFileCalls* calls) { gCalls = calls ? calls : &kSystemCalls; }

}  // namespace kit::core

KitAtomicFile::KitAtomicFile(const std::string& hostPath, int mode) : hostPath_(hostPath) {
  fd_ = MakeTempFile(hostPath_, mode, &tempPath_);
}

KitAtomicFile::~KitAtomicFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(tempPath_.c_str());
}

bool KitAtomicFile::Commit(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const kit::core::AtomicFileCalls& calls = *gCalls.load();
  const int fd = std::exchange(fd_, -1);
  bool ok = WriteAll(calls, fd, data, size) && calls.fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (calls.close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && calls.rename(tempPath_.c_str(), hostPath_.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(tempPath_.c_str());
    errno = error;
    return false;
  }
  // The rename itself must survive a crash too.
  const int dfd = ::open(FolderOf(hostPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    calls.fsync(dfd);
    calls.close(dfd);
  }
  return true;
}

bool KitWriteFileAtomically(const std::string& hostPath, const void* data, size_t size,
                            int mode) {
  KitAtomicFile file(hostPath, mode);
  return file.IsOpen() && file.Commit(data, size);
}

int KitRemoveFilesNamed(const std::string& hostFolder,
                        const std::function<bool(const std::string& name)>& ours) {
  DIR* dir = ::opendir(hostFolder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!ours(name)) continue;
    const std::string path = hostFolder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
      KitLogAddFormat("Removed %s, left by an unfinished write.", path.c_str());
    }
  }
  ::closedir(dir);
  return removed;
}

int KitRemoveAtomicTempFiles(const std::string& hostFolder,
                             const std::function<bool(const std::string& file)>& ours) {
  return KitRemoveFilesNamed(hostFolder, [&](const std::string& name) {
    const std::string file = AtomicTempFileOf(name);
    return !file.empty() && ours(file);
  });
}

bool KitReadOwnProgram(const std::string& hostPath, std::string& out) {
  out.clear();
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & S_IXUSR) != 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) out.clear();
  return ok;
}
