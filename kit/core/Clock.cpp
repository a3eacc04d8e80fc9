// Time: the monotonic clock, waits that hold a frame period to a fraction of a
// millisecond, the virtual clock of scripted runs, and the random numbers.
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "kit/internal/Subsystems.h"

namespace {

int64_t RawMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Clock {
  int64_t base = RawMicros();
  // Added to the real clock so that leaving the virtual clock never goes back in time.
  std::atomic<int64_t> offset{0};
  std::atomic<bool> isVirtual{false};
  std::atomic<int64_t> virtualNow{0};
  std::atomic<kit::core::ClockListener> listener{nullptr};
  std::mutex switchMutex;

  Clock() {
    const char* v = std::getenv("LUMAVALE_VIRTUAL_CLOCK");
    if (v && std::strcmp(v, "1") == 0) isVirtual = true;
  }
  int64_t Real() const { return RawMicros() - base + offset.load(std::memory_order_relaxed); }
};

Clock& C() {
  static Clock* c = new Clock();  // used by threads that may outlive static destruction
  return *c;
}

void MoveVirtual(int64_t micros) {
  Clock& c = C();
  int64_t now = c.virtualNow.fetch_add(micros) + micros;
  if (auto l = c.listener.load()) l(now);
}

// The last stretch of a wait is spun: a sleep can overshoot by far more than
// the accuracy the frame pacing needs. How long to spin follows how late the
// recent sleeps woke up (a spike counts at once, calm decays slowly), between
// these bounds.
constexpr int64_t kMinSpinMicros = 300;
constexpr int64_t kMaxSpinMicros = 2000;
std::atomic<int64_t> gOversleep{1000};

int64_t SpinMicros() {
  int64_t m = gOversleep.load(std::memory_order_relaxed) + 250;
  return m < kMinSpinMicros ? kMinSpinMicros : m > kMaxSpinMicros ? kMaxSpinMicros : m;
}

void NoteOversleep(int64_t over) {
  int64_t est = gOversleep.load(std::memory_order_relaxed);
  est = over > est ? over : est - (est - over) / 16;
  gOversleep.store(est, std::memory_order_relaxed);
}

void SleepMicros(int64_t us) {
  // The default timer slack (50 us) would add to every step; ask for the least.
  thread_local bool slackSet = false;
  if (!slackSet) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    slackSet = true;
  }
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

std::mutex& RandMutex() {
  static std::mutex m;
  return m;
}
std::mt19937& Rng() {
  static std::mt19937 rng{std::random_device{}()};
  return rng;
}

}  // namespace

int64_t KitGetNowMicroseconds() {
  Clock& c = C();
  if (c.isVirtual.load(std::memory_order_relaxed)) return c.virtualNow.load();
  return c.Real();
}

int KitGetNowMilliseconds() { return static_cast<int>(KitGetNowMicroseconds() / 1000); }

int KitWait(int ms) {
  if (ms <= 0) return 0;
  Clock& c = C();
  if (c.isVirtual.load()) {
    MoveVirtual(static_cast<int64_t>(ms) * 1000);
    return 0;
  }
  int64_t target = c.Real() + static_cast<int64_t>(ms) * 1000;
  for (;;) {
    int64_t now = c.Real();
    int64_t spin = SpinMicros();
    int64_t left = target - now;
    if (left <= spin) break;
    int64_t step = left - spin < 1000 ? left - spin : 1000;
    SleepMicros(step);
    NoteOversleep(c.Real() - now - step);
  }
  while (c.Real() < target) CpuRelax();
  return 0;
}

int KitGetRand(int max) {
  if (max <= 0) return 0;
  std::lock_guard<std::mutex> lock(RandMutex());
  return std::uniform_int_distribution<int>(0, max)(Rng());
}

int KitSRand(int seed) {
  std::lock_guard<std::mutex> lock(RandMutex());
  Rng().seed(static_cast<std::mt19937::result_type>(seed));
  return 0;
}

void KitHarnessUseVirtualClock(bool on) {
  Clock& c = C();
  std::lock_guard<std::mutex> lock(c.switchMutex);
  if (on == c.isVirtual.load()) return;
  if (on) {
    // The virtual clock starts at the real one's next whole second: every
    // scripted run then reads the same milliseconds at the same frames,
    // wherever in its second the real clock stood.
    const int64_t real = c.Real();
    c.virtualNow = (real + 999999) / 1000000 * 1000000;
    c.isVirtual = true;
  } else {
    int64_t v = c.virtualNow.load();
    int64_t real = c.Real();
    if (v > real) c.offset += v - real;
    c.isVirtual = false;
  }
}

bool KitHarnessVirtualClock() { return C().isVirtual.load(); }

void KitHarnessAdvanceClock(int64_t microseconds) {
  if (microseconds <= 0 || !C().isVirtual.load()) return;
  MoveVirtual(microseconds);
}

namespace kit::core {
void SetClockListener(ClockListener listener) { C().listener = listener; }
}  // namespace kit::core
