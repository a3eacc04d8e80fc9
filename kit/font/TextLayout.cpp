#include "kit/font/TextLayout.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "kit/font/Cp932Decoder.h"
#include "kit/internal/Gfx.h"

namespace kit::font {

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

void DrawLayout(const Font& font, const TextLayout& layout, int x, int y, KitColor color,
                KitColor edgeColor) {
  if (layout.glyphs.empty()) return;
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
  if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > (int64_t{1} << 26)) return;

  // Coverage planes of the whole text: every edge goes under every glyph.
  thread_local std::vector<uint8_t> fill, edge;
  thread_local std::vector<uint32_t> argb;
  size_t n = static_cast<size_t>(w) * h;
  fill.assign(n, 0);
  if (edged) edge.assign(n, 0);
  for (const auto& p : layout.glyphs) {
    const Glyph& g = *p.glyph;
    for (int gy = 0; gy < g.h; ++gy) {
      size_t dstRow = static_cast<size_t>(p.y - top + gy) * w + (p.x - left);
      const uint8_t* f = g.fill.data() + static_cast<size_t>(gy) * g.w;
      uint8_t* df = fill.data() + dstRow;
      for (int gx = 0; gx < g.w; ++gx) df[gx] = std::max(df[gx], f[gx]);
      if (!g.edge.empty()) {
        const uint8_t* e = g.edge.data() + static_cast<size_t>(gy) * g.w;
        uint8_t* de = edge.data() + dstRow;
        for (int gx = 0; gx < g.w; ++gx) de[gx] = std::max(de[gx], e[gx]);
      }
    }
  }

  argb.resize(n);
  const uint32_t tr = (color >> 16) & 0xFF, tg = (color >> 8) & 0xFF, tb = color & 0xFF;
  const uint32_t er = (edgeColor >> 16) & 0xFF, eg = (edgeColor >> 8) & 0xFF,
                 eb = edgeColor & 0xFF;
  for (size_t i = 0; i < n; ++i) {
    uint32_t f = fill[i];
    uint32_t e = edged ? edge[i] : 0;
    if (f == 0 && e == 0) {
      argb[i] = 0;
      continue;
    }
    // Glyph over edge, premultiplied: a = f + e (1 - f), c = C f + E e (1 - f).
    uint32_t eUnder = e * (255 - f);  // scaled by 255
    uint32_t a = f + (eUnder + 127) / 255;
    uint32_t r = (tr * f * 255 + er * eUnder + 32512) / 65025;
    uint32_t gch = (tg * f * 255 + eg * eUnder + 32512) / 65025;
    uint32_t b = (tb * f * 255 + eb * eUnder + 32512) / 65025;
    a = std::min<uint32_t>(a, 255);
    argb[i] = (a << 24) | (std::min(r, a) << 16) | (std::min(gch, a) << 8) | std::min(b, a);
  }
  kit::gfx::CompositeArgb(argb.data(), w, h, w * 4, x + left, y + top);
}

}  // namespace kit::font
