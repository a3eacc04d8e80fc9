// Pixel memory shared by images, derived images, screens and movie frames.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace kit::gfx {

// One block of premultiplied ARGB32 pixels. Draw commands waiting to run hold
// a reference, so a deleted image or a replaced movie frame stays readable.
struct PixelMemory {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels

  // Where the pixels live: the allocator's heap, or (`kOwnMapping`, for
  // images and movie frames decoded) a mapping of their own once they are large.
  enum class Home { kHeap, kOwnMapping };

  // `clear`: zero the pixels. Without it they are undefined until written
  // (the padding past each row is zeroed either way).
  PixelMemory(int w, int h, bool clear = true, Home home = Home::kHeap);
  ~PixelMemory();
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;
  bool ok() const { return pixels != nullptr; }
  uint32_t* row(int y) const { return pixels + static_cast<size_t>(y) * stride; }

 private:
  bool ownMapping_ = false;  // the pixels end flush against a guard page of a mapping of their own
};

// Largest image the kit makes or loads (either side, and in pixels).
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

std::shared_ptr<PixelMemory> MakePixelMemory(int w, int h);
// For memory whose every pixel is written at once (copies, tints): no clearing.
std::shared_ptr<PixelMemory> MakeUnclearedPixelMemory(int w, int h);
// For an image decoded from a file, or a movie's frame: it may live long,
// and be freed on another thread than the one that decoded it.
std::shared_ptr<PixelMemory> MakeLoadedPixelMemory(int w, int h, bool clear);

// Pixel memory of one size made again and again (a movie's frames, a tint
// made anew each frame): a block is kept as its last holder lets it go, up to
// `keep` of them, and the next one of its size is that block, its pages
// there already, where a fresh one is faulted in page by page. Its pixels are
// left as they were: the maker writes every one.
class PixelRecycler : public std::enable_shared_from_this<PixelRecycler> {
 public:
  explicit PixelRecycler(size_t keep) : keep_(keep) {}
  std::shared_ptr<PixelMemory> Make(int w, int h);

 private:
  void Give(std::shared_ptr<PixelMemory> memory);

  const size_t keep_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<PixelMemory>> free_;  // oldest first
};

// What a handle's pixels live in. A loaded sheet and its cells share one; a
// background load fills it and then sets `ready`. A movie swaps `memory` for
// each new frame and bumps `generation`.
struct Store {
  std::shared_ptr<PixelMemory> memory;  // game thread only once ready
  bool opaque = false;                  // every alpha is 255 (screens without alpha, JPEG, movies)
  std::atomic<bool> ready{false};
  uint64_t generation = 0;

  bool Ready() const { return ready.load(std::memory_order_acquire); }
  void Publish(std::shared_ptr<PixelMemory> mem, bool isOpaque) {
    memory = std::move(mem);
    opaque = isOpaque;
    ++generation;
    ready.store(true, std::memory_order_release);
  }
};

}  // namespace kit::gfx
