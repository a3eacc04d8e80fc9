// The mixer: sums every playing voice into float stereo at the device rate.
// Render runs on the audio thread (or, on the virtual clock, on the thread
// that moves the clock); it never blocks, allocates or frees: voices arrive
// and leave through a hand-over that it only try-locks.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/sound/Voice.h"

namespace kit::sound {

class Mixer {
 public:
  static constexpr int kChunkFrames = 1024;
  static constexpr int kMaxRateRatio = 8;  // play rate up to 8x the device rate
  static constexpr int kMaxVoices = 256;
  static constexpr int kStopFadeFrames = 96;  // 2 ms: stops do not click

  Mixer();
  // Sets the device rate; on the virtual clock streamed data is decoded on
  // demand during the mix instead of by the worker. Only while nothing mixes.
  void Configure(int deviceRate, bool decodeOnDemand);
  int deviceRate() const { return deviceRate_; }

  // Game side: the voice starts at the next chunk.
  void Add(std::shared_ptr<Voice> voice);
  // Game side: frees the voices the mixer has let go of.
  void CollectRetired();
  // Game side, only while nothing mixes: ends every voice.
  void DropAll();

  // Mixes `frames` frames into `out` (interleaved stereo, overwritten).
  void Render(float* out, int frames);
  // Device frames mixed so far.
  int64_t deviceFrames() const { return deviceFrames_.load(std::memory_order_acquire); }
  // Chunks in which a streamed voice had to wait for its decoder.
  int64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

 private:
  void TakeIncoming();
  void Retire();
  void MixVoice(Voice& v, float* out, int n, int64_t deviceStart);
  // Copies source frames [start, start + count) as stereo into scratch_, wrapping
  // for loops and padding with silence outside a once-sound. False when a
  // streamed block is not ready.
  bool Fetch(Voice& v, int64_t start, int count);

  int deviceRate_ = 48000;
  bool decodeOnDemand_ = true;
  std::atomic<int64_t> deviceFrames_{0};
  std::atomic<int64_t> underruns_{0};

  std::mutex handoffMutex_;
  std::vector<std::shared_ptr<Voice>> incoming_;
  std::vector<std::shared_ptr<Voice>> retired_;

  std::vector<std::shared_ptr<Voice>> active_;
  std::vector<std::shared_ptr<Voice>> leaving_;
  std::vector<float> scratch_;
};

// Maps the wall clock to the device frame being heard, from the times of the
// audio callbacks, smoothed by a delay-locked loop so that the estimate moves
// evenly although the callbacks come with jitter.
class DeviceClock {
 public:
  // `queuedFrames`: what the device still holds beyond the buffer it is
  // playing when a callback comes (0 for a device that plays each buffer
  // as soon as it gets it).
  void Reset(int queuedFrames = 0);
  // Audio thread: a callback for `frames` frames starts at device frame
  // `deviceFrame`, at `nowMicros`.
  void OnCallback(int64_t deviceFrame, int frames, int deviceRate, double nowMicros);
  // Game side: the device frame heard at `nowMicros`, never less than an
  // earlier answer; negative before the first callback. What the mixer has
  // written minus what the device still holds: the buffer of the last
  // callback, played from that callback on at the device rate, behind what
  // the device had queued.
  double Heard(double nowMicros);

  // A stretch of wall time in which what is heard stood still because the
  // next callback came late: the device had played all it was given, or the
  // estimate reached its limit (a starved audio thread, a device that fell
  // behind). Positions read then do not move evenly with the wall clock.
  struct Hold {
    double fromMicros;
    double toMicros;
  };
  // The latest holds, oldest first (at most kKeptHolds).
  std::vector<Hold> Holds();
  static constexpr size_t kKeptHolds = 4096;

 private:
  struct State {
    int64_t deviceFrame = 0;
    int frames = 0;
    double t0 = 0;      // filtered time of the last callback
    double period = 0;  // filtered length of one callback, microseconds
    bool valid = false;
  };
  int queued_ = 0;
  // Audio thread only.
  double t1_ = 0;
  double e2_ = 0;
  bool locked_ = false;
  int callbacks_ = 0;
  // Published state.
  std::atomic<uint32_t> seq_{0};
  State state_;
  // Game side.
  std::mutex readMutex_;
  double lastHeard_ = -1.0;
  // Its own lock, so that the audio thread never waits while the game reads
  // the estimate. A ring made at the start: no allocation on the audio thread.
  std::mutex holdsMutex_;
  std::vector<Hold> holds_ = std::vector<Hold>(kKeptHolds);
  uint64_t holdCount_ = 0;
};

}  // namespace kit::sound
