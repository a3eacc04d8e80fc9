/*
 * Turns character codes into cached coverage bitmaps, either by rendering a FreeType face or by
 * accepting images from a data source. OpenFace or SetupData puts the font into one of these two
 * modes and empties the caches; for each text, Prepare then runs before Get and Kerning. Both
 * modes end in the same Glyph layout: a fill plane and an optional edge plane sharing one box,
 * with padded rows. Opening and closing faces goes through the library-wide mutex, which is not
 * recursive, while the glyph cache relies on the font's own mutex being held by the caller.
 */
#include "kit/font/Font.h"

#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit::font {
namespace {

// Checked only at the start of Prepare, so a single text may push the cache past this number.
constexpr size_t kCacheLimit = 8192;  // glyphs kept per font before the cache starts over
constexpr int kMaxGlyphSide = 4096;

// Glyph kinds of the font type: 1 bit, 16 levels or 256 levels.
enum class Levels { kOneBit, kSixteen, kFull };

// Bit 0 of the type only switches the edge on (see EdgeSize), so it is masked off here: 0x22 and
// 0x23 both give 256 levels.
Levels LevelsOf(int fontType) {
  switch (fontType & ~1) {
    case 0x12: return Levels::kSixteen;
    case 0x22: return Levels::kFull;
    default: return Levels::kOneBit;
  }
}

void Quantize(std::vector<uint8_t>& plane, Levels levels) {
  if (levels == Levels::kFull) return;
  for (auto& v : plane) {
    // Rounds to the nearest of 16 levels and spreads them back over 0..255: 100 becomes level 6,
    // stored as 6 * 17 = 102.
    if (levels == Levels::kSixteen)
      v = static_cast<uint8_t>(((v * 15 + 127) / 255) * 17);
    else
      v = v >= 128 ? 255 : 0;
  }
}

// An FT bitmap as 8-bit coverage (w x h, tightly packed).
void ToCoverage(const FT_Bitmap& bm, std::vector<uint8_t>* out) {
  int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  out->assign(static_cast<size_t>(w) * h, 0);
  int pitch = bm.pitch;
  for (int y = 0; y < h; ++y) {
    // A negative pitch means the rows are stored bottom up, so row 0 of the output is read from
    // the last row in memory.
    const unsigned char* row =
        pitch >= 0 ? bm.buffer + static_cast<ptrdiff_t>(y) * pitch
                   : bm.buffer + static_cast<ptrdiff_t>(h - 1 - y) * -pitch;
    uint8_t* dst = out->data() + static_cast<size_t>(y) * w;
    switch (bm.pixel_mode) {
      case FT_PIXEL_MODE_MONO:
        for (int x = 0; x < w; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        break;
      case FT_PIXEL_MODE_GRAY:
        // Grey bitmaps with fewer levels are stretched to the full range: with 5 levels, value 2
        // becomes 2 * 255 / 4 = 127.
        if (bm.num_grays == 256 || bm.num_grays == 0) {
          std::memcpy(dst, row, w);
        } else {
          for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(row[x] * 255 / (bm.num_grays - 1));
        }
        break;
      case FT_PIXEL_MODE_BGRA:
        // Colour glyphs keep only their alpha byte, so they are drawn as a shape in the text
        // colour.
        for (int x = 0; x < w; ++x) dst[x] = row[x * 4 + 3];
        break;
      default:
        break;
    }
  }
}

struct Plane {
  int left = 0, top = 0, w = 0, h = 0;  // top: rows above the baseline, negated (y down)
  std::vector<uint8_t> cov;
};

// Takes ownership of the glyph and releases it on both paths; the caller must not touch it
// afterwards. FreeType frees the source glyph only when the conversion succeeds, hence the
// explicit release on failure.
bool GlyphToPlane(FT_Glyph glyph, FT_Render_Mode mode, Plane* out) {
  if (FT_Glyph_To_Bitmap(&glyph, mode, nullptr, 1) != 0) {
    FT_Done_Glyph(glyph);
    return false;
  }
  auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
  out->left = bg->left;
  out->top = -bg->top;
  out->w = static_cast<int>(bg->bitmap.width);
  out->h = static_cast<int>(bg->bitmap.rows);
  ToCoverage(bg->bitmap, &out->cov);
  FT_Done_Glyph(glyph);
  return true;
}

// Both boxes are in pen coordinates, and the plane must lie wholly inside the target box, as
// nothing is clipped. A plane at left -1 in a box at left -2 starts in column 1.
void Blit(const Plane& p, int boxLeft, int boxTop, int boxW, std::vector<uint8_t>* dst) {
  for (int y = 0; y < p.h; ++y) {
    uint8_t* row = dst->data() + static_cast<size_t>(p.top - boxTop + y) * boxW + (p.left - boxLeft);
    const uint8_t* src = p.cov.data() + static_cast<size_t>(y) * p.w;
    for (int x = 0; x < p.w; ++x) row[x] = std::max(row[x], src[x]);
  }
}

// Re-lays the glyph's planes with rows padded to whole 16-byte blocks, so
// drawing can merge them a block at a time.
void PadRows(Glyph* g) {
  // Rounds up to a multiple of 16: a width of 17 gives 32, while 16 stays 16 and needs no copy.
  g->stride = (g->w + 15) & ~15;
  if (g->stride == g->w) return;
  auto pad = [&](std::vector<uint8_t>& plane) {
    if (plane.empty()) return;
    std::vector<uint8_t> padded(static_cast<size_t>(g->stride) * g->h, 0);
    for (int y = 0; y < g->h; ++y)
      std::memcpy(padded.data() + static_cast<size_t>(y) * g->stride,
                  plane.data() + static_cast<size_t>(y) * g->w, g->w);
    plane = std::move(padded);
  };
  pad(g->fill);
  pad(g->edge);
}

}  // namespace

// Each source pixel stamps a soft disc scaled by its coverage, and overlapping stamps keep the
// larger value. The result has (w + 2 * radius) by (h + 2 * radius) pixels, all zero when the
// source is empty. dst must be a different vector from src, because it is overwritten before src
// is read.
void DilateCoverage(const std::vector<uint8_t>& src, int w, int h, int radius,
                    std::vector<uint8_t>* dst) {
  int dw = w + 2 * radius, dh = h + 2 * radius;
  dst->assign(static_cast<size_t>(dw) * dh, 0);
  if (w <= 0 || h <= 0) return;
  int k = 2 * radius + 1;
  std::vector<uint8_t> kernel(static_cast<size_t>(k) * k);
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) {
      double d = std::hypot(x - radius, y - radius);
      // For radius 1 the centre and its four direct neighbours get weight 1, while the diagonals,
      // at distance 1.414, get 0.586, stored as 149.
      double wgt = std::clamp(radius + 1.0 - d, 0.0, 1.0);  // d between pixel centres
      kernel[static_cast<size_t>(y) * k + x] = static_cast<uint8_t>(std::lround(wgt * 255));
    }
  for (int sy = 0; sy < h; ++sy)
    for (int sx = 0; sx < w; ++sx) {
      int c = src[static_cast<size_t>(sy) * w + sx];
      if (c == 0) continue;
      for (int ky = 0; ky < k; ++ky) {
        // Source pixel (sx, sy) sits at (sx + radius, sy + radius) in the grown box, so the
        // kernel's corner falls at (sx, sy) and the stamp cannot leave the box.
        uint8_t* row = dst->data() + static_cast<size_t>(sy + ky) * dw + sx;
        const uint8_t* kr = kernel.data() + static_cast<size_t>(ky) * k;
        for (int kx = 0; kx < k; ++kx) {
          int v = (c * kr[kx] + 127) / 255;
          if (v > row[kx]) row[kx] = static_cast<uint8_t>(v);
        }
      }
    }
}

