// dftwriter: renders the glyphs of a TrueType/OpenType face into a
// font-data file.
//   dftwriter --font FILE --size N [--format 0|1|2] [--version 0|1]
//             [--chars FILE] [--pack] [--no-kerning] OUT.dft
// --chars names a UTF-8 text whose characters are taken (default: ASCII).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tools/formats/FontDataWriter.h"

namespace {

// The text must be valid UTF-8, as lead and following bytes are not checked; a character cut off
// at the end is dropped. The bytes E3 81 82 give 0x3042.
std::vector<uint32_t> DecodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
    else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x07; n = 4; }
    if (i + n > s.size()) break;
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  for (uint32_t cp : DecodeUtf8(s)) {
    // Above 0xFFFF a character takes a surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D
    // and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Returns the exit code for bad arguments, so that main can return the call itself; file failures
// exit with 1.
int Usage() {
  std::fprintf(stderr,
               "usage: dftwriter --font FILE --size N [--format 0|1|2] [--version 0|1]\n"
               "                 [--chars FILE] [--pack] [--no-kerning] OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fontPath, charsPath, outPath;
  int size = 16, format = 1, version = 1;
  bool pack = false, kerning = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Steps over the argument it hands out. After the last argument it gives null, the branch
    // fails and the option ends in Usage.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--font" && (v = value())) fontPath = v;
    else if (a == "--size" && (v = value())) size = std::atoi(v);
    else if (a == "--format" && (v = value())) format = std::atoi(v);
    else if (a == "--version" && (v = value())) version = std::atoi(v);
    else if (a == "--chars" && (v = value())) charsPath = v;
    else if (a == "--pack") pack = true;
    else if (a == "--no-kerning") kerning = false;
    else if (!a.empty() && a[0] != '-' && outPath.empty()) outPath = a;
    else return Usage();
  }
  // atoi gives 0 for text that is no number, so such a size is refused here.
  if (fontPath.empty() || outPath.empty() || size < 1 || size > 1000 || format < 0 || format > 2 ||
      version < 0 || version > 1)
    return Usage();

  std::vector<uint32_t> codes;
  if (!charsPath.empty()) {
    std::ifstream in(charsPath, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "dftwriter: cannot read %s\n", charsPath.c_str());
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    codes = DecodeUtf8(text);
  } else {
    for (uint32_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
  }
  // The set finds repeats while the vector keeps the order of first appearance. Control codes such
  // as line breaks are dropped.
  std::set<uint32_t> seen;
  std::vector<uint32_t> unique;
  for (uint32_t c : codes)
    if (c >= 0x20 && seen.insert(c).second) unique.push_back(c);

  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, fontPath.c_str(), 0, &face)) {
    std::fprintf(stderr, "dftwriter: cannot open font %s\n", fontPath.c_str());
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
  // FreeType measures in 64ths of a pixel; adding 63 rounds up, so 928 (14.5 pixels) becomes 15.
  // The descender is negative below the baseline and is negated first.
  const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
  const int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);

  writer::FontDataInput data;
  data.version = version;
  data.name = ToUtf16(std::string(face->family_name ? face->family_name : "font"));
  data.size = static_cast<uint16_t>(size);
  data.thickness = 6;
  data.lineHeight = static_cast<uint16_t>(ascender + descender);
  data.baseLine = static_cast<uint16_t>(ascender);
  data.imageFormat = static_cast<uint16_t>(format);
  data.charSet = 128;
  int cell = size;
  std::vector<std::pair<uint32_t, FT_UInt>> indices;
  for (uint32_t code : unique) {
    FT_UInt index = FT_Get_Char_Index(face, code);
    // Index 0 means the face has no glyph for the character, which is then left out.
    if (!index) continue;
    FT_Int32 flags = FT_LOAD_RENDER | (format == 0 ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, index, flags)) continue;
    // The slot is overwritten by the next load, so what is needed from it is copied out in this
    // pass.
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    writer::FontDataGlyphInput g;
    g.code = code;
    g.width = static_cast<uint16_t>(bm.width);
    g.height = static_cast<uint16_t>(bm.rows);
    g.xOffset = static_cast<int16_t>(slot->bitmap_left);
    // Counted down from the ascender line: with ascender 15 and a bitmap top 11 above the baseline
    // it is 4.
    g.yOffset = static_cast<int16_t>(ascender - slot->bitmap_top);
    g.advance = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    g.pack = pack;
    std::vector<uint8_t> coverage(static_cast<size_t>(bm.width) * bm.rows);
    for (unsigned y = 0; y < bm.rows; ++y) {
      // Rows are stepped by the pitch, which can be wider than the pixels need.
      const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (unsigned x = 0; x < bm.width; ++x) {
        // One-bit rows hold the leftmost pixel in the highest bit: pixel 10 is bit 5 of byte 1. A
        // set bit becomes 255, as full coverage does in gray bitmaps.
        uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x / 8] >> (7 - x % 8)) & 1) * 255
                                                         : row[x];
        coverage[y * bm.width + x] = v;
      }
    }
    g.pitch = writer::FontDataPackPixels(coverage.data(), bm.width, bm.rows, bm.width,
                                         static_cast<uint16_t>(format), &g.image);
    // The cell grows to hold the largest glyph with its offset: a width of 14 at offset 3 needs
    // 17. Negative offsets count as 0.
    cell = std::max({cell, static_cast<int>(bm.width) + std::max(0, static_cast<int>(g.xOffset)),
                     static_cast<int>(bm.rows) + std::max(0, static_cast<int>(g.yOffset))});
    data.glyphs.push_back(std::move(g));
    // Recorded once the glyph is stored, so kerning never names a character without one.
    indices.emplace_back(code, index);
  }
  data.cellSize = static_cast<uint16_t>(cell);
  if (kerning && version == 1 && FT_HAS_KERNING(face)) {
    // Pairs among printable ASCII, grouped by the first character.
    for (const auto& [a, ia] : indices) {
      if (a > 0x7E) continue;
      for (const auto& [b, ib] : indices) {
        if (b > 0x7E) continue;
        FT_Vector k;
        // Kerning is kept in whole pixels, and a pair that comes to 0 is left out.
        if (FT_Get_Kerning(face, ia, ib, FT_KERNING_DEFAULT, &k) == 0 && (k.x >> 6) != 0)
          data.kerning.push_back({a, b, static_cast<int32_t>(k.x >> 6)});
      }
    }
  }
  // The face is released before the library it belongs to; data holds its own copies by now.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  std::vector<uint8_t> bytes = writer::WriteFontData(data);
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened is caught here too, as its stream is already in error.
  if (!out) {
    std::fprintf(stderr, "dftwriter: cannot write %s\n", outPath.c_str());
    return 1;
  }
  std::printf("dftwriter: %zu glyphs, %zu kerning pairs -> %s\n", data.glyphs.size(),
              data.kerning.size(), outPath.c_str());
  return 0;
}
