// Placement of draws: stretching, filters, mirroring, rotation, clipping,
// clears, derived images, shapes, targets and handles, what waiting draws hold.
#include <cmath>

#include <algorithm>
#include <functional>
#include <memory>

#include "GfxFixture.h"
#include "kit/gfx/ThreadPool.h"
#include "kit/internal/GfxTest.h"

namespace {
// Draws onto small screens and reads single pixels back, to pin down where a draw lands and which
// colour it leaves. A test usually builds its source with ImageOf, makes a target wrapped in Keep,
// selects it with KitSetDrawScreen, draws, and compares KitGetPixel with values worked out by
// hand. Draw screen, draw mode, blend mode and brightness are module state that later draws pick
// up, so they must be set before the draw they are meant for. Draws may wait in a batch; reading a
// pixel finishes them first.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;
}

TEST_F(GfxTest, NearestAndBilinearStretchDiffer) {
  KitHandle src = ImageOf(2, 1, {kBlack, kWhite});
  KitHandle dst = Keep(KitMakeScreen(4, 1, 0));
  KitSetDrawScreen(dst);
  KitSetDrawMode(KIT_DRAWMODE_NEAREST);
  // Nearest takes the source pixel under each target centre: 4 pixels over 2 put the centres at
  // 0.25, 0.75, 1.25 and 1.75, so columns 0 and 1 take black and columns 2 and 3 take white.
  KitDrawImageStretched(0, 0, 4, 1, src, 0);
  EXPECT_EQ(KitGetPixel(dst, 0, 0), kBlack);
  EXPECT_EQ(KitGetPixel(dst, 1, 0), kBlack);
  EXPECT_EQ(KitGetPixel(dst, 2, 0), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 3, 0), kWhite);
  KitSetDrawMode(KIT_DRAWMODE_BILINEAR);
  KitDrawImageStretched(0, 0, 4, 1, src, 0);
  // Pixel centres fall at -0.25, 0.25, 0.75 and 1.25 source pixels; the edges keep their colour.
  EXPECT_EQ(KitGetPixel(dst, 0, 0), kBlack);
  // At 0.25 the white pixel weighs a quarter, 255 x 0.25 = 64 = 0x40; at 0.75 it weighs three
  // quarters, 191 = 0xBF. One step of rounding is allowed.
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 1, 0), 0xFF404040, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 2, 0), 0xFFBFBFBF, 1);
  EXPECT_EQ(KitGetPixel(dst, 3, 0), kWhite);
  EXPECT_EQ(KitSetDrawMode(7), -1);
}

TEST_F(GfxTest, ReversedCornersMirrorAndEmptyRectanglesDrawNothing) {
  KitHandle src = ImageOf(2, 2, {kRed, kBlue, kWhite, kBlack});
  KitHandle dst = Keep(KitMakeScreen(2, 2, 1));
  KitSetDrawScreen(dst);
  // The left edge lies at x = 2 and the right one at 0, so target column 0 shows source column 1:
  // blue above black.
  EXPECT_EQ(KitDrawImageStretched(2, 0, 0, 2, src, 1), 0);  // mirrored left-right
  EXPECT_EQ(KitGetPixel(dst, 0, 0), kBlue);
  EXPECT_EQ(KitGetPixel(dst, 1, 0), kRed);
  EXPECT_EQ(KitGetPixel(dst, 0, 1), kBlack);
  EXPECT_EQ(KitDrawImageStretched(0, 2, 2, 0, src, 1), 0);  // upside down
  EXPECT_EQ(KitGetPixel(dst, 0, 0), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 1, 1), kBlue);
  KitClearDrawScreen();
  // Equal left and right edges give zero width, which counts as success with nothing drawn, not as
  // an error. The clear before it makes a stray pixel visible.
  EXPECT_EQ(KitDrawImageStretched(1, 0, 1, 2, src, 1), 0);
  EXPECT_EQ(KitGetPixel(dst, 1, 0), 0u);
}