// Runs before the members are destroyed, so the faces are closed while source and fallbackSource
// still hold the file bytes they read from.
Font::~Font() { CloseFaces(); }

void Font::CloseFaces() {
  std::lock_guard<std::mutex> lock(LibraryMutex());
  if (stroker) FT_Stroker_Done(stroker);
  if (face) FT_Done_Face(face);
  if (fallback) FT_Done_Face(fallback);
  stroker = nullptr;
  face = nullptr;
  fallback = nullptr;
}

// FreeType reads a memory face straight from the given bytes without copying them. The old face is
// therefore closed before source is replaced, and source then keeps the new bytes alive. On
// failure the previous face is already gone and the caches are empty.
bool Font::OpenFace(const FaceSource& src, const FontSettings& s) {
  CloseFaces();
  settings = s;
  isData = false;
  cache.clear();
  ForgetTexts();
  source = src;
  if (!src.bytes || !Library()) return false;
  {
    std::lock_guard<std::mutex> lock(LibraryMutex());
    if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(src.bytes->data()),
                           static_cast<FT_Long>(src.bytes->size()), src.index, &face) != 0) {
      face = nullptr;
      return false;
    }
    // A missing stroker is not an error: RenderFrom then makes the edge by growing the coverage.
    if (EdgeSize() > 0 && FT_Stroker_New(Library(), &stroker) != 0) stroker = nullptr;
  }
  // Stays outside the locked block above, because CloseFaces takes the same mutex again on
  // failure.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(s.size)) != 0) {
    CloseFaces();
    return false;
  }
  // The stroker radius is in 1/64 pixel, so an edge of 2 pixels is passed as 128.
  if (stroker)
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(EdgeSize()) * 64, FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
  // Metrics are in 1/64 pixel and rounded up, so an ascender of 14.2 pixels reserves 15 rows. The
  // descender is negative below the baseline, hence the sign change.
  ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  int descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  lineHeight = std::max(1, ascent + descent);
  // Thickness 6 is the face's own weight; each step above adds 4 % of the size.
  embolden = s.thick > 6 ? static_cast<FT_Pos>((s.thick - 6) * s.size * 64 / 25) : 0;
  useKerning = FT_HAS_KERNING(face);
  return true;
}

