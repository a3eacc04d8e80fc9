// The system calls by which the kit's atomic writes reach the disk, recorded
// in order under the names a test gives the paths, with one kind of call made
// to fail or writes cut off by a signal. Installed for as long as it lives.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/internal/AtomicFileCalls.h"

namespace testsupport {

class AtomicCallRecorder {
 public:
  // `name` gives a path (absolute, as the descriptors show it) the test's name for it.
  explicit AtomicCallRecorder(std::function<std::string(const std::string& path)> name)
      : name_(std::move(name)) {
    Current() = this;
    kit::core::SetAtomicFileCalls(&kRecording);
  }
  ~AtomicCallRecorder() {
    kit::core::SetAtomicFileCalls(nullptr);
    Current() = nullptr;
  }
  AtomicCallRecorder(const AtomicCallRecorder&) = delete;
  AtomicCallRecorder& operator=(const AtomicCallRecorder&) = delete;

  // "write temp", "fsync folder", "rename temp file", ...: a write in several
  // pieces is one step.
  std::vector<std::string> calls;
  std::string failing;    // the call made to fail with EIO, "" for none
  int interruptions = 0;  // writes still to be cut off by a signal before any byte

 private:
  std::function<std::string(const std::string&)> name_;

  static AtomicCallRecorder*& Current() {
    static AtomicCallRecorder* current = nullptr;
    return current;
  }
  static const kit::core::AtomicFileCalls& System() { return kit::core::SystemAtomicFileCalls(); }

  std::string FdName(int fd) const {
    char link[PATH_MAX];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return n > 0 ? name_(std::string(link, static_cast<size_t>(n))) : "?";
  }
  // Records the call; true when it is to fail.
  bool Note(const std::string& call, const std::string& what) {
    const std::string entry = call + " " + what;
    if (calls.empty() || calls.back() != entry || call != "write") calls.push_back(entry);
    if (call != failing) return false;
    errno = EIO;
    return true;
  }

  static inline const kit::core::AtomicFileCalls kRecording = {
      [](int fd, const void* data, size_t size) -> ssize_t {
        AtomicCallRecorder& r = *Current();
        if (r.Note("write", r.FdName(fd))) return -1;
        if (r.interruptions > 0) {
          --r.interruptions;
          errno = EINTR;  // as the system answers a write a signal cut off before any byte
          return -1;
        }
        return System().write(fd, data, size);
      },
      [](int fd) {
        AtomicCallRecorder& r = *Current();
        if (r.Note("fsync", r.FdName(fd))) return -1;
        return System().fsync(fd);
      },
      [](int fd) {
        AtomicCallRecorder& r = *Current();
        const bool fail = r.Note("close", r.FdName(fd));
        const int result = System().close(fd);  // the descriptor goes either way
        return fail ? -1 : result;
      },
      [](const char* from, const char* to) {
        AtomicCallRecorder& r = *Current();
        if (r.Note("rename", r.name_(from) + " " + r.name_(to))) return -1;
        return System().rename(from, to);
      },
  };
};

}  // namespace testsupport
