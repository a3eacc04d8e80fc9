// Decode-ahead cache of one playing voice of a compressed or streamed sound.
// The cache holds blocks of frames (in any slot) around the play position; the
// stream worker fills it ahead of the mixer, so the audio callback never
// touches a file or a decoder. Blocks are handed over with a sequence check
// instead of a lock.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/sound/Decoder.h"

namespace kit::sound {

class Stream {
 public:
  static constexpr int kBlockFrames = 4096;
  static constexpr int kSlots = 16;  // about 1.4 s ahead at 44.1 kHz

  Stream(std::unique_ptr<Decoder> decoder, int64_t frames);
  ~Stream();

  int channels() const { return channels_; }
  int64_t frames() const { return frames_; }

  // Mixer side, lock-free: copies frames [start, start + count) (inside the
  // sound) as stereo into `out`. False, with nothing promised about `out`,
  // when a block is not decoded yet.
  bool ReadStereo(int64_t start, int count, float* out) const;
  // Mixer side: where the voice plays now, so the worker knows what to fill.
  void SetPlayPosition(int64_t frame, bool loop) {
    playFrame_.store(frame, std::memory_order_relaxed);
    loop_.store(loop, std::memory_order_relaxed);
  }

  // Worker side: decodes the most urgent missing block. False when nothing is missing.
  bool FillOne();
  // Decodes every block that frames [start, start + count) touch, now
  // (virtual clock: the mix waits for the decoder, deterministically).
  void FillRange(int64_t start, int64_t count);

 private:
  struct Slot {
    std::atomic<int64_t> block{-1};
    std::unique_ptr<float[]> data;
  };
  int64_t BlockCount() const { return (frames_ + kBlockFrames - 1) / kBlockFrames; }
  // Slot holding block `block`, or -1.
  int FindSlot(int64_t block) const;
  // Blocks to keep around the play position, most urgent first.
  std::vector<int64_t> Window() const;
  // A slot to decode into: empty, or holding none of `keep` (and preferably none of `rather`).
  int Victim(const std::vector<int64_t>& keep, const std::vector<int64_t>& rather) const;
  // Decodes block `b` into slot `slot`; decodeMutex_ must be held.
  void DecodeBlock(int64_t b, int slot);

  std::mutex decodeMutex_;
  std::unique_ptr<Decoder> decoder_;
  std::vector<float> temp_;
  int channels_;
  int64_t frames_;
  Slot slots_[kSlots];
  std::atomic<int64_t> playFrame_{0};
  std::atomic<bool> loop_{false};
  bool decoderFailed_ = false;
};

// One thread that keeps every live stream filled ahead of its voice.
class StreamWorker {
 public:
  StreamWorker();
  ~StreamWorker();
  void Add(const std::shared_ptr<Stream>& stream);
  // Wakes the worker at once (a new voice or a seek wants its blocks).
  void Wake();

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::weak_ptr<Stream>> streams_;
  bool quit_ = false;
  bool woken_ = false;
  std::thread thread_;
};

}  // namespace kit::sound
