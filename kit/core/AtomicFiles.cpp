// Files the game replaces in one step, the temporary files such a write
// leaves when the process dies half way, and the reading back of a program
// copy written so before it is run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
std::atomic<kit::core::AtomicTempTails> gTempTails{nullptr};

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

std::string RandomTail() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string tail;
  for (size_t i = 0; i < kTempTailLength; ++i) tail += kChars[pick(random)];
  return tail;
}

// What the temporaries of `hostPath` are named after: the path itself, or,
// where a temporary's name would be longer than a name may be, the path with
// the front of its name cut off at a character's start (UTF-8).
std::string TempStem(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const size_t nameBytes = hostPath.size() - nameAt;
  const size_t extra = std::strlen(kKitAtomicTempInfix) + kTempTailLength;
  // A name that does not fit itself cannot be written at all: the open says so.
  if (nameBytes > kKitMaxNameBytes || nameBytes + extra <= kKitMaxNameBytes) return hostPath;
  size_t cut = nameAt + nameBytes + extra - kKitMaxNameBytes;
  while (cut < hostPath.size() && (static_cast<unsigned char>(hostPath[cut]) & 0xC0) == 0x80) ++cut;
  return hostPath.substr(0, nameAt) + hostPath.substr(cut);
}

// Makes a temporary of `hostPath`, new (never an existing file or link),
// locked, with `mode` or, for -1, 0666 less the umask as the system applies it
// (asking the umask would change it for every thread meanwhile). `lockFd` is
// a second descriptor of it that keeps the lock once the first is closed.
int MakeTempFile(const std::string& hostPath, int mode, std::string* tempPath, int* lockFd) {
  const std::string stem = TempStem(hostPath) + kKitAtomicTempInfix;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const kit::core::AtomicTempTails tails = gTempTails.load();
    std::string name = stem + (tails ? tails() : RandomTail());
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          mode < 0 ? 0666 : 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // Another game's start-up sweep removes only what it can lock. One that
    // took this file between its making and the lock has it (or removed it):
    // another name. A file system without locks writes unheld, as it must.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        ::close(fd);
        continue;
      }
    } else {
      struct stat st;
      if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
        ::close(fd);
        continue;
      }
    }
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0 || (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0)) {
      const int error = errno;
      ::unlink(name.c_str());
      ::close(fd);
      if (held >= 0) ::close(held);
      errno = error;
      return -1;
    }
    *tempPath = std::move(name);
    *lockFd = held;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

void CloseKeepingErrno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// Removes the regular file at `path` when it can be locked without waiting:
// no writer holds it. One that cannot even be opened cannot be told unheld.
bool RemoveUnheld(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held;
  if (::fstat(fd, &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Still the file of that name, and now held here: it goes under the lock.
    struct stat now;
    removed = ::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
              now.st_ino == held.st_ino && ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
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

void SetAtomicTempTails(AtomicTempTails next) { gTempTails = next; }

}  // namespace kit::core

KitAtomicFile::KitAtomicFile(const std::string& hostPath, int mode) : hostPath_(hostPath) {
  fd_ = MakeTempFile(hostPath_, mode, &tempPath_, &lockFd_);
}

KitAtomicFile::~KitAtomicFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(tempPath_.c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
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
  if (!ok) ::unlink(tempPath_.c_str());
  // Held until here: the temporary is gone or renamed.
  CloseKeepingErrno(std::exchange(lockFd_, -1));
  if (!ok) {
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
    if (RemoveUnheld(path)) {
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
