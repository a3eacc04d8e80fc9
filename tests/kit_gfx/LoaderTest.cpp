// Image files: every reader on small files written here, PNG saving, bad
// files, sheets cut into cells and background loads.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "GfxFixture.h"
#include "kit/gfx/PixelStore.h"

namespace {

// Writes small image files in several formats and checks that loading turns them into the expected
// premultiplied pixels, that damaged files are refused, and how saving and background loading
// behave. PNG, JPEG and TIFF files are made through their libraries, while Bmp and DdsHeader build
// the bytes by hand from Put16 and Put32, which write the low byte first as both formats need.
// Tests of background loads switch KitSetASyncLoadFlag on only around the load and call
// KitWaitASyncLoadAll before they check the result. FileSizeLimit makes file writes fail on
// purpose for the last test.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// Straight RGBA bytes -> PNG file.
bool WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), w * 4, nullptr) != 0;
}

// One colour over the whole image keeps the loss of JPEG small; the tests still compare with a
// tolerance.
void WriteJpeg(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  FILE* f = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(w * 3);
  for (int x = 0; x < w; ++x) row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void WriteTiff(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Marks the fourth sample as straight alpha, so the reader has to premultiply it.
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  for (int y = 0; y < h; ++y)
    TIFFWriteScanline(t, const_cast<uint8_t*>(rgba.data()) + y * w * 4, y, 0);
  TIFFClose(t);
}

// A bitmap file of `bpp` bits with a 40-byte header (56 with bit fields), rows bottom-up.
std::vector<uint8_t> Bmp(int w, int h, int bpp, uint32_t compression,
                         const std::vector<uint32_t>& palette, const std::vector<uint8_t>& rows,
                         const std::vector<uint32_t>& masks = {}) {
  // The four masks, 16 bytes, belong to the longer header, hence 40 + 16 = 56. Pass either none or
  // four, or the offset below no longer matches.
  uint32_t header = masks.empty() ? 40 : 56;
  // Pixels start after the 14-byte file header, the info header and 4 bytes per palette entry: 14
  // + 40 + 8 = 62 for two colours.
  uint32_t off = 14 + header + static_cast<uint32_t>(palette.size()) * 4;
  std::vector<uint8_t> v{'B', 'M'};
  Put32(v, off + static_cast<uint32_t>(rows.size()));
  Put32(v, 0);
  Put32(v, off);
  Put32(v, header);
  Put32(v, w);
  // A positive height means bottom-up rows; the caller passes them in that order and already
  // padded to 4 bytes.
  Put32(v, h);
  Put16(v, 1);
  Put16(v, bpp);
  Put32(v, compression);
  Put32(v, static_cast<uint32_t>(rows.size()));
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, static_cast<uint32_t>(palette.size()));
  Put32(v, 0);
  for (uint32_t m : masks) Put32(v, m);
  for (uint32_t c : palette) Put32(v, c);
  v.insert(v.end(), rows.begin(), rows.end());
  return v;
}

// Builds the 128 bytes before the pixels: the 4-byte mark and 31 values of 4 bytes. The caller
// appends the pixel data or compressed blocks. For plain pixels fourcc is 0; for compressed ones
// the bit count and masks are 0.
std::vector<uint8_t> DdsHeader(int w, int h, uint32_t pfFlags, uint32_t fourcc, uint32_t bits,
                               uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  std::vector<uint8_t> v{'D', 'D', 'S', ' '};
  Put32(v, 124);
  Put32(v, 0x1 | 0x2 | 0x4 | 0x1000);
  Put32(v, h);
  Put32(v, w);
  Put32(v, 0);
  Put32(v, 0);
  Put32(v, 1);
  for (int i = 0; i < 11; ++i) Put32(v, 0);
  Put32(v, 32);
  Put32(v, pfFlags);
  Put32(v, fourcc);
  Put32(v, bits);
  Put32(v, r);
  Put32(v, g);
  Put32(v, b);
  Put32(v, a);
  Put32(v, 0x1000);
  for (int i = 0; i < 4; ++i) Put32(v, 0);
  return v;
}

// The first letter ends up in the lowest byte, so Put32 writes the letters to the file in reading
// order.
constexpr uint32_t FourCC(const char* s) {
  return static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) |
         (static_cast<uint32_t>(s[2]) << 16) | (static_cast<uint32_t>(s[3]) << 24);
}

}  // namespace

