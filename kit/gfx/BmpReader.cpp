// Windows bitmaps: core and info headers (up to V5), 1/4/8-bit palettes,
// 16/24/32-bit with or without bit fields. Compressed (RLE) bitmaps are refused.
#include <cstring>

#include "kit/gfx/ImageCodec.h"

namespace kit::gfx {
namespace {

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One channel cut out of a pixel by its mask: shift is the mask's lowest set bit, max the largest
// value once shifted down. A zero mask means the channel is absent.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  uint32_t Get(uint32_t v, uint32_t none) const {
    if (!mask) return none;
    uint32_t c = (v & mask) >> shift;
    // Scales to 0..255 with rounding: for mask 0x7C00 max is 31, and 16 becomes (4080 + 15) / 31 =
    // 132. The product is 64-bit because a wide mask would overflow 32.
    return max == 255 ? c : static_cast<uint32_t>((static_cast<uint64_t>(c) * 255 + max / 2) / max);
  }
};

}  // namespace

// Checks headers, masks and palette in turn, with afterHeader marking where the palette begins,
// then converts rows to 32-bit pixels. out is written at the very end, so a refused file leaves it
// unchanged.
bool DecodeBmp(const uint8_t* d, size_t n, DecodedImage* out, int64_t maxPixels) {
  // 26 bytes hold the 14-byte file header and the smallest info header, which covers the core
  // header reads below.
  if (n < 26 || d[0] != 'B' || d[1] != 'M') return false;
  uint32_t offBits = U32(d + 10);
  uint32_t hsize = U32(d + 14);
  if (hsize < 12 || hsize > n - 14) return false;
  const uint8_t* h = d + 14;
  int64_t w, hh;
  uint32_t bpp, compression = 0, colours = 0;
  bool topDown = false;
  int paletteEntry = 4;
  if (hsize == 12) {
    w = U16(h + 4);
    hh = U16(h + 6);
    bpp = U16(h + 10);
    paletteEntry = 3;
  } else {
    if (hsize < 40) return false;
    w = static_cast<int32_t>(U32(h + 4));
    int32_t sh = static_cast<int32_t>(U32(h + 8));
    topDown = sh < 0;
    // Widened before negating, because the lowest 32-bit value has no positive counterpart.
    hh = topDown ? -static_cast<int64_t>(sh) : sh;
    bpp = U16(h + 14);
    compression = U32(h + 16);
    colours = U32(h + 32);
  }
  if (!SizeAllowed(w, hh, maxPixels)) return false;
  Channel r, g, b, a;
  size_t afterHeader = 14 + hsize;
  if (bpp == 16) {
    r = Channel(0x7C00), g = Channel(0x03E0), b = Channel(0x001F);
  } else if (bpp == 24 || bpp == 32) {
    // No alpha mask is set here, so a.Get yields 255 and the fourth byte of a plain 32-bit pixel
    // is ignored.
    r = Channel(0xFF0000), g = Channel(0xFF00), b = Channel(0xFF);
  } else if (bpp != 1 && bpp != 4 && bpp != 8) {
    return false;
  }
  if (compression == 3 || compression == 6) {
    if (bpp != 16 && bpp != 32) return false;
    const uint8_t* m = h + 40;
    size_t masks = compression == 6 ? 16 : 12;
    if (hsize >= 52) {
      m = h + 40;
    } else {
      if (afterHeader + masks > n) return false;
      afterHeader += masks;
    }
    const bool alpha = compression == 6 || hsize >= 56;
    // A header of an odd size may end within the masks; they must still lie in the file.
    if (static_cast<size_t>(m - d) + (alpha ? 16 : 12) > n) return false;
    r = Channel(U32(m)), g = Channel(U32(m + 4)), b = Channel(U32(m + 8));
    if (alpha) a = Channel(U32(m + 12));
  } else if (compression != 0) {
    return false;
  }
  uint32_t palette[256];
  for (uint32_t& e : palette) e = 0xFF000000u;  // indices past the palette show black
  if (bpp <= 8) {
    // A zero count means a full palette for the depth, such as 16 entries at 4 bits.
    uint32_t count = colours ? colours : (1u << bpp);
    if (count > 256) return false;
    if (afterHeader + static_cast<size_t>(count) * paletteEntry > n) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = d + afterHeader + static_cast<size_t>(i) * paletteEntry;
      palette[i] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    }
  }
  // Rows are padded to four bytes: 5 pixels at 24 bits are 15 bytes and take 16.
  size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  // offBits is tested first so that n - offBits cannot wrap.
  if (offBits > n || stride * static_cast<size_t>(hh) > n - offBits) return false;
  auto mem = MakeLoadedPixelMemory(static_cast<int>(w), static_cast<int>(hh), false);  // all written below
  if (!mem) return false;
  for (int64_t y = 0; y < hh; ++y) {
    // Rows are stored bottom up unless the height was negative: with three rows, y = 0 reads
    // stored row 2.
    const uint8_t* row = d + offBits + stride * static_cast<size_t>(topDown ? y : hh - 1 - y);
    uint32_t* o = mem->row(static_cast<int>(y));
    for (int64_t x = 0; x < w; ++x) {
      uint32_t v;
      switch (bpp) {
        // Palette entries are finished pixels, so the indexed depths continue past the channel
        // step. The leftmost pixel sits in the highest bits of its byte.
        case 1: o[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; continue;
        case 4: o[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; continue;
        case 8: o[x] = palette[row[x]]; continue;
        case 16: v = U16(row + x * 2); break;
        case 24: v = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16); break;
        default: v = U32(row + x * 4); break;
      }
      o[x] = (a.Get(v, 255) << 24) | (r.Get(v, 0) << 16) | (g.Get(v, 0) << 8) | b.Get(v, 0);
    }
  }
  // Works through mem, so it has to come before the move.
  out->opaque = PremultiplyNotingOpaque(*mem);
  out->memory = std::move(mem);
  return true;
}

}  // namespace kit::gfx
