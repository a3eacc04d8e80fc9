/*
 * Turns images, raw pixels, rectangles and cairo paths into Commands for the current target. Pixel
 * draws take two steps: a Prepare function fills a SourceView, tinted if brightness asks for it,
 * then SubmitImage clips the placement, adds the blend state and hands the Command to Submit.
 * Rectangles and shapes do it all in one call. The settings come from the shared State() at the
 * time of each call, so brightness must be set before preparing and blending before submitting.
 * Each Command shares ownership of its pixels or mask, which therefore outlive the call.
 */
#include "kit/gfx/Draw.h"

#include <cstring>

#include "kit/gfx/Movie.h"
#include "kit/gfx/State.h"

namespace kit::gfx {
namespace {

struct BlendOp {
  Op op = Op::Over;
  bool draws = true;
  uint8_t alpha = 255;  // 255: no mask needed
};

BlendOp CurrentBlend() {
  const DrawState& s = State();
  BlendOp b;
  b.alpha = static_cast<uint8_t>(s.param);
  switch (s.blend) {
    // Still Over, but at full strength whatever param says.
    case KIT_BLEND_NONE: b.op = Op::Over; b.alpha = 255; break;
    case KIT_BLEND_ALPHA:
    case KIT_BLEND_PMA_ALPHA: b.op = Op::Over; break;
    case KIT_BLEND_ADD:
    case KIT_BLEND_PMA_ADD: b.op = Op::Add; break;
    case KIT_BLEND_SUB: b.op = Op::Sub; break;
    case KIT_BLEND_MUL: b.op = Op::Multiply; break;
    case KIT_BLEND_INVSRC: b.op = Op::Invert; break;
    default: b.op = Op::Over; break;
  }
  // At strength 0 the Submit functions return 0 without queueing anything.
  b.draws = b.alpha > 0;
  return b;
}

bool Bright() {
  const DrawState& s = State();
  return s.r != 255 || s.g != 255 || s.b != 255;
}

// Rounds to nearest: 200 at brightness 128 gives (25600 + 127) / 255 = 100. The top byte of color
// is ignored and the result is opaque; the blend strength travels in the mask instead.
uint32_t BrightColor(KitColor color) {
  const DrawState& s = State();
  uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  auto mul = [](uint32_t c, int k) { return (c * static_cast<uint32_t>(k) + 127) / 255; };
  return 0xFF000000u | (mul(r, s.r) << 16) | (mul(g, s.g) << 8) | mul(b, s.b);
}

}  // namespace

bool PrepareImage(KitHandle handle, bool trans, SourceView* out) {
  std::shared_ptr<Image> img = GetImage(handle);
  if (!img) return false;
  // Comes before the rectangle and store are read, so both reflect whatever the update changes.
  if (img->movie) img->movie->Update();
  Rect r;
  if (!img->Resolve(&r)) return false;
  const Store& store = *img->store;
  out->memory = store.memory;
  out->bits = store.memory->row(r.y) + r.x;
  out->w = r.w;
  out->h = r.h;
  out->stride = store.memory->stride;
  // With the x8r8g8b8 format pixman ignores the alpha byte, which is how trans = false draws
  // transparent pixels as solid.
  bool opaque = store.opaque || !trans;
  out->format = opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8;

  std::shared_ptr<Image> target;
  std::shared_ptr<PixelMemory> targetMem;
  if (CurrentTarget(&target, &targetMem) && targetMem == out->memory) {
    // Drawing a screen into itself: draw from a copy taken after what came before.
    FlushIfTarget(targetMem.get());
    // Only the resolved rectangle is copied, so bits and stride must switch to the copy's own
    // layout below.
    auto copy = MakeUnclearedPixelMemory(r.w, r.h);
    if (!copy) return false;
    for (int y = 0; y < r.h; ++y)
      std::memcpy(copy->row(y), out->bits + static_cast<size_t>(y) * out->stride, r.w * 4);
    out->memory = copy;
    out->bits = copy->pixels;
    out->stride = copy->stride;
    out->fresh = true;
  }
  if (Bright()) {
    // The tint reads the pixels now: drawing still waiting for this image must land first.
    FlushIfTarget(out->memory.get());
    const DrawState& s = State();
    // Bit 24 records the format, since the same colours tint differently with and without alpha.
    // Brightness 255, 128, 0 on an opaque source gives 0x1FF8000.
    uint32_t key = (static_cast<uint32_t>(s.r) << 16) | (s.g << 8) | s.b | (opaque ? 1u << 24 : 0);
    Image::Tinted& t = img->tinted;
    // Screens change without a new generation, so only other images keep their tint.
    bool same = !img->screen && t.memory && t.from == store.memory.get() && t.generation == store.generation &&
                t.key == key && t.rect.x == r.x && t.rect.y == r.y && t.rect.w == r.w &&
                t.rect.h == r.h && out->memory == store.memory;
    // A self-draw copy also ends up here, because out->memory is then no longer the store's.
    if (!same) {
      // Tinted anew every frame (a movie under a dimmed layer, a fading image): a new block a
      // frame left a frame-sized hole in the allocator behind each, so once nothing holds the
      // last tint its pixels are written again.
      std::shared_ptr<PixelMemory> reuse;
      // A Command still waiting to draw the old tint holds it through srcKeep, which keeps the
      // count above 1 and prevents overwriting.
      if (t.memory && t.memory.use_count() == 1 && t.memory->width == r.w &&
          t.memory->height == r.h)
        reuse = std::move(t.memory);
      auto tinted =
          TintCopy(out->bits, r.w, r.h, out->stride, out->format, s.r, s.g, s.b, std::move(reuse));
      if (!tinted) return false;
      t = Image::Tinted{tinted, store.memory.get(), store.generation, r, key};
      out->fresh = true;
    }
    out->memory = t.memory;
    out->bits = t.memory->pixels;
    out->stride = t.memory->stride;
  }
  return true;
}

bool PrepareRaw(const uint32_t* pixels, int w, int h, int strideBytes, SourceView* out) {
  // The stride must be a multiple of 4 because TintCopy takes it in pixels.
  if (!pixels || w <= 0 || h <= 0 || strideBytes < w * 4 || (strideBytes & 3)) return false;
  const DrawState& s = State();
  std::shared_ptr<PixelMemory> mem;
  if (Bright()) {
    mem = TintCopy(pixels, w, h, strideBytes / 4, PIXMAN_a8r8g8b8, s.r, s.g, s.b);
  } else {
    mem = MakeUnclearedPixelMemory(w, h);
    if (mem)
      for (int y = 0; y < h; ++y)
        std::memcpy(mem->row(y), reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * strideBytes,
                    w * 4);
  }
  if (!mem) return false;
  out->memory = mem;
  out->bits = mem->pixels;
  out->w = w;
  out->h = h;
  out->stride = mem->stride;
  out->format = PIXMAN_a8r8g8b8;
  out->fresh = true;
  return true;
}

// At full brightness the memory is shared, not copied, and fresh stays false. Otherwise PrepareRaw
// makes a tinted copy.
bool PrepareKept(const std::shared_ptr<PixelMemory>& memory, SourceView* out) {
  if (!memory || !memory->ok()) return false;
  if (Bright()) return PrepareRaw(memory->pixels, memory->width, memory->height, memory->stride * 4, out);
  out->memory = memory;
  out->bits = memory->pixels;
  out->w = memory->width;
  out->h = memory->height;
  out->stride = memory->stride;
  out->format = PIXMAN_a8r8g8b8;
  return true;
}

// Returns -1 only without a target; a draw that is clipped away entirely or has strength 0 counts
// as done.
int SubmitImage(const SourceView& view, const Placement& p) {
  std::shared_ptr<Image> target;
  std::shared_ptr<PixelMemory> mem;
  if (!CurrentTarget(&target, &mem)) return -1;
  BlendOp blend = CurrentBlend();
  if (!blend.draws) return 0;
  Command c;
  c.op = blend.op;
  // Clipping does not shift the picture, because srcDX and srcDY relate source to target
  // coordinates and not to the clipped corner. An image placed at x = -10 has srcDX = 10, so
  // target column 0 shows source column 10.
  c.dest = Intersect(p.dest, Rect{0, 0, mem->width, mem->height});
  if (c.dest.empty()) return 0;
  c.srcKeep = view.memory;
  c.srcBits = view.bits;
  c.srcW = view.w;
  c.srcH = view.h;
  c.srcStride = view.stride;
  c.srcFormat = view.format;
  c.transformed = p.transformed;
  c.transform = p.transform;
  c.filter = State().drawMode == KIT_DRAWMODE_BILINEAR ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST;
  c.repeat = p.repeat;
  c.srcDX = p.srcDX;
  c.srcDY = p.srcDY;
  if (view.fresh && view.memory)
    c.freshBytes = static_cast<size_t>(view.memory->stride) * view.memory->height * 4;
  if (blend.alpha < 255) {
    c.mask = Command::Mask::Alpha;
    c.maskAlpha = blend.alpha;
  }
  Submit(mem, std::move(c));
  return 0;
}

int SubmitRect(Rect rect, KitColor color) {
  std::shared_ptr<Image> target;
  std::shared_ptr<PixelMemory> mem;
  if (!CurrentTarget(&target, &mem)) return -1;
  BlendOp blend = CurrentBlend();
  if (!blend.draws) return 0;
  Command c;
  c.op = blend.op;
  c.dest = Intersect(rect, Rect{0, 0, mem->width, mem->height});
  if (c.dest.empty()) return 0;
  c.solid = true;
  c.solidArgb = BrightColor(color);
  if (blend.alpha < 255) {
    c.mask = Command::Mask::Alpha;
    c.maskAlpha = blend.alpha;
  }
  Submit(mem, std::move(c));
  return 0;
}

int SubmitShape(Rect box, KitColor color, bool antialias, const std::function<void(cairo_t*)>& path) {
  std::shared_ptr<Image> target;
  std::shared_ptr<PixelMemory> mem;
  if (!CurrentTarget(&target, &mem)) return -1;
  BlendOp blend = CurrentBlend();
  if (!blend.draws) return 0;
  box = Intersect(box, Rect{0, 0, mem->width, mem->height});
  if (box.empty()) return 0;
  // The mask is made after clipping, so it covers only the visible part of the box.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, box.w, box.h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return -1;
  }
  cairo_t* cr = cairo_create(surface);
  // Lets path draw in target coordinates although the surface starts at the box's corner.
  cairo_translate(cr, -box.x, -box.y);
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  // The blend strength is painted into the coverage itself, so no separate Alpha mask is set here.
  cairo_set_source_rgba(cr, 0, 0, 0, blend.alpha / 255.0);
  path(cr);
  cairo_destroy(cr);
  // Cairo requires a flush before the surface's bytes are read directly.
  cairo_surface_flush(surface);
  Command c;
  c.op = blend.op;
  c.dest = box;
  c.solid = true;
  c.solidArgb = BrightColor(color);
  c.mask = Command::Mask::A8;
  // maskBits points into the surface, so the surface is destroyed only when the last owner of
  // maskKeep lets go.
  c.maskKeep = std::shared_ptr<void>(surface, [](void* s) {
    cairo_surface_destroy(static_cast<cairo_surface_t*>(s));
  });
  c.maskBits = cairo_image_surface_get_data(surface);
  c.maskW = box.w;
  c.maskH = box.h;
  c.maskStride = cairo_image_surface_get_stride(surface);
  // Maps target to mask coordinates: with box.x = 40, target column 40 reads mask column 0.
  c.maskDX = -box.x;
  c.maskDY = -box.y;
  Submit(mem, std::move(c));
  return 0;
}

}  // namespace kit::gfx
