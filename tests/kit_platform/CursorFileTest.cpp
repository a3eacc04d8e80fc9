/*
 * Builds cursor files byte by byte in memory and checks what ReadCursor makes of them. The small
 * writers append little-endian fields, the image builders use them to produce a 32-bit bitmap, a
 * 1-bit bitmap with its mask, or a PNG, and each result is wrapped in a one-entry container. The
 * tests compare decoded size, hot spot and straight ARGB pixels with the function that drew them,
 * then damage good files and expect a refusal. The last test goes through the Kit calls with real
 * files in a temporary directory.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "kit/platform/CursorFile.h"
#include "kit_platform/PlatformFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kit::platform::CursorImage;
using kit::platform::ReadCursor;

// Low byte first, so 0x1234 is appended as 34 12; bits above the sixteenth are dropped.
void Put16(Bytes& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

// One image in a cursor container.
Bytes Container(const Bytes& image, int w, int h, int hotX, int hotY, unsigned type = 2) {
  Bytes b;
  Put16(b, 0);
  Put16(b, type);
  Put16(b, 1);
  // Size fields are one byte each, so 256 would be stored as 0.
  b.push_back(static_cast<uint8_t>(w));
  b.push_back(static_cast<uint8_t>(h));
  b.push_back(0);
  b.push_back(0);
  Put16(b, hotX);
  Put16(b, hotY);
  Put32(b, static_cast<uint32_t>(image.size()));
  // The image starts right after the 6-byte header and the single 16-byte entry: 6 + 16 = 22.
  // Tests that patch bytes rely on this offset.
  Put32(b, 22);
  b.insert(b.end(), image.begin(), image.end());
  return b;
}

Bytes BitmapHeader(int w, int h, int bits, int colors) {
  Bytes b;
  Put32(b, 40);
  Put32(b, w);
  // A cursor bitmap counts the colour rows and the mask rows together, hence twice the visible
  // height.
  Put32(b, h * 2);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, colors);
  Put32(b, 0);
  return b;
}

// pixel(x, y) gives straight ARGB, top row first.
template <class F>
Bytes Cursor32(int w, int h, int hotX, int hotY, F pixel) {
  Bytes img = BitmapHeader(w, h, 32, 0);
  // Bitmap rows are stored bottom up, so the last row is written first.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) Put32(img, pixel(x, y));
  }
  // Mask rows hold one bit per pixel, padded to 4 bytes: widths 4 and 32 both give 4, width 33
  // gives 8. All bits stay zero, leaving transparency to the alpha channel.
  int andStride = ((w + 31) / 32) * 4;
  img.insert(img.end(), static_cast<size_t>(andStride) * h, 0);
  return Container(img, w, h, hotX, hotY);
}

// A 1-bit cursor: black/white palette; `ink(x, y)` 0 transparent, 1 black, 2 white.
template <class F>
Bytes Cursor1(int w, int h, F ink) {
  Bytes img = BitmapHeader(w, h, 1, 2);
  Put32(img, 0x000000);
  Put32(img, 0xFFFFFF);
  int stride = ((w + 31) / 32) * 4;
  Bytes xorRows, andRows;
  for (int y = h - 1; y >= 0; --y) {
    // Black sets neither bit: mask 0 keeps the pixel opaque and colour index 0 picks the first
    // palette entry. The leftmost pixel is the top bit, so x = 10 lands in byte 1 as 0x20.
    Bytes xr(stride, 0), ar(stride, 0);
    for (int x = 0; x < w; ++x) {
      int v = ink(x, y);
      if (v == 0) ar[x / 8] |= 0x80 >> (x % 8);
      if (v == 2) xr[x / 8] |= 0x80 >> (x % 8);
    }
    xorRows.insert(xorRows.end(), xr.begin(), xr.end());
    andRows.insert(andRows.end(), ar.begin(), ar.end());
  }
  img.insert(img.end(), xorRows.begin(), xorRows.end());
  img.insert(img.end(), andRows.begin(), andRows.end());
  return Container(img, w, h, 1, 2);
}

Bytes PngCursor(int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  // Opaque blue alternates with half-transparent orange, which shows up swapped channels or
  // premultiplied alpha.
  for (int i = 0; i < w * h; ++i) px[i] = i % 2 ? 0x80FF8000u : 0xFF0000FFu;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // With no buffer this call only reports the size needed; the second call writes the data and
  // sets the size actually used.
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  Bytes png(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, px.data(), 0, nullptr));
  png.resize(size);
  // The hot spot's y is 4, one past the last row of an image 4 high.
  return Container(png, w, h, 3, 4);
}

// A triangle on and below the diagonal: black on the left edge and the diagonal, white between,
// transparent elsewhere. Its lack of symmetry exposes flipped rows.
uint32_t Arrow(int x, int y) { return x <= y ? (x == 0 || x == y ? 0xFF000000u : 0xFFFFFFFFu) : 0; }

TEST(CursorFile, Reads32BitCursorsWithAlphaAndHotSpot) {
  Bytes file = Cursor32(32, 32, 5, 6, Arrow);
  CursorImage img;
  std::string error;
  ASSERT_TRUE(ReadCursor(file.data(), file.size(), &img, &error)) << error;
  EXPECT_EQ(img.width, 32);
  EXPECT_EQ(img.height, 32);
  EXPECT_EQ(img.hotX, 5);
  EXPECT_EQ(img.hotY, 6);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(img.argb[y * 32 + x], Arrow(x, y)) << x << "," << y;
  }
}

TEST(CursorFile, ReadsMonochromeCursorsThroughTheirMask) {
  auto ink = [](int x, int y) { return x > y ? 0 : (x == 0 ? 1 : 2); };
  Bytes file = Cursor1(16, 16, ink);
  CursorImage img;
  std::string error;
  ASSERT_TRUE(ReadCursor(file.data(), file.size(), &img, &error)) << error;
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 16);
  EXPECT_EQ(img.argb[0 * 16 + 5], 0u);                // transparent
  EXPECT_EQ(img.argb[5 * 16 + 0], 0xFF000000u);       // black
  EXPECT_EQ(img.argb[5 * 16 + 3], 0xFFFFFFFFu);       // white
  EXPECT_EQ(img.hotX, 1);
  EXPECT_EQ(img.hotY, 2);
}

TEST(CursorFile, ReadsPngImagesInside) {
  Bytes file = PngCursor(8, 4);
  CursorImage img;
  std::string error;
  ASSERT_TRUE(ReadCursor(file.data(), file.size(), &img, &error)) << error;
  EXPECT_EQ(img.width, 8);
  EXPECT_EQ(img.height, 4);
  EXPECT_EQ(img.argb[0], 0xFF0000FFu);
  EXPECT_EQ(img.argb[1], 0x80FF8000u);
  EXPECT_EQ(img.hotX, 3);
  EXPECT_EQ(img.hotY, 3);  // kept inside the image
}

TEST(CursorFile, RefusesCutAndForeignFiles) {
  for (const Bytes& good : {Cursor32(32, 32, 0, 0, Arrow), Cursor1(16, 16, [](int, int) { return 1; }),
                            PngCursor(8, 8)}) {
    // The cuts fall around the structure's borders: 6 leaves no entry, 21 ends one byte before the
    // entry does, and 61 one byte before the 40-byte bitmap header does (22 + 40 = 62).
    for (size_t cut : {size_t{0}, size_t{3}, size_t{6}, size_t{21}, size_t{30}, size_t{61},
                       good.size() / 2, good.size() - 1}) {
      CursorImage img;
      std::string error;
      EXPECT_FALSE(ReadCursor(good.data(), cut, &img, &error)) << cut << " of " << good.size();
      EXPECT_FALSE(error.empty());
    }
  }
  Bytes icon = Container(BitmapHeader(1, 1, 32, 0), 1, 1, 0, 0, 1);
  CursorImage img;
  EXPECT_FALSE(ReadCursor(icon.data(), icon.size(), &img, nullptr));
  // An offset that points outside the file.
  Bytes file = Cursor32(4, 4, 0, 0, Arrow);
  // Low byte of the image offset: 22 becomes 255, while the file has 22 + 40 + 64 + 16 = 142
  // bytes.
  file[18] = 0xFF;
  EXPECT_FALSE(ReadCursor(file.data(), file.size(), &img, nullptr));
  // A bitmap that claims a huge size.
  file = Cursor32(4, 4, 0, 0, Arrow);
  // The bitmap's width follows its 4-byte size field; these two bytes turn 4 into 65535.
  file[22 + 4] = 0xFF;
  file[22 + 5] = 0xFF;
  EXPECT_FALSE(ReadCursor(file.data(), file.size(), &img, nullptr));
}

TEST(CursorFile, SetWindowCursorFileKeepsTheArrowOnBadFiles) {
  lumatest::TempDir dir;
  Bytes good = Cursor32(32, 32, 0, 0, Arrow);
  std::ofstream(dir.File("good.cur"), std::ios::binary)
      .write(reinterpret_cast<const char*>(good.data()), static_cast<long>(good.size()));
  // Forty bytes hold the container's 22 and only 18 of the bitmap header.
  std::ofstream(dir.File("bad.cur"), std::ios::binary)
      .write(reinterpret_cast<const char*>(good.data()), 40);
  kit::platform::ResetSettings();
  KitHarnessSetHeadless(true);
  EXPECT_EQ(KitSetWindowCursorFile(dir.File("good.cur").c_str()), 0);  // before the start too
  ASSERT_EQ(KitInit(), 0);
  EXPECT_EQ(KitSetWindowCursorFile(dir.File("good.cur").c_str()), 0);
  EXPECT_EQ(KitSetWindowCursorFile(dir.File("bad.cur").c_str()), -1);
  EXPECT_EQ(KitSetWindowCursorFile(dir.File("none.cur").c_str()), -1);
  EXPECT_EQ(kit::platform::S().cursor, nullptr);
  KitEnd();
  KitHarnessSetHeadless(false);
  kit::platform::ResetSettings();
}

}  // namespace
