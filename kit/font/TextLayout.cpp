#include "kit/font/TextLayout.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "kit/font/Cp932Decoder.h"
#include "kit/internal/FontTest.h"
#include "kit/internal/Gfx.h"

namespace kit::font {
namespace {

// Eight pixels at a time in 16-bit lanes (GCC/Clang vector extensions): every
// product below stays under 65536.
constexpr size_t kLanes = 8;
typedef uint16_t Lanes __attribute__((vector_size(16)));
typedef uint8_t Bytes __attribute__((vector_size(8)));
typedef uint32_t Wide __attribute__((vector_size(32)));

// x / 255 rounded in each lane, exact for 0 .. 255 * 255.
inline Lanes Div255(Lanes x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

inline Lanes Load(const uint8_t* p) {
  Bytes b;
  std::memcpy(&b, p, sizeof(b));
  return __builtin_convertvector(b, Lanes);
}

constexpr size_t kBlock = 16;
typedef uint8_t Block __attribute__((vector_size(kBlock)));

// dst = max(dst, src) over `bytes` (a multiple of kBlock).
inline void MaxRow(uint8_t* dst, const uint8_t* src, int bytes) {
  for (int i = 0; i < bytes; i += static_cast<int>(kBlock)) {
    Block d, s;
    std::memcpy(&d, dst + i, kBlock);
    std::memcpy(&s, src + i, kBlock);
    d = d > s ? d : s;
    std::memcpy(dst + i, &d, kBlock);
  }
}

// Glyph over edge, premultiplied: a = f + e (1 - f), c = C f + E e (1 - f).
// `edge` may be null. Writes n pixels rounded up to whole lanes: `out` and the
// planes must have room for kLanes more.
void ComposeArgb(const uint8_t* fill, const uint8_t* edge, size_t n, KitColor color,
                 KitColor edgeColor, uint32_t* out) {
  const uint16_t tr = (color >> 16) & 0xFF, tg = (color >> 8) & 0xFF, tb = color & 0xFF;
  const uint16_t er = (edgeColor >> 16) & 0xFF, eg = (edgeColor >> 8) & 0xFF,
                 eb = edgeColor & 0xFF;
  const Lanes full = {255, 255, 255, 255, 255, 255, 255, 255};
  for (size_t i = 0; i < n; i += kLanes) {
    Lanes f = Load(fill + i);
    Lanes under = edge ? Div255(Load(edge + i) * (full - f)) : Lanes{};
    Lanes a = f + under;
    Lanes r = Div255(tr * f + er * under);
    Lanes g = Div255(tg * f + eg * under);
    Lanes b = Div255(tb * f + eb * under);
    Lanes high = (a << 8) | r, low = (g << 8) | b;
    Wide px = (__builtin_convertvector(high, Wide) << 16) | __builtin_convertvector(low, Wide);
    std::memcpy(out + i, &px, sizeof(px));
  }
}

// Coverage planes of the whole text and its pixels, kept for the next text.
struct Scratch {
  std::vector<uint8_t> fill, edge;
  std::vector<uint32_t> argb;
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// No game text comes near this; the scratch of a larger one (a hostile font's
// glyphs) is let go rather than kept at that size for good.
constexpr size_t kKeptScratchPixels = size_t{1} << 20;

}  // namespace

void LayOut(Font& font, KitHandle handle, const char* text, size_t length, TextLayout* out) {
  out->width = 0;
  out->lines = 1;
  out->glyphs.clear();
  if (!text) return;
  thread_local std::u32string codes;
  codes.clear();
  for (size_t i = 0; i < length && text[i] != '\0';) {
    size_t used = 1;
    char32_t c = DecodeCp932(text, length, i, &used);
    i += used;
    if (c != 0 && c != U'\r') codes.push_back(c);
  }
  font.Prepare(codes, handle);

  int edge = font.EdgeSize();
  int pen = 0, lineTop = 0, widest = 0;
  char32_t previous = 0;
  for (char32_t c : codes) {
    if (c == U'\n') {
      widest = std::max(widest, pen);
      pen = 0;
      lineTop += font.lineHeight + 2 * edge;
      previous = 0;
      ++out->lines;
      continue;
    }
    const Glyph* g = font.Get(c);
    if (!g->present) continue;  // no glyph: no advance either
    if (previous) pen += font.Kerning(previous, c);
    if (g->w > 0 && g->h > 0)
      out->glyphs.push_back(PlacedGlyph{g, edge + pen + g->left, edge + lineTop + g->top});
    pen += g->advance;
    previous = c;
  }
  widest = std::max(widest, pen);
  // The edge of the first and the last character lies inside the width.
  out->width = widest > 0 ? widest + 2 * edge : 0;
}

TextImage RenderLayout(const TextLayout& layout, KitColor color, KitColor edgeColor) {
  TextImage image;
  if (layout.glyphs.empty()) return image;
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  bool edged = false;
  for (const auto& p : layout.glyphs) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x + p.glyph->w);
    bottom = std::max(bottom, p.y + p.glyph->h);
    edged = edged || !p.glyph->edge.empty();
  }
  int w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > (int64_t{1} << 26)) return image;

  // Every edge goes under every glyph.
  Scratch& scratch = ThreadScratch();
  std::vector<uint8_t>& fill = scratch.fill;
  std::vector<uint8_t>& edge = scratch.edge;
  std::vector<uint32_t>& argb = scratch.argb;
  size_t n = static_cast<size_t>(w) * h;
  // Glyph rows are merged in whole blocks; the slack keeps the last one inside.
  const size_t slack = kBlock + kLanes;
  fill.assign(n + slack, 0);
  if (edged) edge.assign(n + slack, 0);
  for (const auto& p : layout.glyphs) {
    const Glyph& g = *p.glyph;
    for (int gy = 0; gy < g.h; ++gy) {
      size_t dstRow = static_cast<size_t>(p.y - top + gy) * w + (p.x - left);
      size_t srcRow = static_cast<size_t>(gy) * g.stride;
      MaxRow(fill.data() + dstRow, g.fill.data() + srcRow, g.stride);
      if (!g.edge.empty()) MaxRow(edge.data() + dstRow, g.edge.data() + srcRow, g.stride);
    }
  }

  argb.resize(n + kLanes);
  ComposeArgb(fill.data(), edged ? edge.data() : nullptr, n, color, edgeColor, argb.data());
  image.pixels = kit::gfx::KeepArgb(argb.data(), w, h, w * 4);
  image.left = left;
  image.top = top;
  if (n > kKeptScratchPixels) scratch = Scratch();
  return image;
}

namespace test {

size_t RenderScratchBytes() {
  const Scratch& s = ThreadScratch();
  return s.fill.capacity() + s.edge.capacity() + s.argb.capacity() * sizeof(uint32_t);
}

}  // namespace test

}  // namespace kit::font
