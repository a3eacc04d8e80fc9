// Tick order, tick <-> time conversion and grouping of simultaneous notes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "play/chart/CBmsPro.h"
#include "play/chart/ChartText.h"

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

namespace {

// Counts over positions 1..n, with the k-th set position found by descent.
class PositionCounts {
 public:
  void Reset(size_t n, bool allSet) {
    tree_.assign(n + 1, 0);
    if (allSet)
      for (size_t i = 1; i <= n; ++i) tree_[i] = static_cast<uint32_t>(i & (~i + 1));
    top_ = 1;
    while (top_ * 2 <= n) top_ *= 2;
  }
  void Add(size_t i, int delta) {
    for (++i; i < tree_.size(); i += i & (~i + 1)) tree_[i] += static_cast<uint32_t>(delta);
  }
  size_t CountBefore(size_t i) const {  // set positions below i
    size_t sum = 0;
    for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }
  size_t FindKth(size_t k) const {  // position of the (k + 1)-th set one
    size_t at = 0;
    for (size_t step = top_; step > 0; step /= 2) {
      if (at + step < tree_.size() && tree_[at + step] <= k) {
        at += step;
        k -= tree_[at];
      }
    }
    return at;
  }
  void Release() { std::vector<uint32_t>().swap(tree_); }

 private:
  std::vector<uint32_t> tree_;
  size_t top_ = 1;
};

struct SortScratch {
  std::vector<uint32_t> byTick;
  std::vector<BmsEvent> sorted;
  PositionCounts earlier;
  PositionCounts free;
  std::vector<size_t> insertAt;
  std::vector<uint32_t> ring;

  // A huge channel's lists are not kept.
  void Trim() {
    constexpr size_t kKeptEvents = 8192;
    if (sorted.capacity() <= kKeptEvents) return;
    std::vector<uint32_t>().swap(byTick);
    std::vector<BmsEvent>().swap(sorted);
    earlier.Release();
    free.Release();
    std::vector<size_t>().swap(insertAt);
    std::vector<uint32_t>().swap(ring);
  }
};

}  // namespace

// The exchange order decides which of several events at one tick comes first
// (a later tempo at tick 0 overrides the header's), so it is kept exactly,
// without the exchanges. Restricted to the events at or before tick v, each
// exchange pass moves only the first event at v, and only when no earlier
// event precedes it: it then takes the place of the first earlier event after
// it. So the events at v keep their order except that, for every earlier event
// passed, the run of events at v gathered so far turns by one.
int CBmsPro::SortChannel(int channel) {
  if (channel < 0 || channel >= kChannels) return 0;
  if (std::as_const(events)[channel].size() < 2) return 1;
  std::vector<BmsEvent>& list = events[channel];
  const size_t n = list.size();
  bool ordered = true;
  for (size_t i = 1; i < n && ordered; ++i) ordered = list[i - 1].tick <= list[i].tick;
  if (ordered) return 1;  // the exchanges would leave it as it is
  if (channel == kTempoChannel) ForgetTempoSteps();

  // Working lists kept by the thread from one channel to the next; the order is
  // written back into the channel's own list.
  thread_local SortScratch scratch;
  std::vector<uint32_t>& byTick = scratch.byTick;
  byTick.resize(n);
  for (size_t i = 0; i < n; ++i) byTick[i] = static_cast<uint32_t>(i);
  std::stable_sort(byTick.begin(), byTick.end(),
                   [&list](uint32_t a, uint32_t b) { return list[a].tick < list[b].tick; });
  std::vector<BmsEvent>& sorted = scratch.sorted;
  sorted.clear();
  sorted.reserve(n);
  PositionCounts& earlier = scratch.earlier;  // positions of the events at smaller ticks
  earlier.Reset(n, false);
  PositionCounts& free = scratch.free;
  std::vector<size_t>& insertAt = scratch.insertAt;
  std::vector<uint32_t>& ring = scratch.ring;
  for (size_t g = 0; g < n;) {
    size_t end = g + 1;
    while (end < n && list[byTick[end]].tick == list[byTick[g]].tick) ++end;
    const size_t m = end - g;
    if (m == 1) {
      sorted.push_back(list[byTick[g]]);
    } else {
      // The run as a ring with a start mark: turning moves the mark, a new
      // event goes in just before it. Slots are given out afterwards.
      insertAt.resize(m);
      size_t mark = 0, passed = 0;
      for (size_t j = 0; j < m; ++j) {
        const size_t before = earlier.CountBefore(byTick[g + j]);
        if (j > 0) mark = (mark + (before - passed)) % j;
        insertAt[j] = mark;
        mark = (mark + 1) % (j + 1);
        passed = before;
      }
      mark = (mark + (g - passed)) % m;  // the earlier events after the last one
      free.Reset(m, true);
      ring.assign(m, 0);
      for (size_t j = m; j-- > 0;) {
        const size_t slot = free.FindKth(insertAt[j]);
        ring[slot] = byTick[g + j];
        free.Add(slot, -1);
      }
      for (size_t k = 0; k < m; ++k) sorted.push_back(list[ring[(mark + k) % m]]);
    }
    for (size_t j = g; j < end; ++j) earlier.Add(byTick[j], 1);
    g = end;
  }
  std::copy(sorted.begin(), sorted.end(), list.begin());
  scratch.Trim();
  return 1;
}

