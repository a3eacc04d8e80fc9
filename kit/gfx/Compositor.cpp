#include "kit/gfx/Compositor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/gfx/ThreadPool.h"
#include "kit/internal/LargeBlock.h"

namespace kit::gfx {
namespace {

// A batch smaller than this runs on the calling thread: waking the pool costs more.
constexpr int64_t kParallelArea = 96 * 1024;
constexpr size_t kMaxBatch = 4096;
// Memory made for the waiting draws alone. A frame of the game makes a few MB
// of it (a dimmed movie frame, new texts); past this the batch runs early, so
// one-off images (huge texts of a hostile font) do not pile up in it.
constexpr size_t kMaxFreshBytes = size_t{64} << 20;

struct Batch {
  std::shared_ptr<PixelMemory> target;
  std::vector<Command> commands;
  int64_t area = 0;
  size_t freshBytes = 0;
};

Batch& batch() {
  static Batch* b = new Batch();
  return *b;
}

pixman_color_t ToColor(uint32_t argb) {
  auto c = [&](int shift) { return static_cast<uint16_t>(((argb >> shift) & 0xFF) * 257); };
  return pixman_color_t{c(16), c(8), c(0), c(24)};
}

pixman_image_t* MakeSource(const Command& c) {
  if (c.solid) {
    pixman_color_t color = ToColor(c.solidArgb);
    return pixman_image_create_solid_fill(&color);
  }
  pixman_image_t* img = pixman_image_create_bits_no_clear(
      c.srcFormat, c.srcW, c.srcH, const_cast<uint32_t*>(c.srcBits), c.srcStride * 4);
  if (!img) return nullptr;
  if (c.transformed) {
    pixman_image_set_transform(img, &c.transform);
    pixman_image_set_filter(img, c.filter, nullptr, 0);
  }
  pixman_image_set_repeat(img, c.repeat);
  return img;
}

pixman_image_t* MakeMask(const Command& c) {
  if (c.mask == Command::Mask::Alpha) {
    pixman_color_t color = {0, 0, 0, static_cast<uint16_t>(c.maskAlpha * 257)};
    return pixman_image_create_solid_fill(&color);
  }
  if (c.mask == Command::Mask::A8) {
    return pixman_image_create_bits_no_clear(PIXMAN_a8, c.maskW, c.maskH,
                                             reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(c.maskBits)),
                                             c.maskStride);
  }
  return nullptr;
}

// D - S on the colour channels, alpha kept (the result stays a valid premultiplied pixel).
void SubtractRow(uint32_t* d, const uint32_t* s, int n) {
  auto* db = reinterpret_cast<uint8_t*>(d);
  auto* sb = reinterpret_cast<const uint8_t*>(s);
  for (int i = 0; i < n * 4; ++i) {
    if ((i & 3) == 3) continue;
    int v = db[i] - sb[i];
    db[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
  }
}

// The negative of a premultiplied pixel: colour a - c, alpha kept.
void InvertRow(uint32_t* p, int n) {
  for (int i = 0; i < n; ++i) {
    uint32_t v = p[i];
    uint32_t a = v >> 24;
    uint32_t r = a - ((v >> 16) & 0xFF), g = a - ((v >> 8) & 0xFF), b = a - (v & 0xFF);
    p[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
}

// One thread's pixman images for the commands of a batch, made on first use
// (pixman images are not shared between threads).
struct ThreadImages {
  std::vector<pixman_image_t*> src, mask;
  std::vector<uint32_t> scratch;
  void Reset(size_t n) {
    Release();
    src.assign(n, nullptr);
    mask.assign(n, nullptr);
  }
  void Release() {
    for (auto* i : src)
      if (i) pixman_image_unref(i);
    for (auto* i : mask)
      if (i) pixman_image_unref(i);
    src.clear();
    mask.clear();
  }
  ~ThreadImages() { Release(); }
};

void Execute(const Command& c, size_t index, PixelMemory& target, pixman_image_t* dst, int y0,
             int y1, ThreadImages& images) {
  Rect r = Intersect(c.dest, Rect{0, y0, target.width, y1 - y0});
  if (r.empty()) return;
  if (c.op == Op::Fill) {
    pixman_fill(target.pixels, target.stride, 32, r.x, r.y, r.w, r.h, c.fillArgb);
    return;
  }
  if (!images.src[index]) {
    images.src[index] = MakeSource(c);
    images.mask[index] = MakeMask(c);
  }
  pixman_image_t* src = images.src[index];
  if (!src) return;
  pixman_image_t* mask = images.mask[index];
  std::vector<uint32_t>& scratch = images.scratch;
  int sx = r.x + c.srcDX, sy = r.y + c.srcDY;
  int mx = r.x + c.maskDX, my = r.y + c.maskDY;
  switch (c.op) {
    case Op::Over:
    case Op::Add:
    case Op::Multiply: {
      pixman_op_t op = c.op == Op::Over  ? PIXMAN_OP_OVER
                       : c.op == Op::Add ? PIXMAN_OP_ADD
                                         : PIXMAN_OP_MULTIPLY;
      pixman_image_composite32(op, src, mask, dst, sx, sy, mx, my, r.x, r.y, r.w, r.h);
      break;
    }
    case Op::Sub:
    case Op::Invert: {
      scratch.assign(static_cast<size_t>(r.w) * r.h, 0);
      pixman_image_t* tmp =
          pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, r.w, r.h, scratch.data(), r.w * 4);
      pixman_image_composite32(PIXMAN_OP_SRC, src, mask, tmp, sx, sy, mx, my, 0, 0, r.w, r.h);
      if (c.op == Op::Sub) {
        for (int y = 0; y < r.h; ++y)
          SubtractRow(target.row(r.y + y) + r.x, scratch.data() + static_cast<size_t>(y) * r.w, r.w);
      } else {
        InvertRow(scratch.data(), r.w * r.h);
        pixman_image_composite32(PIXMAN_OP_OVER, tmp, nullptr, dst, 0, 0, 0, 0, r.x, r.y, r.w, r.h);
      }
      pixman_image_unref(tmp);
      break;
    }
    case Op::Fill:
      break;
  }
}

// True when the command replaces every pixel of the target whatever was there
// (an opaque full-screen copy, or a clear of everything).
bool OverwritesAll(const Command& c, const PixelMemory& t) {
  if (c.dest.x != 0 || c.dest.y != 0 || c.dest.w != t.width || c.dest.h != t.height) return false;
  if (c.op == Op::Fill) return true;
  if (c.op != Op::Over || c.mask != Command::Mask::None) return false;
  if (c.solid) return (c.solidArgb >> 24) == 0xFF;
  return c.srcFormat == PIXMAN_x8r8g8b8 && (!c.transformed || c.repeat == PIXMAN_REPEAT_PAD);
}

void RunBatch(Batch& b) {
  if (b.commands.empty() || !b.target) {
    b.commands.clear();
    b.area = 0;
    b.freshBytes = 0;
    return;
  }
  PixelMemory& t = *b.target;
  // What a later full-screen copy covers need not be drawn (the clear before the
  // back-buffer stretch, a background over last frame's picture).
  for (size_t i = b.commands.size(); i-- > 1;) {
    if (OverwritesAll(b.commands[i], t)) {
      b.commands.erase(b.commands.begin(), b.commands.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  int threads = PoolThreads();
  if (threads <= 1 || b.area < kParallelArea || t.height < 32) {
    ThreadImages images;
    images.Reset(b.commands.size());
    pixman_image_t* dst =
        pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, t.width, t.height, t.pixels, t.stride * 4);
    for (size_t i = 0; i < b.commands.size(); ++i)
      Execute(b.commands[i], i, t, dst, 0, t.height, images);
    pixman_image_unref(dst);
  } else {
    // Several bands per thread so that a crowded part of the screen is shared out.
    int bandRows = std::max(16, (t.height + threads * 3 - 1) / (threads * 3));
    int bands = (t.height + bandRows - 1) / bandRows;
    std::vector<pixman_image_t*> dsts(threads, nullptr);
    std::vector<ThreadImages> images(threads);
    for (int i = 0; i < threads; ++i) {
      dsts[i] = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, t.width, t.height, t.pixels,
                                                  t.stride * 4);
      images[i].Reset(b.commands.size());
    }
    PoolRun(bands, [&](int band, int thread) {
      int y0 = band * bandRows, y1 = std::min(t.height, y0 + bandRows);
      for (size_t i = 0; i < b.commands.size(); ++i)
        Execute(b.commands[i], i, t, dsts[thread], y0, y1, images[thread]);
    });
    for (auto* d : dsts) pixman_image_unref(d);
  }
  b.commands.clear();
  b.area = 0;
  b.freshBytes = 0;
}

}  // namespace

Rect Intersect(const Rect& a, const Rect& b) {
  int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

void Submit(const std::shared_ptr<PixelMemory>& target, Command&& command) {
  if (!target || command.dest.empty()) return;
  Batch& b = batch();
  if (b.target != target) {
    RunBatch(b);
    b.target = target;
  }
  b.area += static_cast<int64_t>(command.dest.w) * command.dest.h;
  b.freshBytes += command.freshBytes;
  b.commands.push_back(std::move(command));
  if (b.commands.size() >= kMaxBatch || b.freshBytes >= kMaxFreshBytes) RunBatch(b);
}

void FlushAll() { RunBatch(batch()); }

void FlushIfTarget(const PixelMemory* memory) {
  Batch& b = batch();
  if (b.target.get() == memory && !b.commands.empty()) RunBatch(b);
}

void DiscardAll() {
  Batch& b = batch();
  b.commands.clear();
  b.area = 0;
  b.freshBytes = 0;
  b.target.reset();
}

namespace {

// A new tint starts a run of them, each written into the last (a movie under
// a dimmed layer, a fading image): the blocks of the last runs are kept by
// size for the next scene's, which are mostly the same sizes.
std::shared_ptr<PixelMemory> NewTint(int w, int h) {
  static auto* tints = new std::shared_ptr<PixelRecycler>(std::make_shared<PixelRecycler>(1));
  if (static_cast<size_t>(w) * h * 4 < kLargeBlockFrom) return MakeUnclearedPixelMemory(w, h);
  return (*tints)->Make(w, h);
}

}  // namespace

std::shared_ptr<PixelMemory> TintCopy(const uint32_t* bits, int w, int h, int stride,
                                      pixman_format_code_t format, int r, int g, int b,
                                      std::shared_ptr<PixelMemory> into) {
  auto out = into ? std::move(into) : NewTint(w, h);
  if (!out) return nullptr;
  // A movie frame under a dimmed background is tinted every frame: share the rows out.
  int64_t area = static_cast<int64_t>(w) * h;
  int parts = area >= kParallelArea ? std::min(PoolThreads() * 2, std::max(1, h / 16)) : 1;
  int rows = (h + parts - 1) / parts;
  PoolRun(parts, [&](int part, int) {
    int y0 = part * rows, n = std::min(h, y0 + rows) - y0;
    if (n <= 0) return;
    pixman_image_t* src = pixman_image_create_bits_no_clear(
        format, w, n, const_cast<uint32_t*>(bits) + static_cast<size_t>(y0) * stride, stride * 4);
    pixman_image_t* dst = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, w, n, out->row(y0),
                                                            out->stride * 4);
    pixman_color_t m = {static_cast<uint16_t>(r * 257), static_cast<uint16_t>(g * 257),
                        static_cast<uint16_t>(b * 257), 0xFFFF};
    pixman_image_t* mask = pixman_image_create_solid_fill(&m);
    pixman_image_set_component_alpha(mask, 1);
    pixman_image_composite32(PIXMAN_OP_SRC, src, mask, dst, 0, 0, 0, 0, 0, 0, w, n);
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    pixman_image_unref(src);
  });
  return out;
}

}  // namespace kit::gfx
