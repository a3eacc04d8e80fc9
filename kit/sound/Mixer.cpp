/*
 * Sums the playing voices into clamped stereo and turns callback times into the device frame being
 * heard. The game puts voices in incoming_; Render moves them to active_, mixes chunk by chunk,
 * then passes finished ones through leaving_ to retired_, where the game frees them. incoming_ and
 * retired_ are shared under handoffMutex_, while the other two lists belong to the mixing thread.
 * MixVoice logs PositionMarks stamped with the device frame, and DeviceClock tells which device
 * frame is heard, so together they give a sound's position.
 */
#include "kit/sound/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit::sound {
namespace {

// 4-point cubic Hermite (Catmull-Rom) between x0 and x1.
inline float Hermite(float xm1, float x0, float x1, float x2, float t) {
  // At t = 0 the result is x0 and at t = 1 it is x1, so neighbouring segments join without a step.
  float c1 = 0.5f * (x1 - xm1);
  float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
  float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
  return ((c3 * t + c2) * t + c1) * t + x0;
}

void CopyStereo(const float* src, int channels, int count, float* out) {
  if (channels == 2) {
    std::memcpy(out, src, sizeof(float) * 2 * count);
  } else {
    for (int i = 0; i < count; ++i) out[2 * i] = out[2 * i + 1] = src[i];
  }
}

}  // namespace

Mixer::Mixer() {
  incoming_.reserve(kMaxVoices);
  retired_.reserve(kMaxVoices * 2);
  active_.reserve(kMaxVoices);
  leaving_.reserve(kMaxVoices * 2);
  // Room for the largest Fetch: 1024 output frames at 8x reach 8184 source frames ahead, plus 4
  // neighbours is 8188, within the 8200 stereo frames here.
  scratch_.resize(static_cast<size_t>(kChunkFrames * kMaxRateRatio + 8) * 2);
}

void Mixer::Configure(int deviceRate, bool decodeOnDemand) {
  deviceRate_ = deviceRate;
  decodeOnDemand_ = decodeOnDemand;
  deviceFrames_.store(0, std::memory_order_release);
  underruns_.store(0, std::memory_order_relaxed);
}

void Mixer::Add(std::shared_ptr<Voice> voice) {
  std::lock_guard<std::mutex> lock(handoffMutex_);
  incoming_.push_back(std::move(voice));
}

// The swap keeps the lock short: the voices are destroyed with doomed, after the lock is released.
// The swapped-in vector has no capacity, so it is reserved again to spare the audio thread an
// allocation.
void Mixer::CollectRetired() {
  std::vector<std::shared_ptr<Voice>> doomed;
  {
    std::lock_guard<std::mutex> lock(handoffMutex_);
    doomed.swap(retired_);
    retired_.reserve(kMaxVoices * 2);
  }
}

// Touches active_ and leaving_, which the mixing thread otherwise uses without a lock. Setting
// finished also releases a KitPlaySound that waits for its voice.
void Mixer::DropAll() {
  std::vector<std::shared_ptr<Voice>> doomed;
  {
    std::lock_guard<std::mutex> lock(handoffMutex_);
    for (auto* list : {&incoming_, &retired_, &active_, &leaving_}) {
      for (auto& v : *list) {
        v->finished.store(true, std::memory_order_release);
        doomed.push_back(std::move(v));
      }
      list->clear();
    }
  }
}

void Mixer::TakeIncoming() {
  std::unique_lock<std::mutex> lock(handoffMutex_, std::defer_lock);
  // The audio thread never waits for the game; on the virtual clock there is no hurry.
  if (decodeOnDemand_) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;
  }
  for (auto& v : incoming_) {
    if (active_.size() < kMaxVoices) {
      active_.push_back(std::move(v));
    } else {
      // With all 256 places taken the voice ends unheard, and goes back to the game to be freed.
      v->finished.store(true, std::memory_order_release);
      retired_.push_back(std::move(v));
    }
  }
  incoming_.clear();
}