// The walk over the tempo events from the chart's start, made once and kept
// while channel 03 stays as it was: entry k holds what the walk has after
// taking k usable events, computed in the same order with the same arithmetic,
// so a search of the entries gives what the walk gives, bit for bit.
const std::vector<CBmsPro::TempoStep>& CBmsPro::Steps() {
  const std::vector<BmsEvent>& tempi = std::as_const(events)[kTempoChannel];
  TempoSteps& made = tempoSteps_;
  if (made.count == tempi.size() && made.from == tempi.data()) return made.steps;
  std::vector<TempoStep>& steps = made.steps;
  steps.clear();
  double tempo = StartingTempo();
  double seconds = 0.0;
  int previous = 0;
  int32_t reachTick = std::numeric_limits<int32_t>::min();
  double reachSeconds = -std::numeric_limits<double>::infinity();
  for (const BmsEvent& e : tempi) {
    if (!UsableTempo(e.valueF)) continue;
    // Over events out of order the first event past a tick is the first one
    // past the highest seen so far.
    reachTick = std::max(reachTick, e.tick);
    const double at = seconds + static_cast<double>(e.tick - previous) / (tempo / 60.0) / 2400.0;
    if (at > reachSeconds) reachSeconds = at;
    steps.push_back(TempoStep{seconds, tempo, previous, reachTick, reachSeconds});
    seconds = at;
    tempo = e.valueF;
    previous = e.tick;
  }
  steps.push_back(TempoStep{seconds, tempo, previous, std::numeric_limits<int32_t>::max(),
                            std::numeric_limits<double>::infinity()});
  made.from = tempi.data();
  made.count = tempi.size();
  return steps;
}

double CBmsPro::GetTimeFromTick(int tick) {
  if (tick < 0) return 0.0;
  const std::vector<TempoStep>& steps = Steps();
  // The walk takes events while none so far lies past the tick.
  const TempoStep& at = *std::partition_point(
      steps.begin(), steps.end() - 1, [tick](const TempoStep& s) { return s.reachTick <= tick; });
  return at.seconds + static_cast<double>(tick - at.previous) / (at.tempo / 60.0) / 2400.0;
}

int CBmsPro::TickFromTimeOnce(double t) {
  const std::vector<TempoStep>& steps = Steps();
  const TempoStep& at = *std::partition_point(
      steps.begin(), steps.end() - 1, [t](const TempoStep& s) { return !(s.reachSeconds > t); });
  currentBpm = at.tempo;
  int64_t tick = static_cast<int64_t>(at.previous) +
                 TruncateToInt32((t - at.seconds) * 2400.0 * (at.tempo / 60.0));
  return TruncateToInt32(static_cast<double>(tick));
}

int CBmsPro::GetTickFromTime(double seconds) {
  const std::vector<BmsEvent>& stops = std::as_const(events)[kStopChannel];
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
    int64_t measures = n < kChannels ? std::as_const(stopTable)[n] / kStopUnitsPerMeasure : 0;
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
  // Only lanes with notes take part; they keep lane order, which decides among equals.
  struct Lane {
    BmsEvent* at;
    BmsEvent* end;
    int number;  // lane index + 1, as the groups name it
  };
  Lane lanes[kLanes];
  int count = 0;
  for (int lane = 0; lane < kLanes; ++lane) {
    if (std::as_const(events)[kLaneChannels[lane]].empty()) continue;
    std::vector<BmsEvent>& list = events[kLaneChannels[lane]];
    lanes[count++] = Lane{list.data(), list.data() + list.size(), lane + 1};
  }
  while (count > 0) {
    // The earliest pending note; the first lane in lane order among equals.
    int k = 0;
    int32_t m = lanes[0].at->tick;
    for (int i = 1; i < count; ++i) {
      if (lanes[i].at->tick < m) {
        m = lanes[i].at->tick;
        k = i;
      }
    }
    int32_t group[kLanes + 1] = {m, lanes[k].number};
    int size = 2;
    for (int j = 0; j < count; ++j) {
      if (j == k || lanes[j].at->tick != m) continue;
      lanes[j].at->simultaneous = 1;
      group[size++] = lanes[j].number;
      ++lanes[j].at;
    }
    if (size > 2) {
      lanes[k].at->simultaneous = 1;
      noteGroups.emplace_back(group, group + size);
    }
    ++lanes[k].at;
    // Lanes that ran out leave the list, the others keep their order.
    int kept = 0;
    for (int i = 0; i < count; ++i)
      if (lanes[i].at != lanes[i].end) lanes[kept++] = lanes[i];
    count = kept;
  }
}
