// What the font-data reader (kit/formats) needs of the kit's fonts to build a
// font whose glyphs come from a font-data file instead of a font face.
// Implemented in kit/font.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "kit/KitTypes.h"

// The kit's current font-creation settings (the five values a data font takes).
struct KitFontCreateSettings {
  int32_t size;
  int32_t thick;
  int32_t fontType;
  int32_t charSet;
  int32_t edgeSize;
};
KitFontCreateSettings KitGetFontCreateSettings();

// A new empty handle of the given kind (KIT_HANDLE_FONT for a data font);
// drawing with it draws nothing until KitSystemFontSetup has run.
KitHandle KitAddHandle(int type);

struct KitKerningPair {
  uint32_t first;
  uint32_t second;
  int32_t adjust;  // pixels added to the pen between the two
};

// The glyph source of a data font. The kit calls AddGlyphs for characters it
// has not cached yet (codes are Unicode code points; second codes are 0 for
// plain characters); the source answers by calling KitFontCacheBlitGlyph for
// each glyph it has and KitFontCacheFlushTexture at the end.
class KitDataFontSource {
 public:
  virtual ~KitDataFontSource() = default;
  virtual int AddGlyphs(KitHandle font, int count, const uint32_t* codes,
                        const uint32_t* secondCodes) = 0;
};

// Font description of a data font (from the file's 64-byte description).
struct KitDataFontDesc {
  int size;
  int thickness;
  int lineHeight;     // description offset 4
  int baseLine;       // description offset 6
  int italic;
  int cellSize;       // description offset 10
  int charSet;
  int fontType;       // KIT_FONTTYPE_* of the glyph images
  int edgeSize;
  int bitsPerPixel;   // 0 (1 bit), 4 or 8
  const KitKerningPair* kerning;  // sorted by first code; may be null
  int kerningCount;
};

// Finishes a data font: its metrics and its glyph source. 0 ok, -1 failure.
int KitSystemFontSetup(KitHandle font, const KitDataFontDesc& desc,
                       std::shared_ptr<KitDataFontSource> source);
// Sets up the glyph cache of a font with cells of w x h. 0 ok, -1 failure.
int KitFontCacheSetup(KitHandle font, int cellWidth, int cellHeight);
// Puts one glyph into the font's cache: `bitsPerPixel` 0 (1 bit, MSB first),
// 4 (16 levels, high nibble first) or 8; `pitch` bytes per row.
// Returns the cache cell used, -1 failure.
int KitFontCacheBlitGlyph(KitHandle font, uint32_t code, int bitsPerPixel, const void* image,
                          int width, int height, int pitch, int xOffset, int yOffset, int advance);
int KitFontCacheFlushTexture(KitHandle font);
// Our compositor has no device to lose: always 1.
int KitIsGraphicsDeviceReady();

// Font-data loading (implemented by the reader in kit/formats).
KitHandle KitLoadFontDataFile(const char* path, int edgeSize);
KitHandle KitLoadFontDataFileW(const char16_t* path, int edgeSize);
KitHandle KitLoadFontDataFromMemory(const KitFontCreateSettings& settings, const void* image,
                                    int size, int edgeSize, KitHandle wanted, int async);
