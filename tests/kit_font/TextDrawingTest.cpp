// Drawing and measuring text with FreeType faces: width against drawn ink,
// edges, font types, thickness, blend and brightness, the default font.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "FontTestSupport.h"
#include "kit/internal/FontTest.h"
#include "kit/internal/GfxTest.h"

namespace {

using namespace fonttest;

class TextDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TempFolder();
    maruberi_ = CopyInto(temp_->path(), kMaruberi, "maruberi.ttf");
    // Registered once for the suite, which lets the tests ask for the face by its family name.
    if (!maruberi_.empty()) KitAddFontResource(maruberi_.c_str());
  }
  static void TearDownTestSuite() {
    // Unregistered while the file still exists; the folder goes afterwards.
    if (!maruberi_.empty()) KitRemoveFontResource(maruberi_.c_str());
    delete temp_;
    temp_ = nullptr;
  }
  void SetUp() override {
    if (maruberi_.empty()) GTEST_SKIP() << "fonts-motoya-l-maruberi is not installed";
  }
  void TearDown() override {
    // Fonts from Font() belong to the fixture and are deleted here, so a test must not delete them
    // itself. GoogleTest makes a new fixture object for each test, so the list starts empty.
    for (KitHandle h : fonts_) KitDeleteHandle(h);
  }
  // Makes a font and keeps its handle for TearDown. A failed creation is reported, but the test
  // goes on with the bad handle.
  KitHandle Font(int size, int thick, int type, int edge, const char* face = "MotoyaLMaru") {
    KitHandle h = KitCreateFont(face, size, thick, type, 1, edge, 0, -1);
    EXPECT_GT(h, 0);
    fonts_.push_back(h);
    return h;
  }

  static TempFolder* temp_;
  static std::string maruberi_;
  std::vector<KitHandle> fonts_;
};

TempFolder* TextDrawing::temp_ = nullptr;
std::string TextDrawing::maruberi_;

const KitColor kWhite = 0xFFFFFF;
const KitColor kRed = 0xFF0000;

TEST_F(TextDrawing, WidthMatchesTheDrawnInk) {
  struct FontCase {
    int size, thick, type, edge;
    const char* face;
  };
  const FontCase fonts[] = {
      {32, 1, KIT_FONTTYPE_AA8, 0, "MotoyaLMaru"},
      {32, 1, KIT_FONTTYPE_AA8_EDGE, 3, "MotoyaLMaru"},
      {24, 9, KIT_FONTTYPE_AA8_EDGE, 2, "MotoyaLMaru"},
      {20, 6, KIT_FONTTYPE_AA4, 0, "MotoyaLMaru"},
      {20, 6, KIT_FONTTYPE_NORMAL, 0, "MotoyaLMaru"},
      {28, 6, KIT_FONTTYPE_AA8_EDGE, 1, ""},  // the default face, proportional
  };
  const char* texts[] = {"Hello, World", "あいうえお漢字", "Score：1234 ～ テスト", "AVAWA",
                         "ﾊﾝｶｸ ｶﾀｶﾅ"};
  Canvas canvas(900, 120);
  ASSERT_TRUE(canvas.ok());
  // The text starts 20 pixels in from the corner, so ink that strays left of or above the start is
  // still on the canvas and gets noticed.
  const int x0 = 20, y0 = 20;
  for (const auto& f : fonts) {
    KitHandle font = Font(f.size, f.thick, f.type, f.edge, f.face);
    for (size_t t = 0; t < std::size(texts); ++t) {
      const char* text = texts[t];
      SCOPED_TRACE(::testing::Message() << "size " << f.size << " type " << f.type << " edge "
                                        << f.edge << " text #" << t);
      // Without this, ink of the text before could hide a width that is too small.
      canvas.Clear();
      int width = KitGetStringWidthToFont(text, -1, font);
      ASSERT_EQ(KitDrawStringToFont(x0, y0, text, kWhite, font, kRed), 0);
      InkBox ink = FindInk(canvas);
      ASSERT_FALSE(ink.empty());
      // Ink ends where the last advance ends, less that glyph's own right bearing.
      EXPECT_LE(ink.right + 1, x0 + width + 1);
      // A quarter of the size is allowed for the right bearing. At size 32 the ink may end up to 8
      // pixels short of the measured width, and the check above lets it pass by at most 1.
      EXPECT_GE(ink.right + 1, x0 + width - f.size / 4);
      EXPECT_GE(ink.left, x0 - 1);
      // On the left the edge is added to the allowance: 20 + 3 + 8 = 31 for size 32 with edge 3.
      EXPECT_LE(ink.left, x0 + f.edge + f.size / 4);
      EXPECT_GE(ink.top, y0 - 1);
      EXPECT_LT(ink.bottom, y0 + KitGetFontLineHeight(font) + 2);
      // The formatting variant has to agree with the plain one for the same text.
      EXPECT_EQ(KitGetFormatStringWidthToFont(font, "%s", text), width);
    }
  }
}

