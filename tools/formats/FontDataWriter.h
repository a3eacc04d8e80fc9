// Writer of font-data files ("FNTF", versions 0 and 1).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace writer {

struct FontDataGlyphInput {
  uint32_t code = 0;
  int16_t xOffset = 0;
  int16_t yOffset = 0;
  int16_t advance = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t pitch = 0;          // bytes per row of `image`
  std::vector<uint8_t> image;  // pitch * height bytes in the file's pixel format
  bool pack = false;           // store the image as an LZ stream
};

struct FontDataKerningInput {
  uint32_t first = 0;
  uint32_t second = 0;
  int32_t adjust = 0;
};

struct FontDataInput {
  int version = 1;
  std::u16string name;
  uint16_t size = 16;
  uint16_t thickness = 6;
  uint16_t lineHeight = 16;  // description offset 4
  uint16_t baseLine = 13;    // description offset 6
  uint8_t italic = 0;
  uint16_t cellSize = 16;    // description offset 10
  uint16_t charSet = 128;
  uint16_t imageFormat = 1;  // 0: 1 bit, 1: 4 bits, 2: 8 bits a pixel
  std::vector<FontDataGlyphInput> glyphs;    // file order
  std::vector<FontDataKerningInput> kerning; // version 1 only; grouped by first code
};

std::vector<uint8_t> WriteFontData(const FontDataInput& input);

// Packs 8-bit coverage rows (0..255) into the pixel format; returns the pitch.
uint32_t FontDataPackPixels(const uint8_t* coverage, int width, int height, int coveragePitch,
                            uint16_t imageFormat, std::vector<uint8_t>* out);

}  // namespace writer