// Closes the gaps in active_ while keeping its order: of A, finished B, C, the C moves to slot 1
// and the empty last slot is popped. Finished voices wait in leaving_ until the lock is free, so
// their last reference is not dropped on this thread.
void Mixer::Retire() {
  size_t keep = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    if (active_[i]->finished.load(std::memory_order_relaxed)) {
      leaving_.push_back(std::move(active_[i]));
    } else {
      if (keep != i) active_[keep] = std::move(active_[i]);
      ++keep;
    }
  }
  while (active_.size() > keep) active_.pop_back();  // moved-from: frees nothing
  if (leaving_.empty()) return;
  std::unique_lock<std::mutex> lock(handoffMutex_, std::defer_lock);
  if (decodeOnDemand_) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;  // handed over next time
  }
  for (auto& v : leaving_) retired_.push_back(std::move(v));
  leaving_.clear();
}

void Mixer::Render(float* out, int frames) {
  TakeIncoming();
  int done = 0;
  while (done < frames) {
    const int n = std::min(kChunkFrames, frames - done);
    float* dst = out + 2 * done;
    std::memset(dst, 0, sizeof(float) * 2 * n);
    const int64_t start = deviceFrames_.load(std::memory_order_relaxed);
    for (auto& v : active_) MixVoice(*v, dst, n, start);
    for (int i = 0; i < 2 * n; ++i) dst[i] = std::clamp(dst[i], -1.0f, 1.0f);
    deviceFrames_.store(start + n, std::memory_order_release);
    done += n;
  }
  Retire();
}

bool Mixer::Fetch(Voice& v, int64_t start, int count) {
  const SoundSource& src = *v.source;
  const int64_t total = src.frames;
  const bool loop = v.loop.load(std::memory_order_relaxed);
  float* out = scratch_.data();
  while (count > 0) {
    int64_t idx = start;
    // The remainder keeps its sign in C++, so a second one is needed: with 100 frames, -1 gives
    // -1, then 99. MixVoice has already turned away empty sounds, so total is not zero.
    if (loop) idx = ((idx % total) + total) % total;
    int run;
    if (idx < 0 || idx >= total) {
      run = idx < 0 ? static_cast<int>(std::min<int64_t>(count, -idx)) : count;
      std::memset(out, 0, sizeof(float) * 2 * run);
    } else {
      run = static_cast<int>(std::min<int64_t>(count, total - idx));
      if (src.pcm) {
        CopyStereo(src.pcm->samples.data() + idx * src.channels, src.channels, run, out);
      } else {
        if (decodeOnDemand_) v.stream->FillRange(idx, run);
        if (!v.stream->ReadStereo(idx, run, out)) return false;
      }
    }
    out += 2 * run;
    start += run;
    count -= run;
  }
  return true;
}