TEST_F(GfxTest, StretchedCellsDoNotBleedFromTheirNeighbours) {
  // A sheet of two 2x2 cells; stretching one cell bilinearly must not pick up the other.
  KitHandle sheet = ImageOf(4, 2, {kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue});
  KitHandle cell = Keep(KitDeriveImage(0, 0, 2, 2, sheet));
  KitHandle dst = Keep(KitMakeScreen(8, 8, 1));
  KitSetDrawScreen(dst);
  KitSetDrawMode(KIT_DRAWMODE_BILINEAR);
  // Target column 7 has its centre at 7.5 x 2 / 8 - 0.5 = 1.375 in the cell, where a filter
  // reading on into the sheet would mix in 37.5% of the blue column 2. The exact comparison with
  // red holds only if sampling stops at the cell's edge.
  KitDrawImageStretched(0, 0, 8, 8, cell, 1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(KitGetPixel(dst, x, 4), kRed) << x;
}

TEST_F(GfxTest, DrawsAreClippedToTheTarget) {
  KitHandle src = ImageOf(4, 4, std::vector<uint32_t>(16, kWhite));
  KitHandle dst = Keep(KitMakeScreen(64, 64, 0));
  KitSetDrawScreen(dst);
  EXPECT_EQ(KitDrawImage(-2, -2, src, 1), 0);
  EXPECT_EQ(KitDrawImage(62, 62, src, 1), 0);
  EXPECT_EQ(KitDrawImage(1000, -1000, src, 1), 0);
  EXPECT_EQ(KitDrawImageStretched(-5000, -5000, 5000, 5000, src, 1), 0);
  EXPECT_EQ(KitGetPixel(dst, 0, 0), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 63, 63), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 64, 0), 0u);  // outside reads 0
  EXPECT_EQ(KitDrawImageRect(10, 10, 3, 3, 5, 5, src, 1), 0);  // only (3,3) lies in the image
  KitClearDrawScreen();
  EXPECT_EQ(KitDrawImageRect(10, 10, 3, 3, 5, 5, src, 1), 0);
  // The one pixel inside the image is the top left of the part asked for, so it lands exactly at
  // (10,10); the rest of the part leaves the target as it was.
  EXPECT_EQ(KitGetPixel(dst, 10, 10), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 11, 10), kBlack);
  EXPECT_EQ(KitGetPixel(dst, 9, 10), kBlack);
}

TEST_F(GfxTest, ImageRectDrawsThePartAsked) {
  KitHandle src = ImageOf(3, 1, {kRed, kBlue, kWhite});
  KitHandle dst = Keep(KitMakeScreen(4, 1, 1));
  KitSetDrawScreen(dst);
  KitDrawImageRect(2, 0, 1, 0, 2, 1, src, 1);
  EXPECT_EQ(KitGetPixel(dst, 1, 0), 0u);
  EXPECT_EQ(KitGetPixel(dst, 2, 0), kBlue);
  EXPECT_EQ(KitGetPixel(dst, 3, 0), kWhite);
}

TEST_F(GfxTest, RotationTurnsClockwiseAroundTheCentre) {
  // Left half red, right half blue; a quarter turn clockwise puts red on top.
  KitHandle src = ImageOf(4, 2, {kRed, kRed, kBlue, kBlue, kRed, kRed, kBlue, kBlue});
  KitHandle dst = Keep(KitMakeScreen(20, 20, 1));
  KitSetDrawScreen(dst);
  KitSetDrawMode(KIT_DRAWMODE_NEAREST);
  EXPECT_EQ(KitDrawImageRotated(10, 10, 1.0, M_PI / 2, src, 1), 0);
  // Turned, the 4x2 image is 2 wide and 4 high around (10,10): columns 9 and 10, rows 8 to 11,
  // with red in rows 8 and 9. The three zero checks sit just outside that area.
  EXPECT_EQ(KitGetPixel(dst, 9, 8), kRed);
  EXPECT_EQ(KitGetPixel(dst, 10, 9), kRed);
  EXPECT_EQ(KitGetPixel(dst, 9, 10), kBlue);
  EXPECT_EQ(KitGetPixel(dst, 10, 11), kBlue);
  EXPECT_EQ(KitGetPixel(dst, 8, 10), 0u);
  EXPECT_EQ(KitGetPixel(dst, 11, 10), 0u);
  EXPECT_EQ(KitGetPixel(dst, 10, 12), 0u);
  // Scale 2 without turning covers twice the size.
  KitClearDrawScreen();
  KitDrawImageRotated(10, 10, 2.0, 0.0, src, 1);
  EXPECT_EQ(KitGetPixel(dst, 6, 8), kRed);
  EXPECT_EQ(KitGetPixel(dst, 13, 11), kBlue);
  EXPECT_EQ(KitGetPixel(dst, 5, 8), 0u);
  EXPECT_EQ(KitGetPixel(dst, 14, 11), 0u);
}

