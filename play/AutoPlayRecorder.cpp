#include "play/AutoPlayRecorder.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "kit/KitCore.h"
#include "play/chart/BmsEvent.h"
#include "play/chart/CBmsPro.h"

namespace {

constexpr int kTapChannelBase = 0x11;
constexpr int kLongChannelBase = 0x51;

int LaneCount(const AutoPlayRecorder::Lanes& lanes) {
  return std::clamp(lanes.count, 0, AutoPlayRecorder::kLanes);
}

// The tick of the first pending event of a channel from its cursor, or INT_MAX.
int32_t FirstPending(const std::vector<BmsEvent>& events, int32_t cursor) {
  for (size_t i = static_cast<size_t>(std::max(cursor, 0)); i < events.size(); ++i)
    if (events[i].alive == 1) return events[i].tick;
  return INT_MAX;
}

}  // namespace

void AutoPlayRecorder::Reset() {
  tapCursor_.fill(0);
  longCursor_.fill(0);
  queued_ = 0;
  value_.fill(0);
  holding_.fill(0);
  lastTick_ = 0;
  open_ = false;
}

void AutoPlayRecorder::BeforePass(const Lanes& lanes) {
  for (int lane = 0; lane < LaneCount(lanes); ++lane) {
    tapCursor_[lane] = lanes.channelCursor[kTapChannelBase + lanes.channelOffset[lane]];
    longCursor_[lane] = lanes.channelCursor[kLongChannelBase + lanes.channelOffset[lane]];
  }
}

void AutoPlayRecorder::Queue(const Press& press) {
  if (queued_ >= kQueueCapacity) {
    KitLogAdd("replay: too many auto-play notes waiting; one left out of the replay\n");
    return;
  }
  // In tick order; equal ticks keep the order the auto player judged them in.
  int at = queued_;
  while (at > 0 && queue_[at - 1].tick > press.tick) {
    queue_[at] = queue_[at - 1];
    --at;
  }
  queue_[at] = press;
  ++queued_;
}

void AutoPlayRecorder::OpenFrame(int32_t tick) {
  frame_.tick = tick;
  // Held long notes stay held; every other lane is up.
  for (int lane = 0; lane < kLanes; ++lane)
    frame_.lane[lane] = holding_[lane] ? (value_[lane] < INT_MAX ? value_[lane] + 1 : INT_MAX) : 0;
  acted_.fill(0);
  open_ = true;
}

void AutoPlayRecorder::CloseFrame(ReplayFrame* frames, int index, int capacity, int* written) {
  if (!open_) return;
  if (index + *written < capacity) {
    frames[index + *written] = frame_;
    ++*written;
  }
  for (int lane = 0; lane < kLanes; ++lane) value_[lane] = frame_.lane[lane];
  lastTick_ = frame_.tick;
  open_ = false;
}

int AutoPlayRecorder::AfterPass(const Lanes& lanes, int32_t judgeTick, ReplayFrame* frames,
                                int index, int capacity) {
  const CBmsPro& chart = *lanes.chart;
  const int count = LaneCount(lanes);
  // What the auto player judged: the events its cursors passed. Taps first, as it judges them.
  for (int lane = 0; lane < count; ++lane) {
    const int channel = kTapChannelBase + lanes.channelOffset[lane];
    const std::vector<BmsEvent>& taps = chart.events[channel];
    const int32_t end = std::min<int32_t>(lanes.channelCursor[channel], taps.size());
    for (int32_t i = std::max(tapCursor_[lane], 0); i < end; ++i)
      Queue({taps[i].tick, static_cast<int8_t>(lane), Kind::Tap});
  }
  for (int lane = 0; lane < count; ++lane) {
    const int channel = kLongChannelBase + lanes.channelOffset[lane];
    const std::vector<BmsEvent>& longs = chart.events[channel];
    const int32_t end = std::min<int32_t>(lanes.channelCursor[channel], longs.size());
    // Long notes are start and end in pairs.
    for (int32_t i = std::max(longCursor_[lane], 0); i < end; ++i)
      Queue({longs[i].tick, static_cast<int8_t>(lane), i % 2 == 0 ? Kind::Start : Kind::End});
  }

  // A due event the auto player has not judged yet comes first: a frame past
  // it would have the player's judgement miss it, or end its long note as Great.
  int32_t until = judgeTick;
  for (int lane = 0; lane < count; ++lane) {
    for (int base : {kTapChannelBase, kLongChannelBase}) {
      const int channel = base + lanes.channelOffset[lane];
      const int32_t tick = FirstPending(chart.events[channel], lanes.channelCursor[channel]);
      if (tick <= judgeTick) until = std::min(until, tick);
    }
  }

  int written = 0;
  int taken = 0;
  for (; taken < queued_ && queue_[taken].tick <= until; ++taken) {
    const Press& press = queue_[taken];
    const int lane = press.lane;
    if (open_ && (press.tick != frame_.tick || acted_[lane]))
      CloseFrame(frames, index, capacity, &written);
    // Recorded as 1 even where the lane was down in the frame before (a tap
    // right after another, a tap inside a held long note): playback takes a
    // 1 as a fresh press.
    const bool down = press.kind != Kind::End;
    if (!open_) OpenFrame(press.tick);
    frame_.lane[lane] = down ? 1 : 0;
    if (press.kind == Kind::Start) holding_[lane] = 1;
    if (press.kind == Kind::End) holding_[lane] = 0;
    acted_[lane] = 1;
  }
  CloseFrame(frames, index, capacity, &written);
  std::copy(queue_.begin() + taken, queue_.begin() + queued_, queue_.begin());
  queued_ -= taken;

  // A pass that judged nothing still keeps the replay's time.
  if (written == 0) {
    OpenFrame(std::max(lastTick_, until));
    CloseFrame(frames, index, capacity, &written);
  }
  return written;
}