void Mixer::MixVoice(Voice& v, float* out, int n, int64_t deviceStart) {
  if (v.finished.load(std::memory_order_relaxed)) return;
  const bool stopping = v.stop.load(std::memory_order_acquire);
  // A negative fadeLeft means that no fade has begun. A voice that is silent or was never mixed
  // (gain still negative) has nothing to fade and ends at once.
  if (stopping && v.fadeLeft < 0) v.fadeLeft = v.gain > 0.0f ? kStopFadeFrames : 0;
  if (stopping && v.fadeLeft == 0) {
    v.finished.store(true, std::memory_order_release);
    return;
  }
  const SoundSource& src = *v.source;
  const int64_t total = src.frames;
  const uint32_t serial = v.serial.load(std::memory_order_acquire);
  // The acquire above pairs with the release in KitSetSoundPosition, which stores the target
  // before raising the serial. A new serial therefore comes with its target, and each is applied
  // once.
  if (serial != v.appliedSerial) {
    v.pos = std::clamp<int64_t>(v.seekTarget.load(std::memory_order_relaxed), 0, total);
    v.frac = 0;
    v.appliedSerial = serial;
  }
  const bool loop = v.loop.load(std::memory_order_relaxed);
  const int64_t dev = deviceRate_;
  int64_t rate = v.params->rate.load(std::memory_order_relaxed);
  if (rate <= 0) rate = src.rate;
  rate = std::min<int64_t>(rate, dev * kMaxRateRatio);
  const float target = stopping ? 0.0f : v.params->gain.load(std::memory_order_relaxed);
  if (v.gain < 0.0f) v.gain = target;  // a new voice starts at its level

  PositionMark mark;
  mark.serial = serial;
  mark.deviceStart = deviceStart;
  mark.rate = static_cast<int32_t>(rate);
  mark.pos = v.pos;
  mark.frac = v.frac;
  mark.total = total;
  mark.loop = loop;

  if (total <= 0 || (!loop && v.pos >= total)) {
    mark.frames = 0;
    v.log.Add(mark);
    v.finished.store(true, std::memory_order_release);
    return;
  }
  const int count = stopping ? std::min(n, v.fadeLeft) : n;
  int64_t avail = count;
  if (!loop) {
    // Output frames before the position reaches the end.
    int64_t room = (total - v.pos) * dev - v.frac;
    // Rounds up, because an output frame that starts before the end is still played: 10 source
    // frames left at rate 24000 on a 48000 device give 480000 / 24000 = 20.
    avail = std::min<int64_t>(count, (room + rate - 1) / rate);
  }
  // Source offset of the last output frame. Interpolation needs one frame before it and two after,
  // so the fetch starts at pos - 1 and takes lastStep + 4 frames.
  const int64_t lastStep = (v.frac + (avail - 1) * rate) / dev;
  if (!Fetch(v, v.pos - 1, static_cast<int>(lastStep + 4))) {
    // The decoder is behind: hold the position (what is heard is what is reported).
    mark.rate = 0;
    mark.frames = n;
    v.log.Add(mark);
    underruns_.fetch_add(1, std::memory_order_relaxed);
    return;
  }

  float g = v.gain;
  // Keeps the fade a straight line across chunks: from gain 1 with 96 frames left, a 48-frame
  // chunk ends at 0.5 and the next at 0.
  const float endGain = stopping ? v.gain * (1.0f - static_cast<float>(count) / v.fadeLeft)
                                 : target;
  const float dg = (endGain - g) / static_cast<float>(count);
  const float* s = scratch_.data();
  if (g == 0.0f && dg == 0.0f) {
    // silent: only the position moves
  } else if (rate == dev && v.frac == 0) {
    for (int64_t i = 0; i < avail; ++i) {
      out[2 * i] += g * s[2 * (i + 1)];
      out[2 * i + 1] += g * s[2 * (i + 1) + 1];
      g += dg;
    }
  } else {
    // Whole and fractional steps are kept as integers, so no rounding error builds up. At 44100 on
    // 48000 the fraction runs 0, 44100, then 88200, which becomes 40200 and one source frame on.
    // Both parts are below dev, so one subtraction is enough.
    const int64_t stepInt = rate / dev;
    const int64_t stepFrac = rate % dev;
    const float invDev = 1.0f / static_cast<float>(dev);
    int64_t ip = 0;
    int64_t fr = v.frac;
    for (int64_t i = 0; i < avail; ++i) {
      const float* f = s + 2 * ip;
      const float t = static_cast<float>(fr) * invDev;
      out[2 * i] += g * Hermite(f[0], f[2], f[4], f[6], t);
      out[2 * i + 1] += g * Hermite(f[1], f[3], f[5], f[7], t);
      g += dg;
      ip += stepInt;
      fr += stepFrac;
      if (fr >= dev) {
        fr -= dev;
        ++ip;
      }
    }
  }
  v.gain = endGain;

  const int64_t num = v.frac + avail * rate;
  v.pos += num / dev;
  v.frac = num % dev;
  if (loop) v.pos %= total;
  mark.frames = static_cast<int32_t>(avail);
  v.log.Add(mark);
  if (v.stream) v.stream->SetPlayPosition(v.pos, loop);

  if (stopping) {
    v.fadeLeft -= count;
    if (v.fadeLeft <= 0) v.finished.store(true, std::memory_order_release);
  }
  if (!loop && v.pos >= total) v.finished.store(true, std::memory_order_release);
}

void DeviceClock::Reset(int queuedFrames) {
  queued_ = queuedFrames;
  locked_ = false;
  // An odd seq_ tells Heard() that state_ is being written. The filter values need no reset, since
  // the next callback sets them while locked_ is false.
  seq_.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  state_ = State{};
  seq_.fetch_add(1, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(readMutex_);
    lastHeard_ = -1.0;
  }
  std::lock_guard<std::mutex> lock(holdsMutex_);
  holdCount_ = 0;
}

