// Blend formulas and draw state, checked by reading pixels back.
#include "GfxFixture.h"
#include "kit/gfx/ImageObject.h"

namespace {

struct BlendCase {
  int mode, param, trans;
  uint32_t src, dst, expected;
};

// Expected values worked out from the formulas at the top of kit/KitGraphics.h
// (premultiplied pixels; transparency off takes the source as opaque).
const BlendCase kBlendCases[] = {
      {0, 255, 1, 0xFF804020, 0xFF102030, 0xFF804020},
      {0, 255, 1, 0xFF804020, 0x00000000, 0xFF804020},
      {0, 255, 1, 0xFF804020, 0x80404040, 0xFF804020},
      {0, 255, 1, 0x80402010, 0xFF102030, 0xFF483028},
      {0, 255, 1, 0x80402010, 0x00000000, 0x80402010},
      {0, 255, 1, 0x80402010, 0x80404040, 0xC0604030},
      {0, 100, 1, 0xFF804020, 0xFF102030, 0xFF804020},
      {0, 100, 1, 0xFF804020, 0x00000000, 0xFF804020},
      {0, 100, 1, 0xFF804020, 0x80404040, 0xFF804020},
      {0, 100, 1, 0x80402010, 0xFF102030, 0xFF483028},
      {0, 100, 1, 0x80402010, 0x00000000, 0x80402010},
      {0, 100, 1, 0x80402010, 0x80404040, 0xC0604030},
      {0, 255, 0, 0xFF804020, 0xFF102030, 0xFF804020},
      {0, 255, 0, 0xFF804020, 0x00000000, 0xFF804020},
      {0, 255, 0, 0xFF804020, 0x80404040, 0xFF804020},
      {0, 255, 0, 0x80402010, 0xFF102030, 0xFF402010},
      {0, 255, 0, 0x80402010, 0x00000000, 0xFF402010},
      {0, 255, 0, 0x80402010, 0x80404040, 0xFF402010},
      {1, 255, 1, 0xFF804020, 0xFF102030, 0xFF804020},
      {1, 255, 1, 0xFF804020, 0x00000000, 0xFF804020},
      {1, 255, 1, 0xFF804020, 0x80404040, 0xFF804020},
      {1, 255, 1, 0x80402010, 0xFF102030, 0xFF483028},
      {1, 255, 1, 0x80402010, 0x00000000, 0x80402010},
      {1, 255, 1, 0x80402010, 0x80404040, 0xC0604030},
      {1, 128, 1, 0xFF804020, 0xFF102030, 0xFF483028},
      {1, 128, 1, 0xFF804020, 0x00000000, 0x80402010},
      {1, 128, 1, 0xFF804020, 0x80404040, 0xC0604030},
      {1, 128, 1, 0x80402010, 0xFF102030, 0xFF2C282C},
      {1, 128, 1, 0x80402010, 0x00000000, 0x40201008},
      {1, 128, 1, 0x80402010, 0x80404040, 0xA0504038},
      {17, 64, 1, 0xFF804020, 0xFF102030, 0xFF2C282C},
      {17, 64, 1, 0xFF804020, 0x00000000, 0x40201008},
      {17, 64, 1, 0xFF804020, 0x80404040, 0xA0504038},
      {17, 64, 1, 0x80402010, 0xFF102030, 0xFF1E242E},
      {17, 64, 1, 0x80402010, 0x00000000, 0x20100804},
      {17, 64, 1, 0x80402010, 0x80404040, 0x9048403C},
      {1, 128, 0, 0xFF804020, 0xFF102030, 0xFF483028},
      {1, 128, 0, 0xFF804020, 0x00000000, 0x80402010},
      {1, 128, 0, 0xFF804020, 0x80404040, 0xC0604030},
      {1, 128, 0, 0x80402010, 0xFF102030, 0xFF282020},
      {1, 128, 0, 0x80402010, 0x00000000, 0x80201008},
      {1, 128, 0, 0x80402010, 0x80404040, 0xC0403028},
      {2, 255, 1, 0xFF804020, 0xFF102030, 0xFF906050},
      {2, 255, 1, 0xFF804020, 0x00000000, 0xFF804020},
      {2, 255, 1, 0xFF804020, 0x80404040, 0xFFC08060},
      {2, 255, 1, 0x80402010, 0xFF102030, 0xFF504040},
      {2, 255, 1, 0x80402010, 0x00000000, 0x80402010},
      {2, 255, 1, 0x80402010, 0x80404040, 0xFF806050},
      {2, 128, 1, 0xFF804020, 0xFF102030, 0xFF504040},
      {2, 128, 1, 0xFF804020, 0x00000000, 0x80402010},
      {2, 128, 1, 0xFF804020, 0x80404040, 0xFF806050},
      {2, 128, 1, 0x80402010, 0xFF102030, 0xFF303038},
      {2, 128, 1, 0x80402010, 0x00000000, 0x40201008},
      {2, 128, 1, 0x80402010, 0x80404040, 0xC0605048},
      {18, 200, 1, 0xFF804020, 0xFF102030, 0xFF745249},
      {18, 200, 1, 0xFF804020, 0x00000000, 0xC8643219},
      {18, 200, 1, 0xFF804020, 0x80404040, 0xFFA47259},
      {18, 200, 1, 0x80402010, 0xFF102030, 0xFF42393D},
      {18, 200, 1, 0x80402010, 0x00000000, 0x6432190D},
      {18, 200, 1, 0x80402010, 0x80404040, 0xE472594D},
      {3, 255, 1, 0xFF804020, 0xFF102030, 0xFF000010},
      {3, 255, 1, 0xFF804020, 0x00000000, 0x00000000},
      {3, 255, 1, 0xFF804020, 0x80404040, 0x80000020},
      {3, 255, 1, 0x80402010, 0xFF102030, 0xFF000020},
      {3, 255, 1, 0x80402010, 0x00000000, 0x00000000},
      {3, 255, 1, 0x80402010, 0x80404040, 0x80002030},
      {3, 128, 1, 0xFF804020, 0xFF102030, 0xFF000020},
      {3, 128, 1, 0xFF804020, 0x00000000, 0x00000000},
      {3, 128, 1, 0xFF804020, 0x80404040, 0x80002030},
      {3, 128, 1, 0x80402010, 0xFF102030, 0xFF001028},
      {3, 128, 1, 0x80402010, 0x00000000, 0x00000000},
      {3, 128, 1, 0x80402010, 0x80404040, 0x80203038},
      {4, 255, 1, 0xFF804020, 0xFF102030, 0xFF080806},
      {4, 255, 1, 0xFF804020, 0x00000000, 0xFF804020},
      {4, 255, 1, 0xFF804020, 0x80404040, 0xFF603018},
      {4, 255, 1, 0x80402010, 0xFF102030, 0xFF0C141B},
      {4, 255, 1, 0x80402010, 0x00000000, 0x80402010},
      {4, 255, 1, 0x80402010, 0x80404040, 0xC050382C},
      {4, 128, 1, 0xFF804020, 0xFF102030, 0xFF0C141B},
      {4, 128, 1, 0xFF804020, 0x00000000, 0x80402010},
      {4, 128, 1, 0xFF804020, 0x80404040, 0xC050382C},
      {4, 128, 1, 0x80402010, 0xFF102030, 0xFF0E1A25},
      {4, 128, 1, 0x80402010, 0x00000000, 0x40201008},
      {4, 128, 1, 0x80402010, 0x80404040, 0xA0483C36},
};

}  // namespace

