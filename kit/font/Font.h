// A kit font: a FreeType face at one size, or a data font fed by a glyph
// source, with its cache of rendered glyphs.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/KitFontData.h"
#include "kit/font/FontLibrary.h"
#include "kit/internal/Handles.h"

namespace kit::gfx {
struct PixelMemory;
}

namespace kit::font {

// A drawn text in its colours, kept to be drawn again: `pixels` (null when
// nothing shows) lies at (left, top) from the draw position.
struct TextImage {
  std::shared_ptr<kit::gfx::PixelMemory> pixels;
  int left = 0, top = 0;
};

// One rendered character. The box (w x h) lies at (left, top) from the pen
// position on the line's top edge; `fill` and `edge` are 8-bit coverages of
// the box (edge empty for fonts without an edge), rows `stride` bytes apart
// (w rounded up to whole 16-byte blocks, padded with zeros).
struct Glyph {
  bool present = false;  // false: the font has no glyph; it is skipped
  int advance = 0;
  int left = 0, top = 0, w = 0, h = 0;
  int stride = 0;
  unsigned faceGlyph = 0;  // glyph index in the font's own face (kerning); 0 elsewhere
  std::vector<uint8_t> fill;
  std::vector<uint8_t> edge;
};

struct FontSettings {
  int size = 16;
  int thick = 6;
  int fontType = 34;
  int charSet = 0;
  int edgeSize = 1;
  int italic = 0;
};

struct Font : Object {
  ~Font() override;

  // Opens the face for these settings. False when FreeType cannot use it.
  bool OpenFace(const FaceSource& source, const FontSettings& settings);
  // Turns the font into a data font (metrics and glyphs come from the source).
  void SetupData(const KitDataFontDesc& desc, std::shared_ptr<KitDataFontSource> src);

  int EdgeSize() const { return (settings.fontType & 1) ? settings.edgeSize : 0; }
  // Makes sure every code of the text has a cache entry (data fonts ask their
  // source here). Call with `mutex` held.
  void Prepare(const std::u32string& codes, KitHandle handle);
  // The cached glyph of a code (rendered now for a FreeType font); never null
  // after Prepare. Call with `mutex` held.
  const Glyph* Get(char32_t code);
  // Pen adjustment between two neighbouring codes.
  int Kerning(char32_t first, char32_t second);
  // Stores a glyph image from a data source. Returns its cell number, -1 on bad input.
  int StoreDataGlyph(uint32_t code, int bitsPerPixel, const void* image, int width, int height,
                     int pitch, int xOffset, int yOffset, int advance);

  std::recursive_mutex mutex;
  FontSettings settings;
  bool premulAlpha = false;   // made while the premultiplied-glyph flag was set
  int lineHeight = 0;         // without the edge
  int ascent = 0;

  // FreeType fonts.
  FaceSource source;
  FT_Face face = nullptr;
  FT_Stroker stroker = nullptr;
  FT_Pos embolden = 0;        // 26.6, from the thickness
  bool useKerning = false;
  FaceSource fallbackSource;  // for characters the face lacks
  FT_Face fallback = nullptr;
  bool fallbackTried = false;

  // Data fonts.
  bool isData = false;
  bool dataReady = false;
  KitDataFontDesc desc{};
  std::vector<KitKerningPair> kerning;  // sorted by (first, second)
  std::shared_ptr<KitDataFontSource> dataSource;
  int cellWidth = 0, cellHeight = 0;
  int cellsUsed = 0;

  std::unordered_map<char32_t, Glyph> cache;

  // Texts drawn before, by their bytes and colours. Forgotten whenever a
  // glyph may change; started over when it grows past its budget.
  std::unordered_map<std::string, TextImage> texts;
  size_t textBytes = 0;
  void ForgetTexts() {
    texts.clear();
    textBytes = 0;
  }

 private:
  void CloseFaces();
  bool RenderFreeType(char32_t code, Glyph* out);
  bool RenderFrom(FT_Face f, FT_UInt index, Glyph* out);
};

// Coverage of a disc of `radius` around every inked pixel (edges of data fonts
// and of faces without outlines). Grows the box by the radius on each side.
void DilateCoverage(const std::vector<uint8_t>& src, int w, int h, int radius,
                    std::vector<uint8_t>* dst);

}  // namespace kit::font
