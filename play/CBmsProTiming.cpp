// Tick order, tick <-> time conversion and grouping of simultaneous notes.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "play/CBmsPro.h"
#include "play/ChartText.h"

namespace {

constexpr int kTempoChannel = 0x03;
constexpr int kStopChannel = 0x09;
constexpr double kDefaultTempo = 130.0;
constexpr int kStopUnitsPerMeasure = 192;
constexpr int kLaneChannels[10] = {0x12, 0x13, 0x14, 0x15, 0x18, 0x52, 0x53, 0x54, 0x55, 0x58};

}  // namespace

bool CBmsPro::UsableTempo(float tempo) const {
  // A tempo of zero or less (an indexed tempo left at 0) would stop time or run it backwards.
  return std::isfinite(tempo) && tempo > 0.0f;
}

double CBmsPro::StartingTempo() const {
  for (const BmsEvent& e : events[kTempoChannel])
    if (UsableTempo(e.valueF)) return e.valueF;
  return kDefaultTempo;
}

int CBmsPro::SortChannel(int channel) {
  if (channel < 0 || channel >= kChannels) return 0;
  std::vector<BmsEvent>& list = events[channel];
  size_t n = list.size();
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = list[i - 1].tick <= list[i].tick;
  if (ordered) return 1;  // the exchanges below would leave it as it is
  // The exchange order decides which of several events at one tick comes first
  // (a later tempo at tick 0 overrides the header's), so it is kept exactly.
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (list[j].tick < list[i].tick) std::swap(list[i], list[j]);
  return 1;
}

double CBmsPro::GetTimeFromTick(int tick) {
  if (tick < 0) return 0.0;
  double tempo = StartingTempo();
  double seconds = 0.0;
  int previous = 0;
  for (const BmsEvent& e : events[kTempoChannel]) {
    if (!UsableTempo(e.valueF)) continue;
    if (tick < e.tick) break;
    seconds += static_cast<double>(e.tick - previous) / (tempo / 60.0) / 2400.0;
    tempo = e.valueF;
    previous = e.tick;
  }
  return seconds + static_cast<double>(tick - previous) / (tempo / 60.0) / 2400.0;
}

int CBmsPro::TickFromTimeOnce(double t) {
  double tempo = StartingTempo();
  double accumulated = 0.0;
  int previous = 0;
  for (const BmsEvent& e : events[kTempoChannel]) {
    if (!UsableTempo(e.valueF)) continue;
    double at = static_cast<double>(e.tick - previous) / (tempo / 60.0) / 2400.0 + accumulated;
    if (at > t) break;
    tempo = e.valueF;
    previous = e.tick;
    accumulated = at;
  }
  currentBpm = tempo;
  int64_t tick = static_cast<int64_t>(previous) +
                 TruncateToInt32((t - accumulated) * 2400.0 * (tempo / 60.0));
  return TruncateToInt32(static_cast<double>(tick));
}

int CBmsPro::GetTickFromTime(double seconds) {
  const std::vector<BmsEvent>& stops = events[kStopChannel];
  // Each pass takes one ended freeze off the clock, so several passed at once are all taken.
  for (;;) {
    double t = seconds - stopSeconds;
    if (!(t >= 0.0)) return 0;
    int tick = TickFromTimeOnce(t);
    if (stopCursor < 0 || static_cast<size_t>(stopCursor) >= stops.size()) return tick;
    int start = stops[stopCursor].tick;
    if (tick <= start) return tick;
    // The n-th freeze lasts stopTable[n] / 192 whole measures; past the table it takes no time.
    int n = stopCursor + 1;
    int64_t measures = n < kChannels ? stopTable[n] / kStopUnitsPerMeasure : 0;
    if (measures < 0) measures = 0;
    int64_t end = static_cast<int64_t>(start) + measures * kTicksPerMeasure;
    if (end > std::numeric_limits<int32_t>::max()) end = std::numeric_limits<int32_t>::max();
    if (tick < end) return start;
    stopSeconds += GetTimeFromTick(static_cast<int>(end)) - GetTimeFromTick(start);
    stopCursor += 1;
  }
}

void CBmsPro::GroupSimultaneousNotes() {
  constexpr int kLanes = 10;
  std::vector<BmsEvent>* lists[kLanes];
  size_t cursor[kLanes] = {};
  for (int lane = 0; lane < kLanes; ++lane) lists[lane] = &events[kLaneChannels[lane]];
  auto live = [&](int lane) { return cursor[lane] < lists[lane]->size(); };
  auto current = [&](int lane) -> BmsEvent& { return (*lists[lane])[cursor[lane]]; };
  for (;;) {
    // The earliest pending note; the first lane in lane order among equals.
    int k = -1;
    int32_t m = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
      if (!live(lane)) continue;
      int32_t tick = current(lane).tick;
      if (k < 0 || tick < m) {
        m = tick;
        k = lane;
      }
    }
    if (k < 0) return;
    bool involved[kLanes] = {};
    involved[k] = true;
    bool grouped = false;
    for (int j = 0; j < kLanes; ++j) {
      if (j == k || !live(j) || current(j).tick != m) continue;
      current(k).simultaneous = 1;
      current(j).simultaneous = 1;
      if (!grouped) {
        noteGroups.push_back({m, k + 1});
        grouped = true;
      }
      noteGroups.back().push_back(j + 1);
      involved[j] = true;
    }
    for (int lane = 0; lane < kLanes; ++lane)
      if (involved[lane]) ++cursor[lane];
  }
}
