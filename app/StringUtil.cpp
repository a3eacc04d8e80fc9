/*
 * Splits text at a separator, and reads numbers into a wider type first so that values beyond int
 * can be clamped.
 */
#include "app/StringUtil.h"

#include <climits>

std::vector<std::string> Split(std::string text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // The `<=` yields the closing empty piece: for "a," start reaches 2, the size, and one more
  // piece is cut.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    pieces.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return pieces;
}

int StringToInt(std::string text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  long long value = 0;
  if (!(in >> value)) {
    // The stream stores 0 for no number and the type's limit on overflow.
    return value > 0 ? INT_MAX : value < 0 ? INT_MIN : 0;
  }
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
