#include "kit/gfx/ImageObject.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "kit/gfx/Movie.h"
#include "kit/gfx/State.h"
#include "kit/internal/GfxTest.h"
#include "kit/internal/HugePages.h"

namespace kit::gfx {
namespace {

std::atomic<int64_t> livePixelBytes{0};

// Decoded images are made on the loaders and mostly freed on the game thread.
// In the allocator's per-thread arenas the holes they leave stay resident: a
// browse through a thousand jackets left some 60 MB free yet held. A large
// one gets a mapping of its own, given back whole when it is freed.
constexpr size_t kOwnMappingFrom = 256 * 1024;

size_t PageBytes() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// Zeroed pixels of `bytes` (a multiple of 64) that end flush against a page
// no one may touch, so a write past the last row faults at once.
uint32_t* MapPixels(size_t bytes, size_t* mapped) {
  const size_t page = PageBytes();
  const size_t body = (bytes + page - 1) / page * page;
  void* base = ::mmap(nullptr, body + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
  if (base == MAP_FAILED) return nullptr;
  char* guard = static_cast<char*>(base) + body;
  if (::mprotect(guard, page, PROT_NONE) != 0) {
    ::munmap(base, body + page);
    return nullptr;
  }
  *mapped = body + page;
  return reinterpret_cast<uint32_t*>(guard - bytes);
}

void UnmapPixels(uint32_t* pixels, size_t bytes, size_t mapped) {
  char* guard = reinterpret_cast<char*>(pixels) + bytes;
  ::munmap(guard + PageBytes() - mapped, mapped);
}

}  // namespace

PixelMemory::PixelMemory(int w, int h, bool clear, Home home) {
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
      static_cast<int64_t>(w) * h > kMaxImagePixels)
    return;
  int strideBytes = (w * 4 + 63) & ~63;  // rows start on cache lines
  size_t bytes = static_cast<size_t>(strideBytes) * h;
  const bool mapped = home == Home::kOwnMapping && bytes >= kOwnMappingFrom;
  pixels = mapped ? MapPixels(bytes, &mappedBytes_)
                  : static_cast<uint32_t*>(std::aligned_alloc(64, bytes));
  if (!pixels) return;
  AdviseHugePages(pixels, bytes);
  if (mapped) {
    // A fresh mapping reads as zeros, padding included.
  } else if (clear) {
    std::memset(pixels, 0, bytes);
  } else if (strideBytes > w * 4) {
    // Only the pixels are left to the caller: the padding past each row reads as before.
    for (int y = 0; y < h; ++y)
      std::memset(reinterpret_cast<char*>(pixels) + static_cast<size_t>(y) * strideBytes + w * 4, 0,
                  strideBytes - w * 4);
  }
  width = w;
  height = h;
  stride = strideBytes / 4;
  livePixelBytes.fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}

PixelMemory::~PixelMemory() {
  if (!pixels) return;
  const size_t bytes = static_cast<size_t>(stride) * height * 4;
  livePixelBytes.fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed);
  if (mappedBytes_ != 0)
    UnmapPixels(pixels, bytes, mappedBytes_);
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

Image::~Image() = default;

bool Image::Resolve(Rect* out) const {
  if (!store || !store->Ready() || !store->memory) return false;
  Rect all{0, 0, store->memory->width, store->memory->height};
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
