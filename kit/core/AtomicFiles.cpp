// Files the game replaces in one step, and the temporary files such a write
// leaves when the process dies half way.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/internal/AtomicFileCalls.h"

namespace {

const kit::core::AtomicFileCalls kSystemCalls = {::write, ::fsync, ::close, ::rename};
std::atomic<const kit::core::AtomicFileCalls*> gCalls{&kSystemCalls};

bool WriteAll(const kit::core::AtomicFileCalls& calls, int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = calls.write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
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

// The random tail mkstemp puts after kKitAtomicTempInfix.
bool IsTempTail(const char* tail) {
  if (std::strlen(tail) != 6) return false;
  for (const char* c = tail; *c; ++c) {
    const bool alnum = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') ||
                       (*c >= 'A' && *c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

namespace kit::core {

const AtomicFileCalls& SystemAtomicFileCalls() { return kSystemCalls; }

void SetAtomicFileCalls(const AtomicFileCalls* calls) { gCalls = calls ? calls : &kSystemCalls; }

}  // namespace kit::core

bool KitWriteFileAtomically(const std::string& hostPath, const void* data, size_t size,
                            int mode) {
  const kit::core::AtomicFileCalls& calls = *gCalls.load();
  std::string temp = hostPath + kKitAtomicTempInfix + "XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  if (mode < 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = static_cast<int>(0666 & ~mask);
  }
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(calls, fd, data, size) &&
            calls.fsync(fd) == 0;
  if (calls.close(fd) != 0) ok = false;
  if (ok) ok = calls.rename(temp.c_str(), hostPath.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself must survive a crash too.
  const int dfd = ::open(FolderOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    calls.fsync(dfd);
    calls.close(dfd);
  }
  return true;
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

int KitRemoveAtomicTempFiles(const std::string& hostFolder, const std::string& stemSuffix) {
  const std::string infix = kKitAtomicTempInfix;
  return KitRemoveFilesNamed(hostFolder, [&](const std::string& name) {
    const size_t at = name.rfind(infix);
    if (at == std::string::npos || at == 0 || !IsTempTail(name.c_str() + at + infix.size()))
      return false;
    const std::string stem = name.substr(0, at);
    return stem.size() >= stemSuffix.size() &&
           stem.compare(stem.size() - stemSuffix.size(), stemSuffix.size(), stemSuffix) == 0;
  });
}