TEST_F(GfxTest, PngWithStraightAlphaLoadsPremultiplied) {
  ASSERT_TRUE(WritePng(Path("a.png"), 2, 2,
                       {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 64}));
  KitHandle h = Keep(KitLoadImage(Path("a.png").c_str(), 0));
  ASSERT_NE(h, -1);
  int w = 0, hh = 0;
  EXPECT_EQ(KitGetImageSize(h, &w, &hh), 0);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(hh, 2);
  // Colours are scaled by alpha: green 255 at alpha 128 becomes 0x80, white at alpha 64 becomes
  // 0x40 in each channel, and blue at alpha 0 vanishes to 0.
  EXPECT_EQ(KitGetPixel(h, 0, 0), 0xFFFF0000u);
  EXPECT_ARGB_NEAR(KitGetPixel(h, 1, 0), 0x80008000u, 1);
  EXPECT_EQ(KitGetPixel(h, 0, 1), 0u);
  EXPECT_ARGB_NEAR(KitGetPixel(h, 1, 1), 0x40404040u, 1);
}

TEST_F(GfxTest, JpegTiffAndBmpLoad) {
  WriteJpeg(Path("c.jpg"), 16, 8, 200, 100, 50);
  KitHandle j = Keep(KitLoadImage(Path("c.jpg").c_str(), 0));
  ASSERT_NE(j, -1);
  EXPECT_ARGB_NEAR(KitGetPixel(j, 5, 5), 0xFFC86432u, 3);

  WriteTiff(Path("t.tif"), 2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
  KitHandle t = Keep(KitLoadImage(Path("t.tif").c_str(), 0));
  ASSERT_NE(t, -1);
  EXPECT_EQ(KitGetPixel(t, 0, 0), 0xFFFF0000u);
  EXPECT_ARGB_NEAR(KitGetPixel(t, 1, 0), 0x80000080u, 1);

  // 24-bit, 2x2, bottom-up rows padded to 4 bytes: the first row in the file is the bottom one.
  WriteFile("b24.bmp", Bmp(2, 2, 24, 0, {},
                           {0, 0, 255, 0, 255, 0, 0, 0,         // bottom: red, green
                            255, 0, 0, 255, 255, 255, 0, 0}));  // top: blue, white
  KitHandle b = Keep(KitLoadImage(Path("b24.bmp").c_str(), 0));
  ASSERT_NE(b, -1);
  EXPECT_EQ(KitGetPixel(b, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(KitGetPixel(b, 1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(KitGetPixel(b, 0, 1), 0xFFFF0000u);
  EXPECT_EQ(KitGetPixel(b, 1, 1), 0xFF00FF00u);

  // 8-bit palette.
  WriteFile("b8.bmp", Bmp(2, 1, 8, 0, {0x00112233, 0x00AABBCC}, {1, 0, 0, 0}));
  // The row holds indices 1 and 0 plus two bytes of padding. The top byte of a palette entry is 0
  // here and must not be read as alpha: the pixels come out opaque.
  KitHandle p = Keep(KitLoadImage(Path("b8.bmp").c_str(), 0));
  ASSERT_NE(p, -1);
  EXPECT_EQ(KitGetPixel(p, 0, 0), 0xFFAABBCCu);
  EXPECT_EQ(KitGetPixel(p, 1, 0), 0xFF112233u);

  // 32-bit with bit fields and alpha: straight alpha becomes premultiplied.
  WriteFile("b32.bmp", Bmp(1, 1, 32, 3, {}, {0, 0, 255, 128},
                           {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}));
  KitHandle a = Keep(KitLoadImage(Path("b32.bmp").c_str(), 0));
  ASSERT_NE(a, -1);
  EXPECT_ARGB_NEAR(KitGetPixel(a, 0, 0), 0x80800000u, 1);
}

TEST_F(GfxTest, DdsUncompressedAndBlockCompressedLoad) {
  // Uncompressed 32-bit BGRA, as the data tools write the effect sheets.
  auto raw = DdsHeader(2, 1, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  raw.insert(raw.end(), {0, 0, 255, 255, 255, 0, 0, 128});
  WriteFile("u.dds", raw);
  KitHandle u = Keep(KitLoadImage(Path("u.dds").c_str(), 0));
  ASSERT_NE(u, -1);
  EXPECT_EQ(KitGetPixel(u, 0, 0), 0xFFFF0000u);
  EXPECT_ARGB_NEAR(KitGetPixel(u, 1, 0), 0x80000080u, 1);

  // 24-bit without alpha.
  auto rgb = DdsHeader(1, 1, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0);
  rgb.insert(rgb.end(), {0x30, 0x20, 0x10});
  WriteFile("rgb.dds", rgb);
  KitHandle r24 = Keep(KitLoadImage(Path("rgb.dds").c_str(), 0));
  ASSERT_NE(r24, -1);
  EXPECT_EQ(KitGetPixel(r24, 0, 0), 0xFF102030u);

  // BC1, four-colour block: red and blue end points, indices 0,1,2,3 across the first row.
  auto bc1 = DdsHeader(4, 4, 0x4, FourCC("DXT1"), 0, 0, 0, 0, 0);
  // End points are 5:6:5 colours, low byte first: 0xF800 is red and 0x001F blue. The index byte
  // 0xE4 is 11 10 01 00 in binary and is read from the low bits, giving 0, 1, 2, 3; the other rows
  // are index 0.
  bc1.insert(bc1.end(), {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00});
  WriteFile("bc1.dds", bc1);
  KitHandle c1 = Keep(KitLoadImage(Path("bc1.dds").c_str(), 0));
  ASSERT_NE(c1, -1);
  EXPECT_EQ(KitGetPixel(c1, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(KitGetPixel(c1, 1, 0), 0xFF0000FFu);
  // With c0 above c1, index 2 is two thirds red and one third blue, 170 and 85 or 0xAA and 0x55;
  // index 3 is the reverse.
  EXPECT_ARGB_NEAR(KitGetPixel(c1, 2, 0), 0xFFAA0055u, 1);
  EXPECT_ARGB_NEAR(KitGetPixel(c1, 3, 0), 0xFF5500AAu, 1);
  EXPECT_EQ(KitGetPixel(c1, 0, 3), 0xFFFF0000u);

  // BC1, three-colour block (c0 <= c1): index 3 is transparent.
  auto bc1t = DdsHeader(4, 4, 0x4, FourCC("DXT1"), 0, 0, 0, 0, 0);
  // Swapping the end points makes c0 the smaller one, so the same index byte now means blue, red,
  // the half-way mix and transparent.
  bc1t.insert(bc1t.end(), {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00});
  WriteFile("bc1t.dds", bc1t);
  KitHandle c1t = Keep(KitLoadImage(Path("bc1t.dds").c_str(), 0));
  ASSERT_NE(c1t, -1);
  EXPECT_EQ(KitGetPixel(c1t, 0, 0), 0xFF0000FFu);
  EXPECT_ARGB_NEAR(KitGetPixel(c1t, 2, 0), 0xFF7F007Fu, 1);
  EXPECT_EQ(KitGetPixel(c1t, 3, 0), 0u);

  // BC3: white colour, alpha end points 255 and 0; codes 0, 1, 2 across the first row.
  auto bc3 = DdsHeader(4, 4, 0x4, FourCC("DXT5"), 0, 0, 0, 0, 0);
  // Alpha codes have 3 bits, low bits first: 0x88 with a zero byte after it gives 000, 001, 010,
  // that is 0, 1, 2.
  bc3.insert(bc3.end(), {255, 0, 0x88, 0x00, 0x00, 0x00, 0x00, 0x00,   // alpha: 0,1,2 then 0s
                         0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00});
  WriteFile("bc3.dds", bc3);
  KitHandle c3 = Keep(KitLoadImage(Path("bc3.dds").c_str(), 0));
  ASSERT_NE(c3, -1);
  EXPECT_EQ(KitGetPixel(c3, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(KitGetPixel(c3, 1, 0), 0u);
  // Code 2 is 6/7 of 255 plus 1/7 of 0, about 218 = 0xDA, and premultiplied white has the same
  // value in all four channels.
  EXPECT_ARGB_NEAR(KitGetPixel(c3, 2, 0), 0xDADADADAu, 1);
}

TEST_F(GfxTest, BadFilesGiveMinusOne) {
  ASSERT_TRUE(WritePng(Path("ok.png"), 8, 8, std::vector<uint8_t>(8 * 8 * 4, 200)));
  std::ifstream in(Path("ok.png"), std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  WriteFile("cut.png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2));
  std::vector<uint8_t> garbage{'D', 'D', 'S', ' '};
  // The mark is right and the 204 bytes are longer than the 128-byte header, so a reader can get
  // as far as its meaningless fields.
  for (int i = 0; i < 200; ++i) garbage.push_back(static_cast<uint8_t>(i * 7 + 3));
  WriteFile("garbage.dds", garbage);
  WriteFile("empty.bmp", {});
  WriteFile("text.png", {'h', 'e', 'l', 'l', 'o'});
  // 16000 x 16000 x 4 is about 1 GB, claimed by a file of 128 bytes.
  auto huge = DdsHeader(16000, 16000, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  WriteFile("huge.dds", huge);  // a header asking for far more pixels than the file holds
  for (const char* name : {"cut.png", "garbage.dds", "empty.bmp", "text.png", "huge.dds", "none.png"})
    EXPECT_EQ(KitLoadImage(Path(name).c_str(), 0), -1) << name;
  KitHandle out[2] = {-7, -7};
  EXPECT_EQ(KitLoadDivImage(Path("cut.png").c_str(), 2, 2, 1, 4, 4, out, 0), -1);
  EXPECT_EQ(out[0], -7);
}

TEST_F(GfxTest, SavedPngsReadBackTheSamePixels) {
  KitHandle s = ImageOf(3, 1, {0xFFFF0000, 0x80402010, 0});
  // PNG holds straight alpha, so saving divides by alpha and loading multiplies again: 0x40 at
  // alpha 0x80 is stored as about 0x80 and comes back as 0x40, give or take one.
  ASSERT_EQ(KitSaveImagePng(s, Path("s.png").c_str()), 0);
  KitHandle back = Keep(KitLoadImage(Path("s.png").c_str(), 0));
  ASSERT_NE(back, -1);
  EXPECT_EQ(KitGetPixel(back, 0, 0), 0xFFFF0000u);
  EXPECT_ARGB_NEAR(KitGetPixel(back, 1, 0), 0x80402010u, 1);
  EXPECT_EQ(KitGetPixel(back, 2, 0), 0u);
  // A rectangle of the draw screen; an opaque screen saves opaque pixels.
  KitHandle o = ImageOf(4, 4, std::vector<uint32_t>(16, 0xFF00FF00), false);
  KitSetDrawScreen(o);
  KitDrawBox(1, 1, 2, 2, KitGetColor(0, 0, 255), 1);
  ASSERT_EQ(KitSaveDrawScreenPng(1, 1, 3, 3, Path("r.png").c_str(), 0), 0);
  KitHandle r = Keep(KitLoadImage(Path("r.png").c_str(), 0));
  int w = 0, h = 0;
  ASSERT_EQ(KitGetImageSize(r, &w, &h), 0);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(KitGetPixel(r, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(KitGetPixel(r, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(KitSaveDrawScreenPng(10, 10, 20, 20, Path("x.png").c_str(), 0), -1);
  EXPECT_EQ(KitSaveImagePng(s, Path("no/such/folder/x.png").c_str()), -1);
}

TEST_F(GfxTest, DivImageCellsMatchTheSheet) {
  // 3 x 2 cells of 2 x 2, each cell one colour.
  std::vector<uint8_t> rgba(6 * 4 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      int cell = (y / 2) * 3 + x / 2;
      uint8_t* p = &rgba[(y * 6 + x) * 4];
      p[0] = static_cast<uint8_t>(cell * 40), p[1] = 10, p[2] = 20, p[3] = 255;
    }
  ASSERT_TRUE(WritePng(Path("sheet.png"), 6, 4, rgba));
  for (int async : {0, 1}) {
    SCOPED_TRACE(async ? "background" : "at once");
    KitHandle cells[5];
    KitSetASyncLoadFlag(async);
    ASSERT_EQ(KitLoadDivImage(Path("sheet.png").c_str(), 5, 3, 2, 2, 2, cells, 0), 0);
    KitSetASyncLoadFlag(0);
    KitWaitASyncLoadAll();
    for (int i = 0; i < 5; ++i) {
      Keep(cells[i]);
      int w = 0, h = 0;
      EXPECT_EQ(KitGetImageSize(cells[i], &w, &h), 0);
      EXPECT_EQ(w, 2);
      // Green 10 and blue 20 give 0x0A14; red is 40 per cell, so cell 4 is 0xFFA00A14.
      uint32_t want = 0xFF000000u | (static_cast<uint32_t>(i * 40) << 16) | 0x0A14;
      EXPECT_EQ(KitGetPixel(cells[i], 0, 0), want) << i;
      EXPECT_EQ(KitGetPixel(cells[i], 1, 1), want) << i;
    }
  }
  KitHandle cells[4];
  EXPECT_EQ(KitLoadDivImage(Path("sheet.png").c_str(), 4, 2, 2, 4, 2, cells, 0), -1);  // too wide
  EXPECT_EQ(KitLoadDivImage(Path("sheet.png").c_str(), 5, 2, 2, 2, 2, cells, 0), -1);  // 5 > 2 x 2
  // In the background a sheet that is too small fails every cell.
  KitSetASyncLoadFlag(1);
  // The call itself succeeds, because the size of the sheet is known only once the file is read. 2
  // x 4 = 8 pixels do not fit into 6, and each handle then reports -1.
  ASSERT_EQ(KitLoadDivImage(Path("sheet.png").c_str(), 2, 2, 1, 4, 4, cells, 0), 0);
  KitSetASyncLoadFlag(0);
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitCheckHandleASyncLoad(cells[0]), -1);
  EXPECT_EQ(KitCheckHandleASyncLoad(cells[1]), -1);
}

TEST_F(GfxTest, BackgroundLoadDrawsNothingUntilLoaded) {
  ASSERT_TRUE(WritePng(Path("bg.png"), 2, 2, std::vector<uint8_t>(16, 255)));
  // Hold every loader thread so the image stays pending while it is checked.
  std::promise<void> release;
  // Each job copies the shared future, so one release lets all of them go. If an ASSERT leaves the
  // test early, destroying the promise also ends the waits, and TearDown does not hang on them.
  std::shared_future<void> gate = release.get_future().share();
  std::vector<KitHandle> blockers;
  for (int i = 0; i < 8; ++i) {
    KitHandle b = Keep(KitMakeScreen(1, 1, 1));
    KitQueueASyncLoad(b, [gate] {
      gate.wait();
      return true;
    });
  }
  KitSetASyncLoadFlag(1);
  KitHandle h = Keep(KitLoadImage(Path("bg.png").c_str(), 0));
  KitHandle missing = KitLoadImage(Path("missing.png").c_str(), 0);
  KitSetASyncLoadFlag(0);
  ASSERT_NE(h, -1);
  ASSERT_NE(missing, -1);  // a background load answers at once
  // 1 means still loading, 0 loaded and -1 failed.
  EXPECT_EQ(KitCheckHandleASyncLoad(h), 1);
  EXPECT_EQ(KitGetImageSize(h, nullptr, nullptr), -1);
  // A part can be taken from an image still loading; it becomes drawable when its source does, as
  // the draws below show.
  KitHandle sub = Keep(KitDeriveImage(0, 0, 1, 1, h));
  ASSERT_NE(sub, -1);
  KitHandle dst = Keep(KitMakeScreen(2, 2, 1));
  KitSetDrawScreen(dst);
  // A draw of a pending image is refused at once; waiting for it here would hang, as the loaders
  // are held.
  EXPECT_EQ(KitDrawImage(0, 0, h, 1), -1);
  EXPECT_EQ(KitDrawImage(0, 0, sub, 1), -1);
  EXPECT_EQ(KitGetPixel(dst, 0, 0), 0u);
  release.set_value();
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitCheckHandleASyncLoad(h), 0);
  EXPECT_EQ(KitCheckHandleASyncLoad(missing), -1);
  EXPECT_EQ(KitDrawImage(0, 0, sub, 1), 0);
  EXPECT_EQ(KitGetPixel(dst, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(KitGetPixel(dst, 1, 0), 0u);
}

// Large decoded images live in mappings of their own (what a deleted one
// held goes back to the system at once): every reader fills one whole, and a
// write past its last row faults as a sanitizer would have caught it.
TEST_F(GfxTest, LargeLoadedImagesOfEveryReaderLiveInTheirOwnMemory) {
  constexpr int kSide = 512;  // 1 MB of pixels, as a jacket
  std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
  // A row is 2048 bytes, so the colour bytes hold the row number modulo 256 and alpha is 255. The
  // last row, 511, holds 255.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(i / 2048);
  ASSERT_TRUE(WritePng(Path("big.png"), kSide, kSide, rgba));
  WriteJpeg(Path("big.jpg"), kSide, kSide, 10, 200, 30);
  WriteTiff(Path("big.tif"), kSide, kSide, rgba);
  std::vector<uint8_t> bgr(static_cast<size_t>(kSide) * kSide * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i / 1536);
  WriteFile("big.bmp", Bmp(kSide, kSide, 24, 0, {}, bgr));
  auto dds = DdsHeader(kSide, kSide, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  // The file wants blue first while the buffer has red first; with the three colours of a pixel
  // alike this makes no difference.
  dds.insert(dds.end(), rgba.begin(), rgba.end());
  WriteFile("big.dds", dds);
  // The last pixel of each (the end of the block), in the loaded image's ARGB.
  const uint32_t v = rgba[rgba.size() - 2];  // R, G and B of the last row are alike
  const uint32_t last = 0xFF000000u | v << 16 | v << 8 | v;
  const struct {
    const char* file;
    uint32_t lastPixel;
  } cases[] = {{"big.png", last},
               {"big.jpg", 0xFF0AC81Eu},
               {"big.tif", last},
               {"big.bmp", 0xFF000000u},  // rows bottom-up: the first row written is 0
               {"big.dds", last}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    KitSetASyncLoadFlag(1);
    KitHandle h = Keep(KitLoadImage(Path(c.file).c_str(), 0));
    KitSetASyncLoadFlag(0);
    KitWaitASyncLoadAll();
    int w = 0, hh = 0;
    ASSERT_EQ(KitGetImageSize(h, &w, &hh), 0);
    EXPECT_EQ(w, kSide);
    EXPECT_EQ(hh, kSide);
    EXPECT_ARGB_NEAR(KitGetPixel(h, kSide - 1, kSide - 1), c.lastPixel, 3);
  }
  // Rows of 1,216 bytes: the block does not end on a page of its own.
  constexpr int kOdd = 300;
  // 300 rows of 1,216 bytes are 364,800, a multiple of 64, so the end can touch a page boundary
  // while the start keeps the 64-byte alignment checked below.
  auto mem = kit::gfx::MakeLoadedPixelMemory(kOdd, kOdd, true);
  ASSERT_TRUE(mem);
  // The stride counts pixels, 1,216 / 4 = 304, so this is the last padding pixel of the last row.
  EXPECT_EQ(mem->row(kOdd - 1)[mem->stride - 1], 0u);  // cleared, padding too
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mem->pixels) % 64, 0u);
  // The write runs in a child process, so the fault does not end the tests. The volatile pointer
  // keeps the compiler from working out where it points.
  EXPECT_DEATH(
      {
        uint32_t* volatile past = mem->row(kOdd - 1) + mem->stride;
        *past = 1;
      },
      "");
}

namespace {

// Holds every file write of the process below `bytes` (the write past it
// fails as on a full disk) until it goes out of scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // By default this signal kills the process when a write passes the limit; ignored, the write
    // just fails. It must be ignored before the limit is lowered.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit held = old_;
    // Only the soft limit is lowered; an ordinary process could not raise the hard one again.
    held.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &held);
  }
  // The limit goes back before the handler, so the old handler is not in force while the low limit
  // still holds.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace

TEST_F(GfxTest, APngWriteThatFailsHalfWayLeavesTheOldFileAndNoTemporary) {
  std::vector<uint32_t> noise(64 * 64);
  uint32_t x = 12345;
  // Pseudo-random colours hardly compress, so the PNG of 4096 pixels is far longer than the 256
  // bytes allowed. Opaque alpha lets the final comparison be exact.
  for (uint32_t& p : noise) p = 0xFF000000u | (x = x * 1103515245u + 12345u);
  KitHandle image = ImageOf(64, 64, noise, false);
  KitSetDrawScreen(image);
  for (const char* name : {"shot_screen.png", "shot_image.png"}) {
    SCOPED_TRACE(name);
    { std::ofstream(Path(name), std::ios::binary) << "old"; }
    int answer = 0;
    {
      // The limit counts for the whole process, so its scope holds just the save; reading back and
      // reporting happen after it is gone.
      FileSizeLimit limit(256);
      answer = std::string(name) == "shot_screen.png"
                   ? KitSaveDrawScreenPng(0, 0, 64, 64, Path(name).c_str(), 0)
                   : KitSaveImagePng(image, Path(name).c_str());
    }
    EXPECT_EQ(answer, -1);
    std::ifstream in(Path(name), std::ios::binary);
    // The old text survives only if the new image is written elsewhere and takes this name once
    // complete.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
  for (const auto& entry : std::filesystem::directory_iterator(Path("")))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << entry.path();
  // Without the limit both are written whole.
  ASSERT_EQ(KitSaveDrawScreenPng(0, 0, 64, 64, Path("shot_screen.png").c_str(), 0), 0);
  KitHandle back = Keep(KitLoadImage(Path("shot_screen.png").c_str(), 0));
  ASSERT_NE(back, -1);
  EXPECT_EQ(KitGetPixel(back, 5, 7), noise[7 * 64 + 5]);
}
