// The system calls by which an atomic write reaches the disk, as one table,
// so a test can see their order (the data flushed before the rename, the
// folder after it) and make one of them fail; and the source of the
// temporaries' names, so a test can know one before it is made.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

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

// Installs the source of the six characters that end each temporary name
// made afterwards (null: random letters and digits).
using AtomicTempTails = std::string (*)();
void SetAtomicTempTails(AtomicTempTails next);

}  // namespace kit::core