TEST_F(TextDrawing, WidthCountsOnlyTheGivenBytesAndTheWidestLine) {
  KitHandle font = Font(24, 1, KIT_FONTTYPE_AA8_EDGE, 2);
  // The second argument is a length in bytes, and -1 means up to the end of the string.
  EXPECT_EQ(KitGetStringWidthToFont("abcdef", 3, font), KitGetStringWidthToFont("abc", -1, font));
  // A double-byte character cut in half by the length is not counted.
  EXPECT_EQ(KitGetStringWidthToFont("あい", 3, font), KitGetStringWidthToFont("あ", -1, font));
  // The longer line comes second here and first in the next check, so neither the first nor the
  // last line can simply be taken. The carriage return there must add no width.
  EXPECT_EQ(KitGetStringWidthToFont("ab\nabcd", -1, font),
            KitGetStringWidthToFont("abcd", -1, font));
  EXPECT_EQ(KitGetStringWidthToFont("abcd\r\nab", -1, font),
            KitGetStringWidthToFont("abcd", -1, font));
  EXPECT_EQ(KitGetStringWidthToFont("", -1, font), 0);
  EXPECT_EQ(KitGetFormatStringWidthToFont(font, "%d COMBO", 123),
            KitGetStringWidthToFont("123 COMBO", -1, font));
}

TEST_F(TextDrawing, LineBreakStartsANewLineBelow) {
  KitHandle font = Font(24, 1, KIT_FONTTYPE_AA8, 0);
  Canvas canvas(300, 150);
  KitDrawStringToFont(10, 10, "AB\nCD", kWhite, font);
  InkBox both = FindInk(canvas);
  canvas.Clear();
  KitDrawStringToFont(10, 10, "AB", kWhite, font);
  InkBox first = FindInk(canvas);
  // These letters stand on the baseline, so the bottoms of the two lines differ by about one line
  // height; 2 pixels are left for rounding.
  EXPECT_GE(both.bottom - first.bottom, KitGetFontLineHeight(font) - 2);
  // The second line starts at the same x again. Had it gone on after the first, the right side
  // would lie about twice as far out.
  EXPECT_LE(both.right, first.right + 2);
}

TEST_F(TextDrawing, EdgeIsDrawnInTheEdgeColourAroundAndUnderTheGlyphs) {
  Canvas canvas(400, 100);
  // The limits of 200 and 40 leave out blended pixels, where antialiased white mixes with the red
  // edge, so neither colour is counted as the other.
  auto isRed = [](uint32_t p) { return Alpha(p) > 200 && Red(p) > 200 && Green(p) < 40 && Blue(p) < 40; };
  auto isWhite = [](uint32_t p) { return Alpha(p) > 200 && Red(p) > 200 && Green(p) > 200 && Blue(p) > 200; };

  KitHandle edged = Font(32, 1, KIT_FONTTYPE_AA8_EDGE, 3);
  KitDrawStringToFont(10, 10, "Edge あ", kWhite, edged, kRed);
  // One read of the canvas serves both colour searches.
  std::vector<uint32_t> px = canvas.Pixels();
  InkBox red = FindInk(canvas, px, isRed);
  InkBox white = FindInk(canvas, px, isWhite);
  ASSERT_FALSE(white.empty());
  ASSERT_FALSE(red.empty());
  EXPECT_GT(red.count, white.count / 4);
  // The edge reaches about its size beyond the glyphs on every side.
  EXPECT_LE(red.left, white.left - 2);
  EXPECT_GE(red.right, white.right + 2);
  EXPECT_LE(red.top, white.top - 2);
  EXPECT_GE(red.bottom, white.bottom + 2);
  // The same text without an edge (edge size 0, or a type without the edge bit).
  for (KitHandle plain : {Font(32, 1, KIT_FONTTYPE_AA8_EDGE, 0), Font(32, 1, KIT_FONTTYPE_AA8, 3)}) {
    canvas.Clear();
    KitDrawStringToFont(10, 10, "Edge あ", kWhite, plain, kRed);
    // Red is passed as edge colour here too, so finding none shows that the edge was left out and
    // not just drawn in another colour.
    EXPECT_EQ(FindInk(canvas, canvas.Pixels(), isRed).count, 0);
  }

  // Edge colour 0 is a black edge.
  canvas.Clear();
  // No edge colour is given, so its default of 0 applies.
  KitDrawStringToFont(10, 10, "Edge", kWhite, edged);
  px = canvas.Pixels();
  // The empty background also has red 0, and the alpha limit keeps it from passing as a black
  // edge.
  EXPECT_GT(FindInk(canvas, px, [](uint32_t p) { return Alpha(p) > 200 && Red(p) < 30; }).count,
            0);
}

