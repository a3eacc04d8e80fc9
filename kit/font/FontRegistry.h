// The kit's font settings, the default font and the font behind a handle.
#pragma once
#include <memory>

#include "kit/KitTypes.h"
#include "kit/font/Font.h"

namespace kit::font {

// Current creation defaults (KitSetFontSize, KitSetFontThickness, KitChangeFontType).
FontSettings CurrentDefaults();
// The font of a handle: -2 is the default font. Null for 0, -1, other kinds,
// dead handles, fonts still loading and failed loads.
std::shared_ptr<Font> Resolve(KitHandle handle);
// Makes a FreeType font; null when no face at all can be opened.
std::shared_ptr<Font> MakeFaceFont(const char* cp932Face, const FontSettings& settings);

}  // namespace kit::font