void Font::SetupData(const KitDataFontDesc& d, std::shared_ptr<KitDataFontSource> src) {
  CloseFaces();
  isData = true;
  dataReady = true;
  desc = d;
  // The pairs are copied into the font's own vector, so the pointer to the caller's array is not
  // kept.
  desc.kerning = nullptr;
  kerning.clear();
  if (d.kerning && d.kerningCount > 0) kerning.assign(d.kerning, d.kerning + d.kerningCount);
  // Kerning searches this vector by bisection, so its comparison must order pairs exactly as this
  // one does.
  std::sort(kerning.begin(), kerning.end(), [](const KitKerningPair& a, const KitKerningPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  dataSource = std::move(src);
  settings.size = d.size;
  settings.thick = d.thickness;
  settings.fontType = d.fontType;
  settings.charSet = d.charSet;
  settings.edgeSize = std::clamp(d.edgeSize, 0, 64);
  settings.italic = d.italic;
  lineHeight = d.lineHeight > 0 ? d.lineHeight : std::max(d.size, 1);
  ascent = d.baseLine;
  cache.clear();
  ForgetTexts();
  cellsUsed = 0;
}

// The cache is trimmed only here, before a text is laid out. Pointers from Get survive later
// insertions into the map, but not a clear, so they must not be kept across calls to Prepare.
void Font::Prepare(const std::u32string& codes, KitHandle handle) {
  if (cache.size() > kCacheLimit) {
    cache.clear();
    ForgetTexts();
  }
  if (!isData) return;
  std::vector<uint32_t> missing;
  for (char32_t c : codes) {
    if (c == U'\n' || cache.count(c)) continue;
    // A character repeated in the text is requested once.
    if (std::find(missing.begin(), missing.end(), static_cast<uint32_t>(c)) == missing.end())
      missing.push_back(static_cast<uint32_t>(c));
  }
  if (missing.empty()) return;
  if (dataSource && handle > 0) {
    std::vector<uint32_t> seconds(missing.size(), 0);
    dataSource->AddGlyphs(handle, static_cast<int>(missing.size()), missing.data(), seconds.data());
  }
  // What the source did not give is remembered as absent, so it is not asked again.
  for (uint32_t c : missing) cache.try_emplace(c);
}

const Glyph* Font::Get(char32_t code) {
  auto it = cache.find(code);
  if (it != cache.end()) return &it->second;
  Glyph g;
  if (!isData) RenderFreeType(code, &g);
  // Failures are cached too, as a glyph with present false, so a character that cannot be rendered
  // is not tried again until the cache is cleared.
  return &cache.emplace(code, std::move(g)).first->second;
}

bool Font::RenderFreeType(char32_t code, Glyph* out) {
  if (!face || code < 0x20 || code == 0x7F) return false;
  FT_UInt gi = FT_Get_Char_Index(face, code);
  if (gi != 0) {
    if (!RenderFrom(face, gi, out)) return false;
    // Set only for the font's own face. Glyph indices from the fallback face would mean other
    // characters here, so Kerning skips glyphs that leave this at 0.
    out->faceGlyph = gi;
    return true;
  }
  // Characters the face lacks come from the default face, at the same size.
  if (!fallbackTried) {
    fallbackTried = true;
    FaceSource def;
    if (DefaultFace(&def) && !(def.bytes == source.bytes && def.index == source.index)) {
      // Taken only after DefaultFace has returned, because that call may lock the same mutex while
      // it tests a font file.
      std::lock_guard<std::mutex> lock(LibraryMutex());
      if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(def.bytes->data()),
                             static_cast<FT_Long>(def.bytes->size()), def.index, &fallback) != 0)
        fallback = nullptr;
      if (fallback && FT_Set_Pixel_Sizes(fallback, 0, static_cast<FT_UInt>(settings.size)) != 0) {
        FT_Done_Face(fallback);
        fallback = nullptr;
      }
      if (fallback) fallbackSource = def;
    }
  }
  if (!fallback) return false;
  gi = FT_Get_Char_Index(fallback, code);
  // Index 0 is the face's missing-glyph symbol; it is treated as absent instead of being drawn as
  // a box.
  return gi != 0 && RenderFrom(fallback, gi, out);
}

