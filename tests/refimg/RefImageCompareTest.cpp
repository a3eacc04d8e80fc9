// The comparer of frames and reference pictures on small pictures of its own:
// what passes within the tolerance, what fails past it, and the pictures a
// failure leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "kit_platform/PlatformFixture.h"
#include "refimg/RefImage.h"

namespace {

namespace fs = std::filesystem;
using refimg::Image;

Image Plain(int w, int h, uint32_t colour) {
  Image i;
  i.width = w;
  i.height = h;
  i.pixels.assign(static_cast<size_t>(w) * h, colour);
  return i;
}

// A "label": a 12x6 block of text colour on the background.
Image Label(int x, int y, uint32_t colour) {
  Image i = Plain(64, 32, 0x102030u);
  for (int yy = y; yy < y + 6; ++yy)
    for (int xx = x; xx < x + 12; ++xx) i.At(xx, yy) = colour;
  return i;
}

TEST(RefImageCompare, ToleranceAndPixelLimit) {
  const Image base = Label(10, 10, 0xFF3200u);
  struct Case {
    const char* what;
    Image frame;
    int differing;
  };
  Image noisy = base;
  for (uint32_t& p : noisy.pixels) p ^= 0x0A0A0Au;  // 10 per channel at most
  Image fewOff = base;
  for (int x = 0; x < 5; ++x) fewOff.At(40 + x, 25) = 0xFFFFFFu;
  const Case cases[] = {
      {"the same picture", base, 0},
      {"every channel a little off", noisy, 0},
      {"five pixels far off", fewOff, 5},
      // A one-pixel shift of the label: its left column and the one past its right edge.
      {"label one pixel right", Label(11, 10, 0xFF3200u), 12},
      {"label one pixel down", Label(10, 11, 0xFF3200u), 24},
      // The colour of the next count row: green 50 -> 100.
      {"label in the wrong colour", Label(10, 10, 0xFF6400u), 72},
  };
  for (const Case& c : cases) {
    const refimg::Difference d = refimg::Compare(c.frame, base, 24);
    EXPECT_EQ(d.pixels, c.differing) << c.what;
  }
  // The box around what differs.
  const refimg::Difference shifted = refimg::Compare(Label(11, 10, 0xFF3200u), base, 24);
  EXPECT_EQ(shifted.x1, 10);
  EXPECT_EQ(shifted.x2, 22);
  EXPECT_EQ(shifted.y1, 10);
  EXPECT_EQ(shifted.y2, 15);
  // Pictures of different sizes never match.
  EXPECT_GT(refimg::Compare(Plain(64, 31, 0x102030u), Plain(64, 32, 0x102030u), 24).pixels, 40);
}

TEST(RefImageCompare, AFailureWritesFrameReferenceAndDifferenceSideBySide) {
  const fs::path dir = fs::temp_directory_path() / ("refimg_compare_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The run's own settings come back afterwards: the suites after this one
  // must still write and read where the run points them.
  const lumatest::ScopedEnv refs("LUMAVALE_REFIMG_DIR", dir.c_str());
  const lumatest::ScopedEnv failures("LUMAVALE_REFIMG_FAILURES", (dir / "failures").c_str());
  const lumatest::ScopedEnv update("LUMAVALE_REFIMG_UPDATE", nullptr);

  const Image reference = Label(10, 10, 0xFF3200u);
  ASSERT_TRUE(refimg::WritePng(refimg::ReferencePath("label"), reference));
  Image back;
  ASSERT_TRUE(refimg::ReadPng(refimg::ReferencePath("label"), &back));
  EXPECT_EQ(back.pixels, reference.pixels);

  EXPECT_TRUE(refimg::MatchesReference(reference, "label"));
  const ::testing::AssertionResult shifted =
      refimg::MatchesReference(Label(30, 10, 0xFF3200u), "label", {24, 10});
  ASSERT_FALSE(shifted);
  const fs::path sides = dir / "failures" / "label.frame-reference-difference.png";
  EXPECT_NE(std::string(shifted.message()).find(sides.string()), std::string::npos)
      << shifted.message();
  Image picture;
  ASSERT_TRUE(refimg::ReadPng(sides.string(), &picture));
  EXPECT_EQ(picture.width, 64 * 3);
  EXPECT_EQ(picture.height, 32);
  EXPECT_EQ(picture.At(30, 10), 0xFF3200u);        // the frame
  EXPECT_EQ(picture.At(64 + 10, 10), 0xFF3200u);   // the reference
  EXPECT_EQ(picture.At(128 + 30, 10), 0xFF0000u);  // marked
  EXPECT_NE(picture.At(128 + 5, 5), 0xFF0000u);    // unmarked
  EXPECT_FALSE(refimg::MatchesReference(reference, "missing"));

  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
