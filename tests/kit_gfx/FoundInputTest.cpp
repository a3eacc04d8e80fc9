// Images the fuzz targets found: each read from its corpus in a block of
// exactly its size, refused cleanly.
#include <gtest/gtest.h>

#include "kit/gfx/ImageCodec.h"
#include "support/CorpusInput.h"

TEST(FoundImageInputs, AreRefusedWithoutReadingPastTheEnd) {
  struct Case {
    const char* name;
    bool (*decode)(const uint8_t*, size_t, kit::gfx::DecodedImage*, int64_t);
  };
  const Case cases[] = {
      // Alpha bit fields whose mask would lie past the end of the file.
      {"image-bmp-heap-overflow.bin", kit::gfx::DecodeBmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorpusInput in = ReadCorpusInput("fuzz_kit_image", c.name);
    ASSERT_TRUE(in.found);
    kit::gfx::DecodedImage image;
    EXPECT_FALSE(c.decode(in.bytes.get(), in.size, &image, 1 << 20));
    EXPECT_FALSE(kit::gfx::DecodeImage(in.bytes.get(), in.size, &image, 1 << 20));
  }
}
