// Image loaders used by every scene, and the number drawer. A file that
// cannot be loaded shows an error box naming it and ends the game with -1.
#pragma once
#include <string>
#include <vector>

#include "kit/KitTypes.h"

namespace GraphEx {

// Cell layout of an effect sheet, as its description file data\ef\<name>.data
// gives it (one decimal number a line, in this order).
struct EffectSheet {
  int cellWidth = 0;
  int cellHeight = 0;
  int across = 0;
  int down = 0;
  int count = 0;  // frames to cut, row by row from the top-left cell
};
inline constexpr int kMaxEffectFrames = 1000;
inline constexpr int kNumberCells = 11;  // digits 0-9, then the minus sign

// Reads the five numbers of a description file's lines (missing lines read 0).
EffectSheet ParseEffectSheet(const std::vector<std::string>& lines);
// A layout the kit can cut: positive cells, and a frame count of at most 1000
// that fits in across x down. A count of 0 or less is valid and cuts nothing.
bool IsUsableEffectSheet(const EffectSheet& sheet);

// One image; loaded in the background when `async` is set.
KitHandle LoadGraphFile(std::string path, bool async);
// An image or movie of a song, which the player may have added: one that
// cannot be found or read gives -1 and a log line, never the end of the game.
KitHandle LoadSongGraph(const std::string& path, bool async);
// The frames of effect `name`: data\ef\<name>.data and data\ef\<name>.dds.
// A missing or unusable description counts as a missing effect.
std::vector<KitHandle> LoadDividedGraph(std::string name);
// The 11 cells of a number image (0-9 and '-', side by side).
std::vector<KitHandle> LoadNumberGraph(std::string path);
// Deletes every handle and empties the vector.
void DeleteGraphs(std::vector<KitHandle>& handles);
// Draws the printf-formatted text with number cells, one cell width apart.
// Characters other than digits and '-' leave their place empty.
void DrawNumber(int x, int y, std::vector<KitHandle> cells, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace GraphEx
