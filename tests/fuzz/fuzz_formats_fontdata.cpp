// Font-data reader on outside bytes: header, glyph records, kerning and
// every glyph image.
#include <cstdint>

#include "kit/formats/FontData.h"

// Parses the bytes, then looks each glyph up again by its code and reads its whole image, pitch
// times height bytes, so a wrong bound shows as a read out of range.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto font = formats::FontDataImage::Parse(data, size);
  if (!font) return 0;
  int bits = 0;
  formats::FontDataFontType(font->imageFormat(), 1, 34, &bits);
  unsigned long sum = 0;
  for (const formats::FontDataGlyph& g : font->glyphs()) {
    const formats::FontDataGlyph* found = font->Find(g.code);
    if (!found) __builtin_trap();
    if (const uint8_t* image = font->GlyphImage(*found, bits)) {
      for (uint64_t i = 0; i < static_cast<uint64_t>(found->pitch) * found->height; ++i) sum += image[i];
    }
  }
  for (const auto& k : font->kerning()) sum += k.first;
  // Always 0, yet it still uses sum, which the reads above feed.
  return static_cast<int>(sum & 0);
}