TEST_F(GfxTest, BlendFormulasMatchTheDocumentedTable) {
  for (const BlendCase& c : kBlendCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " param " << c.param << " trans "
                                    << c.trans << std::hex << " src 0x" << c.src << " dst 0x"
                                    << c.dst);
    KitHandle src = ImageOf(1, 1, {c.src});
    KitHandle dst = ImageOf(1, 1, {c.dst});
    ASSERT_EQ(KitSetDrawScreen(dst), 0);
    ASSERT_EQ(KitSetDrawBlendMode(c.mode, c.param), 0);
    EXPECT_EQ(KitDrawImage(0, 0, src, c.trans), 0);
    KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
    EXPECT_ARGB_NEAR(KitGetPixel(dst, 0, 0), c.expected, 1);
  }
}

TEST_F(GfxTest, BlendParameterIsClampedAndUnknownModesRefused) {
  int mode = -1, param = -1;
  EXPECT_EQ(KitSetDrawBlendMode(KIT_BLEND_ALPHA, 400), 0);
  KitGetDrawBlendMode(&mode, &param);
  EXPECT_EQ(mode, KIT_BLEND_ALPHA);
  EXPECT_EQ(param, 255);
  EXPECT_EQ(KitSetDrawBlendMode(KIT_BLEND_ADD, -5), 0);
  KitGetDrawBlendMode(&mode, &param);
  EXPECT_EQ(param, 0);
  EXPECT_EQ(KitSetDrawBlendMode(99, 10), -1);
  KitGetDrawBlendMode(&mode, &param);
  EXPECT_EQ(mode, KIT_BLEND_ADD);
}

