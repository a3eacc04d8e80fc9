/*
 * Converts text between CP932, UTF-16 and UTF-8, and brings reply bodies to CP932. Conversions go
 * through ToWide and ToNarrow, with UTF-16 as the middle step between the two byte encodings.
 * BodyToSjis picks its path from the charset label or, without one, from the bytes themselves. No
 * state is kept between calls.
 */
#include "online/CodePage.h"

#include <algorithm>
#include <cctype>

#include "kit/KitCore.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The charset parameter of a Content-Type, lower case, "" when none.
std::string Charset(const std::string& contentType) {
  const std::string lower = Lower(contentType);
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = lower.substr(at + 8);
  // `text/html; charset="UTF-8"; x=1` gives utf-8: cut at the semicolon, then stripped of its
  // quotes.
  size_t end = value.find_first_of(";, \t");
  if (end != std::string::npos) value.resize(end);
  value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
  return value;
}

bool ValidUtf8(const std::string& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    // Length 0 means a stray continuation byte or a lead of 0xF8 and up; 0xC0 and 0xC1 could only
    // start overlong forms. The end check keeps text[i + k] in bounds below.
    if (len == 0 || (len == 2 && c < 0xC2) || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::u16string ToWide(const std::string& text, int codePage) {
  return codePage == kCodePageUtf8 ? KitUtf8ToUtf16(text) : KitCp932ToUtf16(text);
}

std::string ToNarrow(const std::u16string& text, int codePage) {
  return codePage == kCodePageUtf8 ? KitUtf16ToUtf8(text) : KitUtf16ToCp932(text);
}

std::u16string SjisToWide(const std::string& text) {
  return ToWide(std::string(text.c_str()), kCodePageSjis);
}

std::string WideToSjis(const std::u16string& text) {
  // Without a zero, find gives npos and substr keeps the whole text.
  std::u16string cut = text.substr(0, text.find(u'\0'));
  return ToNarrow(cut, kCodePageSjis);
}

std::string SjisToUtf8(const std::string& text) {
  return ToNarrow(ToWide(text, kCodePageSjis), kCodePageUtf8);
}

std::string Utf8ToSjis(const std::string& text) {
  return ToNarrow(ToWide(text, kCodePageUtf8), kCodePageSjis);
}

std::string BodyToSjis(const std::string& bytes, const std::string& contentType) {
  const std::string charset = Charset(contentType);
  if (charset == "shift_jis" || charset == "shift-jis" || charset == "sjis" || charset == "cp932" ||
      charset == "windows-31j" || charset == "ms932" || charset == "x-sjis") {
    return bytes;
  }
  if (charset == "utf-8" || charset == "utf8") return Utf8ToSjis(bytes);
  // Unlabelled CP932 such as 82 A0 fails the check, since 0x82 cannot lead a sequence, and is
  // returned unchanged.
  if (charset.empty() && ValidUtf8(bytes)) return Utf8ToSjis(bytes);
  return bytes;
}
