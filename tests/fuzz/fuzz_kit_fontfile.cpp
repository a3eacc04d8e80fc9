// Font files registered by the game (font\\*.ttf, *.otf): registration, name
// lookup in every record of the name table, glyph rendering with edge and
// emboldening, measuring, and drawing to the end of a frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/Kit.h"
#include "kit/font/FontLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KitHandle screen = [] {
    KitHandle s = KitMakeScreen(96, 48, 1);
    KitSetDrawScreen(s);
    return s;
  }();
  const std::string key = "fuzz/font.ttf";
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  int faces = kit::font::RegisterFontFile(key, bytes);
  if (faces < 0) __builtin_trap();
  kit::font::FaceSource found;
  if (faces > 0 && kit::font::FindFace(U"FuzzSeed", &found)) {
    struct {
      int size, thick, type, edge, italic;
    } kinds[] = {{20, 9, KIT_FONTTYPE_AA8_EDGE, 2, 0}, {12, 1, KIT_FONTTYPE_NORMAL, 0, 1},
                 {16, 6, KIT_FONTTYPE_AA4_EDGE, 1, 0}};
    for (const auto& k : kinds) {
      KitHandle font = KitCreateFont("FuzzSeed", k.size, k.thick, k.type, 1, k.edge, k.italic, -1);
      if (font <= 0) __builtin_trap();
      const char* text = "Aa1\x82\xa0\n\x82\xa2Z";  // CP932 "Aa1あ\nいZ"
      int width = KitGetStringWidthToFont(text, -1, font);
      if (width < 0) __builtin_trap();
      KitDrawStringToFont(2, 2, text, 0xFFFFFF, font, 0xFF0000);
      KitDeleteHandle(font);
    }
    // Reading a pixel runs the waiting draws, as the flip ends a frame.
    KitGetPixel(screen, 0, 0);
  }
  kit::font::UnregisterFontFile(key);
  return 0;
}
