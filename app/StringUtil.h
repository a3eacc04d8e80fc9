// Cutting text records into fields and turning numbers into text and back.
// Bytes are bytes: CP932 text passes through unchanged.
#pragma once
#include <locale>
#include <sstream>
#include <string>
#include <vector>

// Cuts `text` at every `separator`. Empty pieces are kept: "" gives one empty
// piece, "a,,b" gives "a", "" and "b", "a,b," ends with an empty piece.
std::vector<std::string> Split(std::string text, char separator);

// Reads one decimal int at the start of `text` (leading white space skipped,
// an optional sign, stops at the first other character): " -7" 7 gives -7,
// "12ab" gives 12, "0x1A" gives 0. Text without an integer gives 0; a value
// beyond the int range gives the nearest int limit.
int StringToInt(std::string text);

// Formats a value as a default output stream does in the classic locale:
// ints in decimal, bool as 1 or 0, doubles with six significant digits
// (0.05, 1, 1.23457e+06, 1e-05).
template <class T>
std::string ToString(T value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// A null text gives the empty string.
template <>
inline std::string ToString<const char*>(const char* value) {
  return value ? std::string(value) : std::string();
}
