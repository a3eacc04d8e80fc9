// A piece of a test run in another process (a fork of this one), for what
// only another process sees: the locks this one holds, say. The piece gives
// the child's exit code; it must not use the test's assertions.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace testsupport {

// The child's exit code; -1 when it could not be started or did not exit.
inline int ExitCodeInAnotherProcess(const std::function<int()>& piece) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(piece());
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
