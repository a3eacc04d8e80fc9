// CP932 text -> Unicode code points, through a table built once from iconv.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kit::font {

// Code point of the character at text[i] (of `length` bytes); sets *used to
// the bytes it takes (1 or 2). Bytes that do not decode give '?'; a lead byte
// cut off by the end of the text takes 1 byte and gives 0 (nothing to draw).
char32_t DecodeCp932(const char* text, size_t length, size_t i, size_t* used);

// Whole text to code points (used for font names).
std::u32string Cp932ToCodePoints(const char* text, size_t length);

}  // namespace kit::font
