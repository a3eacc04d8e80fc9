// Data fonts: an empty font handle filled by a glyph source on demand.
#include <gtest/gtest.h>

#include <algorithm>

#include "FontTestSupport.h"
#include "kit/internal/Handles.h"

namespace {

using namespace fonttest;

// A hand-made glyph set: 'A' 1 bit, 'B' 16 levels, 'C' 256 levels, a space.
class TinySource : public KitDataFontSource {
 public:
  // Records each code before looking it up, so characters outside the set are counted too. Glyphs
  // in the set go straight into the font through KitFontCacheBlitGlyph; an unknown code stores
  // nothing and still returns 0.
  int AddGlyphs(KitHandle font, int count, const uint32_t* codes,
                const uint32_t* secondCodes) override {
    for (int i = 0; i < count; ++i) {
      asked.push_back(codes[i]);
      EXPECT_EQ(secondCodes[i], 0u);
      switch (codes[i]) {
        case 'A': {
          static const uint8_t bits[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
          // After the image come width, height, bytes per row, the x and y offset from the pen,
          // and the advance: 8 x 8, 1 byte a row, drawn at (+1, +2), pen moved by 10.
          EXPECT_GE(KitFontCacheBlitGlyph(font, 'A', 0, bits, 8, 8, 1, 1, 2, 10), 0);
          break;
        }
        case 'B': {
          // Two pixels share a byte, so a row of 6 takes 3 bytes. Level 8 of 15 becomes alpha 8 *
          // 17 = 136, which the drawing test reads back.
          static const uint8_t nibbles[4 * 3] = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88,
                                                 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
          EXPECT_GE(KitFontCacheBlitGlyph(font, 'B', 4, nibbles, 6, 4, 3, 0, 3, 8), 0);
          break;
        }
        case 'C': {
          // Rows are 6 bytes apart but 5 pixels wide. The sixth byte is zero padding; a reader
          // that ignored the pitch would slide these zeros into the glyph.
          static const uint8_t grey[5 * 6] = {200, 200, 200, 200, 200, 0, 200, 200, 200, 200,
                                              200, 0, 200, 200, 200, 200, 200, 0, 200, 200,
                                              200, 200, 200, 0, 200, 200, 200, 200, 200, 0};
          EXPECT_GE(KitFontCacheBlitGlyph(font, 'C', 8, grey, 5, 5, 6, 1, 1, 7), 0);
          break;
        }
        case ' ':
          // A null image is accepted here because the size is 0 x 0; the advance of 4 is all that
          // a space needs.
          EXPECT_GE(KitFontCacheBlitGlyph(font, ' ', 8, nullptr, 0, 0, 0, 0, 0, 4), 0);
          break;
        default:
          break;  // not in the set
      }
    }
    KitFontCacheFlushTexture(font);
    return 0;
  }
  // Codes in the order they were asked for, repeats included, so that a test can tell whether a
  // glyph was requested twice.
  std::vector<uint32_t> asked;
};

// Pairs are ordered: "AB" closes up by 2 and "CA" opens by 3, while "BA" and "AC" have no entry
// and keep their plain advances.
const KitKerningPair kPairs[] = {{'A', 'B', -2}, {'C', 'A', 3}};

KitDataFontDesc Desc(int fontType, int edge) {
  // Zeroes the fields not set below. The kerning pointer in the returned copy stays valid because
  // kPairs lives as long as the program.
  KitDataFontDesc d{};
  d.size = 16;
  d.thickness = 6;
  d.lineHeight = 20;
  d.baseLine = 16;
  d.cellSize = 16;
  d.fontType = fontType;
  d.edgeSize = edge;
  d.bitsPerPixel = 8;
  d.kerning = kPairs;
  d.kerningCount = 2;
  return d;
}

TEST(DataFont, EmptyHandleDrawsNothingUntilItIsSetUp) {
  EXPECT_EQ(KitAddHandle(KIT_HANDLE_IMAGE), -1);
  KitHandle font = KitAddHandle(KIT_HANDLE_FONT);
  ASSERT_GT(font, 0);
  EXPECT_EQ(KitGetHandleType(font), KIT_HANDLE_FONT);
  Canvas canvas(100, 40);
  // An empty font is a valid handle: drawing succeeds with 0 and leaves no ink, unlike a bad
  // handle, which gives -1.
  EXPECT_EQ(KitDrawStringToFont(0, 0, "ABC", 0xFFFFFF, font), 0);
  EXPECT_TRUE(FindInk(canvas).empty());
  EXPECT_EQ(KitGetStringWidthToFont("ABC", -1, font), 0);
  uint8_t bits[1] = {0xFF};
  // Storing a glyph needs KitSystemFontSetup first; until then it is refused.
  EXPECT_EQ(KitFontCacheBlitGlyph(font, 'A', 0, bits, 8, 1, 1, 0, 0, 8), -1);
  EXPECT_EQ(KitIsGraphicsDeviceReady(), 1);
  EXPECT_EQ(KitDeleteHandle(font), 0);
}

TEST(DataFont, GlyphsComeFromTheSourceOnceWithKerningAndSkippedCharacters) {
  KitHandle font = KitAddHandle(KIT_HANDLE_FONT);
  auto source = std::make_shared<TinySource>();
  ASSERT_EQ(KitSystemFontSetup(font, Desc(KIT_FONTTYPE_AA8, 0), source), 0);
  ASSERT_EQ(KitFontCacheSetup(font, 16, 16), 0);
  EXPECT_EQ(KitGetFontSize(font), 16);
  EXPECT_EQ(KitGetFontLineHeight(font), 20);

  // A width is the sum of advances and kerning. "AxB" is 10 - 2 + 8 = 16: the missing x has no
  // width and the pair still meets across it. In "A B" the space parts the pair, giving 10 + 4 + 8
  // = 22. With a line break the widest line counts.
  struct Case {
    const char* text;
    int width;
  } cases[] = {
      {"A", 10},   {"AB", 10 - 2 + 8}, {"ABC", 16 + 7}, {"BA", 18},     {"CA", 7 + 3 + 10},
      {"AxB", 16}, {"x", 0},           {"A B", 22},     {"AB\nA", 16}, {"あA", 10},
  };
  for (const auto& c : cases) EXPECT_EQ(KitGetStringWidthToFont(c.text, -1, font), c.width) << c.text;

  // Each character was asked for once, the missing ones included.
  std::vector<uint32_t> asked = source->asked;
  // Sorting brings equal codes together, which adjacent_find needs to see a repeat.
  std::sort(asked.begin(), asked.end());
  EXPECT_TRUE(std::adjacent_find(asked.begin(), asked.end()) == asked.end());
  EXPECT_EQ(asked.size(), 6u);  // A B C x space あ
  EXPECT_NE(std::find(asked.begin(), asked.end(), 0x3042u), asked.end()) << "codes are Unicode";

  Canvas canvas(100, 40);
  ASSERT_EQ(KitDrawStringToFont(10, 10, "ABC", 0xFFFFFF, font), 0);
  // Drawing finds the glyphs that measuring already brought in and asks for nothing more.
  EXPECT_EQ(source->asked.size(), 6u);
  // 'A' at pen 0 (+1, +2), 'B' at pen 8 (+0, +3), 'C' at pen 16 (+1, +1).
  EXPECT_EQ(Alpha(canvas.At(11, 12)), 255u);
  // Kerning makes column 18 common to 'A' (columns 11 to 18) and 'B' (18 to 23). 'A' is therefore
  // read at row 18, below the rows 13 to 16 of 'B', and 'B' from column 19 on.
  EXPECT_EQ(Alpha(canvas.At(18, 18)), 255u);
  EXPECT_EQ(Alpha(canvas.At(19, 13)), 136u);
  EXPECT_EQ(Alpha(canvas.At(23, 16)), 136u);
  EXPECT_EQ(Alpha(canvas.At(27, 11)), 200u);
  EXPECT_EQ(Alpha(canvas.At(31, 15)), 200u);
  EXPECT_EQ(canvas.At(27, 11), 0xC8C8C8C8u) << "premultiplied white";
  // 'A' gives the left side and the bottom, 10 + 2 + 7 = 19; 'C' gives the top and the right side,
  // 27 + 4 = 31.
  InkBox ink = FindInk(canvas);
  EXPECT_EQ(ink.left, 11);
  EXPECT_EQ(ink.right, 31);
  EXPECT_EQ(ink.top, 11);
  EXPECT_EQ(ink.bottom, 19);
  KitDeleteHandle(font);
}

TEST(DataFont, EdgeIsGrownFromTheGlyphCoverage) {
  KitHandle font = KitAddHandle(KIT_HANDLE_FONT);
  auto source = std::make_shared<TinySource>();
  ASSERT_EQ(KitSystemFontSetup(font, Desc(KIT_FONTTYPE_AA8_EDGE, 2), source), 0);
  // An edge of 2 adds 2 pixels on both sides of the character, and likewise above and below the
  // line: 20 + 4 = 24.
  EXPECT_EQ(KitGetStringWidthToFont("A", -1, font), 10 + 4);
  EXPECT_EQ(KitGetFontLineHeight(font), 24);
  Canvas canvas(100, 40);
  KitDrawStringToFont(10, 10, "A", 0xFFFFFF, font, 0xFF0000);
  // The glyph lies at (10 + 2 + 1, 10 + 2 + 2), 8 x 8; the edge 2 pixels around it.
  EXPECT_EQ(canvas.At(13, 14), 0xFFFFFFFFu);
  // The glyph fills columns 13 to 20 and rows 14 to 21, so the edge spans columns 11 to 22 and
  // begins at row 12. Column 10 must stay clear.
  EXPECT_EQ(canvas.At(12, 17), 0xFFFF0000u);
  EXPECT_EQ(canvas.At(11, 17), 0xFFFF0000u);
  EXPECT_EQ(canvas.At(21, 17), 0xFFFF0000u);
  EXPECT_EQ(canvas.At(16, 12), 0xFFFF0000u);
  EXPECT_EQ(Alpha(canvas.At(10, 17)), 0u);
  InkBox ink = FindInk(canvas);
  EXPECT_EQ(ink.left, 11);
  EXPECT_EQ(ink.right, 22);
  KitDeleteHandle(font);
}

TEST(DataFont, AGlyphStoredAgainIsDrawnAnewAndASetUpAgainForgetsTheOldGlyphs) {
  KitHandle font = KitAddHandle(KIT_HANDLE_FONT);
  auto source = std::make_shared<TinySource>();
  ASSERT_EQ(KitSystemFontSetup(font, Desc(KIT_FONTTYPE_AA8, 0), source), 0);
  Canvas canvas(100, 40);
  KitDrawStringToFont(10, 10, "AC", 0xFFFFFF, font);
  InkBox before = FindInk(canvas);
  EXPECT_EQ(before.top, 11);
  EXPECT_EQ(before.left, 11);

  // A 2 x 2 'A' in place of the 8 x 8 one, 4 pixels lower.
  static const uint8_t small[2 * 2] = {255, 255, 255, 255};
  // The advance stays 10, so 'C' does not move and the change in ink comes from 'A' alone.
  ASSERT_GE(KitFontCacheBlitGlyph(font, 'A', 8, small, 2, 2, 2, 1, 6, 10), 0);
  canvas.Clear();
  // Text, place and colour are those of the first draw, so anything reused from before the glyph
  // was replaced would show.
  KitDrawStringToFont(10, 10, "AC", 0xFFFFFF, font);
  InkBox after = FindInk(canvas);
  // 'A' had 64 pixels and 'C' 25: 89 before, 89 - 64 + 4 = 29 after.
  EXPECT_EQ(after.count, before.count - 64 + 4);
  EXPECT_EQ(Alpha(canvas.At(11, 12)), 0u);
  EXPECT_EQ(Alpha(canvas.At(11, 16)), 255u);

  // Setting up the same handle again drops the 2 x 2 glyph, so the next draw has to go back to the
  // source for 'A'.
  ASSERT_EQ(KitSystemFontSetup(font, Desc(KIT_FONTTYPE_AA8, 0), source), 0);
  canvas.Clear();
  KitDrawStringToFont(10, 10, "AC", 0xFFFFFF, font);
  EXPECT_EQ(FindInk(canvas).count, before.count) << "the source's 'A' again";
  KitDeleteHandle(font);
}

TEST(DataFont, BadGlyphImagesAreRefused) {
  KitHandle font = KitAddHandle(KIT_HANDLE_FONT);
  ASSERT_EQ(KitSystemFontSetup(font, Desc(KIT_FONTTYPE_AA8, 0), nullptr), 0);
  uint8_t img[16] = {};
  // These calls each spoil one argument of a 4 x 4 glyph with 8 bits a pixel and 4 bytes a row,
  // the 16 bytes that img holds.
  EXPECT_EQ(KitFontCacheBlitGlyph(font, 'A', 2, img, 4, 4, 4, 0, 0, 4), -1) << "bits";
  EXPECT_EQ(KitFontCacheBlitGlyph(font, 'A', 8, img, 4, 4, 3, 0, 0, 4), -1) << "pitch";
  EXPECT_EQ(KitFontCacheBlitGlyph(font, 'A', 8, nullptr, 4, 4, 4, 0, 0, 4), -1) << "image";
  EXPECT_EQ(KitFontCacheBlitGlyph(font, 'A', 8, img, -1, 4, 4, 0, 0, 4), -1) << "size";
  EXPECT_EQ(KitFontCacheBlitGlyph(-1, 'A', 8, img, 4, 4, 4, 0, 0, 4), -1) << "handle";
  EXPECT_EQ(KitFontCacheSetup(font, -1, 4), -1);
  EXPECT_EQ(KitFontCacheFlushTexture(0), -1);
  KitDataFontDesc bad = Desc(KIT_FONTTYPE_AA8, 0);
  bad.bitsPerPixel = 3;
  EXPECT_EQ(KitSystemFontSetup(font, bad, nullptr), -1);
  // Without a source nothing is drawn, and nothing breaks.
  EXPECT_EQ(KitGetStringWidthToFont("ABC", -1, font), 0);
  KitDeleteHandle(font);
}

TEST(DataFont, AFontStillLoadingDrawsNothing) {
  KitHandle font = KitAddHandle(KIT_HANDLE_FONT);
  auto source = std::make_shared<TinySource>();
  ASSERT_EQ(KitSystemFontSetup(font, Desc(KIT_FONTTYPE_AA8, 0), source), 0);
  auto object = kit::GetObject(font, KIT_HANDLE_FONT);
  ASSERT_TRUE(object);
  // Raising the count by hand stands for a load in progress. Measuring then fails with -1, not 0,
  // and must not reach the source.
  object->pendingLoads += 1;
  EXPECT_EQ(KitGetStringWidthToFont("A", -1, font), -1);
  EXPECT_TRUE(source->asked.empty());
  // Once the count is back at zero the same handle works, with no new setup.
  object->pendingLoads -= 1;
  EXPECT_EQ(KitGetStringWidthToFont("A", -1, font), 10);
  KitDeleteHandle(font);
}

}  // namespace