TEST_F(GfxTest, OpaqueScreensStayOpaqueUnderEveryMode) {
  KitHandle src = ImageOf(1, 1, {0x80402010});
  for (int mode : {0, 1, 2, 3, 4, 10, 17, 18}) {
    for (int trans : {0, 1}) {
      KitHandle dst = Keep(KitMakeScreen(1, 1, 0));
      KitSetDrawScreen(dst);
      KitSetDrawBlendMode(mode, 200);
      KitDrawImage(0, 0, src, trans);
      KitDrawBoxAA(0.2f, 0.2f, 0.7f, 0.7f, KitGetColor(10, 200, 30), 1, 1.0f);
      KitSetDrawBlendMode(0, 255);
      EXPECT_EQ(KitGetPixel(dst, 0, 0) >> 24, 0xFFu) << "mode " << mode << " trans " << trans;
    }
  }
}

TEST_F(GfxTest, BrightnessScalesTheSourceColourOfImagesShapesAndText) {
  KitHandle dst = Keep(KitMakeScreen(4, 1, 0));
  KitHandle grey = ImageOf(1, 1, {0xFF808080});
  KitSetDrawScreen(dst);
  KitSetDrawBright(255, 128, 0);
  KitDrawImage(0, 0, grey, 1);
  KitDrawBox(1, 0, 2, 1, KitGetColor(255, 255, 255), 1);
  uint32_t text[1] = {0x80808080};  // half-covered white glyph pixel
  kit::gfx::CompositeArgb(text, 1, 1, 4, 2, 0);
  KitSetDrawBright(255, 255, 255);
  KitDrawImage(3, 0, grey, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 0, 0), 0xFF804000, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 1, 0), 0xFFFF8000, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 2, 0), 0xFF804000, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 3, 0), 0xFF808080, 1);
  // A brightness of 0 still covers by the source's alpha.
  KitSetDrawBright(0, 0, 0);
  KitHandle white = ImageOf(1, 1, {0xFFFFFFFF});
  KitDrawImage(3, 0, white, 1);
  KitSetDrawBright(255, 255, 255);
  EXPECT_EQ(KitGetPixel(dst, 3, 0), 0xFF000000u);
}

