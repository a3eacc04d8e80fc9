// KitWait accuracy on the real clock: 500 waits of mixed lengths 1-16 ms.
// Prints the median and 99th-percentile error (target: median <= 0.2 ms) and
// the CPU the waits used.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"

namespace {

// Monotonic, so setting the system time during a run cannot distort an error.
int64_t NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// User plus system time of the whole process, so threads other than the waiting one count too.
double CpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  // Waits must take real time here; on the virtual clock the errors would mean nothing.
  KitHarnessUseVirtualClock(false);
  // A fixed seed repeats the same sequence of lengths on each run.
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> length(1, 16);
  constexpr int kWaits = 500;
  std::vector<double> errors;  // milliseconds, late is positive
  errors.reserve(kWaits);
  int64_t requested = 0;
  double cpu0 = CpuSeconds();
  int64_t start = NowMicros();
  for (int i = 0; i < kWaits; ++i) {
    int ms = length(rng);
    int64_t t0 = NowMicros();
    KitWait(ms);
    int64_t took = NowMicros() - t0;
    // A 5 ms wait that took 5,120 microseconds gives 0.12; one that returned early gives a
    // negative value.
    errors.push_back((took - ms * 1000) / 1000.0);
    requested += ms;
  }
  double wall = (NowMicros() - start) / 1e6;
  double cpu = CpuSeconds() - cpu0;
  std::vector<double> sorted = errors;
  std::sort(sorted.begin(), sorted.end());
  // Rounds to the nearest rank: of 500 sorted errors, 0.5 picks index 250 and 0.99 index 494.
  auto pct = [&sorted](double p) {
    size_t i = static_cast<size_t>(p * (sorted.size() - 1) + 0.5);
    return sorted[i];
  };
  int early = static_cast<int>(std::count_if(errors.begin(), errors.end(),
                                             [](double e) { return e < 0; }));
  double median = pct(0.5);
  std::printf("KitWait: %d waits of 1-16 ms (%.2f s asked, %.2f s taken)\n", kWaits,
              requested / 1000.0, wall);
  std::printf("  error median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms, early %d\n",
              median, pct(0.9), pct(0.99), sorted.back(), early);
  std::printf("  CPU used while waiting: %.1f %% of one core\n", 100.0 * cpu / wall);
  // A missed target is only printed; the exit code stays 0.
  std::printf("  target median <= 0.2 ms: %s\n", median <= 0.2 ? "met" : "MISSED");
  return 0;
}
