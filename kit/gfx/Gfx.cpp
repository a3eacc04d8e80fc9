// The graphics module's side of the kit: back buffer, text composition and movie updates.
#include "kit/internal/Gfx.h"

#include <algorithm>
#include <cstring>

#include "kit/gfx/Draw.h"
#include "kit/gfx/Movie.h"
#include "kit/gfx/State.h"
#include "kit/gfx/ThreadPool.h"

namespace kit::gfx {
namespace {

// The pointer is allocated and never deleted, so it stays usable while other static objects are
// destroyed at exit.
std::shared_ptr<Image>& backBuffer() {
  static auto* b = new std::shared_ptr<Image>();
  return *b;
}

std::shared_ptr<PixelMemory> BlackMemory(int w, int h) {
  auto mem = MakePixelMemory(w, h);
  if (!mem) return nullptr;
  for (int y = 0; y < h; ++y) std::fill_n(mem->row(y), w, 0xFF000000u);
  return mem;
}

}  // namespace

DrawState& State() {
  static auto* s = new DrawState();
  return *s;
}

std::shared_ptr<Image> BackBufferImage() { return backBuffer(); }

bool CurrentTarget(std::shared_ptr<Image>* image, std::shared_ptr<PixelMemory>* memory) {
  std::shared_ptr<Image> img = GetImage(State().target);
  // Only screens and the back buffer can be drawn into, and only once their store is ready.
  if (!img || !(img->screen || img->backBuffer) || !img->store || !img->store->Ready()) return false;
  *memory = img->store->memory;
  *image = std::move(img);
  return *memory != nullptr;
}

// The new memory is made first, so a failed allocation leaves the old back buffer and draw state
// as they were.
bool Init(int w, int h) {
  auto mem = BlackMemory(w, h);
  if (!mem) return false;
  auto img = std::make_shared<Image>();
  img->store = std::make_shared<Store>();
  img->store->Publish(std::move(mem), true);
  img->backBuffer = true;
  img->screen = true;
  DiscardAll();
  backBuffer() = std::move(img);
  State() = DrawState();
  return true;
}

void Shutdown() {
  DiscardAll();
  backBuffer().reset();
  State().target = kKitBackBuffer;
  PoolShutdown();
}

bool SetBackBufferSize(int w, int h) {
  auto& bb = backBuffer();
  if (!bb) return Init(w, h);
  auto mem = BlackMemory(w, h);
  if (!mem) return false;
  // Drawing queued so far lands in the old memory before it is replaced. The new one starts black,
  // and the Image object stays the same for those who hold it.
  FlushAll();
  bb->store->Publish(std::move(mem), true);
  return true;
}

// Flushes so that the pixels include all drawing submitted so far. The pointer belongs to the back
// buffer's store and is not kept alive by the Surface. Without a back buffer the result is an
// empty Surface.
Surface BackBuffer() {
  Surface s;
  auto& bb = backBuffer();
  if (!bb || !bb->store->memory) return s;
  FlushAll();
  PixelMemory& m = *bb->store->memory;
  s.pixels = m.pixels;
  s.width = m.width;
  s.height = m.height;
  s.strideBytes = m.stride * 4;
  return s;
}

void CompositeArgb(const uint32_t* pixels, int w, int h, int strideBytes, int x, int y) {
  SourceView view;
  if (!PrepareRaw(pixels, w, h, strideBytes, &view)) return;
  Placement p;
  p.dest = Rect{x, y, w, h};
  // Target column x must read source column 0, hence the negated position.
  p.srcDX = -x;
  p.srcDY = -y;
  SubmitImage(view, p);
}

// Copies without any tint; CompositeKept applies the brightness current at each draw.
std::shared_ptr<PixelMemory> KeepArgb(const uint32_t* pixels, int w, int h, int strideBytes) {
  if (!pixels || w <= 0 || h <= 0 || strideBytes < w * 4) return nullptr;
  auto mem = MakeUnclearedPixelMemory(w, h);
  if (!mem) return nullptr;
  for (int y = 0; y < h; ++y)
    std::memcpy(mem->row(y), reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * strideBytes,
                static_cast<size_t>(w) * 4);
  return mem;
}

size_t KeptBytes(const PixelMemory& kept) {
  return static_cast<size_t>(kept.stride) * kept.height * 4;
}

void CompositeKept(const std::shared_ptr<PixelMemory>& kept, int x, int y, bool justMade) {
  SourceView view;
  if (!kept || !PrepareKept(kept, &view)) return;
  // Memory made just for this draw counts as fresh even when it is untinted, so SubmitImage
  // reports its size in freshBytes.
  view.fresh = view.fresh || justMade;
  Placement p;
  p.dest = Rect{x, y, view.w, view.h};
  p.srcDX = -x;
  p.srcDY = -y;
  SubmitImage(view, p);
}

void UpdateMovies() {
  for (auto& m : LiveMovies()) m->Update();
}

}  // namespace kit::gfx
