// Small readers shared by the chart and song-info parsers: leading numbers as
// the data files write them, fixed-size text fields, and the check that a
// name from a data file can only mean a file of the song's own folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The leading decimal integer after white space (optional sign); 0 when the
// text does not begin with one. Values beyond the int range are clamped.
int ParseLeadingInt(std::string_view text);

// The leading decimal floating-point number after white space (sign, digits,
// point, exponent; no hex, inf or nan); 0.0 when there is none.
double ParseLeadingNumber(std::string_view text);
// The same, false (and `out` untouched) when the text does not begin with a number.
bool ParseLeadingNumber(std::string_view text, double& out);

// Truncation toward zero, clamped to the int32 range; NaN gives 0.
int32_t TruncateToInt32(double value);

// True when byte `c` starts a double-byte CP932 character.
bool IsCp932Lead(unsigned char c);

// Copies `src` into a field of `size` bytes (terminator included), cut so
// that no double-byte character is split.
void CopyTextField(char* dst, size_t size, std::string_view src);

// A file name from a song's own data (info.data, a chart) that stays inside
// the song folder: a relative path with '\\' or '/' between its folders.
// Refused: "..", empty components (a leading, doubled or trailing
// separator), drive names (any ':') and NUL. CP932 trail bytes are no
// separators.
bool IsInsideSongFolder(std::string_view name);

// "score\\" + folder + "\\" + name, or "" when the name is empty or leaves
// the folder (a refused name is logged, with `what` it was meant to be).
std::string SongFilePath(std::string_view folder, std::string_view name, const char* what);
