// Chart texts: header and data passes, then the conversions a play makes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "play/chart/CBmsPro.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CBmsPro* chart = new CBmsPro();  // large; one object serves every run
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!chart->LoadHeader(text)) return 0;
  Check(chart->maxMeasure >= 1 && chart->maxMeasure <= 1000);
  bool placed = chart->LoadData(text);
  for (int ch = 0; ch < CBmsPro::kChannels; ++ch) {
    Check(chart->eventCount[ch] == static_cast<int32_t>(chart->events[ch].size()));
    if (!placed) continue;
    for (size_t i = 1; i < chart->events[ch].size(); ++i)
      Check(chart->events[ch][i - 1].tick <= chart->events[ch][i].tick);
  }
  for (const auto& group : chart->noteGroups) Check(group.size() >= 3);

  int end = chart->totalTicks;
  for (int tick : {-1, 0, 1, 2400, end / 2, end, end + 9600}) {
    double seconds = chart->GetTimeFromTick(tick);
    if (placed) Check(seconds >= 0.0);  // ordered tempo events never run time backwards
  }
  // A play: non-decreasing times from before the start to past the end.
  double last = chart->GetTimeFromTick(end) + 30.0;
  if (!(last < 1e7)) last = 1e7;
  chart->stopCursor = 0;
  chart->stopSeconds = 0.0;
  for (int step = -2; step <= 64; ++step) chart->GetTickFromTime(last * step / 64.0);
  chart->GetTickFromTime(1e300);
  return 0;
}