TEST_F(GfxTest, ClearGivesTransparentOrBlackAndARectangleClearsOnlyThatPart) {
  KitHandle withAlpha = ImageOf(4, 4, std::vector<uint32_t>(16, kWhite));
  KitHandle opaque = ImageOf(4, 4, std::vector<uint32_t>(16, kWhite), false);
  for (KitHandle s : {withAlpha, opaque}) {
    // A screen with alpha clears to fully transparent, one without to opaque black.
    uint32_t cleared = s == withAlpha ? 0u : kBlack;
    KitSetDrawScreen(s);
    // Right and bottom are exclusive: {1,1,3,2} clears (1,1) and (2,1) but neither column 3 nor
    // row 2.
    KitRect r{1, 1, 3, 2};
    EXPECT_EQ(KitClearDrawScreen(&r), 0);
    EXPECT_EQ(KitGetPixel(s, 1, 1), cleared);
    EXPECT_EQ(KitGetPixel(s, 2, 1), cleared);
    EXPECT_EQ(KitGetPixel(s, 3, 1), kWhite);
    EXPECT_EQ(KitGetPixel(s, 1, 2), kWhite);
    EXPECT_EQ(KitClearDrawScreen(), 0);
    EXPECT_EQ(KitGetPixel(s, 3, 3), cleared);
  }
  KitSetDrawScreen(-2);
  EXPECT_EQ(KitClearDrawScreen(), 0);
  EXPECT_EQ(KitGetPixel(-2, 5, 5), kBlack);
}

TEST_F(GfxTest, DerivedImagesShareThePixelsOfTheirSource) {
  std::vector<uint32_t> px(16);
  for (int i = 0; i < 16; ++i) px[i] = 0xFF000000u | (i * 16);
  KitHandle src = ImageOf(4, 4, px);
  KitHandle sub = Keep(KitDeriveImage(1, 1, 2, 2, src));
  ASSERT_NE(sub, -1);
  int w = 0, h = 0;
  EXPECT_EQ(KitGetImageSize(sub, &w, &h), 0);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // The part starts at (1,1) of an image 4 wide: its (0,0) is index 1 x 4 + 1 = 5 and its (1,1) is
  // 2 x 4 + 2 = 10.
  EXPECT_EQ(KitGetPixel(sub, 0, 0), px[5]);
  EXPECT_EQ(KitGetPixel(sub, 1, 1), px[10]);
  // Offsets add up along the chain: (1,0) in the part is (2,1) in the source. Of the 5x5 asked
  // for, 1x2 is left.
  KitHandle subsub = Keep(KitDeriveImage(1, 0, 5, 5, sub));  // cut to what the parent has
  ASSERT_NE(subsub, -1);
  EXPECT_EQ(KitGetImageSize(subsub, &w, &h), 0);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(KitGetPixel(subsub, 0, 1), px[10]);
  EXPECT_EQ(KitDeriveImage(4, 0, 1, 1, src), -1);
  EXPECT_EQ(KitDeriveImage(0, 0, 0, 1, src), -1);
  // Drawing into the source shows through the derived image.
  KitSetDrawScreen(src);
  KitDrawBox(1, 1, 2, 2, KitGetColor(255, 255, 255), 1);
  EXPECT_EQ(KitGetPixel(sub, 0, 0), kWhite);
  // A derived image draws only its own pixels; deleting the source keeps them.
  KitDeleteHandle(src);
  KitHandle dst = Keep(KitMakeScreen(4, 4, 1));
  KitSetDrawScreen(dst);
  EXPECT_EQ(KitDrawImage(0, 0, sub, 1), 0);
  EXPECT_EQ(KitGetPixel(dst, 0, 0), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 1, 1), px[10]);
  EXPECT_EQ(KitGetPixel(dst, 2, 2), 0u);
  EXPECT_EQ(KitSetDrawScreen(sub), -1);  // only screens are targets
}

