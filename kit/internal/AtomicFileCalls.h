// The system calls by which an atomic write reaches the disk, as one table,
// so a test can see their order (the data flushed before the rename, the
// folder after it) and make one of them fail.
#pragma once
#include <sys/types.h>

#include <cstddef>

namespace kit::core {

struct AtomicFileCalls {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};

// The system's own calls.
const AtomicFileCalls& SystemAtomicFileCalls();
// Installs `calls` (null: the system's own) for the writes (commits) that start afterwards.
void SetAtomicFileCalls(const AtomicFileCalls* calls);

}  // namespace kit::core
