// When the audio device's callbacks came, for the checks on the real clock:
// the dummy device falls behind whenever its thread is held back (it sleeps a
// buffer's length after each callback, however late that callback came), and
// what is heard then stands or comes late. A check on the position tells
// such stretches from the position's own faults by these times.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/KitCore.h"
#include "kit/internal/SoundTest.h"

namespace soundtest {

class DeviceTimes {
 public:
  // The callbacks so far (times of the kit clock, microseconds).
  DeviceTimes()
      : times_(kit::sound::test::CallbackTimes()),
        takenMicros_(KitGetNowMicroseconds()),
        periodMicros_(kit::sound::test::DeviceRate() > 0
                          ? 1e6 * kit::sound::test::BufferFrames() / kit::sound::test::DeviceRate()
                          : 0.0) {}

  double PeriodMs() const { return periodMicros_ / 1000.0; }

  // How late the callbacks came while [from, to] ran: for every wait between
  // two callbacks that overlaps it (the one still waited for at the end
  // included, up to when these times were taken), what it lasted beyond a
  // buffer, in milliseconds.
  std::vector<double> Lateness(int64_t fromMicros, int64_t toMicros) const {
    std::vector<double> late;
    for (size_t i = 1; i <= times_.size(); ++i) {
      const int64_t begin = times_[i - 1];
      const int64_t end = i < times_.size() ? times_[i] : takenMicros_;
      if (end < fromMicros || begin > toMicros) continue;
      late.push_back((static_cast<double>(end - begin) - periodMicros_) / 1000.0);
    }
    return late;
  }

  // The most a callback came late while [from, to] ran (0 when none did).
  double LateMs(int64_t fromMicros, int64_t toMicros) const {
    double worst = 0.0;
    for (double late : Lateness(fromMicros, toMicros)) worst = std::max(worst, late);
    return worst;
  }

  // How late the callbacks came while [from, to] ran: the number of waits and
  // the median, 95th percentile and largest lateness in milliseconds.
  struct Figures {
    size_t callbacks = 0;
    double median = 0.0, p95 = 0.0, max = 0.0;
  };
  Figures Between(int64_t fromMicros, int64_t toMicros) const {
    std::vector<double> late = Lateness(fromMicros, toMicros);
    Figures f;
    f.callbacks = late.size();
    if (late.empty()) return f;
    std::sort(late.begin(), late.end());
    f.median = late[late.size() / 2];
    f.p95 = late[late.size() * 95 / 100];
    f.max = late.back();
    return f;
  }

 private:
  std::vector<int64_t> times_;
  int64_t takenMicros_;
  double periodMicros_;
};

}  // namespace soundtest