// A movie under a dimmed layer, or a fading image, is tinted anew every
// frame: the new tint is written into the last one's pixels once no drawing
// holds them, where a block a frame left a frame-sized hole in the allocator.
TEST_F(GfxTest, ATintMadeAnewWritesTheLastOnesPixelsOnceNothingHoldsThem) {
  KitHandle big = ImageOf(600, 400, std::vector<uint32_t>(600 * 400, 0xFFC0C0C0), false);
  KitHandle dst = Keep(KitMakeScreen(900, 400, 0));
  KitSetDrawScreen(dst);
  const auto tint = [&] { return kit::gfx::GetImage(big)->tinted.memory.get(); };
  // Two tints in one frame: the first is still held by its drawing when the second is made.
  KitSetDrawBright(128, 128, 128);
  KitDrawImage(0, 0, big, 0);
  KitSetDrawBright(255, 0, 0);
  KitDrawImage(300, 0, big, 0);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 10, 10), 0xFF606060, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 310, 10), 0xFFC00000, 1);
  const kit::gfx::PixelMemory* last = tint();
  ASSERT_NE(last, nullptr);
  // The next frame's tint: nothing holds the last one any more.
  KitSetDrawBright(0, 255, 0);
  KitDrawImage(0, 0, big, 0);
  KitSetDrawBright(255, 255, 255);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 10, 10), 0xFF00C000, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 599, 399), 0xFF00C000, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 610, 10), 0xFFC00000, 1);
  EXPECT_EQ(tint(), last);
}

// A movie's frames and the tints made anew are made of the blocks their last
// holders let go, of their size, up to the number kept; one let go of after
// its maker is gone is simply freed.
TEST(PixelRecycler, ABlockLetGoIsTheNextOfItsSizeUpToTheNumberKept) {
  auto recycler = std::make_shared<kit::gfx::PixelRecycler>(1);
  auto first = recycler->Make(320, 240);
  ASSERT_TRUE(first && first->ok());
  const uint32_t* pixels = first->pixels;
  first->pixels[0] = 0xFF123456u;
  first.reset();
  // Another size does not take it.
  auto small = recycler->Make(160, 120);
  ASSERT_TRUE(small && small->ok());
  EXPECT_NE(small->pixels, pixels);
  auto again = recycler->Make(320, 240);
  ASSERT_TRUE(again && again->ok());
  EXPECT_EQ(again->pixels, pixels) << "the block let go of";
  EXPECT_EQ(again->pixels[0], 0xFF123456u) << "its pixels as they were";
  // While it is held the next one is another block.
  auto other = recycler->Make(320, 240);
  ASSERT_TRUE(other && other->ok());
  EXPECT_NE(other->pixels, pixels);
  const uint32_t* otherPixels = other->pixels;
  // Both let go of, one is kept: the one let go of last.
  again.reset();
  other.reset();
  auto kept = recycler->Make(320, 240);
  auto fresh = recycler->Make(320, 240);
  ASSERT_TRUE(kept && fresh);
  EXPECT_EQ(kept->pixels, otherPixels);
  EXPECT_NE(fresh->pixels, otherPixels);
  // Let go of after the recycler is gone: freed (a leak or a write to it would show under ASan).
  recycler.reset();
  kept.reset();
  fresh.reset();
  small.reset();
}

TEST_F(GfxTest, TextCompositesWithTheBlendState) {
  KitHandle dst = ImageOf(2, 1, {0xFF000000, 0xFF000000});
  KitSetDrawScreen(dst);
  const uint32_t glyph[2] = {0xFFFFFFFF, 0x80808080};
  KitSetDrawBlendMode(KIT_BLEND_PMA_ALPHA, 128);
  kit::gfx::CompositeArgb(glyph, 2, 1, 8, 0, 0);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 0, 0), 0xFF808080, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(dst, 1, 0), 0xFF404040, 1);
}

TEST_F(GfxTest, BrightnessTintsEveryRowOfALargeImage) {
  KitHandle big = ImageOf(600, 400, std::vector<uint32_t>(600 * 400, 0xFFC0C0C0), false);
  KitHandle dst = Keep(KitMakeScreen(600, 400, 0));
  KitSetDrawScreen(dst);
  KitSetDrawBright(128, 255, 64);
  KitDrawImage(0, 0, big, 0);
  KitSetDrawBright(255, 255, 255);
  for (int y : {0, 17, 199, 200, 333, 399})
    EXPECT_ARGB_NEAR(KitGetPixel(dst, 599, y), 0xFF60C030, 1) << y;
  // The image itself is not changed, and the next draw at full brightness shows it as it is.
  KitDrawImage(0, 0, big, 0);
  EXPECT_EQ(KitGetPixel(dst, 5, 5), 0xFFC0C0C0u);
}