TEST_F(TextDrawing, FontTypesGiveTheirCoverageLevels) {
  Canvas canvas(300, 80);
  // Collects the different non-zero alpha values of one drawn text. White text on a cleared canvas
  // leaves the glyph coverage itself as alpha.
  auto alphas = [&](KitHandle font) {
    canvas.Clear();
    KitDrawStringToFont(5, 5, "Rounded あ", kWhite, font);
    std::set<uint32_t> levels;
    for (uint32_t p : canvas.Pixels())
      if (Alpha(p)) levels.insert(Alpha(p));
    return levels;
  };
  std::set<uint32_t> mono = alphas(Font(24, 6, KIT_FONTTYPE_NORMAL, 0));
  // Without antialiasing a pixel is either empty or fully covered.
  EXPECT_EQ(mono, (std::set<uint32_t>{255}));
  std::set<uint32_t> sixteen = alphas(Font(24, 6, KIT_FONTTYPE_AA4, 0));
  // More than four levels shows that real greys were drawn; full pixels alone would also pass the
  // check for multiples of 17.
  EXPECT_GT(sixteen.size(), 4u);
  // Sixteen levels from 0 to 15 spread over 0 to 255 in steps of 17, since 15 * 17 = 255.
  for (uint32_t a : sixteen) EXPECT_EQ(a % 17, 0u) << a;
  std::set<uint32_t> full = alphas(Font(24, 6, KIT_FONTTYPE_AA8, 0));
  EXPECT_GT(full.size(), sixteen.size());
}

TEST_F(TextDrawing, ThicknessAboveTheRegularWeightEmboldens) {
  Canvas canvas(400, 80);
  auto inked = [&](KitHandle font) {
    canvas.Clear();
    KitDrawStringToFont(5, 5, "Bold あいう", kWhite, font);
    // Counts pixels more than half covered, so faint outlines weigh little in the comparison.
    return FindInk(canvas, canvas.Pixels(), [](uint32_t p) { return Alpha(p) > 128; }).count;
  };
  KitHandle thin = Font(32, 1, KIT_FONTTYPE_AA8, 0);
  KitHandle regular = Font(32, 6, KIT_FONTTYPE_AA8, 0);
  KitHandle bold = Font(32, 9, KIT_FONTTYPE_AA8, 0);
  // Thickness 1 does not make the strokes thinner than thickness 6 does.
  EXPECT_EQ(inked(thin), inked(regular));
  // Bold must gain more than a tenth: for 1000 regular pixels, over 1100. A pixel or two of
  // rounding is not enough.
  EXPECT_GT(inked(bold), inked(regular) * 11 / 10);
  EXPECT_GT(KitGetStringWidthToFont("Bold", -1, bold), KitGetStringWidthToFont("Bold", -1, regular));
}

TEST_F(TextDrawing, BlendModeAndBrightnessApply) {
  KitHandle font = Font(32, 1, KIT_FONTTYPE_AA8, 0);
  Canvas canvas(200, 60);
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, 128);
  KitDrawStringToFont(5, 5, "HI", kWhite, font);
  uint32_t maxAlpha = 0;
  for (uint32_t p : canvas.Pixels()) maxAlpha = std::max(maxAlpha, Alpha(p));
  // Fully covered white over an empty canvas takes its alpha from the blend parameter, so the
  // strongest pixel is near 128.
  EXPECT_NEAR(static_cast<int>(maxAlpha), 128, 2);

  canvas.Clear();
  // The blend mode is global and has to be reset, or the half alpha above would weaken this draw
  // as well.
  KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
  // Brightness scales the channels one by one: white with (255, 0, 0) keeps its red and loses
  // green and blue in all pixels, soft outlines included.
  KitSetDrawBright(255, 0, 0);
  KitDrawStringToFont(5, 5, "HI", kWhite, font);
  std::vector<uint32_t> px = canvas.Pixels();
  EXPECT_GT(FindInk(canvas, px, [](uint32_t p) { return Alpha(p) == 255 && Red(p) == 255; }).count, 0);
  EXPECT_EQ(FindInk(canvas, px, [](uint32_t p) { return Green(p) || Blue(p); }).count, 0);
}

