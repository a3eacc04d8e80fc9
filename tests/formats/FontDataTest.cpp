// Font-data files from our writer: glyph lookup, versions 0 and 1, pixel
// formats, kerning, damaged files, and loading them as kit fonts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitFont.h"
#include "kit/KitFontData.h"
#include "kit/formats/ArchiveStreamTable.h"
#include "kit/formats/ByteOrder.h"
#include "kit/formats/FontData.h"
#include "tools/formats/ArchiveWriter.h"
#include "tools/formats/FontDataWriter.h"
#include "support/TempFolder.h"

using namespace formats;
using Bytes = std::vector<uint8_t>;

namespace {

// The pixels are a fixed ramp, so a test can compare images byte for byte without stored samples:
// with shade 200 they run 200, 237, 18 (274 wraps at 256). A different shade gives a second record
// of the same code other pixels. The packer fills g.image and returns the row length in bytes; a
// glyph of size 0 by 0 hands it no coverage at all.
writer::FontDataGlyphInput Glyph(uint32_t code, int width, int height, int advance, uint16_t format,
                                 bool pack, uint8_t shade = 200) {
  writer::FontDataGlyphInput g;
  g.code = code;
  g.width = static_cast<uint16_t>(width);
  g.height = static_cast<uint16_t>(height);
  g.advance = static_cast<int16_t>(advance);
  g.xOffset = 1;
  g.yOffset = -2;
  g.pack = pack;
  std::vector<uint8_t> coverage(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<uint8_t>((i * 37 + shade) % 256);
  g.pitch = writer::FontDataPackPixels(coverage.data(), width, height, width, format, &g.image);
  return g;
}

writer::FontDataInput SampleFont(int version, uint16_t format) {
  writer::FontDataInput f;
  f.version = version;
  f.name = u"07ラノベPOP";
  f.size = 28;
  f.lineHeight = 34;
  f.baseLine = 27;
  f.cellSize = 32;
  f.imageFormat = format;
  // The order matters, because other tests reach records 0, 1 and 2 by index. 'A' and 0x20BB7 come
  // twice with different advances (11 and 15, 28 and 5), so the advance alone tells which record a
  // lookup chose.
  f.glyphs = {Glyph('A', 10, 12, 11, format, false), Glyph('B', 9, 12, 10, format, true),
              Glyph(0x3042, 20, 20, 28, format, true), Glyph('A', 7, 7, 15, format, false, 9),
              Glyph(0x20BB7, 18, 19, 28, format, true), Glyph(0x20BB7, 3, 3, 5, format, false),
              Glyph(' ', 0, 0, 8, format, false)};
  if (version == 1) f.kerning = {{'A', 'V', -2}, {'A', 'W', -1}, {'T', 'o', -3}};
  return f;
}

}  // namespace

TEST(FontData, VersionsZeroAndOneGiveTheSameGlyphs) {
  for (uint16_t format : {0, 1, 2}) {
    Bytes v1 = writer::WriteFontData(SampleFont(1, format));
    Bytes v0 = writer::WriteFontData(SampleFont(0, format));
    auto a = FontDataImage::Parse(v1.data(), v1.size());
    auto b = FontDataImage::Parse(v0.data(), v0.size());
    ASSERT_TRUE(a && b) << format;
    EXPECT_EQ(a->imageFormat(), format);
    EXPECT_EQ(b->imageFormat(), format);
    EXPECT_EQ(a->name(), u"07ラノベPOP");
    EXPECT_EQ(b->name(), a->name());
    EXPECT_EQ(a->description().size, 28);
    EXPECT_EQ(b->description().cellSize, 32);
    EXPECT_EQ(a->kerning().size(), 3u);
    EXPECT_TRUE(b->kerning().empty());
    EXPECT_EQ(a->kerning()[2].adjust, -3);
    // Bits a pixel that belong to the image format: 0 gives 0, 1 gives 4 and 2 gives 8. GlyphImage
    // is asked for the depth the file is stored in.
    const int bits = format == 0 ? 0 : format == 1 ? 4 : 8;
    for (uint32_t code : {uint32_t{'A'}, uint32_t{'B'}, uint32_t{0x3042}, uint32_t{0x20BB7}, uint32_t{' '}}) {
      const FontDataGlyph* ga = a->Find(code);
      const FontDataGlyph* gb = b->Find(code);
      ASSERT_TRUE(ga && gb) << code;
      EXPECT_EQ(ga->advance, gb->advance);
      EXPECT_EQ(ga->xOffset, 1);
      EXPECT_EQ(ga->yOffset, -2);
      const uint8_t* ia = a->GlyphImage(*ga, bits);
      std::vector<uint8_t> first(ia, ia + ga->pitch * ga->height);
      const uint8_t* ib = b->GlyphImage(*gb, bits);
      // The space has no pixels, so its range is empty, yet a pointer other than null is expected
      // for it too.
      ASSERT_TRUE(ia && ib) << code;
      EXPECT_TRUE(std::equal(first.begin(), first.end(), ib)) << code;
    }
  }
}

namespace {

// Writes the low bytes of v in place, lowest first: 0x1234 in 2 bytes becomes 34 12. The buffer is
// not grown, so it must already reach at + bytes. Negative values come in cast to the unsigned
// type of the field's width.
void Put(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An LZ stream of literals only, escape byte 0xFF written twice where it occurs.
Bytes LzLiterals(const Bytes& data) {
  // The head is 9 bytes: unpacked size, packed size with the head included, and the escape byte.
  // The data 01 FF 02 becomes 9 + 4 = 13 bytes, as the FF is doubled.
  Bytes out(9, 0);
  Put(out, 0, data.size(), 4);
  out[8] = 0xFF;
  for (uint8_t b : data) {
    out.push_back(b);
    if (b == 0xFF) out.push_back(0xFF);
  }
  // The packed size counts the doubled escape bytes, so it is known only after the loop.
  Put(out, 4, out.size(), 4);
  return out;
}

// A font-data file laid out by hand: "A" (4 bits a pixel, stored as it is) and U+1F600
// (an LZ-packed image), one kerning pair.
Bytes HandFont(int version) {
  // Offsets are those of version 1: a header up to 412, two glyph records of 32 bytes up to 476,
  // then one kerning pair of 16 bytes. The first 24 bytes of the file stay outside the packed
  // part, hence the 24 taken off. Fields not set below stay zero, which also ends the name after
  // "Ab".
  Bytes rest(476 + 16 - 24, 0);  // addressed by header offset - 24
  auto at = [](size_t headerOffset) { return headerOffset - 24; };
  Put(rest, at(24), 'A', 2);
  Put(rest, at(26), 'b', 2);
  Put(rest, at(280), 20, 2);      // size
  Put(rest, at(282), 3, 2);       // thickness
  Put(rest, at(284), 22, 2);
  Put(rest, at(286), 17, 2);
  rest[at(288)] = 1;              // italic
  Put(rest, at(290), 24, 2);
  Put(rest, at(292), 128, 2);     // character set
  Put(rest, at(300), 1, 4);       // kerning pairs
  Put(rest, at(344), 1, 2);       // 4 bits a pixel
  // Within a record: code at 0, packed flag at 4, x and y offset at 6 and 8, advance at 10, width
  // and height at 12 and 14, image offset at 16, row length at 20. Three pixels of 4 bits need 2
  // bytes a row, so "A" takes 4 bytes for its two rows.
  const size_t g0 = at(412), g1 = at(444);
  Put(rest, g0, 'A', 4);
  Put(rest, g0 + 6, 1, 2);
  Put(rest, g0 + 8, static_cast<uint16_t>(-2), 2);
  Put(rest, g0 + 10, 9, 2);
  Put(rest, g0 + 12, 3, 2);
  Put(rest, g0 + 14, 2, 2);
  Put(rest, g0 + 16, 0, 4);
  Put(rest, g0 + 20, 2, 4);
  Put(rest, g1, 0x1F600, 4);
  rest[g1 + 4] = 1;
  Put(rest, g1 + 10, 12, 2);
  Put(rest, g1 + 12, 2, 2);
  Put(rest, g1 + 14, 2, 2);
  // Image offsets count from the start of the image area, so 4 lies just behind the bytes of "A".
  Put(rest, g1 + 16, 4, 4);
  Put(rest, g1 + 20, 1, 4);
  Put(rest, at(476), 'A', 4);
  Put(rest, at(480), 'V', 4);
  Put(rest, at(484), static_cast<uint32_t>(-3), 4);
  // Version 0 has no header fields from 300 up to 344. Cutting these 44 bytes moves all that
  // follows, so it has to come after every Put that uses version 1 offsets. The pair's 16 bytes
  // stay at the end, but no count announces them any more.
  if (version == 0) rest.erase(rest.begin() + at(300), rest.begin() + at(344));
  const Bytes lz = LzLiterals(rest);
  Bytes file(24, 0);
  std::memcpy(file.data(), "FNTF", 4);
  Put(file, 4, version, 4);
  // Start of the image area: right behind the 24 plain bytes and the LZ stream, whose length
  // differs between the versions.
  Put(file, 8, 24 + lz.size(), 4);
  Put(file, 12, 2, 4);  // work area
  // Two glyph records, and below it the one whose code is 0x10000 or more.
  Put(file, 16, 2, 4);
  Put(file, 20, 1, 4);
  file.insert(file.end(), lz.begin(), lz.end());
  // Four raw bytes for "A", then an LZ stream for the other glyph: 2 bytes unpacked, 11 packed (9
  // of head and 2 literals), escape byte 0xFF, pixels 9A BC.
  const Bytes images = {0x12, 0x34, 0x56, 0x78, 2, 0, 0, 0, 11, 0, 0, 0, 0xFF, 0x9A, 0xBC};
  file.insert(file.end(), images.begin(), images.end());
  return file;
}

}  // namespace

TEST(FontData, HandBuiltFilesOfBothVersions) {
  for (int version : {1, 0}) {
    const Bytes file = HandFont(version);
    auto f = FontDataImage::Parse(file.data(), file.size());
    ASSERT_TRUE(f) << version;
    EXPECT_EQ(f->name(), u"Ab");
    const FontDataDescription& d = f->description();
    EXPECT_EQ(d.size, 20);
    EXPECT_EQ(d.thickness, 3);
    EXPECT_EQ(d.lineHeight, 22);
    EXPECT_EQ(d.baseLine, 17);
    EXPECT_EQ(d.italic, 1);
    EXPECT_EQ(d.cellSize, 24);
    EXPECT_EQ(d.charSet, 128);
    // This field sits behind the gap that version 0 lacks. Read there at its version 1 offset it
    // would come out as 0, not 1.
    EXPECT_EQ(f->imageFormat(), 1);
    const FontDataGlyph* a = f->Find('A');
    ASSERT_TRUE(a);
    EXPECT_EQ(a->xOffset, 1);
    EXPECT_EQ(a->yOffset, -2);
    EXPECT_EQ(a->advance, 9);
    EXPECT_EQ(a->width, 3);
    EXPECT_EQ(a->height, 2);
    EXPECT_EQ(a->pitch, 2u);
    const uint8_t* image = f->GlyphImage(*a, 4);
    ASSERT_TRUE(image);
    EXPECT_EQ(Bytes(image, image + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    const FontDataGlyph* smile = f->Find(0x1F600);
    ASSERT_TRUE(smile);
    EXPECT_EQ(smile->advance, 12);
    image = f->GlyphImage(*smile, 4);
    ASSERT_TRUE(image);
    EXPECT_EQ(Bytes(image, image + 2), (Bytes{0x9A, 0xBC}));
    if (version == 1) {
      ASSERT_EQ(f->kerning().size(), 1u);
      EXPECT_EQ(f->kerning()[0].first, uint32_t{'A'});
      EXPECT_EQ(f->kerning()[0].second, uint32_t{'V'});
      EXPECT_EQ(f->kerning()[0].adjust, -3);
    } else {
      EXPECT_TRUE(f->kerning().empty());
      EXPECT_EQ(d.pairCount, 0u);
    }
  }
}

TEST(FontData, LookupOfDuplicatesAndLargeCodes) {
  const writer::FontDataInput in = SampleFont(1, 2);
  Bytes bytes = writer::WriteFontData(in);
  auto f = FontDataImage::Parse(bytes.data(), bytes.size());
  ASSERT_TRUE(f);
  // Duplicates are counted: both records of 'A' here, and both of 0x20BB7 in the big codes.
  EXPECT_EQ(f->header().glyphCount, 7u);
  EXPECT_EQ(f->header().bigCodeCount, 2u);
  // Below 0x10000 the later record wins; above, the earlier one.
  EXPECT_EQ(f->Find('A')->advance, 15);
  EXPECT_EQ(f->Find(0x20BB7)->advance, 28);
  EXPECT_EQ(f->Find('Z'), nullptr);
  // The first code on the upper side of the split, so a miss is tried on each side of it.
  EXPECT_EQ(f->Find(0x10000), nullptr);
  const FontDataGlyph* g = f->Find(0x3042);
  const uint8_t* image = f->GlyphImage(*g, 8);
  ASSERT_TRUE(image);
  // Record 2 is stored packed, so equal bytes mean that it was unpacked correctly.
  EXPECT_TRUE(std::equal(in.glyphs[2].image.begin(), in.glyphs[2].image.end(), image));
}

TEST(FontData, FontTypesFromFormatAndEdge) {
  // An edge above 0 adds one to the type, while 0 and negative edges count as none. Format 7 is
  // not one of the three known ones and expects 35, the value passed as third argument, with 8
  // bits.
  struct Case {
    uint16_t format;
    int edge;
    int type;
    int bits;
  } cases[] = {{0, 0, 0, 0}, {0, 2, 1, 0}, {1, 0, 18, 4}, {1, 3, 19, 4}, {2, 0, 34, 8},
               {2, 1, 35, 8}, {1, -4, 18, 4}, {7, 3, 35, 8}};
  for (const Case& c : cases) {
    // No case expects -1, so a call that leaves bits untouched fails even where 0 is right.
    int bits = -1;
    EXPECT_EQ(FontDataFontType(c.format, c.edge, 35, &bits), c.type) << c.format << " " << c.edge;
    EXPECT_EQ(bits, c.bits);
  }
}

TEST(FontData, DamagedFilesAndGlyphs) {
  const Bytes good = writer::WriteFontData(SampleFont(1, 1));
  auto patch32 = [&](size_t at, uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  // Each entry breaks one thing in a good file. The magic patch changes only its first letter,
  // giving "GNTF", and the cut at 30 bytes ends inside the 9-byte head of the LZ stream.
  const std::vector<std::pair<const char*, Bytes>> bad = {
      {"magic", patch32(0, 0x46544E47)},
      {"version 2", patch32(4, 2)},
      {"image area beyond the file", patch32(8, 0xFFFFFF00u)},
      {"glyph count beyond the records", patch32(16, 0x10000000u)},
      {"cut header", Bytes(good.begin(), good.begin() + 30)},
      {"nothing", Bytes()},
  };
  for (const auto& [what, b] : bad) EXPECT_FALSE(FontDataImage::Parse(b.data(), b.size())) << what;

  // Glyph records that point outside the file or have too narrow rows draw nothing.
  writer::FontDataInput in = SampleFont(1, 2);
  in.glyphs[0].pitch = 3;  // narrower than its 10 pixels
  // Stored raw, this image is bounded by the file itself and not by the work area.
  in.glyphs[1].pack = false;
  Bytes b = writer::WriteFontData(in);
  auto f = FontDataImage::Parse(b.data(), b.size());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GlyphImage(f->glyphs()[0], 8), nullptr);
  FontDataGlyph moved = f->glyphs()[1];
  // The 9 by 12 image needs at least 108 bytes, so an end computed in 32 bits would wrap round to
  // 92 and seem to lie inside the file.
  moved.imageOffset = 0xFFFFFFF0u;
  EXPECT_EQ(f->GlyphImage(moved, 8), nullptr);
  moved = f->glyphs()[1];
  moved.height = 60000;
  EXPECT_EQ(f->GlyphImage(moved, 8), nullptr);
  // A packed image bigger than the work area is refused.
  in = SampleFont(1, 2);
  b = writer::WriteFontData(in);
  // 'B' is packed and unpacks to at least 108 bytes. Parsing still succeeds; the refusal comes
  // when the image is asked for.
  b[12] = 10;  // work area 10 bytes
  b[13] = b[14] = b[15] = 0;
  f = FontDataImage::Parse(b.data(), b.size());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GlyphImage(*f->Find('B'), 8), nullptr);
  // This is the later 'A' of 7 by 7 pixels. Its 49 bytes or more exceed the work area too, which a
  // raw image does not need.
  EXPECT_NE(f->GlyphImage(*f->Find('A'), 8), nullptr);  // not packed
}

namespace {

class FontDataFiles : public testing::Test {
 protected:
  void SetUp() override {
    root_ = testtemp::MakeFolder("lumavale_fontdata_");
    ASSERT_FALSE(root_.empty());
    KitSetArchiveExtension("kpd");
  }
  void TearDown() override {
    // These settings outlive a test, so each is put back here. The load flag is among them because
    // a failed ASSERT leaves the test before its own reset.
    ArchiveTerminate();
    KitSetArchiveExtension(nullptr);
    KitSetStreamTable(nullptr);
    KitSetASyncLoadFlag(0);
    std::filesystem::remove_all(root_);
  }
  std::string root_;
};

}  // namespace

TEST_F(FontDataFiles, LoadsPlainInArchiveAndInTheBackground) {
  const Bytes dft = writer::WriteFontData(SampleFont(1, 1));
  std::filesystem::create_directories(root_ + "/data/font");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any load reads it.
  std::ofstream(root_ + "/data/font/Plain.dft", std::ios::binary)
      .write(reinterpret_cast<const char*>(dft.data()), static_cast<std::streamsize>(dft.size()));
  writer::ArchiveEntry root, file;
  root.directory = true;
  file.name = "Game.dft";
  file.data = dft;
  root.children.push_back(file);
  const Bytes kpd = writer::WriteArchive(root, {});
  std::ofstream(root_ + "/data/packed.kpd", std::ios::binary)
      .write(reinterpret_cast<const char*>(kpd.data()), static_cast<std::streamsize>(kpd.size()));

  // No folder data/packed exists; the second path can only be served by packed.kpd, through the
  // extension set in SetUp.
  for (const std::string rel : {"/data/font/Plain.dft", "/data/packed/Game.dft"}) {
    KitHandle edged = KitLoadFontDataFile((root_ + rel).c_str(), 3);
    ASSERT_GT(edged, 0) << rel;
    KitDeleteHandle(edged);
    KitHandle font = KitLoadFontDataFile((root_ + rel).c_str(), 0);
    ASSERT_GT(font, 0) << rel;
    EXPECT_EQ(KitGetHandleType(font), KIT_HANDLE_FONT);
    EXPECT_EQ(KitGetFontSize(font), 28);
    // "AB" uses the later A (advance 15) and B (10); "Z" has no glyph.
    EXPECT_EQ(KitGetStringWidthToFont("AB", 2, font), 25) << rel;
    KitDeleteHandle(font);
  }
  // With the flag set, the load may still be running when the handle comes back, so the width is
  // measured only after the wait.
  KitSetASyncLoadFlag(1);
  KitHandle font = KitLoadFontDataFile((root_ + "/data/packed/Game.dft").c_str(), 0);
  ASSERT_GT(font, 0);
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitCheckHandleASyncLoad(font), 0);
  EXPECT_EQ(KitGetStringWidthToFont("B", 1, font), 10);
  KitDeleteHandle(font);
  KitSetASyncLoadFlag(0);

  const std::string missing = root_ + "/data/font/None.dft";
  EXPECT_EQ(KitLoadFontDataFile(missing.c_str(), 0), -1);
  // Only the last line is compared, so no other kit call may come between the failed load and this
  // one.
  auto log = KitGetLogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Font Data File Open Error : " + missing);

  KitHandle mem = KitLoadFontDataFromMemory(KitGetFontCreateSettings(), dft.data(),
                                            static_cast<int>(dft.size()), 0, -1, 0);
  ASSERT_GT(mem, 0);
  EXPECT_EQ(KitGetStringWidthToFont("A", 1, mem), 15);
  KitDeleteHandle(mem);
  Bytes broken = dft;
  // The magic no longer matches, and the refusal has to reach the caller as -1, not as a handle to
  // an empty font.
  broken[0] = 'X';
  EXPECT_EQ(KitLoadFontDataFromMemory(KitGetFontCreateSettings(), broken.data(),
                                      static_cast<int>(broken.size()), 0, -1, 0),
            -1);
}
