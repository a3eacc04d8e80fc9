/*
 * Loads images through the kit, either whole or cut into cells, and draws numbers from such cells.
 * The loaders check that the file exists, switch the kit's background-load flag on just around the
 * load that may use it, and switch it off again so that later loads are not affected. Files of the
 * game itself are required, and a failure ends the process; a song's files are optional and yield
 * -1. Effect sheets go through a description that is parsed and checked before the image is cut.
 */
#include "app/GraphEx.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitGraphics.h"
#include "kit/KitWindow.h"

namespace GraphEx {
namespace {

constexpr int kDescriptionLines = 5;
constexpr int kLineBuffer = 6;  // five characters and the terminator

// A size of -1 means missing; an empty file still counts as existing.
bool Exists(const std::string& path) { return KitFileSize(path.c_str()) != -1; }

// The box names the file; the game cannot go on without it.
[[noreturn]] void LoadFailed(const char* what, const std::string& path) {
  std::string text = "GraphEx内エラー\n";
  text += what;
  text += "\nファイル名：";
  text += path;
  text += "\n終了します。";
  KitMessageBox(KitGetMainWindowHandle(), text.c_str(), "Error", KIT_MB_OK | KIT_MB_ICONERROR);
  // Ends the process directly, without the clean-up of DialogHelper::GameExit.
  KitExitProcess(-1);
}

bool ReadDescription(const std::string& path, EffectSheet* sheet) {
  if (!Exists(path)) return false;
  KitHandle file = KitFileOpen(path.c_str(), 0);
  if (file == 0 || file == -1) return false;
  std::vector<std::string> lines;
  for (int i = 0; i < kDescriptionLines; ++i) {
    char buffer[kLineBuffer] = {};
    // A line that cannot be read becomes empty, so a short description is still parsed and then
    // judged by IsUsableEffectSheet.
    if (KitFileGets(buffer, kLineBuffer, file) < 0) buffer[0] = '\0';
    lines.emplace_back(buffer);
  }
  KitDeleteHandle(file);
  *sheet = ParseEffectSheet(lines);
  return true;
}

}  // namespace

EffectSheet ParseEffectSheet(const std::vector<std::string>& lines) {
  auto at = [&lines](size_t i) { return i < lines.size() ? StringToInt(lines[i]) : 0; };
  EffectSheet s;
  s.cellWidth = at(0);
  s.cellHeight = at(1);
  s.across = at(2);
  s.down = at(3);
  s.count = at(4);
  return s;
}

bool IsUsableEffectSheet(const EffectSheet& s) {
  if (s.cellWidth <= 0 || s.cellHeight <= 0 || s.across <= 0 || s.down <= 0) return false;
  if (s.count > kMaxEffectFrames) return false;
  // 5 across and 2 down allow 10 frames; 11 are refused. The product is taken in 64 bits because
  // 99999 x 99999 would overflow an int.
  return static_cast<int64_t>(s.count) <= static_cast<int64_t>(s.across) * s.down;
}

KitHandle LoadGraphFile(std::string path, bool async) {
  KitHandle handle = -1;
  if (Exists(path)) {
    if (async) KitSetASyncLoadFlag(1);
    handle = KitLoadImage(path.c_str(), 0);
    KitSetASyncLoadFlag(0);
  }
  // Catches a missing file or a load refused at once; a background load that fails later is not
  // seen here.
  if (handle == -1) LoadFailed("画像の読み込みに失敗しました。", path);
  return handle;
}

KitHandle LoadSongGraph(const std::string& path, bool async) {
  // An empty path means there is nothing to load, so it leaves no log line.
  if (path.empty()) return -1;
  KitHandle handle = -1;
  if (Exists(path)) {
    if (async) KitSetASyncLoadFlag(1);
    handle = KitLoadImage(path.c_str(), 0);
    KitSetASyncLoadFlag(0);
  }
  // A background load that fails later drops its handle; the kit logs that one.
  if (handle == -1) KitLogAddFormat("song file %s cannot be loaded; not shown", path.c_str());
  return handle;
}

std::vector<KitHandle> LoadDividedGraph(std::string name) {
  // The description's numbers are needed at once, so background loading is off while it is read.
  KitSetASyncLoadFlag(0);
  const std::string base = "data\\ef\\" + name;
  EffectSheet sheet;
  // A description the kit cannot cut from counts as a missing one.
  bool described = ReadDescription(base + ".data", &sheet) && IsUsableEffectSheet(sheet);
  const std::string image = base + ".dds";
  if (!described || !Exists(image)) LoadFailed("分割画像の読み込みに失敗しました。", image);
  // Comes after the file checks: even a sheet that cuts nothing needs its image to exist.
  if (sheet.count <= 0) return {};

  // The kit writes one handle per frame into this array, so its size must match the count passed
  // below.
  std::vector<KitHandle> frames(sheet.count, -1);
  KitSetASyncLoadFlag(1);
  int rc = KitLoadDivImage(image.c_str(), sheet.count, sheet.across, sheet.down, sheet.cellWidth,
                           sheet.cellHeight, frames.data(), 0);
  KitSetASyncLoadFlag(0);
  if (rc != 0) LoadFailed("分割画像の読み込みに失敗しました。", image);
  return frames;
}

std::vector<KitHandle> LoadNumberGraph(std::string path) {
  const char* what = "数字画像の読み込みに失敗しました。";
  if (!Exists(path)) LoadFailed(what, path);
  KitSetASyncLoadFlag(0);
  int w = 0, h = 0;
  // Loaded whole in the foreground first, because the cell width comes from the image's width,
  // which a background load could not give yet.
  KitHandle whole = KitLoadImage(path.c_str(), 1);
  int sized = KitGetImageSize(whole, &w, &h);
  KitDeleteHandle(whole);
  if (whole == -1 || sized != 0) LoadFailed(what, path);

  std::vector<KitHandle> cells(kNumberCells, -1);
  KitSetASyncLoadFlag(1);
  // A width of 220 gives cells of 20 pixels; 225 also gives 20 and leaves the last 5 columns
  // unused.
  int rc = KitLoadDivImage(path.c_str(), kNumberCells, kNumberCells, 1, w / kNumberCells, h,
                           cells.data(), 0);
  KitSetASyncLoadFlag(0);
  if (rc != 0) LoadFailed(what, path);  // narrower than 11 pixels
  return cells;
}

// Copies of these handles, such as those in a running Effect, are stale afterwards.
void DeleteGraphs(std::vector<KitHandle>& handles) {
  for (KitHandle h : handles) KitDeleteHandle(h);
  handles.clear();
}

void DrawNumber(int x, int y, std::vector<KitHandle> cells, const char* format, ...) {
  // Cell 10 is the minus sign, so fewer than 11 cells would be indexed past their end.
  if (!format || cells.size() < static_cast<size_t>(kNumberCells)) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);

  int cellWidth = 0, cellHeight = 0;
  if (KitGetImageSize(cells[0], &cellWidth, &cellHeight) != 0) return;  // not loaded yet
  // The position follows the character index, so padding aligns numbers to the right: "%3d" with 7
  // draws cell 7 at x + 2 cell widths.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    int cell = -1;
    if (c >= '0' && c <= '9') cell = c - '0';
    else if (c == '-') cell = 10;
    if (cell < 0) continue;  // a space or sign keeps its place, empty
    KitDrawImage(x + static_cast<int>(i) * cellWidth, y, cells[cell], 1);
  }
}

}  // namespace GraphEx
