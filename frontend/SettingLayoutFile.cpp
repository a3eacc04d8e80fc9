/*
 * Turns a text file of comma-separated lines into rectangles, kept in file order. Read checks the
 * size first, then passes each line to ParseLine and gives up on the whole file at the first bad
 * one. After a successful open, every way out closes the handle.
 */
#include "frontend/SettingLayoutFile.h"

#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

constexpr int kBadLayoutFile = 9002;

}  // namespace

namespace SettingLayoutFile {

bool ParseLine(const std::string& line, SettingLayoutRect* rect) {
  const std::vector<std::string> fields = Split(line, ',');
  // The count is checked before rect is touched, so a rejected line leaves it unchanged.
  if (fields.size() != 4) return false;
  rect->x1 = StringToInt(fields[0]);
  rect->y1 = StringToInt(fields[1]);
  rect->x2 = StringToInt(fields[2]);
  rect->y2 = StringToInt(fields[3]);
  return true;
}

std::vector<SettingLayoutRect> Read(const std::string& path, int maxLines) {
  std::vector<SettingLayoutRect> rects;
  const KitHandle file = KitFileOpen(path.c_str(), 0);
  // A file that cannot be opened yields an empty list without an error.
  if (file == 0 || file == -1) return rects;
  if (KitFileSize(path.c_str()) > kMaxFileBytes) {
    KitDeleteHandle(file);
    KitLogAddFormat("%s is larger than %lld bytes and is not read", path.c_str(),
                    static_cast<long long>(kMaxFileBytes));
    DialogHelper::ShowErrorWithDetail(kBadLayoutFile, path);  // ends the game
    return {};
  }
  char buffer[kLineBufferBytes];
  while (KitFileGets(buffer, kLineBufferBytes, file) != -1) {
    const std::string line(buffer);
    // An empty line ends the list; anything after it is ignored.
    if (line.empty()) break;
    SettingLayoutRect rect;
    // A negative maxLines means no limit; with 2, a third line is an error.
    if (!ParseLine(line, &rect) || (maxLines >= 0 && static_cast<int>(rects.size()) >= maxLines)) {
      KitDeleteHandle(file);
      DialogHelper::ShowErrorWithDetail(kBadLayoutFile, path);  // ends the game
      return {};
    }
    rects.push_back(rect);
  }
  KitDeleteHandle(file);
  return rects;
}

}  // namespace SettingLayoutFile