TEST_F(TextDrawing, PremultipliedFlagFontsDrawLikeTheOthers) {
  EXPECT_EQ(KitGetFontPremulAlphaFlag(), 0);
  KitHandle normal = Font(19, 0, KIT_FONTTYPE_AA8_EDGE, 0);
  // The flag is set just around the creation of the second font and cleared before drawing, so any
  // difference would come from the font and not from the state at draw time.
  KitSetFontPremulAlphaFlag(1);
  EXPECT_EQ(KitGetFontPremulAlphaFlag(), 1);
  KitHandle premul = Font(19, 0, KIT_FONTTYPE_AA8_EDGE, 0);
  KitSetFontPremulAlphaFlag(0);
  EXPECT_EQ(KitGetFontPremulAlphaFlag(), 0);

  Canvas canvas(300, 40);
  KitSetDrawBlendMode(KIT_BLEND_PMA_ALPHA, 255);
  KitDrawStringToFont(2, 2, "Artist あいう", 0x336699, normal);
  std::vector<uint32_t> a = canvas.Pixels();
  canvas.Clear();
  KitDrawStringToFont(2, 2, "Artist あいう", 0x336699, premul);
  // Compares all pixels exactly, with no tolerance.
  EXPECT_EQ(canvas.Pixels(), a);
}

TEST_F(TextDrawing, MissingCharactersComeFromTheDefaultFace) {
  if (!fs::exists(kDseg7)) GTEST_SKIP() << "fonts-dseg is not installed";
  ASSERT_EQ(KitAddFontResource(kDseg7), 1);
  KitHandle dseg = Font(35, 7, KIT_FONTTYPE_AA8_EDGE, 3, "DSEG7 Classic Mini");
  EXPECT_GT(KitGetStringWidthToFont("1234", -1, dseg), 0);
  // The seven-segment face has no such character. A width above 10 at size 35 shows that a real
  // glyph was measured, not an empty one.
  EXPECT_GT(KitGetStringWidthToFont("あ", -1, dseg), 10);
  // This unregisters the file; the font made from it lives until TearDown.
  KitRemoveFontResource(kDseg7);
}

TEST_F(TextDrawing, DefaultFontFollowsTheDefaultSettings) {
  EXPECT_EQ(KitGetFontSize(kKitDefaultFont), 16);
  int width = KitGetStringWidth("Player あ", -1);
  EXPECT_GT(width, 0);
  // Measuring without a handle and measuring with the default handle must use the same font.
  EXPECT_EQ(KitGetStringWidthToFont("Player あ", -1, kKitDefaultFont), width);
  KitFontCreateSettings s = KitGetFontCreateSettings();
  EXPECT_EQ(s.size, 16);
  EXPECT_EQ(s.thick, 6);
  EXPECT_EQ(s.edgeSize, 1);

  ASSERT_EQ(KitSetFontSize(32), 0);
  EXPECT_EQ(KitGetFontSize(kKitDefaultFont), 32);
  EXPECT_EQ(KitGetFontCreateSettings().size, 32);
  // Twice the size should give about twice the width. Half as much again is demanded, so a width
  // of 80 has to grow past 120.
  EXPECT_GT(KitGetStringWidth("Player あ", -1), width * 3 / 2);
  // The default font is shared by the whole program, so the size is put back for later tests, and
  // the old width must return with it.
  KitSetFontSize(16);
  EXPECT_EQ(KitGetStringWidth("Player あ", -1), width);

  // Size and thickness -1 take the defaults.
  KitHandle byDefault = Font(-1, -1, KIT_FONTTYPE_AA8, -1, "");
  EXPECT_EQ(KitGetFontSize(byDefault), 16);

  Canvas canvas(200, 40);
  EXPECT_EQ(KitDrawString(2, 2, "Player", kWhite), 0);
  EXPECT_FALSE(FindInk(canvas).empty());
}