TEST_F(GfxTest, ShapesCoverTheirPixels) {
  KitHandle dst = Keep(KitMakeScreen(32, 32, 0));
  KitSetDrawScreen(dst);
  const KitColor white = KitGetColor(255, 255, 255);
  KitDrawBox(2, 2, 6, 6, white, 1);
  EXPECT_EQ(KitGetPixel(dst, 2, 2), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 5, 5), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 6, 6), kBlack);
  // Without filling only the outline is drawn: it runs through columns 10 and 15 and rows 2 and 7,
  // since right and bottom are excluded, and (11,3) inside stays black.
  KitDrawBox(10, 2, 16, 8, white, 0);
  EXPECT_EQ(KitGetPixel(dst, 10, 2), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 15, 7), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 11, 3), kBlack);
  EXPECT_EQ(KitGetPixel(dst, 16, 8), kBlack);
  // A line leaves out its end point: 0 to 10 covers pixels 0 to 9.
  KitDrawLine(0, 10, 10, 10, white);
  EXPECT_EQ(KitGetPixel(dst, 0, 10), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 9, 10), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 10, 10), kBlack);
  EXPECT_EQ(KitGetPixel(dst, 5, 11), kBlack);
  KitDrawLine(20, 20, 30, 30, white);
  EXPECT_EQ(KitGetPixel(dst, 25, 25), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 25, 20), kBlack);
  // Anti-aliased shapes: half-covered pixels get half the colour.
  KitClearDrawScreen();
  // The right edge at 6.5 covers half of pixel column 6, so white over black gives about 0x80
  // there.
  KitDrawBoxAA(2.0f, 2.0f, 6.5f, 4.0f, white, 1, 1.0f);
  EXPECT_EQ(KitGetPixel(dst, 5, 3), kWhite);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 6, 3), 0xFF808080, 2);
  EXPECT_EQ(KitGetPixel(dst, 7, 3), kBlack);
  KitDrawQuadrangleAA(10, 10, 20, 10, 20, 20, 10, 20, white, 1, 1.0f);
  EXPECT_EQ(KitGetPixel(dst, 15, 15), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 21, 15), kBlack);
  KitDrawCircleAA(26, 26, 4, 32, white, 1, 1.0f);
  EXPECT_EQ(KitGetPixel(dst, 26, 26), kWhite);
  EXPECT_EQ(KitGetPixel(dst, 31, 31), kBlack);
  KitDrawCircleAA(26, 6, 4, 32, white, 0, 1.0f);
  EXPECT_EQ(KitGetPixel(dst, 26, 6), kBlack);
  // Shapes follow the blend mode.
  KitClearDrawScreen();
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, 128);
  KitDrawBox(0, 0, 4, 4, white, 1);
  KitDrawBoxAA(4, 0, 8, 4, white, 1, 1.0f);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 1, 1), 0xFF808080, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 5, 1), 0xFF808080, 1);
  // Nonsense coordinates are refused without drawing.
  EXPECT_EQ(KitDrawBoxAA(NAN, 0, 4, 4, white, 1, 1.0f), -1);
  EXPECT_EQ(KitDrawQuadrangleAA(0, 0, INFINITY, 0, 1, 1, 0, 1, white, 1, 1.0f), -1);
}

