/*
 * Turns chart text into numbers, fixed-size strings and paths, giving malformed input a defined
 * result. The number parsers skip leading whitespace, take the longest number at the front and
 * ignore what follows it. The text copy and the path check share one CP932 lead-byte test, so a
 * two-byte character is neither cut in half nor has its second byte taken for a separator. A path
 * is built only from a name the folder check accepts.
 */
#include "play/chart/ChartText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "kit/KitCore.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

}  // namespace

int ParseLeadingInt(std::string_view text) {
  size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  // One past the int maximum, so that "-2147483648" survives until the sign is applied. Clamping
  // after each digit also keeps the 64-bit value from overflowing on long digit runs.
  const int64_t limit = static_cast<int64_t>(std::numeric_limits<int>::max()) + 1;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;  // keep scanning; the result is clamped
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) value = std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Needs at least one mantissa digit: ".5" and "5." pass, "." fails. On failure `out` is left
// untouched.
bool ParseLeadingNumber(std::string_view text, double& out) {
  size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t mantissaStart = i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  size_t mantissaEnd = i;
  bool expNegative = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent counts only if a digit follows it, so "3e+" reads as 3.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      expNegative = text[j] == '-';
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  double value = 0.0;
  const char* first = text.data() + mantissaStart;
  const char* last = text.data() + i;
  auto result = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars leaves the value unset here, so the exponent's sign picks the result: "1e-999"
  // gives 0, "1e999" infinity.
  if (result.ec == std::errc::result_out_of_range) {
    bool zeroMantissa = true;
    for (size_t k = mantissaStart; k < mantissaEnd; ++k)
      if (text[k] != '0' && text[k] != '.') zeroMantissa = false;
    value = (zeroMantissa || expNegative) ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (result.ec != std::errc()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

double ParseLeadingNumber(std::string_view text) {
  double value = 0.0;
  if (!ParseLeadingNumber(text, value)) return 0.0;
  return value;
}

// Casting a NaN or out-of-range double is undefined, hence the tests first. In range, the fraction
// drops toward zero: -2.9 gives -2.
int32_t TruncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool IsCp932Lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

void CopyTextField(char* dst, size_t size, std::string_view src) {
  if (size == 0) return;
  size_t keep = 0;
  while (keep < src.size()) {
    bool pair = IsCp932Lead(static_cast<unsigned char>(src[keep])) && keep + 1 < src.size();
    size_t width = pair ? 2 : 1;
    // One byte stays reserved for the terminator. With size 4, "ab" plus a two-byte character
    // stops at "ab", since 2 + 2 exceeds 3.
    if (keep + width > size - 1) break;
    keep += width;
  }
  std::memcpy(dst, src.data(), keep);
  dst[keep] = '\0';
}

bool IsInsideSongFolder(std::string_view name) {
  if (name.empty()) return false;
  size_t componentStart = 0;
  auto componentOk = [&name, &componentStart](size_t end) {
    std::string_view component = name.substr(componentStart, end - componentStart);
    return !component.empty() && component != "..";
  };
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsCp932Lead(c) && i + 1 < name.size()) {
      ++i;  // the trail byte may look like '\\'; it is part of the character
      continue;
    }
    if (c == ':' || c == '\0') return false;
    if (c == '\\' || c == '/') {
      if (!componentOk(i)) return false;
      componentStart = i + 1;
    }
  }
  // The last component has no separator after it, so it is checked here; "bgm/" fails on its empty
  // end.
  return componentOk(name.size());
}

std::string SongFilePath(std::string_view folder, std::string_view name, const char* what) {
  if (name.empty()) return "";
  if (!IsInsideSongFolder(name)) {
    // string_view need not end in a NUL, which %s requires, hence the copies.
    const std::string folderText(folder), nameText(name);
    KitLogAddFormat("song %s: %s \"%s\" is not a file of the song folder; not used",
                    folderText.c_str(), what, nameText.c_str());
    return "";
  }
  std::string path = "score\\";
  path += folder;
  path += '\\';
  path += name;
  return path;
}