TEST_F(TextDrawing, HandlesZeroMinusOneAndDeletedAreRefused) {
  Canvas canvas(100, 40);
  for (KitHandle bad : {0, -1, 12345}) {
    EXPECT_EQ(KitDrawStringToFont(0, 0, "x", kWhite, bad), -1);
    EXPECT_EQ(KitGetStringWidthToFont("x", -1, bad), -1);
    EXPECT_EQ(KitGetFontSize(bad), -1);
  }
  // Made directly and not through Font(), since the test deletes it and TearDown would delete it a
  // second time.
  KitHandle font = KitCreateFont("MotoyaLMaru", 20, 1, KIT_FONTTYPE_AA8, 1, 0, 0, -1);
  ASSERT_GT(font, 0);
  EXPECT_EQ(KitDeleteHandle(font), 0);
  // After deletion the old number is refused just like one that was never valid.
  EXPECT_EQ(KitDrawStringToFont(0, 0, "x", kWhite, font), -1);
  EXPECT_EQ(KitGetStringWidthToFont("x", -1, font), -1);
  EXPECT_TRUE(FindInk(canvas).empty());
  // A null text with a valid font is no error and counts as nothing to draw.
  EXPECT_EQ(KitDrawStringToFont(0, 0, nullptr, kWhite, kKitDefaultFont), 0);
}

}  // namespace

namespace {

TEST_F(TextDrawing, FontsMeasureTheSameFromManyThreads) {
  // Loader threads measure while the game thread draws; a shared font and one
  // font per thread must give the widths a single thread gives.
  KitHandle shared = Font(22, 6, KIT_FONTTYPE_AA8_EDGE, 2);
  const char* texts[] = {"スコア 1234567", "Fantastic Great Bad Miss", "難易度 ☆☆☆", "ﾃｽﾄ ～"};
  std::vector<int> expected;
  // The reference widths are measured on this thread before any other starts.
  for (const char* t : texts) expected.push_back(KitGetStringWidthToFont(t, -1, shared));
  std::vector<KitHandle> own;
  // These fonts have not measured anything yet, so their glyphs are first loaded on the threads,
  // at the same time as other fonts do the same.
  for (int i = 0; i < 4; ++i) own.push_back(Font(22, 6, KIT_FONTTYPE_AA8_EDGE, 2));
  // Four threads add to this, so it is atomic, and the result is checked once after they end.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      // Four threads, 50 rounds, four texts and two fonts make 1600 measurements, enough to let
      // the threads meet often.
      for (int round = 0; round < 50; ++round)
        for (size_t t = 0; t < std::size(texts); ++t) {
          if (KitGetStringWidthToFont(texts[t], -1, shared) != expected[t]) ++mismatches;
          if (KitGetStringWidthToFont(texts[t], -1, own[i]) != expected[t]) ++mismatches;
        }
    });
  // The threads hold references to local variables, so all must end before the count is read and
  // the vectors are destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

// A text drawn again is drawn from what the first draw made: every colour,
// brightness and blend state must still give what a first draw gives.
TEST_F(TextDrawing, TextDrawnAgainLooksAsDrawnTheFirstTime) {
  // The last case repeats the first, to show that the kept font comes back to its first look after
  // all the other colours and modes.
  struct Case {
    KitColor color, edgeColor;
    int bright;  // r = g = b
    int blend, param;
  } cases[] = {
      {kWhite, kRed, 255, KIT_BLEND_ALPHA, 255},  {0x20C040, kRed, 255, KIT_BLEND_ALPHA, 255},
      {kWhite, 0x0000FF, 255, KIT_BLEND_ALPHA, 255}, {kWhite, kRed, 128, KIT_BLEND_ALPHA, 255},
      {kWhite, kRed, 255, KIT_BLEND_ALPHA, 100},  {kWhite, kRed, 255, KIT_BLEND_ADD, 200},
      {kWhite, kRed, 64, KIT_BLEND_SUB, 255},     {kWhite, kRed, 255, KIT_BLEND_ALPHA, 255},
  };
  const char* text = "Again 再描画 123";
  Canvas canvas(320, 60);
  KitHandle kept = Font(24, 1, KIT_FONTTYPE_AA8_EDGE, 2);
  // Draws one case over a fresh background and returns the pixels. Brightness is set after the
  // box, so it touches the text alone, and goes back to full for the next call.
  auto draw = [&](KitHandle font, const Case& c) {
    KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
    // A solid colour below the text gives adding and subtracting something to work on; on an empty
    // canvas a wrong result could go unseen.
    KitDrawBox(0, 0, 320, 60, 0x406080, 1);
    KitSetDrawBright(c.bright, c.bright, c.bright);
    KitSetDrawBlendMode(c.blend, c.param);
    KitDrawStringToFont(6, 8, text, c.color, font, c.edgeColor);
    KitSetDrawBright(255, 255, 255);
    return canvas.Pixels();
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A new font has drawn nothing yet, so this is a true first draw to compare with.
    std::vector<uint32_t> first = draw(Font(24, 1, KIT_FONTTYPE_AA8_EDGE, 2), cases[i]);
    // The result is dropped: this draw is here so that the compared one is a repeat in the same
    // state.
    draw(kept, cases[i]);
    EXPECT_EQ(draw(kept, cases[i]), first) << "case " << i;
  }
}

