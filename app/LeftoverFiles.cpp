#include "app/LeftoverFiles.h"

#include <cstdlib>
#include <string>

#include "app/Constants.h"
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

// The files of ours written atomically, by folder.
bool IsSettingsFile(const std::string& file) { return EndsWith(file, "system.ini"); }
bool IsWorkingFolderFile(const std::string& file) {
  return EndsWith(file, ".png") || file == "Update.exe" || file == "Update.bat";
}
bool IsReplayFile(const std::string& file) { return EndsWith(file, ".rep"); }
bool IsGameFolderFile(const std::string& file) {
  return EndsWith(file, ".play") || file == "login.key";
}

// The temporary names of earlier versions' writes, still cleaned.

// "<name>.rep.<pid>.tmp" of a replay written by a process that no longer runs.
bool IsDeadReplayTemp(const std::string& name) {
  const std::string tail = ".tmp";
  if (!EndsWith(name, tail)) return false;
  const std::string rest = name.substr(0, name.size() - tail.size());
  const size_t dot = rest.rfind('.');
  if (dot == std::string::npos || !EndsWith(rest.substr(0, dot), ".rep")) return false;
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