// Renders one glyph in steps whose order matters: the slot's outline is slanted and thickened
// first, then copied, so that fill and edge both start from the altered shape. Both planes are
// finally merged into one common box. Returns false without setting present when loading or
// rasterising the fill fails.
bool Font::RenderFrom(FT_Face f, FT_UInt index, Glyph* out) {
  Levels levels = LevelsOf(settings.fontType);
  bool mono = levels == Levels::kOneBit;
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  // The second attempt drops the flags, which lets the face supply an embedded bitmap where no
  // outline can be loaded.
  if (FT_Load_Glyph(f, index, flags) != 0 && FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) != 0)
    return false;
  FT_GlyphSlot slot = f->glyph;
  FT_Pos advance = slot->advance.x;
  bool outline = slot->format == FT_GLYPH_FORMAT_OUTLINE;
  if (outline) {
    if (settings.italic) {
      FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};  // leans 0.2 to the right
      FT_Outline_Transform(&slot->outline, &shear);
    }
    if (embolden > 0) {
      // Bolder strokes mostly widen; the little height they gain is split above
      // and below, so the line keeps its place.
      FT_Outline_EmboldenXY(&slot->outline, embolden, embolden / 2);
      FT_Outline_Translate(&slot->outline, 0, -embolden / 4);
      advance += embolden;
    }
  }
  FT_Glyph glyph = nullptr;
  if (FT_Get_Glyph(slot, &glyph) != 0) return false;
  FT_Render_Mode mode = mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
  int edge = EdgeSize();
  Plane fill, stroke;
  bool haveStroke = false;
  if (edge > 0 && outline && stroker) {
    // Stroking replaces the glyph it is given, so it works on a copy and the original remains for
    // the fill.
    FT_Glyph copy = nullptr;
    if (FT_Glyph_Copy(glyph, &copy) == 0) {
      if (FT_Glyph_Stroke(&copy, stroker, 1) == 0)
        haveStroke = GlyphToPlane(copy, mode, &stroke);
      else
        FT_Done_Glyph(copy);
    }
  }
  if (!GlyphToPlane(glyph, mode, &fill)) return false;

  out->present = true;
  // Rounds to the nearest pixel: 672 (10.5 pixels) gives 704 >> 6 = 11.
  out->advance = static_cast<int>((advance + 32) >> 6);
  // An oversized glyph still moves the pen by its advance but has an empty box.
  if (fill.w > kMaxGlyphSide || fill.h > kMaxGlyphSide) return true;  // nothing sane to draw
  Quantize(fill.cov, levels);
  // Also reached when there is no stroker or stroking failed.
  if (edge > 0 && !haveStroke) {
    // No outline to stroke (bitmap glyphs): grow the coverage instead.
    stroke.left = fill.left - edge;
    stroke.top = fill.top - edge;
    stroke.w = fill.w + 2 * edge;
    stroke.h = fill.h + 2 * edge;
    DilateCoverage(fill.cov, fill.w, fill.h, edge, &stroke.cov);
    haveStroke = true;
  } else if (haveStroke) {
    Quantize(stroke.cov, levels);
  }
  int left = fill.left, top = fill.top, right = fill.left + fill.w, bottom = fill.top + fill.h;
  if (haveStroke && stroke.w > 0 && stroke.h > 0) {
    // A fill without pixels must not pull the common box towards its own position, so the stroke's
    // box is used alone.
    if (fill.w == 0 || fill.h == 0) {
      left = stroke.left, top = stroke.top, right = stroke.left + stroke.w;
      bottom = stroke.top + stroke.h;
    } else {
      left = std::min(left, stroke.left);
      top = std::min(top, stroke.top);
      right = std::max(right, stroke.left + stroke.w);
      bottom = std::max(bottom, stroke.top + stroke.h);
    }
  }
  out->left = left;
  // Converts from baseline to line top: with ascent 14, a glyph reaching 11 rows above the
  // baseline has top -11 and lands at row 3.
  out->top = ascent + top;
  out->w = std::max(0, right - left);
  out->h = std::max(0, bottom - top);
  size_t n = static_cast<size_t>(out->w) * out->h;
  out->fill.assign(n, 0);
  if (fill.w > 0 && fill.h > 0) Blit(fill, left, top, out->w, &out->fill);
  if (haveStroke) {
    // The edge covers the glyph too, so no seam shows between edge and glyph.
    out->edge = out->fill;
    if (stroke.w > 0 && stroke.h > 0) Blit(stroke, left, top, out->w, &out->edge);
  }
  PadRows(out);
  return true;
}