// Text images made for a draw live while it waits: a new image each draw (one
// too big to keep, or kept by a font deleted straight after, as a hostile font
// file gives) must not pile up in a frame's waiting draws.
TEST_F(TextDrawing, NewTextImagesWaitingToBeDrawnKeepBoundedMemory) {
  // The sizes put one text image above the limit for keeping and the other below it, so both ways
  // in which images can pile up are covered.
  struct Case {
    const char* name;
    int size;
    bool fontDeleted;  // a new font for each draw, deleted after it
  } cases[] = {
      {"too big to keep", 400, false},
      {"kept by a deleted font", 180, true},
  };
  const char* text = "ABCDEFGH";
  // The canvas can be small, since it is the text images whose memory is counted and not what
  // lands on the screen.
  Canvas canvas(64, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitHandle kept = c.fontDeleted ? -1 : Font(c.size, 6, KIT_FONTTYPE_AA8_EDGE, 2);
    // An ASSERT inside this lambda returns from the lambda alone; the test itself goes on.
    auto draw = [&] {
      KitHandle font = kept;
      if (c.fontDeleted) font = KitCreateFont("MotoyaLMaru", c.size, 6, KIT_FONTTYPE_AA8_EDGE, 1, 2, 0, -1);
      ASSERT_GT(font, 0);
      KitDrawStringToFont(0, 0, text, kWhite, font, kRed);
      // The font goes while its draw may still wait, so the image has to outlive the font that
      // kept it.
      if (c.fontDeleted) KitDeleteHandle(font);
    };
    // Reading a pixel makes the waiting draws happen, so the starting figure holds no images left
    // over from the case before.
    canvas.At(0, 0);  // nothing waits
    const int64_t before = kit::gfx::test::LivePixelBytes();
    draw();
    // The growth after one draw is the memory of one text, from which the number of draws is
    // worked out.
    const int64_t each = kit::gfx::test::LivePixelBytes() - before;
    // Over a MB, a text is not kept by its font.
    ASSERT_EQ(each > (1 << 20), !c.fontDeleted) << each << " bytes a text";
    // Enough draws to make about 192 MB in all; at 4 MB a text that is 48.
    const int64_t draws = (int64_t{192} << 20) / each;
    int64_t most = each;
    // Starts at 1 because the first draw was made above to find the size.
    for (int64_t i = 1; i < draws; ++i) {
      draw();
      // The peak is taken after each draw: the amount falls when waiting draws are carried out,
      // and the final figure could miss it.
      most = std::max(most, kit::gfx::test::LivePixelBytes() - before);
    }
    // The limit of 128 MB lies below the 192 MB made, so some images must have been released
    // during the loop.
    EXPECT_LT(most, int64_t{128} << 20)
        << (most >> 20) << " MB kept at once of " << (draws * each >> 20) << " MB made";
  }
}

// The planes a huge text (a hostile font's glyphs) was rendered in are not
// kept at that size for the rest of the game.
TEST_F(TextDrawing, AHugeTextLeavesNoHugeRenderScratchBehind) {
  Canvas canvas(64, 64);
  const char* huge = "ABCDEFGHIJKLMNOP\nABCDEFGHIJKLMNOP\nABCDEFGHIJKLMNOP\nABCDEFGHIJKLMNOP";
  // Size 512 with an edge of 32 over four lines of 16 letters calls for very large planes.
  KitDrawStringToFont(0, 0, huge, kWhite, Font(512, 6, KIT_FONTTYPE_AA8_EDGE, 32), kRed);
  // A small text follows the huge one, so the check covers what is kept once ordinary drawing has
  // resumed.
  KitDrawStringToFont(0, 0, "small", kWhite, Font(16, 6, KIT_FONTTYPE_AA8_EDGE, 1), kRed);
  // Carries out any draws still waiting before the scratch memory is measured.
  canvas.At(0, 0);
  EXPECT_LT(kit::font::test::RenderScratchBytes(), size_t{8} << 20);
}
