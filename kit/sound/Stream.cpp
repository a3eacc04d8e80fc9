/*
 * Caches a sound's decoded frames in 16 fixed slots of 4096 frames, so that the mixer can copy
 * them without a lock. The filling side picks the blocks around the play position, decodes each
 * into temp_ and then copies it into a slot whose block number is -1 during the copy. The reader
 * checks that number before and after its own copy and gives up if it changed. decodeMutex_ keeps
 * FillOne and FillRange from using the decoder at the same time. StreamWorker runs one thread that
 * calls FillOne on every live stream in turn until none has a block missing.
 */
#include "kit/sound/Stream.h"

#include <algorithm>
#include <cstring>

namespace kit::sound {

Stream::Stream(std::unique_ptr<Decoder> decoder, int64_t frames)
    : decoder_(std::move(decoder)), channels_(decoder_->channels()), frames_(frames) {
  for (Slot& s : slots_) s.data.reset(new float[static_cast<size_t>(kBlockFrames) * channels_]);
  temp_.resize(static_cast<size_t>(kBlockFrames) * channels_);
}

Stream::~Stream() = default;

// The acquire load pairs with the release store that ends DecodeBlock: whoever sees the block
// number here also sees the samples written before it.
int Stream::FindSlot(int64_t block) const {
  for (int i = 0; i < kSlots; ++i)
    if (slots_[i].block.load(std::memory_order_acquire) == block) return i;
  return -1;
}

bool Stream::ReadStereo(int64_t start, int count, float* out) const {
  while (count > 0) {
    int64_t b = start / kBlockFrames;
    int i = FindSlot(b);
    if (i < 0) return false;
    const Slot& slot = slots_[i];
    int offset = static_cast<int>(start - b * kBlockFrames);
    // Stops at the block's end, as the next block may sit in any slot. With start 4000 and count
    // 200, the first pass copies 96 frames from block 0 and the second 104 from block 1.
    int n = std::min(count, kBlockFrames - offset);
    const float* src = slot.data.get() + static_cast<size_t>(offset) * channels_;
    if (channels_ == 2) {
      std::memcpy(out, src, sizeof(float) * 2 * n);
    } else {
      for (int k = 0; k < n; ++k) out[2 * k] = out[2 * k + 1] = src[k];
    }
    // The worker may have reused the slot while we copied: then the copy is void.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.block.load(std::memory_order_relaxed) != b) return false;
    out += 2 * n;
    start += n;
    count -= n;
  }
  return true;
}

void Stream::DecodeBlock(int64_t b, int slotIndex) {
  const int64_t first = b * kBlockFrames;
  // The last block is usually short: with 10000 frames, block 2 starts at 8192 and wants 1808.
  const int want = static_cast<int>(std::min<int64_t>(kBlockFrames, frames_ - first));
  int64_t got = 0;
  if (!decoderFailed_) {
    // Blocks decoded in file order find the decoder already in place and skip the seek. After one
    // failed seek decoderFailed_ stays set, and later blocks are published as silence.
    if (decoder_->position() != first && !decoder_->Seek(first)) {
      decoderFailed_ = true;  // the rest plays as silence rather than stalling
    } else {
      got = decoder_->Read(temp_.data(), want);
    }
  }
  // Clears everything past the frames read, so a short read cannot leave samples of the previously
  // decoded block in temp_.
  std::fill(temp_.begin() + got * channels_, temp_.end(), 0.0f);
  Slot& slot = slots_[slotIndex];
  // The slot is marked empty before its samples change, and the fence keeps that order visible to
  // the reader. Without it, a reader could copy half-overwritten samples and still find the old
  // number in its second check.
  slot.block.store(-1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(slot.data.get(), temp_.data(), sizeof(float) * temp_.size());
  slot.block.store(b, std::memory_order_release);
}

std::vector<int64_t> Stream::Window() const {
  // The block behind (the resampler reads a frame back), the current one,
  // then those ahead: in file order, so that a decoder that cannot seek
  // exactly never has to go back to the start for a block behind it.
  std::vector<int64_t> out;
  const int64_t count = BlockCount();
  const int64_t base = playFrame_.load(std::memory_order_relaxed) / kBlockFrames;
  const bool loop = loop_.load(std::memory_order_relaxed);
  for (int r = -1; r < kSlots - 1; ++r) {
    int64_t b = base + r;
    if (loop) {
      // The double modulo also wraps the negative block: with 20 blocks and base 0, -1 becomes 19.
      b = ((b % count) + count) % count;
    } else if (b < 0 || b >= count) {
      continue;
    }
    // A looping sound with fewer blocks than slots meets the same block repeatedly; 3 blocks at
    // base 0 give just 2, 0, 1.
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
  }
  return out;
}

// Takes an empty slot at once, or one whose block is in neither list; a block in `rather` is given
// up only when nothing better turns up. Returns -1 when every slot holds a block of `keep`.
// Relaxed loads are enough because the callers hold decodeMutex_, under which the slots are
// written.
int Stream::Victim(const std::vector<int64_t>& keep, const std::vector<int64_t>& rather) const {
  int fallback = -1;
  for (int i = 0; i < kSlots; ++i) {
    int64_t held = slots_[i].block.load(std::memory_order_relaxed);
    if (held < 0) return i;
    if (std::find(keep.begin(), keep.end(), held) != keep.end()) continue;
    if (std::find(rather.begin(), rather.end(), held) == rather.end()) return i;
    fallback = i;
  }
  return fallback;
}

// Decodes at most one block per call, which lets the worker alternate between streams.
bool Stream::FillOne() {
  std::lock_guard<std::mutex> lock(decodeMutex_);
  if (BlockCount() == 0) return false;
  const std::vector<int64_t> window = Window();
  for (int64_t b : window) {
    if (FindSlot(b) >= 0) continue;
    int slot = Victim(window, {});
    if (slot < 0) return false;
    DecodeBlock(b, slot);
    return true;
  }
  return false;
}

void Stream::FillRange(int64_t start, int64_t count) {
  std::lock_guard<std::mutex> lock(decodeMutex_);
  if (count <= 0) return;
  const int64_t first = std::max<int64_t>(0, start) / kBlockFrames;
  // Both ends are inclusive block numbers: start 8000 and count 1000 touch frames 8000 to 8999, so
  // blocks 1 and 2.
  const int64_t last = std::min(frames_ - 1, start + count - 1) / kBlockFrames;
  std::vector<int64_t> range;
  for (int64_t b = first; b <= last; ++b) range.push_back(b);
  const std::vector<int64_t> window = Window();
  for (int64_t b : range) {
    if (FindSlot(b) >= 0) continue;
    int slot = Victim(range, window);
    if (slot >= 0) DecodeBlock(b, slot);
  }
}

// thread_ is the last member declared, so the mutex, the condition variable and the flags exist
// before Run starts using them.
StreamWorker::StreamWorker() : thread_([this] { Run(); }) {}

StreamWorker::~StreamWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

// The list holds weak pointers, so the worker does not keep a stream alive once its voice has let
// go of it.
void StreamWorker::Add(const std::shared_ptr<Stream>& stream) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(stream);
    woken_ = true;
  }
  cv_.notify_all();
}

void StreamWorker::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

void StreamWorker::Run() {
  std::vector<std::shared_ptr<Stream>> live;
  for (;;) {
    // Drops the strong references before waiting; otherwise a finished stream would live on
    // through the wait.
    live.clear();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The mixer does not signal (it must not block): poll often enough that
      // a block is ready long before the play position gets to it.
      cv_.wait_for(lock, std::chrono::milliseconds(4), [this] { return quit_ || woken_; });
      if (quit_) return;
      woken_ = false;
      std::erase_if(streams_, [](const std::weak_ptr<Stream>& w) { return w.expired(); });
      for (auto& w : streams_)
        if (auto s = w.lock()) live.push_back(std::move(s));
    }
    // Round robin, one block each, so a long read-ahead never starves another voice.
    bool busy = true;
    while (busy) {
      busy = false;
      // `|=` does not short-circuit, so every stream gets its turn even after one has reported
      // work.
      for (auto& s : live) busy |= s->FillOne();
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return;
    }
  }
}

}  // namespace kit::sound
