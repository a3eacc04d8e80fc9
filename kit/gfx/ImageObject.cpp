/*
 * Allocates, counts and frees the pixel blocks behind images, and turns handles into images and
 * images into rectangles. The Make functions check a new block with ok() and give null when it
 * failed, so callers need only test the pointer. PixelRecycler lends blocks out through a wrapping
 * pointer whose last release brings the block back under the mutex. A process-wide atomic counter
 * follows the bytes of live blocks, recycled ones waiting for reuse included.
 */
#include "kit/gfx/ImageObject.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kit/gfx/Movie.h"
#include "kit/gfx/State.h"
#include "kit/internal/GfxTest.h"
#include "kit/internal/HugePages.h"
#include "kit/internal/LargeBlock.h"

namespace kit::gfx {
namespace {

std::atomic<int64_t> livePixelBytes{0};

}  // namespace

PixelMemory::PixelMemory(int w, int h, bool clear, Home home) {
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
      static_cast<int64_t>(w) * h > kMaxImagePixels)
    return;
  // Rounds the row up to a multiple of 64: w = 5 needs 20 bytes and gets 64, so stride is 16
  // pixels; w = 16 needs exactly 64 and has no padding.
  int strideBytes = (w * 4 + 63) & ~63;  // rows start on cache lines
  size_t bytes = static_cast<size_t>(strideBytes) * h;
  ownMapping_ = home == Home::kOwnMapping && bytes >= kLargeBlockFrom;
  // A mapping comes zeroed, padding included, unless every byte is the caller's.
  pixels = ownMapping_ ? static_cast<uint32_t*>(MapLargeBlock(bytes, clear || strideBytes > w * 4))
                       : static_cast<uint32_t*>(std::aligned_alloc(64, bytes));
  if (!pixels) return;
  AdviseHugePages(pixels, bytes);
  if (ownMapping_) {
    // Zeroed as it came.
  } else if (clear) {
    std::memset(pixels, 0, bytes);
  } else if (strideBytes > w * 4) {
    // Only the pixels are left to the caller: the padding past each row reads as before.
    for (int y = 0; y < h; ++y)
      std::memset(reinterpret_cast<char*>(pixels) + static_cast<size_t>(y) * strideBytes + w * 4, 0,
                  strideBytes - w * 4);
  }
  // Set only after the allocation succeeded. The destructor works out the byte count from stride
  // and height again, so they must keep describing this allocation.
  width = w;
  height = h;
  stride = strideBytes / 4;
  livePixelBytes.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}

PixelMemory::~PixelMemory() {
  if (!pixels) return;
  const size_t bytes = static_cast<size_t>(stride) * height * 4;
  livePixelBytes.fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed);
  if (ownMapping_)
    UnmapLargeBlock(pixels, bytes);
  else
    std::free(pixels);
}

std::shared_ptr<PixelMemory> MakePixelMemory(int w, int h) {
  auto mem = std::make_shared<PixelMemory>(w, h);
  if (!mem->ok()) return nullptr;
  return mem;
}

std::shared_ptr<PixelMemory> MakeUnclearedPixelMemory(int w, int h) {
  auto mem = std::make_shared<PixelMemory>(w, h, false);
  if (!mem->ok()) return nullptr;
  return mem;
}

std::shared_ptr<PixelMemory> MakeLoadedPixelMemory(int w, int h, bool clear) {
  auto mem = std::make_shared<PixelMemory>(w, h, clear, PixelMemory::Home::kOwnMapping);
  if (!mem->ok()) return nullptr;
  return mem;
}

std::shared_ptr<PixelMemory> PixelRecycler::Make(int w, int h) {
  std::shared_ptr<PixelMemory> memory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches from the newest block back. Only an exact size match will do, and its pixels still
    // hold the last user's content.
    for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
      if ((*it)->width != w || (*it)->height != h) continue;
      memory = std::move(*it);
      free_.erase(std::next(it).base());
      break;
    }
  }
  if (!memory) memory = MakeLoadedPixelMemory(w, h, false);
  if (!memory) return nullptr;
  PixelMemory* pixels = memory.get();
  std::weak_ptr<PixelRecycler> self = weak_from_this();
  // The deleter owns the real pointer and frees nothing itself. If the recycler is already gone,
  // the lock fails and the block is freed along with the deleter.
  return std::shared_ptr<PixelMemory>(pixels, [self, memory](PixelMemory*) mutable {
    if (auto alive = self.lock()) alive->Give(std::move(memory));
  });
}

void PixelRecycler::Give(std::shared_ptr<PixelMemory> memory) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (keep_ == 0) return;
  // The front is the block returned longest ago, so a full list drops that one.
  if (free_.size() >= keep_) free_.erase(free_.begin());
  free_.push_back(std::move(memory));
}

Image::~Image() = default;

bool Image::Resolve(Rect* out) const {
  if (!store || !store->Ready() || !store->memory) return false;
  Rect all{0, 0, store->memory->width, store->memory->height};
  // Clipping waits until here because a rectangle may be set before the sheet's size is known.
  Rect r = whole ? all : Intersect(rect, all);
  if (r.empty()) return false;
  *out = r;
  return true;
}

std::shared_ptr<Image> GetImage(KitHandle handle) {
  if (handle == -2) return BackBufferImage();
  if (handle == 0 || handle == -1) return nullptr;
  return kit::Get<Image>(handle, KIT_HANDLE_IMAGE);
}

namespace test {

int64_t LivePixelBytes() { return livePixelBytes.load(std::memory_order_relaxed); }

}  // namespace test

}  // namespace kit::gfx
