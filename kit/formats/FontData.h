// Font-data files ("FNTF", versions 0 and 1): ready-made glyph images with
// their metrics, a kerning table and the description of the font.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace formats {

constexpr size_t kFontDataHeadSize = 24;
constexpr size_t kFontDataGlyphOffset = 412;  // header offset of the glyph records
constexpr size_t kFontDataV0Gap = 44;         // bytes version 0 lacks at header offset 300

struct FontDataHeader {
  uint32_t version = 0;
  uint32_t imageOffset = 0;
  uint32_t workAreaSize = 0;
  uint32_t glyphCount = 0;
  uint32_t bigCodeCount = 0;  // glyphs with codes of 0x10000 or more
};

struct FontDataGlyph {
  uint32_t code = 0;
  uint8_t packed = 0;
  int16_t xOffset = 0;
  int16_t yOffset = 0;
  int16_t advance = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t imageOffset = 0;
  uint32_t pitch = 0;
};

struct FontDataKerningPair {
  uint32_t first = 0;
  uint32_t second = 0;
  int32_t adjust = 0;
};

// The 64-byte font description.
struct FontDataDescription {
  uint16_t size = 0;
  uint16_t thickness = 0;
  uint16_t lineHeight = 0;  // offset 4
  uint16_t baseLine = 0;    // offset 6
  uint8_t italic = 0;
  uint16_t cellSize = 0;    // offset 10
  uint16_t charSet = 0;
  uint32_t pairCount = 0;
  uint8_t bytes[64] = {};
};

// A parsed font-data file; it keeps a copy of the file, from which glyph
// images are unpacked on demand into one shared work area.
class FontDataImage {
 public:
  // Null when the bytes are no font-data file or do not hold together.
  static std::shared_ptr<FontDataImage> Parse(const void* data, size_t size);

  const FontDataHeader& header() const { return header_; }
  const FontDataDescription& description() const { return description_; }
  uint16_t imageFormat() const { return imageFormat_; }
  const std::u16string& name() const { return name_; }
  const std::vector<FontDataGlyph>& glyphs() const { return glyphs_; }
  // Grouped by first code, in file order within a group.
  const std::vector<FontDataKerningPair>& kerning() const { return kerning_; }

  // The glyph a character code draws with: the last of a code below 0x10000,
  // the first of a larger one; null when there is none.
  const FontDataGlyph* Find(uint32_t code) const;
  // The glyph's rows (`pitch` bytes each) for the pixel format of `bitsPerPixel`
  // (0, 4 or 8); null when its image does not lie within the file.
  const uint8_t* GlyphImage(const FontDataGlyph& glyph, int bitsPerPixel);

 private:
  FontDataHeader header_;
  FontDataDescription description_;
  uint16_t imageFormat_ = 0;
  std::u16string name_;
  std::vector<uint8_t> file_;
  size_t imageArea_ = 0;  // offset of the image area in file_
  std::vector<FontDataGlyph> glyphs_;
  std::vector<FontDataKerningPair> kerning_;
  std::vector<int32_t> codeTable_;       // 65536 glyph indices, -1 for none
  std::vector<int32_t> bigCodes_;        // glyphs with codes of 0x10000 or more, file order
  std::vector<uint8_t> workArea_;
};

// The kit's font type for glyph images of the format and an edge size, with
// the bits per pixel (0, 4, 8); an unknown format keeps `fallbackFontType`.
int FontDataFontType(uint16_t imageFormat, int edgeSize, int fallbackFontType, int* bitsPerPixel);

}  // namespace formats
