// The image codecs' quick paths against the slow ones they replace: the DDS
// row paths (byte copies, channel tables, rows read straight from the file)
// against every pixel through the mask divides, the one-pass premultiply
// against the formula, the PNG writer's one encode against libpng's two.
// Random pixels, every kind of mask, odd sizes.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "GfxFixture.h"
#include "kit/gfx/ImageCodec.h"
#include "kit/gfx/ImageObject.h"

namespace {

using kit::gfx::DecodedImage;
using kit::gfx::PixelMemory;

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

struct Masks {
  const char* name;
  uint32_t pfFlags, bits, r, g, b, a;
};

// The usual layouts, the byte-wide ones in other orders, narrow and wide
// channels, odd masks (split, past the pixel's bytes) and the DX10 forms
// (bits 0: `a` holds the DXGI format).
const Masks kMasks[] = {
    {"A8R8G8B8", 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {"X8R8G8B8", 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {"A8R8G8B8 without its alpha flag", 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {"A8B8G8R8", 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {"G8R8A8B8", 0x41, 32, 0xFF00, 0xFF0000, 0xFF, 0xFF000000},
    {"R8G8B8", 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {"B8G8R8", 0x40, 24, 0xFF, 0xFF00, 0xFF0000, 0},
    {"R8G8B8 alpha past the pixel", 0x41, 24, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {"A4R4G4B4", 0x41, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {"A1R5G5B5", 0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {"R5G6B5", 0x40, 16, 0xF800, 0x7E0, 0x1F, 0},
    {"R3G3B2", 0x40, 8, 0xE0, 0x1C, 0x3, 0},
    {"L8", 0x20000, 8, 0xFF, 0, 0, 0},
    {"A8L8", 0x20001, 16, 0xFF, 0, 0, 0xFF00},
    {"A8", 0x2, 8, 0, 0, 0, 0xFF},
    {"A2R10G10B10", 0x41, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {"R16G16 and a 16-bit alpha", 0x41, 32, 0xFFFF, 0xFFFF0000, 0, 0xFFFF},
    {"split masks", 0x41, 32, 0x00F0F000, 0x0F000F00, 0x80000055, 0x000000AA},
    {"whole-word red", 0x40, 32, 0xFFFFFFFF, 0, 0, 0},
    {"DX10 B8G8R8A8", 0x4, 0, 0, 0, 0, 87},
    {"DX10 B8G8R8X8", 0x4, 0, 0, 0, 0, 88},
    {"DX10 R8G8B8A8", 0x4, 0, 0, 0, 0, 28},
};

// A DDS of random pixels. The pixel bytes are random, but some pixels have
// every bit of the alpha mask set or clear (the premultiply's short cuts);
// `opaque` sets them all.
std::vector<uint8_t> RandomDds(const Masks& m, int w, int h, std::mt19937& rng, bool opaque) {
  const bool dx10 = m.bits == 0;
  const uint32_t bits = dx10 ? 32 : m.bits;
  const uint32_t alphaMask = dx10 ? (m.a == 88 ? 0 : 0xFF000000u) : m.a;
  std::vector<uint8_t> v{'D', 'D', 'S', ' '};
  Put32(v, 124);
  Put32(v, 0x100F);
  Put32(v, h);
  Put32(v, w);
  Put32(v, w * bits / 8);
  Put32(v, 0);
  Put32(v, 1);
  for (int i = 0; i < 11; ++i) Put32(v, 0);
  Put32(v, 32);
  Put32(v, m.pfFlags);
  Put32(v, dx10 ? 0x30315844 : 0);  // "DX10"
  Put32(v, m.bits);
  for (uint32_t mask : {m.r, m.g, m.b, dx10 ? 0u : m.a}) Put32(v, mask);
  Put32(v, 0x1000);
  for (int i = 0; i < 4; ++i) Put32(v, 0);
  if (dx10) {
    Put32(v, m.a);
    Put32(v, 3);
    for (int i = 0; i < 3; ++i) Put32(v, 0);
  }
  for (int i = 0; i < w * h; ++i) {
    uint32_t p = rng();
    switch (rng() % 4) {
      case 0: p |= alphaMask; break;
      case 1: p &= ~alphaMask; break;
      default: break;
    }
    if (opaque) p |= alphaMask;
    for (uint32_t k = 0; k < bits / 8; ++k) v.push_back(static_cast<uint8_t>(p >> (8 * k)));
  }
  return v;
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Same size, flag and pixels, the padding past each row included.
::testing::AssertionResult SameImage(const DecodedImage& got, const DecodedImage& want) {
  const PixelMemory& a = *got.memory;
  const PixelMemory& b = *want.memory;
  if (a.width != b.width || a.height != b.height || a.stride != b.stride)
    return ::testing::AssertionFailure() << "size " << a.width << "x" << a.height << ", not "
                                         << b.width << "x" << b.height;
  if (got.opaque != want.opaque)
    return ::testing::AssertionFailure() << "opaque " << got.opaque << ", not " << want.opaque;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.stride; ++x)
      if (a.row(y)[x] != b.row(y)[x])
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " " << Hex(a.row(y)[x])
                                             << ", not " << Hex(b.row(y)[x]);
  return ::testing::AssertionSuccess();
}

const int kSizes[][2] = {{1, 1}, {3, 5}, {16, 2}, {17, 3}, {33, 4}, {64, 3}, {65, 7}, {250, 2}};

// The formula the premultiply must give: round(c * a / 255), each channel.
uint32_t Premultiplied(uint32_t v) {
  uint32_t a = v >> 24;
  auto c = [&](int s) { return ((((v >> s) & 0xFF) * a * 2 + 255) / 510) << s; };
  return (a << 24) | c(16) | c(8) | c(0);
}

}  // namespace

TEST(DdsRowPaths, GiveWhatEveryPixelThroughTheMasksGives) {
  std::mt19937 rng(20240611);
  int opaqueSeen = 0;
  for (const Masks& m : kMasks)
    for (const auto& size : kSizes)
      for (bool opaque : {false, true}) {
        SCOPED_TRACE(::testing::Message() << m.name << " " << size[0] << "x" << size[1]
                                          << (opaque ? " opaque" : ""));
        std::vector<uint8_t> file = RandomDds(m, size[0], size[1], rng, opaque);
        DecodedImage fast, slow, viaDispatch;
        ASSERT_TRUE(kit::gfx::DecodeDdsPerPixel(file.data(), file.size(), &slow, 1 << 20));
        ASSERT_TRUE(kit::gfx::DecodeDds(file.data(), file.size(), &fast, 1 << 20));
        ASSERT_TRUE(kit::gfx::DecodeImage(file.data(), file.size(), &viaDispatch));
        EXPECT_TRUE(SameImage(fast, slow));
        EXPECT_TRUE(SameImage(viaDispatch, slow));
        opaqueSeen += slow.opaque;
        // One byte short of the pixels: both refuse it.
        file.pop_back();
        EXPECT_FALSE(kit::gfx::DecodeDds(file.data(), file.size(), &fast, 1 << 20));
        EXPECT_FALSE(kit::gfx::DecodeDdsPerPixel(file.data(), file.size(), &slow, 1 << 20));
      }
  EXPECT_GT(opaqueSeen, 50);  // both answers of the opaque flag were compared
}

TEST(DdsRowPaths, OnlyTheUsualMasksAreReadInPlace) {
  std::mt19937 rng(7);
  for (const Masks& m : kMasks) {
    std::vector<uint8_t> file = RandomDds(m, 5, 3, rng, false);
    kit::gfx::DdsRows rows;
    bool inPlace = kit::gfx::DdsRowsInPlace(file.data(), 148, &rows);
    const std::string name = m.name;
    bool usual = name == "A8R8G8B8" || name == "X8R8G8B8" || name == "DX10 B8G8R8A8" ||
                 name == "DX10 B8G8R8X8" || name == "A8R8G8B8 without its alpha flag";
    EXPECT_EQ(inPlace, usual) << name;
    if (!inPlace) continue;
    EXPECT_EQ(rows.width, 5);
    EXPECT_EQ(rows.height, 3);
    EXPECT_EQ(rows.offset, m.bits == 0 ? 148u : 128u) << name;
    EXPECT_EQ(rows.alpha, name == "A8R8G8B8" || name == "DX10 B8G8R8A8") << name;
  }
}

// KitLoadImage reads such files' rows straight into the pixels: the same
// image as the whole file decoded from memory.
TEST_F(GfxTest, DdsRowsReadFromTheFileGiveTheDecodedImage) {
  std::mt19937 rng(99);
  int n = 0;
  for (const Masks& m : kMasks) {
    for (const auto& size : kSizes) {
      for (bool opaque : {false, true}) {
        SCOPED_TRACE(::testing::Message() << m.name << " " << size[0] << "x" << size[1]
                                          << (opaque ? " opaque" : ""));
        std::vector<uint8_t> file = RandomDds(m, size[0], size[1], rng, opaque);
        DecodedImage want;
        ASSERT_TRUE(kit::gfx::DecodeDdsPerPixel(file.data(), file.size(), &want, 1 << 20));
        const std::string name = "d" + std::to_string(n++) + ".dds";
        // Bytes past the pixels (mip levels) change nothing; a file short of them does not load.
        std::vector<uint8_t> longer = file, shorter = file;
        longer.insert(longer.end(), 37, 0xA5);
        shorter.pop_back();
        WriteFile(name, file);
        WriteFile("longer.dds", longer);
        WriteFile("shorter.dds", shorter);
        for (const std::string& which : {name, std::string("longer.dds")}) {
          KitHandle h = KitLoadImage(Path(which).c_str(), 0);
          ASSERT_NE(h, -1) << which;
          auto image = kit::gfx::GetImage(h);
          ASSERT_TRUE(image && image->store && image->store->memory);
          EXPECT_TRUE(SameImage(DecodedImage{image->store->memory, image->store->opaque}, want))
              << which;
          KitDeleteHandle(h);
        }
        EXPECT_EQ(KitLoadImage(Path("shorter.dds").c_str(), 0), -1);
      }
    }
  }
}

TEST(Premultiply, EveryChannelAndAlphaGivesTheRoundedProduct) {
  // Every alpha with every channel value, each channel in a different place.
  std::vector<uint32_t> row(256 * 256);
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c)
      row[a * 256 + c] = (a << 24) | (c << 16) | ((255 - c) << 8) | (c ^ 0x5A);
  std::vector<uint32_t> got = row;
  EXPECT_EQ(kit::gfx::PremultiplyRow(got.data(), static_cast<int>(got.size())), 0u);
  for (size_t i = 0; i < row.size(); ++i)
    ASSERT_EQ(got[i], Premultiplied(row[i])) << std::hex << "from 0x" << row[i];
  // The same pixels shuffled, and from an odd start: every pair of alphas side by side.
  std::shuffle(row.begin(), row.end(), std::mt19937(1));
  got = row;
  EXPECT_EQ(kit::gfx::PremultiplyRow(got.data() + 1, static_cast<int>(got.size()) - 1), 0u);
  EXPECT_EQ(got[0], row[0]);
  for (size_t i = 1; i < row.size(); ++i)
    ASSERT_EQ(got[i], Premultiplied(row[i])) << std::hex << "from 0x" << row[i];
  // The AND of the alphas, and a row of opaque pixels left as it was.
  std::vector<uint32_t> opaque{0xFF123456, 0xFFFFFFFF, 0xFF000000};
  EXPECT_EQ(kit::gfx::PremultiplyRow(opaque.data(), 3), 0xFFu);
  EXPECT_EQ(opaque, (std::vector<uint32_t>{0xFF123456, 0xFFFFFFFF, 0xFF000000}));
  std::vector<uint32_t> mixed{0xFF123456, 0xF0FFFFFF, 0x0F000000};
  EXPECT_EQ(kit::gfx::PremultiplyRow(mixed.data(), 3), 0xF0u & 0x0Fu);
  EXPECT_EQ(kit::gfx::PremultiplyRow(mixed.data(), 0), 0xFFu);
  std::vector<uint32_t> clear{0x00FFFFFF, 0x00123456, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000001};
  EXPECT_EQ(kit::gfx::PremultiplyRow(clear.data(), 5), 0u);
  EXPECT_EQ(clear, (std::vector<uint32_t>{0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000001}));
  std::vector<uint32_t> opaqueThenOdd{0xFF000000, 0xFF000000, 0x80FF0000};
  EXPECT_EQ(kit::gfx::PremultiplyRow(opaqueThenOdd.data(), 3), 0x80u);
  EXPECT_EQ(opaqueThenOdd[2], 0x80800000u);
}

TEST(Premultiply, OnePassGivesWhatTheTwoPassesGave) {
  std::mt19937 rng(3);
  for (const auto& size : kSizes) {
    for (int kind = 0; kind < 3; ++kind) {
      // kind 0: random alphas; 1: all opaque; 2: half opaque, the first pixel not.
      PixelMemory one(size[0], size[1]), two(size[0], size[1]), from(size[0], size[1]);
      for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x) {
          uint32_t v = rng();
          if (kind == 1 || (kind == 2 && rng() % 2)) v |= 0xFF000000u;
          if (kind == 2 && x == 0 && y == 0) v = (v & 0xFFFFFF) | 0x7F000000u;
          one.row(y)[x] = two.row(y)[x] = from.row(y)[x] = v;
        }
      bool opaque = kit::gfx::AllOpaque(two);
      if (!opaque) kit::gfx::Premultiply(two);
      EXPECT_EQ(kit::gfx::PremultiplyNotingOpaque(one), opaque);
      EXPECT_EQ(opaque, kind == 1);
      for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x) {
          ASSERT_EQ(one.row(y)[x], two.row(y)[x]);
          ASSERT_EQ(one.row(y)[x], Premultiplied(from.row(y)[x]));
        }
    }
  }
}

// Decoded into memory not cleared first: every pixel is the file's, and the
// padding past each row is zero as it was.
TEST(PngDecode, RandomStraightAlphaGivesThePremultipliedPixels) {
  std::mt19937 rng(11);
  for (const auto& size : kSizes) {
    for (bool opaque : {false, true}) {
      const int w = size[0], h = size[1];
      std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
      for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(rng());
      for (size_t i = 3; i < rgba.size(); i += 4) {
        if (opaque || rng() % 4 == 0) rgba[i] = 255;
        else if (rng() % 3 == 0) rgba[i] = 0;
      }
      png_image img;
      std::memset(&img, 0, sizeof img);
      img.version = PNG_IMAGE_VERSION;
      img.width = w;
      img.height = h;
      img.format = PNG_FORMAT_RGBA;
      png_alloc_size_t bytes = 0;
      ASSERT_TRUE(png_image_write_to_memory(&img, nullptr, &bytes, 0, rgba.data(), w * 4, nullptr));
      std::vector<uint8_t> file(bytes);
      ASSERT_TRUE(png_image_write_to_memory(&img, file.data(), &bytes, 0, rgba.data(), w * 4, nullptr));
      DecodedImage got;
      ASSERT_TRUE(kit::gfx::DecodePng(file.data(), bytes, &got, 1 << 20));
      EXPECT_EQ(got.opaque, opaque);
      const PixelMemory& m = *got.memory;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < m.stride; ++x) {
          uint32_t want = 0;
          if (x < w) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            want = Premultiplied((static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2]);
          }
          ASSERT_EQ(m.row(y)[x], want) << x << "," << y << " of " << w << "x" << h;
        }
    }
  }
}

// The PNG writer, written once into room for the largest stream, gives the
// bytes of libpng asked for the size and then for the stream, from straight
// pixels worked out here.
TEST(PngEncode, GivesTheStreamOfTheStraightPixels) {
  std::mt19937 rng(5);
  for (const auto& size : kSizes) {
    for (bool opaque : {false, true}) {
      const int w = size[0], h = size[1], stride = w + 3;
      std::vector<uint32_t> bits(static_cast<size_t>(stride) * h);
      for (uint32_t& v : bits) {
        const uint32_t a = rng() % 3 == 0 ? (rng() % 2 ? 255 : 0) : rng() & 0xFF;
        v = (a << 24) | (rng() & 0xFFFFFF);  // colour above alpha too: cut to 255 when straight
      }
      std::vector<uint8_t> straight;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t v = bits[static_cast<size_t>(y) * stride + x];
          const uint32_t a = opaque ? 255 : v >> 24;
          for (int s : {0, 8, 16}) {
            uint32_t c = (v >> s) & 0xFF;
            if (a == 0) c = 0;
            else if (a < 255) c = std::min<uint32_t>(255, (c * 255 + a / 2) / a);
            straight.push_back(static_cast<uint8_t>(c));
          }
          if (!opaque) straight.push_back(static_cast<uint8_t>(a));
        }
      png_image img;
      std::memset(&img, 0, sizeof img);
      img.version = PNG_IMAGE_VERSION;
      img.width = w;
      img.height = h;
      img.format = opaque ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
      png_alloc_size_t bytes = 0;
      const int rowStride = w * (opaque ? 3 : 4);
      ASSERT_TRUE(png_image_write_to_memory(&img, nullptr, &bytes, 0, straight.data(), rowStride, nullptr));
      std::string want(bytes, '\0');
      ASSERT_TRUE(png_image_write_to_memory(&img, want.data(), &bytes, 0, straight.data(), rowStride, nullptr));
      want.resize(bytes);
      std::string got = "old contents";
      ASSERT_TRUE(kit::gfx::EncodePng(bits.data(), w, h, stride, opaque, &got));
      EXPECT_TRUE(got == want) << w << "x" << h << (opaque ? " opaque" : "") << ": " << got.size()
                               << " bytes, not " << want.size();
    }
  }
}
