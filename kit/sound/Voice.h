// One playing instance of a sound, shared by the game side (which starts,
// seeks and stops it through atomics) and the mixer (which owns its play
// state). Neither side ever frees what the other still reads: both hold it
// by shared pointer, and the mixer hands finished voices back for freeing.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/sound/Decoder.h"
#include "kit/sound/Stream.h"

namespace kit::sound {

// What a loaded sound is made of. Immutable once loaded.
struct SoundSource {
  int dataType = 0;  // KIT_SOUNDDATA_*
  int rate = 0;
  int channels = 0;
  int64_t frames = 0;
  std::shared_ptr<const PcmData> pcm;        // memory
  std::shared_ptr<const LargeBytes> bytes;   // compressed in memory
  std::string path;                          // streamed from the file
};

// Settings of a sound that every voice of it follows at once.
struct SoundParams {
  std::atomic<float> gain{1.0f};
  std::atomic<int> rate{0};
};

// Where a voice was in one mixed chunk: enough to tell its position at any
// device frame inside the chunk. Kept in a small ring behind a sequence
// counter so the game reads it without locking the audio thread out.
struct PositionMark {
  uint32_t serial = 0;     // seek generation the chunk played
  int64_t deviceStart = 0;  // device frame of the chunk's first frame
  int32_t frames = 0;      // device frames the voice advanced over in the chunk
  int32_t rate = 0;        // source frames per device second (0: waited for data)
  int64_t pos = 0;         // source frame at deviceStart
  int64_t frac = 0;        // and its fraction, in 1/deviceRate frames
  int64_t total = 0;
  bool loop = false;
};

class PositionLog {
 public:
  static constexpr int kMarks = 8;

  // Mixer side.
  void Add(const PositionMark& m) {
    seq_.fetch_add(1, std::memory_order_relaxed);  // odd: writing
    std::atomic_thread_fence(std::memory_order_release);
    marks_[next_ % kMarks] = m;
    ++next_;
    count_.store(next_, std::memory_order_relaxed);
    seq_.fetch_add(1, std::memory_order_release);
  }

  // The source position heard at device frame `heard` for seek generation
  // `serial`; false when no chunk of that generation has started by then.
  bool PositionAt(double heard, uint32_t serial, int deviceRate, int64_t* out) const {
    PositionMark copy[kMarks];
    uint64_t n;
    for (;;) {
      uint32_t s1 = seq_.load(std::memory_order_acquire);
      if (s1 & 1) continue;
      n = count_.load(std::memory_order_relaxed);
      for (int i = 0; i < kMarks; ++i) copy[i] = marks_[i];
      std::atomic_thread_fence(std::memory_order_acquire);
      if (seq_.load(std::memory_order_relaxed) == s1) break;
    }
    const uint64_t have = n < kMarks ? n : kMarks;
    for (uint64_t k = 0; k < have; ++k) {
      const PositionMark& m = copy[(n - 1 - k) % kMarks];
      if (m.serial != serial || static_cast<double>(m.deviceStart) > heard) continue;
      double elapsed = heard - static_cast<double>(m.deviceStart);
      if (elapsed > m.frames) elapsed = m.frames;
      int64_t step = static_cast<int64_t>(
          std::floor((static_cast<double>(m.frac) + elapsed * m.rate) / deviceRate));
      int64_t pos = m.pos + step;
      if (m.loop && m.total > 0) {
        pos %= m.total;
      } else if (pos > m.total) {
        pos = m.total;
      }
      *out = pos;
      return true;
    }
    return false;
  }

 private:
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint64_t> count_{0};
  uint64_t next_ = 0;
  PositionMark marks_[kMarks];
};

struct Voice {
  Voice() { Alive().fetch_add(1, std::memory_order_relaxed); }
  ~Voice() { Alive().fetch_sub(1, std::memory_order_relaxed); }
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;
  // Voices not yet freed, for the tests that check they are.
  static std::atomic<int64_t>& Alive() {
    static std::atomic<int64_t> n{0};
    return n;
  }

  // Fixed at start.
  std::shared_ptr<const SoundSource> source;
  std::shared_ptr<Stream> stream;  // compressed or streamed sounds
  std::shared_ptr<SoundParams> params;

  // Game side -> mixer.
  std::atomic<bool> loop{false};
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> serial{0};       // raised by every seek
  std::atomic<int64_t> seekTarget{0};    // start frame of the current generation

  // Mixer -> game side.
  std::atomic<bool> finished{false};
  PositionLog log;

  // Mixer only.
  int64_t pos = 0;
  int64_t frac = 0;
  uint32_t appliedSerial = 0;
  float gain = -1.0f;  // gain of the last mixed frame (-1: not mixed yet)
  int fadeLeft = -1;   // frames of the stop fade still to mix
};

}  // namespace kit::sound
