// Font-data files as kit fonts: the file is read through the installed
// stream table (so it may lie in an archive), parsed, and handed to the kit
// as a font whose glyph cache is filled from the file's images.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitFontData.h"
#include "kit/formats/FontData.h"

namespace {

using formats::FontDataImage;

// Fills the kit's glyph cache from a parsed font. It keeps the font data alive, holds the bits per
// pixel chosen for it, and owns the kerning pairs that the font description points to.
class DataFontSource : public KitDataFontSource {
 public:
  explicit DataFontSource(std::shared_ptr<FontDataImage> data, int bitsPerPixel)
      : data_(std::move(data)), bits_(bitsPerPixel) {}

  // FontCacheAddGlyphs of a data font: the glyphs come from the file.
  int AddGlyphs(KitHandle font, int count, const uint32_t* codes,
                const uint32_t* secondCodes) override {
    // A call without codes only flushes the texture; the -1 says that no cell was filled.
    if (count < 1) {
      KitFontCacheFlushTexture(font);
      return -1;
    }
    if (!KitIsGraphicsDeviceReady()) return -1;
    int last = -1;
    for (int i = 0; i < count; ++i) {
      // Entries with a second code are passed over, as glyphs are looked up by a single code.
      if (secondCodes && secondCodes[i] != 0) continue;
      const formats::FontDataGlyph* g = data_->Find(codes[i]);
      if (!g) continue;
      const uint8_t* image = data_->GlyphImage(*g, bits_);
      if (!image) continue;  // an image outside the file draws nothing
      // The blit has to come before the next GlyphImage call, because packed glyphs share one work
      // area.
      int cell = KitFontCacheBlitGlyph(font, codes[i], bits_, image, g->width, g->height,
                                       static_cast<int>(g->pitch), g->xOffset, g->yOffset,
                                       g->advance);
      // Skipped or failed codes leave the result alone: if the first of three codes lands in cell
      // 5 and the others are not found, 5 is returned.
      if (cell >= 0) last = cell;
    }
    KitFontCacheFlushTexture(font);
    return last;
  }

  std::vector<KitKerningPair> kerning;

