// Inverted pixels of monochrome cursors (AND 1, XOR colour) cannot be shown by
// a colour cursor; they are drawn black.
#include "kit/platform/CursorFile.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kit::platform {
namespace {

// Turns a Windows cursor file into one straight-alpha ARGB image with its hotspot.
// ReadCursorFromFile loads the bytes and hands them to ReadCursor, which picks a directory entry
// and passes its image to ReadPng or ReadBmp. Each size and offset read from the data is checked
// against the bytes that remain before it is used. Failures go through Fail, which gives the
// reason and the false result in one step.
constexpr size_t kMaxFileBytes = 4 << 20;
constexpr int kMaxSide = 256;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

bool ReadPng(const uint8_t* data, size_t size, CursorImage* out, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    return Fail(error, "bad PNG image");
  }
  // The size is checked before the pixel vector is made, so a header cannot ask for more than 256
  // x 256 pixels.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
      image.height > kMaxSide) {
    png_image_free(&image);
    return Fail(error, "PNG image of a bad size");
  }
  image.format = PNG_FORMAT_BGRA;  // in memory: B G R A = 0xAARRGGBB little-endian
  std::vector<uint32_t> px(static_cast<size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
    png_image_free(&image);
    return Fail(error, "bad PNG data");
  }
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->argb = std::move(px);
  return true;
}

// Reads the colour rows (XOR) and the 1-bit mask rows (AND) that follow them, both stored
// bottom-up. The data starts at the bitmap header, with no BMP file header before it. The output
// is written once all checks have passed.
bool ReadBmp(const uint8_t* data, size_t size, int dirW, int dirH, CursorImage* out,
             std::string* error) {
  if (size < 40) return Fail(error, "bitmap header cut short");
  uint32_t headerSize = U32(data);
  if (headerSize < 40 || headerSize > size) return Fail(error, "bad bitmap header");
  int32_t w = static_cast<int32_t>(U32(data + 4));
  int32_t h2 = static_cast<int32_t>(U32(data + 8));
  uint16_t bits = U16(data + 14);
  uint32_t compression = U32(data + 16);
  uint32_t colorsUsed = U32(data + 32);
  if (compression != 0) return Fail(error, "compressed bitmap");
  if (w <= 0 || w > kMaxSide || h2 <= 0 || h2 > 2 * kMaxSide) return Fail(error, "bad bitmap size");
  // The height counts the colour rows and the mask rows.
  int h = h2 % 2 == 0 ? h2 / 2 : h2;
  // With h2 64 and dirH 32 the halved height 32 stands. With h2 32 and dirH 32 halving would give
  // 16 and lose half the picture, so the directory's height wins.
  if (dirH > 0 && h2 == dirH) h = dirH;  // a few writers store the plain height
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return Fail(error, "unsupported bitmap depth");
  }
  (void)dirW;
  size_t paletteCount = 0;
  if (bits <= 8) {
    // A count of 0 means the full palette for the depth, 16 entries at 4 bits.
    paletteCount = colorsUsed ? colorsUsed : (1u << bits);
    if (paletteCount > (1u << bits)) return Fail(error, "bad palette size");
  }
  size_t pos = headerSize;
  // headerSize is at most size, so the subtraction cannot wrap; palette entries take 4 bytes each.
  if (size - pos < paletteCount * 4) return Fail(error, "palette cut short");
  const uint8_t* palette = data + pos;
  pos += paletteCount * 4;
  // Rows are padded to 4 bytes: 33 pixels of 24 bits need 99 bytes and take 100; their mask row
  // needs 5 and takes 8.
  size_t xorStride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  size_t andStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  // Dividing the bytes left by the stride tests for h whole rows without a product that could
  // overflow.
  if ((size - pos) / xorStride < static_cast<size_t>(h)) return Fail(error, "bitmap cut short");
  const uint8_t* xorBits = data + pos;
  pos += xorStride * h;
  const uint8_t* andBits = nullptr;
  // A 32-bit image may come without a mask, since its alpha can say what shows; the other depths
  // need one.
  if ((size - pos) / andStride >= static_cast<size_t>(h)) andBits = data + pos;
  else if (bits != 32) return Fail(error, "mask cut short");

  out->width = w;
  out->height = h;
  out->argb.assign(static_cast<size_t>(w) * h, 0);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = xorBits + xorStride * (h - 1 - y);  // bottom-up
    const uint8_t* mrow = andBits ? andBits + andStride * (h - 1 - y) : nullptr;
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0;
      // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
      bool masked = mrow && ((mrow[x / 8] >> (7 - x % 8)) & 1);
      if (bits == 32) {
        const uint8_t* p = row + x * 4;
        c = U32(p);
        // Remembers whether the alpha bytes are in use at all; if all are 0, the second pass below
        // sets the alpha.
        anyAlpha |= (c >> 24) != 0;
      } else if (bits == 24) {
        const uint8_t* p = row + x * 3;
        c = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
      } else {
        // At 4 bits the even pixel sits in the high half of the byte, the odd one in the low half.
        unsigned index = bits == 8 ? row[x]
                         : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                     : (row[x / 8] >> (7 - x % 8)) & 1;
        // A short palette can leave indices without an entry; those pixels become opaque black
        // instead of reading past the palette.
        if (index < paletteCount) {
          const uint8_t* p = palette + index * 4;
          c = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
        } else {
          c = 0xFF000000u;
        }
      }
      // 32-bit pixels wait, because whether the mask counts is known only after the whole image
      // has been scanned for alpha.
      if (bits != 32 && masked) {
        // AND 1: transparent over black, inverted otherwise (shown black).
        c = (c & 0x00FFFFFFu) == 0 ? 0 : 0xFF000000u;
      }
      out->argb[static_cast<size_t>(y) * w + x] = c;
    }
  }
  if (bits == 32 && !anyAlpha) {
    // An old 32-bit cursor without alpha: the mask says what shows.
    for (int y = 0; y < h; ++y) {
      const uint8_t* mrow = andBits ? andBits + andStride * (h - 1 - y) : nullptr;
      for (int x = 0; x < w; ++x) {
        uint32_t& c = out->argb[static_cast<size_t>(y) * w + x];
        bool masked = mrow && ((mrow[x / 8] >> (7 - x % 8)) & 1);
        // The same mask rule as above, applied late; without mask rows nothing is masked and each
        // pixel becomes opaque.
        c = masked ? ((c & 0x00FFFFFFu) == 0 ? 0 : 0xFF000000u) : (c | 0xFF000000u);
      }
    }
  }
  return true;
}

}  // namespace

