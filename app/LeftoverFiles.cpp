#include "app/LeftoverFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Constants.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsMkstempTail(const std::string& text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

bool IsLowerHexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool IsAccountIdChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '-';
}

// The files of ours written atomically, by folder: exactly the names the
// game gives them. A temporary cut to fit keeps only the end of its file's
// name; the names that can be that long are known by their ends.

// "Screenshot_<date>_<time>.png" or, after the first of a second,
// "Screenshot_<date>_<time>_<n>.png".
bool IsScreenshotFile(const std::string& file) {
  const std::string head = "Screenshot_";
  const std::string tail = ".png";
  if (!StartsWith(file, head) || !EndsWith(file, tail) || file.size() <= head.size() + tail.size())
    return false;
  const std::vector<std::string> numbers =
      Split(file.substr(head.size(), file.size() - head.size() - tail.size()), '_');
  if (numbers.size() != 2 && numbers.size() != 3) return false;
  for (const std::string& n : numbers) {
    if (!AllDigits(n)) return false;
  }
  return true;
}

// "<song folder>_<difficulty>_<account ID>_newest.rep" or "..._hiscore.rep".
bool IsReplayFile(const std::string& file) {
  std::string stem;
  for (const char* suffix : {"_newest.rep", "_hiscore.rep"}) {
    if (EndsWith(file, suffix)) stem = file.substr(0, file.size() - std::strlen(suffix));
  }
  // The account ID is the end of letters, digits, '_' and '-'; the
  // difficulty's "_<number>_" lies in it, with the folder's name before.
  size_t run = stem.size();
  while (run > 0 && IsAccountIdChar(stem[run - 1])) --run;
  for (size_t at = std::max<size_t>(run, 1); at < stem.size(); ++at) {
    if (stem[at] != '_') continue;
    size_t i = at + 1;
    if (i < stem.size() && stem[i] == '-') ++i;
    const size_t digits = i;
    while (i < stem.size() && stem[i] >= '0' && stem[i] <= '9') ++i;
    if (i > digits && i < stem.size() && stem[i] == '_') return true;
  }
  return false;
}

// "pending_<hex of the account ID>.play", or the end of one cut to fit.
bool IsPendingPlayFile(const std::string& file) {
  const std::string head = "pending_";
  const std::string tail = ".play";
  if (!EndsWith(file, tail)) return false;
  const std::string rest = file.substr(0, file.size() - tail.size());
  if (StartsWith(rest, head)) {
    const std::string hex = rest.substr(head.size());
    if (!hex.empty() && hex.size() % 2 == 0 && std::all_of(hex.begin(), hex.end(), IsLowerHexChar))
      return true;
  }
  // Cut: hex with what is left of "pending_" before it.
  if (file.size() < kKitAtomicCutNameMinBytes) return false;
  size_t hexAt = rest.size();
  while (hexAt > 0 && IsLowerHexChar(rest[hexAt - 1])) --hexAt;
  return hexAt < rest.size() && hexAt <= head.size() &&
         head.compare(head.size() - hexAt, hexAt, rest, 0, hexAt) == 0;
}

bool IsSettingsFile(const std::string& file) { return file == "system.ini"; }
bool IsWorkingFolderFile(const std::string& file) {
  return IsScreenshotFile(file) || file == "Update.exe" || file == "Update.bat";
}
bool IsGameFolderFile(const std::string& file) {
  return IsPendingPlayFile(file) || file == "login.key";
}

// The temporary names of earlier versions' writes, still cleaned.

// "<name>.rep.<pid>.tmp" of a replay written by a process that no longer runs.
bool IsDeadReplayTemp(const std::string& name) {
  const std::string tail = ".tmp";
  if (!EndsWith(name, tail)) return false;
  const std::string rest = name.substr(0, name.size() - tail.size());
  const size_t dot = rest.rfind('.');
  if (dot == std::string::npos || !IsReplayFile(rest.substr(0, dot))) return false;
  const std::string pid = rest.substr(dot + 1);
  return AllDigits(pid) && pid.size() <= 10 && !KitProcessRuns(std::strtol(pid.c_str(), nullptr, 10));
}

// "<file>.XXXXXX", the temporary of a write of `file` through mkstemp.
bool IsMkstempTempOf(const std::string& name, const std::string& file) {
  const std::string stem = file + ".";
  return name.size() == stem.size() + 6 && name.compare(0, stem.size(), stem) == 0 &&
         IsMkstempTail(name.substr(stem.size()));
}

// The auto-login file's write.
bool IsLoginKeyTemp(const std::string& name) { return IsMkstempTempOf(name, "login.key"); }

// The copies of the updater and its list that the update check puts in the
// working folder.
bool IsUpdaterCopyTemp(const std::string& name) {
  return IsMkstempTempOf(name, "Update.exe") || IsMkstempTempOf(name, "Update.bat");
}

}  // namespace

int RemoveLeftoverTempFiles() {
  const std::string game = KitHostPath(KitGetAppDataFolder() + kAppDataFolder + "\\" + kGameFolderName);
  int removed = 0;
  removed += KitRemoveAtomicTempFiles(KitHostPath("config"), IsSettingsFile);
  removed += KitRemoveAtomicTempFiles(KitHostPath("."), IsWorkingFolderFile);
  removed += KitRemoveAtomicTempFiles(KitHostPath("Replay"), IsReplayFile);
  removed += KitRemoveAtomicTempFiles(game, IsGameFolderFile);
  removed += KitRemoveFilesNamed(KitHostPath("."), IsUpdaterCopyTemp);
  removed += KitRemoveFilesNamed(KitHostPath("Replay"), IsDeadReplayTemp);
  removed += KitRemoveFilesNamed(game, IsLoginKeyTemp);
  return removed;
}
