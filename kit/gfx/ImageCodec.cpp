#include "kit/gfx/ImageCodec.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kit/KitFile.h"

namespace kit::gfx {

bool SizeAllowed(int64_t w, int64_t h, int64_t maxPixels) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= maxPixels &&
         w * h <= kMaxImagePixels;
}

ImageFormat DetectImageFormat(const uint8_t* d, size_t n) {
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
  if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
    return ImageFormat::Tiff;
  if (n >= 4 && std::memcmp(d, "DDS ", 4) == 0) return ImageFormat::Dds;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

bool DecodeImage(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels) {
  if (!data || !out) return false;
  switch (DetectImageFormat(data, size)) {
    case ImageFormat::Png: return DecodePng(data, size, out, maxPixels);
    case ImageFormat::Jpeg: return DecodeJpeg(data, size, out, maxPixels);
    case ImageFormat::Tiff: return DecodeTiff(data, size, out, maxPixels);
    case ImageFormat::Bmp: return DecodeBmp(data, size, out, maxPixels);
    case ImageFormat::Dds: return DecodeDds(data, size, out, maxPixels);
    case ImageFormat::Unknown: break;
  }
  return false;
}

namespace {

// One pixel premultiplied in place; returns its alpha.
inline uint32_t PremultiplyOne(uint32_t* p) {
  uint32_t v = *p, a = v >> 24;
  if (a == 255) return a;
  if (a == 0) {
    *p = 0;
    return a;
  }
  // MulDiv255 on red and blue at once: neither lane carries into the other.
  uint32_t rb = (v & 0x00FF00FFu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  *p = (a << 24) | rb | (MulDiv255((v >> 8) & 0xFF, a) << 8);
  return a;
}

}  // namespace

uint32_t PremultiplyRow(uint32_t* p, int n) {
  // Two pixels at a time: most of an effect sheet is runs of opaque or clear
  // pixels. The mask finds both alphas in either byte order.
  constexpr uint64_t kAlphas = 0xFF000000FF000000ull;
  uint32_t alphas = 0xFF;
  int x = 0;
  for (; x + 1 < n; x += 2) {
    uint64_t two;
    std::memcpy(&two, p + x, sizeof two);
    const uint64_t both = two & kAlphas;
    if (both == kAlphas) continue;
    if (both == 0) {
      alphas = 0;
      p[x] = p[x + 1] = 0;
      continue;
    }
    alphas &= PremultiplyOne(p + x) & PremultiplyOne(p + x + 1);
  }
  if (x < n) alphas &= PremultiplyOne(p + x);
  return alphas;
}

void Premultiply(PixelMemory& m) {
  for (int y = 0; y < m.height; ++y) PremultiplyRow(m.row(y), m.width);
}

bool PremultiplyNotingOpaque(PixelMemory& m) {
  uint32_t alphas = 0xFF;
  for (int y = 0; y < m.height; ++y) alphas &= PremultiplyRow(m.row(y), m.width);
  return alphas == 0xFF;
}

void ClampToAlpha(PixelMemory& m) {
  for (int y = 0; y < m.height; ++y) {
    uint32_t* p = m.row(y);
    for (int x = 0; x < m.width; ++x) {
      uint32_t v = p[x], a = v >> 24;
      if (a == 255) continue;
      auto c = [&](int s) {
        uint32_t k = (v >> s) & 0xFF;
        return (k > a ? a : k) << s;
      };
      p[x] = (a << 24) | c(16) | c(8) | c(0);
    }
  }
}

bool AllOpaque(const PixelMemory& m) {
  for (int y = 0; y < m.height; ++y) {
    const uint32_t* p = m.row(y);
    uint32_t acc = 0xFFFFFFFF;
    for (int x = 0; x < m.width; ++x) acc &= p[x];
    if ((acc >> 24) != 0xFF) return false;
  }
  return true;
}

// ---- PNG (libpng's simplified interface: it does every conversion and never longjmps into us)

bool DecodePng(const uint8_t* data, size_t size, DecodedImage* out, int64_t maxPixels) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, size)) {
    png_image_free(&img);
    return false;
  }
  if (!SizeAllowed(img.width, img.height, maxPixels)) {
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB
  // A finished read has written every row.
  auto mem = MakeLoadedPixelMemory(static_cast<int>(img.width), static_cast<int>(img.height), false);
  if (!mem || !png_image_finish_read(&img, nullptr, mem->pixels, mem->stride * 4, nullptr)) {
    png_image_free(&img);
    return false;
  }
  png_image_free(&img);
  out->opaque = PremultiplyNotingOpaque(*mem);
  out->memory = std::move(mem);
  return true;
}

bool EncodePng(const uint32_t* bits, int w, int h, int stridePixels, bool opaque,
               std::string* out) {
  if (!bits || w <= 0 || h <= 0 || !out) return false;
  // Straight pixels, as libpng wants them: BGRA words, or B, G, R bytes when
  // opaque. Every byte is written below.
  const size_t channels = opaque ? 3 : 4;
  std::unique_ptr<uint8_t[]> straight(
      new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * channels]);
  if (!straight) return false;
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = bits + static_cast<size_t>(y) * stridePixels;
    uint8_t* row = straight.get() + static_cast<size_t>(y) * w * channels;
    if (opaque) {
      for (int x = 0; x < w; ++x) {
        row[x * 3 + 0] = s[x] & 0xFF;
        row[x * 3 + 1] = (s[x] >> 8) & 0xFF;
        row[x * 3 + 2] = (s[x] >> 16) & 0xFF;
      }
      continue;
    }
    uint32_t* d = reinterpret_cast<uint32_t*>(row);
    for (int x = 0; x < w; ++x) {
      uint32_t v = s[x], a = v >> 24;
      if (a == 255) {
        d[x] = v;
      } else if (a == 0) {
        d[x] = 0;
      } else {
        auto un = [&](uint32_t c) {
          uint32_t r = (c * 255 + a / 2) / a;
          return r > 255 ? 255u : r;
        };
        d[x] = (a << 24) | (un((v >> 16) & 0xFF) << 16) | (un((v >> 8) & 0xFF) << 8) |
               un(v & 0xFF);
      }
    }
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(w);
  img.height = static_cast<png_uint_32>(h);
  img.format = opaque ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
  const int rowStride = w * static_cast<int>(channels);
  // One encode into room for the largest stream: asking for the size first
  // compressed the image twice.
  png_alloc_size_t room = PNG_IMAGE_PNG_SIZE_MAX(img);
  std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[room]);
  if (!stream) return false;
  png_alloc_size_t bytes = room;
  bool ok = png_image_write_to_memory(&img, stream.get(), &bytes, 0, straight.get(), rowStride,
                                      nullptr);
  if (!ok && bytes > room) {  // a zlib that outgrew the bound says what it needs
    room = bytes;
    stream.reset(new (std::nothrow) uint8_t[room]);
    if (!stream) return false;
    ok = png_image_write_to_memory(&img, stream.get(), &bytes, 0, straight.get(), rowStride,
                                   nullptr);
  }
  if (!ok) return false;
  out->assign(reinterpret_cast<const char*>(stream.get()), bytes);
  return true;
}

bool WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  // A write cut short (a full disk, the game killed) keeps the old file.
  return KitWriteFileAtomically(hostPath, bytes.data(), bytes.size());
}

}  // namespace kit::gfx