bool ReadCursor(const uint8_t* data, size_t size, CursorImage* out, std::string* error) {
  if (!data || size < 6) return Fail(error, "not a cursor file");
  if (U16(data) != 0 || U16(data + 2) != 2) return Fail(error, "not a cursor file");
  unsigned count = U16(data + 4);
  if (count == 0) return Fail(error, "cursor file without images");
  // The directory is a 6-byte header and 16 bytes an entry, so 38 bytes hold at most two entries.
  if ((size - 6) / 16 < count) return Fail(error, "cursor directory cut short");
  // The image nearest to 32 x 32 (the later one on a tie, usually the deeper).
  int best = -1, bestScore = 0;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * 16;
    // The width is one byte, in which 0 stands for 256.
    int w = e[0] ? e[0] : 256;
    // Only the width is compared: entries 16, 32 and 48 wide score 16, 0 and 16, and the middle
    // one is taken.
    int score = std::abs(w - 32);
    if (best < 0 || score <= bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
    }
  }
  const uint8_t* e = data + 6 + best * 16;
  int dirW = e[0] ? e[0] : 256, dirH = e[1] ? e[1] : 256;
  int hotX = U16(e + 4), hotY = U16(e + 6);
  uint32_t bytes = U32(e + 8), offset = U32(e + 12);
  // The offset is tested first so that size - offset cannot wrap; adding offset and bytes instead
  // could overflow 32 bits.
  if (offset >= size || bytes == 0 || bytes > size - offset) return Fail(error, "image outside the file");
  const uint8_t* img = data + offset;
  // Decoding goes into a local image, so the caller's image stays as it was when anything fails.
  CursorImage result;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The signature decides the format, as the directory entry does not name it.
  bool ok = bytes >= 8 && std::memcmp(img, kPng, 8) == 0
                ? ReadPng(img, bytes, &result, error)
                : ReadBmp(img, bytes, dirW, dirH, &result, error);
  if (!ok) return false;
  // A hotspot outside the image moves to its last column or row: x = 40 in a 32-wide image becomes
  // 31.
  result.hotX = std::min(hotX, result.width - 1);
  result.hotY = std::min(hotY, result.height - 1);
  *out = std::move(result);
  if (error) error->clear();
  return true;
}

bool ReadCursorFromFile(const std::string& hostPath, CursorImage* out, std::string* error) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return Fail(error, "cannot open the cursor file");
  std::vector<uint8_t> bytes;
  in.seekg(0, std::ios::end);
  std::streamoff len = in.tellg();
  // A negative length means the position could not be told; the bound is tested before the buffer
  // is sized.
  if (len < 0 || static_cast<size_t>(len) > kMaxFileBytes) return Fail(error, "cursor file too large");
  in.seekg(0);
  bytes.resize(static_cast<size_t>(len));
  // An empty file skips the read and is turned down by ReadCursor, which wants at least 6 bytes.
  if (len > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), len)) {
    return Fail(error, "cannot read the cursor file");
  }
  return ReadCursor(bytes.data(), bytes.size(), out, error);
}

}  // namespace kit::platform
