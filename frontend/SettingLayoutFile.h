// The settings window's layout files (data\image\setting\*.csv): one
// rectangle a line, "x1,y1,x2,y2" in decimal, read through the kit's file
// layer (so they may lie in an archive). Reading stops at the end of the file
// or at the first empty line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SettingLayoutRect {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
};

namespace SettingLayoutFile {

// Lines are read into a buffer of this many bytes (the terminator included);
// the kit drops the rest of a longer line.
inline constexpr int kLineBufferBytes = 30;
// Far above any real layout file: a larger one is not read (message 9002).
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 20;

// One line's rectangle; false unless it has exactly four comma-separated fields.
bool ParseLine(const std::string& line, SettingLayoutRect* rect);

// The rectangles of a file, in file order. A file that cannot be opened gives
// none. A line that is not four fields, more than `maxLines` lines when it is
// not negative, or a file larger than kMaxFileBytes shows message 9002 with
// the path, which ends the game.
std::vector<SettingLayoutRect> Read(const std::string& path, int maxLines = -1);

}  // namespace SettingLayoutFile