 private:
  std::shared_ptr<FontDataImage> data_;
  int bits_;
};

// Sets up the font behind an existing handle; file and memory loads both end here. On failure it
// returns -1 and leaves deleting the handle to its callers.
int FontDataParse(const KitFontCreateSettings& settings, KitHandle handle, const void* image,
                  size_t size, int edgeSize, int async) {
  std::shared_ptr<FontDataImage> data = FontDataImage::Parse(image, size);
  if (!data) return -1;
  const formats::FontDataDescription& d = data->description();
  const int edge = edgeSize < 0 ? 0 : edgeSize;
  int bits = 0;
  const int fontType = formats::FontDataFontType(data->imageFormat(), edge, settings.fontType, &bits);
  auto source = std::make_shared<DataFontSource>(data, bits);
  // All pairs are added before the description takes their address below, since a later push_back
  // could move them.
  for (const auto& k : data->kerning()) source->kerning.push_back({k.first, k.second, k.adjust});
  KitDataFontDesc desc{};
  desc.size = d.size;
  desc.thickness = d.thickness;
  desc.lineHeight = d.lineHeight;
  desc.baseLine = d.baseLine;
  desc.italic = d.italic;
  desc.cellSize = d.cellSize;
  desc.charSet = d.charSet;
  desc.fontType = fontType;
  desc.edgeSize = edge;
  desc.bitsPerPixel = bits;
  desc.kerning = source->kerning.empty() ? nullptr : source->kerning.data();
  desc.kerningCount = static_cast<int>(source->kerning.size());
  if (KitSystemFontSetup(handle, desc, source) != 0) return -1;
  // The edge widens the cell on both sides: with no cell size, a size of 24 and an edge of 2 give
  // 24 + 2 * 2 = 28.
  const int cell = (d.cellSize > 0 ? d.cellSize : d.size) + 2 * edge;
  if (KitFontCacheSetup(handle, cell, cell) != 0) return -1;
  return 0;
}

int FontDataLoadFile(const KitFontCreateSettings& settings, KitHandle handle,
                     const std::u16string& path, int edgeSize, int async) {
  const KitStreamTable* table = KitGetStreamTable();
  const std::string shown = KitUtf16ToCp932(path);
  KitStreamId file = table->open(path.c_str(), 0, 1, 0);
  if (!file) {
    KitLogAddFormat("Font Data File Open Error : %s", shown.c_str());
    return -1;
  }
  // The file size is the position reached at the end, so the seek back to the start must come
  // before the read.
  table->seek(file, 0, 2);
  const int64_t size = table->tell(file);
  table->seek(file, 0, 0);
  std::vector<uint8_t> image;
  bool ok = size >= 0;
  if (ok) {
    try {
      image.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    KitLogAddFormat("Font Data File Load : Memory Alloc Error : %s", shown.c_str());
    table->close(file);
    return -1;
  }
  // An empty file skips the read and then fails in the parser, which refuses anything under 24
  // bytes.
  int64_t got = image.empty() ? 0 : table->read(image.data(), 1, image.size(), file);
  while (table->idleCheck(file) == 0) KitWait(1);
  table->close(file);
  if (got != size) return -1;
  return FontDataParse(settings, handle, image.data(), image.size(), edgeSize, async);
}

KitHandle FontDataCreateHandle(const KitFontCreateSettings& settings, const std::u16string& path,
                               int edgeSize, int async) {
  KitHandle handle = KitAddHandle(KIT_HANDLE_FONT);
  if (handle == -1 || handle == 0) return -1;
  if (async) {
    // The body may run after this function has returned, so it captures the settings and the path
    // by value.
    auto body = [settings, handle, path, edgeSize]() {
      return FontDataLoadFile(settings, handle, path, edgeSize, 1) == 0;
    };
    // The caller gets the handle before the outcome of the load is known. Only a failure to queue
    // deletes it here; a failed load shows as false from the body.
    if (KitQueueASyncLoad(handle, body) != 0) {
      KitDeleteHandle(handle);
      return -1;
    }
    return handle;
  }
  if (FontDataLoadFile(settings, handle, path, edgeSize, 0) != 0) {
    KitDeleteHandle(handle);
    return -1;
  }
  return handle;
}

}  // namespace

KitHandle KitLoadFontDataFile(const char* path, int edgeSize) {
  if (!path) return -1;
  // The converted string is a temporary that lasts until the call returns, by which time the path
  // has been copied into a u16string.
  return KitLoadFontDataFileW(KitCp932ToUtf16(path).c_str(), edgeSize);
}

KitHandle KitLoadFontDataFileW(const char16_t* path, int edgeSize) {
  if (!path) return -1;
  return FontDataCreateHandle(KitGetFontCreateSettings(), path, edgeSize, KitGetASyncLoadFlag());
}

KitHandle KitLoadFontDataFromMemory(const KitFontCreateSettings& settings, const void* image,
                                    int size, int edgeSize, KitHandle wanted, int async) {
  if (!image || size <= 0) return -1;
  KitHandle handle = wanted;
  // A wanted handle is reused only if it is a font; otherwise a new one is added. On failure the
  // new handle is deleted, while one passed in by the caller stays.
  const bool made = !(wanted > 0 && KitGetHandleType(wanted) == KIT_HANDLE_FONT);
  if (made) handle = KitAddHandle(KIT_HANDLE_FONT);
  if (handle == -1 || handle == 0) return -1;
  auto fail = [&]() {
    if (made) KitDeleteHandle(handle);
    return -1;
  };
  if (async) {
    // The caller's bytes may be gone by the time the load runs.
    auto copy = std::make_shared<std::vector<uint8_t>>();
    try {
      copy->assign(static_cast<const uint8_t*>(image), static_cast<const uint8_t*>(image) + size);
    } catch (const std::bad_alloc&) {
      return fail();
    }
    // Capturing the shared pointer keeps the bytes alive as long as the body exists, and copying
    // the body does not copy them.
    auto body = [settings, handle, copy, edgeSize]() {
      return FontDataParse(settings, handle, copy->data(), copy->size(), edgeSize, 1) == 0;
    };
    if (KitQueueASyncLoad(handle, body) != 0) return fail();
    return handle;
  }
  if (FontDataParse(settings, handle, image, static_cast<size_t>(size), edgeSize, 0) != 0)
    return fail();
  return handle;
}
