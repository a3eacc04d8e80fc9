// What the font-data reader builds its fonts with: an empty font handle that
// it fills with metrics and a glyph source. Glyphs reach the cache on demand,
// when text drawn or measured needs them.
#include "kit/KitFontData.h"

#include <algorithm>

#include "kit/font/Font.h"
#include "kit/font/FontRegistry.h"

namespace {

std::shared_ptr<kit::font::Font> FontOf(KitHandle handle) {
  if (handle <= 0) return nullptr;
  return kit::Get<kit::font::Font>(handle, KIT_HANDLE_FONT);
}

}  // namespace

KitFontCreateSettings KitGetFontCreateSettings() {
  kit::font::FontSettings s = kit::font::CurrentDefaults();
  return KitFontCreateSettings{s.size, s.thick, s.fontType, s.charSet, s.edgeSize};
}

KitHandle KitAddHandle(int type) {
  if (type != KIT_HANDLE_FONT) return -1;
  auto font = std::make_shared<kit::font::Font>();
  font->isData = true;  // nothing to draw until the set-up
  font->settings = kit::font::CurrentDefaults();
  return kit::AddObject(KIT_HANDLE_FONT, font);
}

int KitSystemFontSetup(KitHandle handle, const KitDataFontDesc& desc,
                       std::shared_ptr<KitDataFontSource> source) {
  auto font = FontOf(handle);
  if (!font || desc.size <= 0 || desc.kerningCount < 0) return -1;
  if (desc.bitsPerPixel != 0 && desc.bitsPerPixel != 4 && desc.bitsPerPixel != 8) return -1;
  std::lock_guard<std::recursive_mutex> lock(font->mutex);
  font->SetupData(desc, std::move(source));
  return 0;
}

int KitFontCacheSetup(KitHandle handle, int cellWidth, int cellHeight) {
  auto font = FontOf(handle);
  if (!font || cellWidth < 0 || cellHeight < 0 || cellWidth > 4096 || cellHeight > 4096)
    return -1;
  std::lock_guard<std::recursive_mutex> lock(font->mutex);
  font->cellWidth = cellWidth;
  font->cellHeight = cellHeight;
  return 0;
}

int KitFontCacheBlitGlyph(KitHandle handle, uint32_t code, int bitsPerPixel, const void* image,
                          int width, int height, int pitch, int xOffset, int yOffset,
                          int advance) {
  auto font = FontOf(handle);
  if (!font) return -1;
  std::lock_guard<std::recursive_mutex> lock(font->mutex);
  if (!font->dataReady) return -1;
  return font->StoreDataGlyph(code, bitsPerPixel, image, width, height, pitch, xOffset, yOffset,
                              advance);
}

int KitFontCacheFlushTexture(KitHandle handle) {
  // Glyphs are composited from memory; there is no texture to update.
  return FontOf(handle) ? 0 : -1;
}

int KitIsGraphicsDeviceReady() { return 1; }
