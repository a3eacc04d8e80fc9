// Font-data files the fuzz targets found: each read from its corpus in a
// block of exactly its size. Parsing and drawing every glyph stays within
// the file and holds no memory the file's bytes could not fill.
#include <gtest/gtest.h>

#include "kit/formats/FontData.h"
#include "support/CorpusInput.h"

TEST(FoundFontDataInputs, DrawEveryGlyphWithinBoundedMemory) {
  const char* const names[] = {
      // A packed glyph whose head claims 1.97 GB from a few bytes of stream.
      "fontdata-2gb-allocation.bin",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    CorpusInput in = ReadCorpusInput("fuzz_formats_fontdata", name);
    ASSERT_TRUE(in.found);
    const size_t before = HeapBytesInUse();
    auto font = formats::FontDataImage::Parse(in.bytes.get(), in.size);
    if (!font) continue;
    for (int bits : {0, 4, 8})
      for (const formats::FontDataGlyph& g : font->glyphs()) font->GlyphImage(g, bits);
    // The glyph table, its code index and a work area no larger than the file could unpack to.
    EXPECT_LT(HeapBytesInUse() - before, size_t{4} << 20);
  }
}