void DeviceClock::OnCallback(int64_t deviceFrame, int frames, int deviceRate, double now) {
  const double nominal = 1e6 * frames / deviceRate;
  // The loop starts wide, to lock on within a few callbacks, and narrows to
  // about 1 Hz: smooth, yet it follows a device that runs a little off its
  // nominal rate.
  const double bandwidth = callbacks_ < 16 ? 8.0 : callbacks_ < 64 ? 3.0 : 1.0;
  ++callbacks_;
  // The loop gains grow with the buffer length. For 10 ms buffers at 1 Hz, b is about 0.089 and c
  // about 0.004: a callback 1000 us late moves the next predicted time by 89 us and the period by
  // 4 us.
  const double omega = 2.0 * M_PI * bandwidth * nominal * 1e-6;
  const double b = std::sqrt(2.0) * omega;
  const double c = omega * omega;
  double t0;
  const double e = now - t1_;
  const bool stalled = locked_ && std::fabs(e) > std::max(4.0 * e2_, 50000.0);
  if (state_.valid) {
    // What is heard stops at the end of what was written, or where Heard()
    // stops running on, whichever comes first.
    const double limit = std::min(1.5, 1.0 + static_cast<double>(queued_) / state_.frames);
    // With nothing queued, sound runs out one period after t0; with half a buffer or more queued,
    // the 1.5 cap of Heard() applies.
    const double from = state_.t0 + limit * state_.period;
    if (now > from) {
      // After a stall the estimate starts again behind what it last said
      // and stands until it is past that, for under a buffer.
      std::lock_guard<std::mutex> lock(holdsMutex_);
      holds_[holdCount_++ % kKeptHolds] = {from, stalled ? now + nominal : now};
    }
  }
  if (!locked_ || stalled) {
    // Start, or the device stalled: take the callback time as it is.
    e2_ = nominal;
    t0 = now;
    t1_ = now + e2_;
    locked_ = true;
    callbacks_ = 1;
  } else {
    t0 = t1_;
    t1_ += b * e + e2_;
    e2_ += c * e;
    // Bounds the period against a run of odd callback times, and keeps Heard() from dividing by
    // zero.
    e2_ = std::clamp(e2_, nominal * 0.5, nominal * 2.0);
  }
  seq_.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  state_.deviceFrame = deviceFrame;
  state_.frames = frames;
  state_.t0 = t0;
  state_.period = e2_;
  state_.valid = true;
  seq_.fetch_add(1, std::memory_order_release);
}

std::vector<DeviceClock::Hold> DeviceClock::Holds() {
  std::lock_guard<std::mutex> lock(holdsMutex_);
  std::vector<Hold> out;
  for (uint64_t i = holdCount_ > kKeptHolds ? holdCount_ - kKeptHolds : 0; i < holdCount_; ++i)
    out.push_back(holds_[i % kKeptHolds]);
  return out;
}

double DeviceClock::Heard(double now) {
  State s;
  for (;;) {
    uint32_t s1 = seq_.load(std::memory_order_acquire);
    if (s1 & 1) continue;
    s = state_;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq_.load(std::memory_order_relaxed) == s1) break;
  }
  std::lock_guard<std::mutex> lock(readMutex_);
  if (!s.valid) return lastHeard_;
  const double start = static_cast<double>(s.deviceFrame) - queued_;
  // Halfway through a 480-frame buffer that starts at device frame 4800, with nothing queued, this
  // gives 5040.
  double h = start + (now - s.t0) / s.period * s.frames;
  // Only the filtered times count, so the estimate moves evenly through the
  // callbacks' jitter; a late callback lets it run on by up to half a buffer
  // rather than stall.
  h = std::clamp(h, start - s.frames, start + 1.5 * s.frames);
  // A corrected estimate may fall behind an earlier answer; the answer then stands until the
  // estimate catches up.
  if (h < lastHeard_) h = lastHeard_;
  lastHeard_ = h;
  return h;
}

}  // namespace kit::sound
