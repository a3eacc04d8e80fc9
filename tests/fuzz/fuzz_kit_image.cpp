// The image readers (PNG, JPEG, TIFF, BMP, DDS) on arbitrary bytes: a bad file
// must give a clean failure; a good one must be writable again as PNG.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/gfx/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kit::gfx;
  constexpr int64_t kMaxPixels = 1 << 20;  // keeps each run small; headers may ask for more
  DecodedImage image;
  if (DecodeImage(data, size, &image, kMaxPixels)) {
    const PixelMemory& m = *image.memory;
    // Premultiplied output: no colour channel above its alpha.
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x) {
        uint32_t p = m.row(y)[x], a = p >> 24;
        if (((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a) __builtin_trap();
      }
    if (m.width * static_cast<int64_t>(m.height) <= 4096) {
      std::string png;
      if (!EncodePng(m.pixels, m.width, m.height, m.stride, image.opaque, &png)) __builtin_trap();
    }
  }
  // The readers that check their own signature also see every input.
  DecodedImage other;
  DecodeBmp(data, size, &other, kMaxPixels);
  DecodeDds(data, size, &other, kMaxPixels);
  return 0;
}