TEST_F(GfxTest, ManyOverlappingDrawsKeepTheirOrderAcrossBands) {
  // A batch big enough to be shared out between threads: each pixel must see
  // the draws in the order they were made. Threads whatever the test command
  // set for the suite.
  struct PoolThreads {
    PoolThreads() { kit::gfx::PoolSetThreads(4); }
    // Runs also when a failed ASSERT leaves the test early, so the 4 threads do not stay set for
    // later tests.
    ~PoolThreads() { kit::gfx::PoolSetThreads(0); }
  } threads;
  ASSERT_EQ(kit::gfx::PoolThreads(), 4);
  KitHandle dst = Keep(KitMakeScreen(512, 512, 0));
  KitSetDrawScreen(dst);
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, 128);
  // Box i reaches from row 4i to the bottom, so row y sees draws 0 to y / 4: one at row 0, 26 at
  // row 100, and all 60 at rows 300 and 511.
  for (int i = 0; i < 60; ++i)
    KitDrawBox(0, i * 4, 512, 512, KitGetColor(i * 4, 255 - i * 4, (i * 37) & 255), 1);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
  for (int y : {0, 100, 300, 511}) {
    uint32_t r = 0, g = 0, b = 0;
    for (int i = 0; i < 60 && i * 4 <= y; ++i) {
      // Half-transparent blend with rounding: 255 over 0 gives 128. Each further draw about halves
      // an earlier rounding error, so a tolerance of 2 is enough even after 60 draws.
      auto mix = [](uint32_t d, uint32_t s) { return (s * 128 + d * 127 + 127) / 255; };
      r = mix(r, i * 4);
      g = mix(g, 255 - i * 4);
      b = mix(b, (i * 37) & 255);
    }
    EXPECT_ARGB_NEAR(KitGetPixel(dst, 200, y), 0xFF000000u | (r << 16) | (g << 8) | b, 2) << y;
  }
}

TEST_F(GfxTest, AScreenDrawnIntoItselfReadsItsEarlierState) {
  KitHandle s = ImageOf(4, 1, {kRed, kBlue, 0, 0});
  KitSetDrawScreen(s);
  EXPECT_EQ(KitDrawImage(2, 0, s, 1), 0);
  EXPECT_EQ(KitGetPixel(s, 2, 0), kRed);
  EXPECT_EQ(KitGetPixel(s, 3, 0), kBlue);
}

