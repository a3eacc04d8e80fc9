// The table covers every double-byte sequence once; iconv is not called while drawing.
#include "kit/font/Cp932Decoder.h"

#include <iconv.h>

#include <memory>
#include <mutex>
#include <vector>

namespace kit::font {
namespace {

// Bytes 0xA1 to 0xDF lie between the two lead ranges because they are half-width katakana,
// complete in one byte.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

struct Table {
  char32_t single[256];
  std::vector<char32_t> doubles;  // (lead << 8 | trail) -> code point, 0 = invalid
};

char32_t ConvertOne(iconv_t cd, const unsigned char* bytes, size_t n) {
  char in[2] = {static_cast<char>(bytes[0]), n > 1 ? static_cast<char>(bytes[1]) : '\0'};
  unsigned char out[8] = {};
  char* inp = in;
  char* outp = reinterpret_cast<char*>(out);
  size_t inLeft = n, outLeft = sizeof(out);
  // Resets the conversion state: one descriptor serves the whole table build, and a rejected
  // sequence must not affect the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
    return 0;
  // The output is UTF-32, so one code point is 4 bytes; a sequence that expands to two gives 8 and
  // counts as invalid.
  if (sizeof(out) - outLeft != 4) return 0;  // one character exactly
  return static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
}

// The first caller builds the table while others wait in call_once. It is never freed, so the
// reference holds until the process ends.
const Table& GetTable() {
  static std::once_flag once;
  static Table* table = nullptr;
  std::call_once(once, [] {
    auto* t = new Table();
    t->doubles.assign(65536, 0);
    iconv_t cd = iconv_open("UTF-32LE", "CP932");
    for (int c = 0; c < 256; ++c) t->single[c] = c < 0x80 ? static_cast<char32_t>(c) : 0;
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      for (int c = 0x80; c < 256; ++c) {
        if (IsLead(static_cast<unsigned char>(c))) continue;
        unsigned char b = static_cast<unsigned char>(c);
        t->single[c] = ConvertOne(cd, &b, 1);
      }
      for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLead(static_cast<unsigned char>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
          if (trail == 0x7F) continue;
          unsigned char b[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
          // The bytes 0x82 0xA0 land at index 0x82A0, which then holds U+3042.
          t->doubles[(lead << 8) | trail] = ConvertOne(cd, b, 2);
        }
      }
      iconv_close(cd);
    } else {
      // No converter: half-width katakana at least, by their fixed offset.
      for (int c = 0xA1; c <= 0xDF; ++c) t->single[c] = 0xFF61 + (c - 0xA1);
    }
    table = t;
  });
  return *table;
}

}  // namespace

char32_t DecodeCp932(const char* text, size_t length, size_t i, size_t* used) {
  const Table& t = GetTable();
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (!IsLead(c)) {
    *used = 1;
    char32_t cp = t.single[c];
    // A NUL byte returns 0 as itself, while any other byte with an empty slot becomes '?'.
    return cp != 0 || c == 0 ? cp : U'?';
  }
  if (i + 1 >= length || text[i + 1] == '\0') {
    *used = 1;
    return 0;
  }
  unsigned char trail = static_cast<unsigned char>(text[i + 1]);
  char32_t cp = t.doubles[(c << 8) | trail];
  // For 0x81 0x0A only the lead is consumed, so the line feed is still read next. A trail within
  // the valid range but without a mapping is consumed with its lead.
  if (cp == 0) {
    // An invalid trail byte may start the next character; take only the lead.
    bool trailValid = trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
    *used = trailValid ? 2 : 1;
    return U'?';
  }
  *used = 2;
  return cp;
}

std::u32string Cp932ToCodePoints(const char* text, size_t length) {
  std::u32string out;
  for (size_t i = 0; i < length && text[i] != '\0';) {
    size_t used = 1;
    char32_t cp = DecodeCp932(text, length, i, &used);
    // A cut-off lead byte gives 0 and is dropped, but used is still 1, so the loop moves on.
    if (cp != 0) out.push_back(cp);
    i += used;
  }
  return out;
}

}  // namespace kit::font
