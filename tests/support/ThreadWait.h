// What the machine gave a thread: the kernel counts, for every thread, the
// time it waited runnable for a core (schedstat). A check on real threads
// uses it to tell a thread the machine held back from code that was late.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace lumatest {

// Nanoseconds thread `tid` of this process has waited for a core since it
// started; -1 where the kernel does not say.
inline int64_t RunQueueWaitNs(int tid) {
  if (tid <= 0) return -1;
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  unsigned long long run = 0, wait = 0;
  const int n = std::fscanf(f, "%llu %llu", &run, &wait);
  std::fclose(f);
  return n == 2 ? static_cast<int64_t>(wait) : -1;
}

// The time a thread (the calling one, or another of this process by its id)
// has waited for a core since this was made.
class ThreadWait {
 public:
  ThreadWait() : ThreadWait(static_cast<int>(gettid())) {}
  explicit ThreadWait(int tid) : tid_(tid), start_(RunQueueWaitNs(tid)) {}
  // Milliseconds; negative where the kernel does not say.
  double Ms() const {
    const int64_t now = RunQueueWaitNs(tid_);
    return now < 0 || start_ < 0 ? -1.0 : static_cast<double>(now - start_) / 1e6;
  }

 private:
  int tid_;
  int64_t start_;
};

}  // namespace lumatest