int Font::Kerning(char32_t first, char32_t second) {
  if (isData) {
    if (kerning.empty()) return 0;
    KitKerningPair key{static_cast<uint32_t>(first), static_cast<uint32_t>(second), 0};
    auto it = std::lower_bound(kerning.begin(), kerning.end(), key,
                               [](const KitKerningPair& a, const KitKerningPair& b) {
                                 return a.first != b.first ? a.first < b.first
                                                           : a.second < b.second;
                               });
    if (it != kerning.end() && it->first == key.first && it->second == key.second)
      return it->adjust;
    return 0;
  }
  if (!useKerning || !face) return 0;
  auto a = cache.find(first), b = cache.find(second);
  // Both glyphs must already be cached and come from the font's own face; otherwise the pair gets
  // no adjustment.
  if (a == cache.end() || b == cache.end() || !a->second.faceGlyph || !b->second.faceGlyph)
    return 0;
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(face, a->second.faceGlyph, b->second.faceGlyph, FT_KERNING_DEFAULT, &k) != 0)
    return 0;
  return static_cast<int>(k.x >> 6);
}

// Accepts packed rows of 1, 4 or 8 bits per pixel, where 0 stands for 1 bit, and expands them to
// 8-bit coverage. An image without pixels, such as a space, may have a null pointer and still
// carries its advance.
int Font::StoreDataGlyph(uint32_t code, int bitsPerPixel, const void* image, int width,
                         int height, int pitch, int xOffset, int yOffset, int advance) {
  if (!isData || width < 0 || height < 0 || width > kMaxGlyphSide || height > kMaxGlyphSide)
    return -1;
  if (bitsPerPixel != 0 && bitsPerPixel != 4 && bitsPerPixel != 8) return -1;
  // Smallest pitch that holds a row: for width 9 it is 2 bytes at 1 bit, 5 at 4 bits and 9 at 8
  // bits.
  int rowBytes = bitsPerPixel == 0 ? (width + 7) / 8 : bitsPerPixel == 4 ? (width + 1) / 2 : width;
  if (width > 0 && height > 0 && (!image || pitch < rowBytes)) return -1;
  std::vector<uint8_t> cov(static_cast<size_t>(width) * height, 0);
  const auto* bytes = static_cast<const uint8_t*>(image);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bytes + static_cast<size_t>(y) * pitch;
    uint8_t* dst = cov.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      switch (bitsPerPixel) {
        case 0: dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
        // The left pixel is in the high half of the byte: 0x3C gives 3 * 17 = 51, then 12 * 17 =
        // 204.
        case 4: dst[x] = static_cast<uint8_t>(((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4) * 17); break;
        default: dst[x] = row[x]; break;
      }
    }
  }
  Glyph g;
  g.present = true;
  g.advance = advance;
  int edge = EdgeSize();
  if (edge > 0) {
    // The box grows by the edge on all sides and the fill is copied to its middle, so both planes
    // share one size and position.
    g.left = xOffset - edge;
    g.top = yOffset - edge;
    g.w = width + 2 * edge;
    g.h = height + 2 * edge;
    DilateCoverage(cov, width, height, edge, &g.edge);
    g.fill.assign(static_cast<size_t>(g.w) * g.h, 0);
    for (int y = 0; y < height; ++y)
      std::memcpy(g.fill.data() + static_cast<size_t>(y + edge) * g.w + edge,
                  cov.data() + static_cast<size_t>(y) * width, width);
  } else {
    g.left = xOffset;
    g.top = yOffset;
    g.w = width;
    g.h = height;
    g.fill = std::move(cov);
  }
  PadRows(&g);
  cache[static_cast<char32_t>(code)] = std::move(g);
  // A kept text image may show the glyph that was just replaced.
  ForgetTexts();
  return cellsUsed++ & 0x7FFFFFFF;
}

}  // namespace kit::font
