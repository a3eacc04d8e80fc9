// Lays CP932 text out in a font, measures it and draws it through the compositor.
#pragma once
#include <cstddef>
#include <vector>

#include "kit/KitTypes.h"
#include "kit/font/Font.h"

namespace kit::font {

struct PlacedGlyph {
  const Glyph* glyph;
  int x, y;  // box position from the text's top-left
};

struct TextLayout {
  int width = 0;   // widest line, edge included
  int lines = 1;
  std::vector<PlacedGlyph> glyphs;
};

// Lays out the first `length` bytes (to the first NUL) of the text. The font's
// mutex must be held while the layout's glyph pointers are used.
void LayOut(Font& font, KitHandle handle, const char* text, size_t length, TextLayout* out);

// The laid-out glyphs in the text colour over the edge colour.
TextImage RenderLayout(const TextLayout& layout, KitColor color, KitColor edgeColor);

}  // namespace kit::font
