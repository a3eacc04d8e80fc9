/*
 * Builds a font file in memory: a plain 24-byte head, one LZ stream with the description, glyph
 * records and kerning pairs, then the glyph images. WriteFontData gathers the images first,
 * because the records need each image's offset and the head needs the largest unpacked size.
 * FontDataPackPixels is a separate step for callers, turning coverage rows into the pixel bytes
 * and pitch that a glyph input carries.
 */
#include "tools/formats/FontDataWriter.h"

#include <algorithm>
#include <cstring>

#include "tools/formats/LzEncoder.h"

namespace writer {

namespace {

void Put16(std::vector<uint8_t>& o, size_t at, uint16_t v) {
  o[at] = static_cast<uint8_t>(v);
  o[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) o[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint32_t FontDataPackPixels(const uint8_t* coverage, int width, int height, int coveragePitch,
                            uint16_t imageFormat, std::vector<uint8_t>* out) {
  // Rows are padded to whole bytes: a width of 10 gives a pitch of 2, 5 or 10 bytes for format 0,
  // 1 or any other value.
  uint32_t pitch = imageFormat == 0 ? (width + 7) / 8 : imageFormat == 1 ? (width + 1) / 2 : width;
  out->assign(static_cast<size_t>(pitch) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t v = coverage[y * coveragePitch + x];
      uint8_t* row = out->data() + static_cast<size_t>(y) * pitch;
      if (imageFormat == 0) {
        if (v >= 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else if (imageFormat == 1) {
        // Rounds to the nearest of 16 levels: 8 gives 247 / 255 = 0, 9 gives 262 / 255 = 1. Even
        // pixels take the high four bits.
        uint8_t level = static_cast<uint8_t>((v * 15 + 127) / 255);
        row[x / 2] |= static_cast<uint8_t>(x % 2 ? level : level << 4);
      } else {
        row[x] = v;
      }
    }
  }
  return pitch;
}

std::vector<uint8_t> WriteFontData(const FontDataInput& in) {
  const bool v1 = in.version != 0;
  const size_t count = in.glyphs.size();
  const size_t pairs = v1 ? in.kerning.size() : 0;

  // Image area: each glyph's image, LZ-packed where asked.
  std::vector<uint8_t> images;
  std::vector<uint32_t> offsets(count);
  std::vector<uint8_t> packed(count);
  uint32_t workArea = 0;
  for (size_t i = 0; i < count; ++i) {
    const FontDataGlyphInput& g = in.glyphs[i];
    // Offsets count from the start of the image area, not of the file, so they hold whatever size
    // the compressed header turns out to have.
    offsets[i] = static_cast<uint32_t>(images.size());
    if (g.pack && !g.image.empty()) {
      std::vector<uint8_t> lz = LzEncode(g.image.data(), g.image.size());
      images.insert(images.end(), lz.begin(), lz.end());
      workArea = std::max<uint32_t>(workArea, static_cast<uint32_t>(g.image.size()));
      packed[i] = 1;
    } else {
      images.insert(images.end(), g.image.begin(), g.image.end());
    }
  }

  // The header rest, laid out at header offsets 24 on (version 0 lacks 300..343).
  std::vector<uint8_t> rest(412 - 24 + 32 * count + 16 * pairs, 0);
  auto at = [](size_t headerOffset) { return headerOffset - 24; };
  // Stops at 127 units so that the last of the 128 units before offset 280 stays zero.
  for (size_t i = 0; i < in.name.size() && i < 127; ++i) Put16(rest, at(24) + 2 * i, in.name[i]);
  const size_t d = at(280);
  Put16(rest, d + 0, in.size);
  Put16(rest, d + 2, in.thickness);
  Put16(rest, d + 4, in.lineHeight);
  Put16(rest, d + 6, in.baseLine);
  rest[d + 8] = in.italic;
  Put16(rest, d + 10, in.cellSize);
  Put16(rest, d + 12, in.charSet);
  Put32(rest, d + 20, static_cast<uint32_t>(pairs));
  Put16(rest, at(344), in.imageFormat);
  uint32_t bigCodes = 0;
  for (size_t i = 0; i < count; ++i) {
    const FontDataGlyphInput& g = in.glyphs[i];
    const size_t r = at(412) + 32 * i;
    Put32(rest, r, g.code);
    rest[r + 4] = packed[i];
    Put16(rest, r + 6, static_cast<uint16_t>(g.xOffset));
    Put16(rest, r + 8, static_cast<uint16_t>(g.yOffset));
    Put16(rest, r + 10, static_cast<uint16_t>(g.advance));
    Put16(rest, r + 12, g.width);
    Put16(rest, r + 14, g.height);
    Put32(rest, r + 16, offsets[i]);
    Put32(rest, r + 20, g.pitch);
    if (g.code >= 0x10000) ++bigCodes;
  }
  for (size_t i = 0; i < pairs; ++i) {
    const size_t r = at(412) + 32 * count + 16 * i;
    Put32(rest, r, in.kerning[i].first);
    Put32(rest, r + 4, in.kerning[i].second);
    Put32(rest, r + 8, static_cast<uint32_t>(in.kerning[i].adjust));
  }
  // Must come after all the writes above, which use version 1 offsets. In version 0 it moves the
  // image format from header offset 344 to 300 and the glyph records from 412 to 368.
  if (!v1) rest.erase(rest.begin() + at(300), rest.begin() + at(344));

  std::vector<uint8_t> lz = LzEncode(rest.data(), rest.size());
  std::vector<uint8_t> out(24, 0);
  std::memcpy(out.data(), "FNTF", 4);
  Put32(out, 4, v1 ? 1 : 0);
  // File offset of the image area, since the images follow the LZ stream directly.
  Put32(out, 8, static_cast<uint32_t>(24 + lz.size()));
  Put32(out, 12, workArea);
  Put32(out, 16, static_cast<uint32_t>(count));
  Put32(out, 20, bigCodes);
  out.insert(out.end(), lz.begin(), lz.end());
  out.insert(out.end(), images.begin(), images.end());
  return out;
}

}  // namespace writer