// Copies, tints and texts drawn once live only as long as their draw waits:
// however many a frame makes, the waiting draws may keep some tens of MB of
// them, not all (up to 4096 draws of up to 256 MB each).
TEST_F(GfxTest, WaitingDrawsKeepBoundedMemoryOfPixelsMadeForThem) {
  constexpr int kSide = 1024;  // 4 MB a draw
  // 48 x 4 MB = 192 MB, well above the 128 MB checked below, so keeping everything would fail.
  constexpr int kDraws = 48;
  const std::vector<uint32_t> px(static_cast<size_t>(kSide) * kSide, 0xFF336699u);
  KitHandle screen = ImageOf(kSide, kSide, px);
  std::shared_ptr<kit::gfx::PixelMemory> kept = kit::gfx::KeepArgb(px.data(), kSide, kSide, kSide * 4);
  ASSERT_TRUE(kept);
  struct Case {
    const char* name;
    bool dimmed;
    std::function<void()> draw;
  } cases[] = {
      {"raw pixels", false, [&] { kit::gfx::CompositeArgb(px.data(), kSide, kSide, kSide * 4, 0, 0); }},
      {"a screen under brightness", true, [&] { KitDrawImage(0, 0, screen, 1); }},
      {"kept pixels under brightness", true, [&] { kit::gfx::CompositeKept(kept, 0, 0); }},
      {"pixels made for one draw", false,
       [&] { kit::gfx::CompositeKept(kit::gfx::KeepArgb(px.data(), kSide, kSide, kSide * 4), 0, 0, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitSetDrawScreen(-2);
    KitClearDrawScreen();
    KitGetPixel(-2, 0, 0);  // nothing waits
    // The screen and the kept block made above already count here, so the difference is what the
    // draws of this case add.
    const int64_t before = kit::gfx::test::LivePixelBytes();
    int64_t most = 0;
    if (c.dimmed) KitSetDrawBright(128, 128, 128);
    for (int i = 0; i < kDraws; ++i) {
      c.draw();
      // Measured after each draw because the peak matters; by the end much may already be freed.
      most = std::max(most, kit::gfx::test::LivePixelBytes() - before);
    }
    KitSetDrawBright(255, 255, 255);
    EXPECT_LT(most, int64_t{128} << 20)
        << (most >> 20) << " MB kept at once of " << (kDraws * kSide * kSide * 4 >> 20) << " MB made";
    // Brightness 128 scales each channel by 128 / 255: 0x33 = 51 becomes 26 = 0x1A, 0x66 becomes
    // 0x33 and 0x99 becomes 0x4D.
    EXPECT_ARGB_NEAR(KitGetPixel(-2, 5, 5), c.dimmed ? 0xFF1A334Du : 0xFF336699u, 1);
  }
}

TEST_F(GfxTest, HandlesZeroAndMinusOneAreRefused) {
  for (KitHandle bad : {0, -1, 0x7ABCDEF}) {
    EXPECT_EQ(KitDrawImage(0, 0, bad, 1), -1);
    EXPECT_EQ(KitDrawImageStretched(0, 0, 4, 4, bad, 1), -1);
    EXPECT_EQ(KitDrawImageRotated(0, 0, 1.0, 0.5, bad, 1), -1);
    EXPECT_EQ(KitDrawImageRect(0, 0, 0, 0, 1, 1, bad, 1), -1);
    EXPECT_EQ(KitGetImageSize(bad, nullptr, nullptr), -1);
    EXPECT_EQ(KitDeriveImage(0, 0, 1, 1, bad), -1);
    EXPECT_EQ(KitSetDrawScreen(bad), -1);
    EXPECT_EQ(KitPlayMovie(bad, 1, 0), -1);
    EXPECT_EQ(KitTellMovie(bad), -1);
    EXPECT_EQ(KitGetMovieState(bad), -1);
    // The answer here is a colour, so a bad handle reads as 0; -1 would look like opaque white.
    EXPECT_EQ(KitGetPixel(bad, 0, 0), 0u);
  }
  EXPECT_EQ(KitMakeScreen(0, 10, 1), -1);
  EXPECT_EQ(KitMakeScreen(100000, 10, 1), -1);
}

TEST_F(GfxTest, ADeletedDrawScreenTakesNoMoreDrawing) {
  KitHandle s = KitMakeScreen(4, 4, 1);
  KitHandle src = ImageOf(1, 1, {kWhite});
  ASSERT_EQ(KitSetDrawScreen(s), 0);
  EXPECT_EQ(KitDrawImage(0, 0, src, 1), 0);
  EXPECT_EQ(KitDeleteHandle(s), 0);
  // Deleting the target does not fall back to another one: the dead handle stays selected and
  // draws are refused until a new target is set.
  EXPECT_EQ(KitGetDrawScreen(), s);
  EXPECT_EQ(KitDrawImage(0, 0, src, 1), -1);
  EXPECT_EQ(KitClearDrawScreen(), -1);
  EXPECT_EQ(KitSetDrawScreen(-2), 0);
  EXPECT_EQ(KitDrawImage(0, 0, src, 1), 0);
  EXPECT_EQ(KitGetPixel(-2, 0, 0), kWhite);
}

TEST_F(GfxTest, BackBufferResizesAndReportsItsPixels) {
  ASSERT_TRUE(kit::gfx::SetBackBufferSize(32, 16));
  KitSetDrawScreen(-2);
  KitDrawBox(0, 0, 1, 1, KitGetColor(255, 0, 0), 1);
  kit::gfx::Surface s = kit::gfx::BackBuffer();
  ASSERT_NE(s.pixels, nullptr);
  EXPECT_EQ(s.width, 32);
  EXPECT_EQ(s.height, 16);
  // Rows may be padded, so the stride is at least the width times 4 bytes.
  EXPECT_GE(s.strideBytes, 32 * 4);
  EXPECT_EQ(s.pixels[0], kRed);  // drawing is finished before the pixels are handed out
  EXPECT_EQ(s.pixels[1], kBlack);
  int w = 0, h = 0;
  EXPECT_EQ(KitGetImageSize(-2, &w, &h), 0);
  EXPECT_EQ(w, 32);
  EXPECT_FALSE(kit::gfx::SetBackBufferSize(0, 16));
}
