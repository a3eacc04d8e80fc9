// DirectDraw surfaces: the top mip level of 2-D textures, uncompressed (any
// bit masks up to 32 bits, luminance) or block-compressed BC1-BC3 (DXT1-DXT5),
// also behind the DX10 header.
#include <bit>
#include <cstring>

#include "kit/gfx/ImageCodec.h"

namespace kit::gfx {
namespace {

// Puts the bytes together in little-endian order whatever the host's order, and p needs no
// alignment. The top byte is cast first because, as an int, a value of 128 or more would be
// shifted into the sign bit.
uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The first character lands in the low byte, which is how U32 reads four consecutive file bytes,
// so the results can serve as case labels for a value read by U32.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) |
         (static_cast<uint32_t>(c) << 16) | (static_cast<uint32_t>(d) << 24);
}

enum : uint32_t {
  kPfAlphaPixels = 0x1,
  kPfAlpha = 0x2,
  kPfFourCC = 0x4,
  kPfRgb = 0x40,
  kPfLuminance = 0x20000,
};

// One channel of a packed pixel. For 0xF800 the shift is 11 and max is 31. A mask of 0 means the
// channel is absent and leaves max at 0.
struct Mask {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 0;
  explicit Mask(uint32_t m = 0) : mask(m) {
    // Without a set bit the loop below would have nowhere to stop.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  // Rounds to the nearest value in 0..255: 16 in a 5-bit channel gives (16 * 255 + 15) / 31 = 132.
  // The sum is 64-bit because a channel may be up to 32 bits wide. The early return also avoids
  // dividing by a max of 0.
  uint32_t Get(uint32_t v, uint32_t none) const {
    if (!mask) return none;
    uint64_t c = (v & mask) >> shift;
    return static_cast<uint32_t>((c * 255 + max / 2) / max);
  }
};

// The top bits are repeated in the freed low bits so that full scale reaches 255: 31 becomes 248 |
// 7 = 255, and 16 becomes 128 | 4 = 132. The top byte stays 0 for the caller to fill.
uint32_t Expand565(uint32_t c) {
  uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 2) | (g >> 4);
  b = (b << 3) | (b >> 2);
  return (r << 16) | (g << 8) | b;
}

// Weighted mean of each colour byte, rounded down: 255 and 0 with weights 2 and 1 over 3 give 170.
// The alpha byte is not mixed, so callers OR it in.
uint32_t Mix(uint32_t a, uint32_t b, int wa, int wb, int div) {
  uint32_t out = 0;
  for (int s = 0; s <= 16; s += 8) {
    uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
    out |= ((ca * wa + cb * wb) / div) << s;
  }
  return out;
}

// Colour block: 16 colours 0x00RRGGBB with alpha (255, or 0 for BC1's transparent entry).
void ColourBlock(const uint8_t* p, bool bc1, uint32_t out[16]) {
  uint32_t c0 = p[0] | (p[1] << 8), c1 = p[2] | (p[3] << 8);
  uint32_t pal[4];
  pal[0] = Expand565(c0) | 0xFF000000u;
  pal[1] = Expand565(c1) | 0xFF000000u;
  // In BC1 the order of the endpoints selects the palette: c0 > c1 gives four opaque colours,
  // otherwise a midpoint and a transparent entry. BC2 and BC3 carry alpha separately and so take
  // the four-colour form in either order.
  if (c0 > c1 || !bc1) {
    pal[2] = Mix(pal[0], pal[1], 2, 1, 3) | 0xFF000000u;
    pal[3] = Mix(pal[0], pal[1], 1, 2, 3) | 0xFF000000u;
  } else {
    pal[2] = Mix(pal[0], pal[1], 1, 1, 2) | 0xFF000000u;
    pal[3] = 0;  // transparent black
  }
  // Two bits per pixel, lowest first, row by row: pixel 5 uses bits 10 and 11.
  uint32_t bits = U32(p + 4);
  for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

// Two endpoints followed by sixteen 3-bit indices. With a0 > a1 there are six steps between them:
// 70 and 0 give 60, 50, 40, 30, 20, 10. Otherwise, equal endpoints included, there are four steps
// plus fixed 0 and 255.
void Bc3Alpha(const uint8_t* p, uint8_t out[16]) {
  uint32_t a0 = p[0], a1 = p[1];
  uint32_t pal[8] = {a0, a1};
  if (a0 > a1) {
    for (int i = 2; i < 8; ++i) pal[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
  } else {
    for (int i = 2; i < 6; ++i) pal[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
    pal[6] = 0;
    pal[7] = 255;
  }
  // The indices take 48 bits, and pixel 10's occupies bits 30 to 32, so they are gathered in one
  // 64-bit word.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(p[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
}

enum class Block { None, Bc1, Bc2, Bc3 };

// The first byte is the lowest, as in the file. pixelBytes must not exceed 4, or the shift would
// pass the width of v.
uint32_t Pack(const uint8_t* q, size_t pixelBytes) {
  uint32_t v = 0;
  for (size_t k = 0; k < pixelBytes; ++k) v |= static_cast<uint32_t>(q[k]) << (8 * k);
  return v;
}

// Any masks, each channel scaled by its own divide: what the faster paths must match.
void DecodeMasked(const uint8_t* row, size_t w, size_t pixelBytes, const Mask& r, const Mask& g,
                  const Mask& b, const Mask& a, bool alphaOnly, uint32_t* o) {
  for (size_t x = 0; x < w; ++x) {
    uint32_t v = Pack(row + x * pixelBytes, pixelBytes);
    uint32_t av = a.Get(v, 255);
    uint32_t rv = r.Get(v, 0), gv = g.Get(v, 0), bv = b.Get(v, 0);
    // With no colour masks the channels came out as 0; an alpha-only image is white instead.
    if (alphaOnly) rv = gv = bv = 255;
    o[x] = (av << 24) | (rv << 16) | (gv << 8) | bv;
  }
}

// A channel of up to 8 bits (or none) has at most 256 values: its scaled
// values are worked out once. Wider ones keep the divide.
struct Scale {
  Mask m;
  uint32_t none;
  bool byTable;
  // Only entries 0 to max are filled. The masked and shifted value cannot exceed max, so the rest
  // are not read.
  uint8_t table[256];
  Scale(const Mask& mask, uint32_t noneValue) : m(mask), none(noneValue), byTable(mask.max <= 255) {
    if (!byTable) return;
    // An absent channel has mask 0 and shift 0, so its index is always 0 and this one entry
    // supplies the default without a branch per pixel.
    if (!m.mask) table[0] = static_cast<uint8_t>(none);
    for (uint64_t c = 0; m.mask && c <= m.max; ++c)
      table[c] = static_cast<uint8_t>((c * 255 + m.max / 2) / m.max);
  }
  uint32_t Get(uint32_t v) const { return byTable ? table[(v & m.mask) >> m.shift] : m.Get(v, none); }
};

// The pixel size is a compile-time constant here, which gives Pack's loop a fixed length inside
// the pixel loop.
template <size_t kPixelBytes>
void DecodeScaled(const uint8_t* row, size_t w, const Scale& r, const Scale& g, const Scale& b,
                  const Scale& a, uint32_t* o) {
  for (size_t x = 0; x < w; ++x) {
    uint32_t v = Pack(row + x * kPixelBytes, kPixelBytes);
    o[x] = (a.Get(v) << 24) | (r.Get(v) << 16) | (g.Get(v) << 8) | b.Get(v);
  }
}

// Chooses the pixel size once per row. The default stands for 4, since ReadHeader lets through
// only 8, 16, 24 or 32 bits.
void DecodeScaled(const uint8_t* row, size_t w, size_t pixelBytes, const Scale& r, const Scale& g,
                  const Scale& b, const Scale& a, uint32_t* o) {
  switch (pixelBytes) {
    case 1: DecodeScaled<1>(row, w, r, g, b, a, o); break;
    case 2: DecodeScaled<2>(row, w, r, g, b, a, o); break;
    case 3: DecodeScaled<3>(row, w, r, g, b, a, o); break;
    default: DecodeScaled<4>(row, w, r, g, b, a, o); break;
  }
}

struct Header {
  int64_t w = 0, h = 0;
  uint32_t pfFlags = 0, bits = 0;
  Mask r, g, b, a;
  size_t offset = 128;
  Block block = Block::None;
  bool premultiplied = false;
  // A8R8G8B8 and X8R8G8B8, the usual masks: a whole byte scales to itself
  // ((c * 255 + 127) / 255 is c), so the file's pixels are ours.
  bool Bgra() const {
    // The block test matters because a compressed file's mask fields are read too. Byte order is
    // left to the callers: the file's B, G, R, A bytes form 0xAARRGGBB only on a little-endian
    // host.
    return block == Block::None && bits == 32 && r.mask == 0xFF0000 && g.mask == 0xFF00 &&
           b.mask == 0xFF && (a.mask == 0xFF000000u || !a.mask);
  }
};

// Fills *hd only on success. It checks the header alone; whether the pixel data is all there is
// for the caller to compare.
bool ReadHeader(const uint8_t* d, size_t n, int64_t maxPixels, Header* hd) {
  if (n < 128 || std::memcmp(d, "DDS ", 4) != 0 || U32(d + 4) != 124) return false;
  // Held in 64 bits so that a side of 2^31 or more stays positive until SizeAllowed compares it
  // with the limits.
  int64_t h = U32(d + 12), w = U32(d + 16);
  if (!SizeAllowed(w, h, maxPixels)) return false;
  uint32_t pfFlags = U32(d + 80), fourcc = U32(d + 84), bits = U32(d + 88);
  Mask r(U32(d + 92)), g(U32(d + 96)), b(U32(d + 100)), a(U32(d + 104));
  size_t offset = 128;
  Block block = Block::None;
  bool premultiplied = false;
  if (pfFlags & kPfFourCC) {
    switch (fourcc) {
      case FourCC('D', 'X', 'T', '1'): block = Block::Bc1; break;
      // Same block layout as DXT3, but the colours are already multiplied by alpha, which Decode
      // must not do again.
      case FourCC('D', 'X', 'T', '2'): premultiplied = true; [[fallthrough]];
      case FourCC('D', 'X', 'T', '3'): block = Block::Bc2; break;
      case FourCC('D', 'X', 'T', '4'): premultiplied = true; [[fallthrough]];
      case FourCC('D', 'X', 'T', '5'): block = Block::Bc3; break;
      case FourCC('D', 'X', '1', '0'): {
        // The DX10 header adds 20 bytes, so the pixels start at 148 instead of 128.
        if (n < 148) return false;
        uint32_t dxgi = U32(d + 128), dim = U32(d + 132);
        offset = 148;
        if (dim != 3) return false;  // 2-D textures only
        switch (dxgi) {
          case 71: case 72: block = Block::Bc1; break;
          case 74: case 75: block = Block::Bc2; break;
          case 77: case 78: block = Block::Bc3; break;
          case 87: case 91:  // B8G8R8A8
            // These masks replace the ones read from the main header, so from here on the file is
            // handled like any uncompressed 32-bit one.
            bits = 32, r = Mask(0xFF0000), g = Mask(0xFF00), b = Mask(0xFF), a = Mask(0xFF000000);
            break;
          case 88: case 93:  // B8G8R8X8
            bits = 32, r = Mask(0xFF0000), g = Mask(0xFF00), b = Mask(0xFF), a = Mask(0);
            break;
          case 28: case 29:  // R8G8B8A8
            bits = 32;
            r = Mask(0xFF), g = Mask(0xFF00), b = Mask(0xFF0000), a = Mask(0xFF000000);
            break;
          default: return false;
        }
        break;
      }
      default: return false;
    }
  } else if (pfFlags & (kPfRgb | kPfLuminance | kPfAlpha)) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // Without an alpha flag the mask field is ignored, and a zero mask makes every pixel opaque.
    if (!(pfFlags & (kPfAlphaPixels | kPfAlpha))) a = Mask(0);
    // Luminance is described by the red mask alone; sharing it makes grey, so an 8-bit value of
    // 100 becomes 100 in all three channels.
    if (pfFlags & kPfLuminance) g = r, b = r;
  } else {
    return false;
  }
  hd->w = w, hd->h = h, hd->pfFlags = pfFlags, hd->bits = bits;
  hd->r = r, hd->g = g, hd->b = b, hd->a = a;
  hd->offset = offset, hd->block = block, hd->premultiplied = premultiplied;
  return true;
}

// A row of the file's BGRA pixels in place: X8 filled in, then premultiplied.
uint32_t FinishBgraRow(uint32_t* o, int w, uint32_t orAlpha) {
  // Must come before the premultiply, which would clear a pixel whose unused byte is 0.
  if (orAlpha)
    for (int x = 0; x < w; ++x) o[x] |= orAlpha;
  return PremultiplyRow(o, w);
}

// rowPaths selects between the two uncompressed decoders; block-compressed files take the same
// path either way. *out is written only on success.
bool Decode(const uint8_t* d, size_t n, DecodedImage* out, int64_t maxPixels, bool rowPaths) {
  Header hd;
  if (!ReadHeader(d, n, maxPixels, &hd)) return false;
  const int64_t w = hd.w, h = hd.h;
  const uint32_t pfFlags = hd.pfFlags, bits = hd.bits;
  const Mask &r = hd.r, &g = hd.g, &b = hd.b, &a = hd.a;
  const size_t offset = hd.offset;
  const Block block = hd.block;
  // Both paths below write every pixel.
  auto mem = MakeLoadedPixelMemory(static_cast<int>(w), static_cast<int>(h), false);
  if (!mem) return false;
  if (block == Block::None) {
    size_t pixelBytes = bits / 8;
    size_t pitch = static_cast<size_t>(w) * pixelBytes;
    // Testing offset first keeps the unsigned n - offset from wrapping. Extra bytes, such as
    // smaller mip levels, are allowed and ignored.
    if (offset > n || pitch * static_cast<size_t>(h) > n - offset) return false;
    const bool alphaOnly = !r.mask && !g.mask && !b.mask && (pfFlags & kPfAlpha);
    if (!rowPaths) {
      for (int64_t y = 0; y < h; ++y)
        DecodeMasked(d + offset + pitch * static_cast<size_t>(y), static_cast<size_t>(w), pixelBytes,
                     r, g, b, a, alphaOnly, mem->row(static_cast<int>(y)));
      out->opaque = AllOpaque(*mem);
      if (!out->opaque) Premultiply(*mem);
      out->memory = std::move(mem);
      return true;
    }
    const bool bgra = hd.Bgra() && std::endian::native == std::endian::little;
    // The default of 255 makes alpha-only images white, as DecodeMasked does. The tables are built
    // once for the whole image.
    const Scale sr(r, alphaOnly ? 255 : 0), sg(g, alphaOnly ? 255 : 0), sb(b, alphaOnly ? 255 : 0),
        sa(a, 255);
    // Each row premultiplied while it is still in the cache.
    uint32_t alphas = 0xFF;
    for (int64_t y = 0; y < h; ++y) {
      const uint8_t* row = d + offset + pitch * static_cast<size_t>(y);
      uint32_t* o = mem->row(static_cast<int>(y));
      if (bgra) {
        std::memcpy(o, row, pitch);
        alphas &= FinishBgraRow(o, static_cast<int>(w), a.mask ? 0 : 0xFF000000u);
      } else {
        DecodeScaled(row, static_cast<size_t>(w), pixelBytes, sr, sg, sb, sa, o);
        alphas &= PremultiplyRow(o, static_cast<int>(w));
      }
    }
    // An AND of alpha values stays 0xFF only if each of them is 0xFF.
    out->opaque = alphas == 0xFF;
    out->memory = std::move(mem);
    return true;
  }
  // Blocks cut by the right or bottom edge are stored whole, so the counts round up: a width of 5
  // takes 2 blocks.
  size_t bw = static_cast<size_t>((w + 3) / 4), bh = static_cast<size_t>((h + 3) / 4);
  size_t bytes = block == Block::Bc1 ? 8 : 16;
  if (offset > n || bw * bh * bytes > n - offset) return false;
  const uint8_t* p = d + offset;
  for (size_t by = 0; by < bh; ++by) {
    for (size_t bx = 0; bx < bw; ++bx, p += bytes) {
      uint32_t px[16];
      uint8_t alpha[16];
      if (block == Block::Bc1) {
        ColourBlock(p, true, px);
      } else {
        // The first 8 bytes of the block hold alpha, the last 8 colour.
        ColourBlock(p + 8, false, px);
        if (block == Block::Bc2) {
          for (int i = 0; i < 16; ++i) {
            // Four bits per pixel, low half of the byte first. Multiplying by 17 repeats the
            // digit: 8 becomes 136 and 15 becomes 255.
            uint32_t v = (p[i / 2] >> ((i & 1) * 4)) & 0xF;
            alpha[i] = static_cast<uint8_t>(v * 17);
          }
        } else {
          Bc3Alpha(p, alpha);
        }
        for (int i = 0; i < 16; ++i) px[i] = (px[i] & 0xFFFFFF) | (static_cast<uint32_t>(alpha[i]) << 24);
      }
      for (int i = 0; i < 16; ++i) {
        // Pixels of an edge block that lie outside the image are dropped: at width 5 the second
        // block keeps only its first column.
        size_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
        if (x < static_cast<size_t>(w) && y < static_cast<size_t>(h))
          mem->row(static_cast<int>(y))[x] = px[i];
      }
    }
  }
  if (hd.premultiplied) {
    ClampToAlpha(*mem);  // DXT2/DXT4 hold premultiplied colour already
    out->opaque = AllOpaque(*mem);
  } else {
    out->opaque = PremultiplyNotingOpaque(*mem);
  }
  out->memory = std::move(mem);
  return true;
}

}  // namespace

bool DecodeDds(const uint8_t* d, size_t n, DecodedImage* out, int64_t maxPixels) {
  return Decode(d, n, out, maxPixels, true);
}

bool DecodeDdsPerPixel(const uint8_t* d, size_t n, DecodedImage* out, int64_t maxPixels) {
  return Decode(d, n, out, maxPixels, false);
}

// Needs only the header bytes in head, so n says nothing about the pixel rows. On success the
// caller can load the rows from rows->offset straight into pixel memory and pass them to
// FinishDdsRows.
bool DdsRowsInPlace(const uint8_t* head, size_t n, DdsRows* rows, int64_t maxPixels) {
  Header hd;
  if (std::endian::native != std::endian::little || !ReadHeader(head, n, maxPixels, &hd) ||
      !hd.Bgra())
    return false;
  rows->width = static_cast<int>(hd.w);
  rows->height = static_cast<int>(hd.h);
  rows->offset = hd.offset;
  rows->alpha = hd.a.mask != 0;
  return true;
}

// Expects memory to hold the file's rows unchanged, and gives them the same finish as the BGRA
// path in Decode. Running it twice on one image would multiply by alpha twice.
void FinishDdsRows(const DdsRows& rows, std::shared_ptr<PixelMemory> memory, DecodedImage* out) {
  uint32_t alphas = 0xFF;
  for (int y = 0; y < memory->height; ++y)
    alphas &= FinishBgraRow(memory->row(y), memory->width, rows.alpha ? 0 : 0xFF000000u);
  out->opaque = alphas == 0xFF;
  out->memory = std::move(memory);
}

}  // namespace kit::gfx
