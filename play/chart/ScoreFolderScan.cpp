#include "play/chart/ScoreFolderScan.h"

#include <cstring>
#include <memory>
#include <string>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "play/chart/TextFileCache.h"

namespace {

constexpr int kNoChartsMessage = 8010;

std::string ArchiveSuffix() { return "." + kArchiveExtension; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An archive stands for the folder of its name without the suffix; only a
// file whose name ends in the suffix is one.
bool IsArchiveName(const std::string& name) {
  const std::string suffix = ArchiveSuffix();
  if (name.size() <= suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i)
    if (Lower(name[name.size() - suffix.size() + i]) != Lower(suffix[i])) return false;
  return true;
}

std::vector<ChartEntry> ScanSong(const std::string& folder, std::string& text) {
  std::vector<ChartEntry> charts;
  KitFileInfo info{};
  KitHandle search = KitFileFindFirst(KitFormatString("score\\%s\\*.bms", folder.c_str()), &info);
  if (search == -1) return charts;
  do {
    std::string file(info.name);
    if (info.isDirectory) continue;
    // Only the header is kept: the play reads the whole text when it starts.
    Singleton<TextFileCache>::get()->Read(
        KitFormatString("score\\%s\\%s", folder.c_str(), file.c_str()), text);
    auto header = std::make_shared<CBmsPro>();
    header->LoadHeader(text);  // a damaged header keeps what was read
    ChartEntry entry;
    entry.chartFile = file;
    entry.songFolder = folder;
    entry.chartHeader = std::move(header);
    charts.push_back(std::move(entry));
  } while (KitFileFindNext(search, &info) == 0);
  KitFileFindClose(search);
  return charts;
}

}  // namespace

std::vector<std::vector<ChartEntry>> ScanScoreFolders() {
  std::vector<std::vector<ChartEntry>> songs;
  std::string text;  // one chart text at a time, in one buffer
  KitFileInfo info{};
  KitHandle search = KitFileFindFirst("score\\*", &info);
  if (search == -1) {
    DialogHelper::ShowMessageByCode(kNoChartsMessage);
    return songs;
  }
  do {
    std::string name(info.name);
    if (name == "." || name == "..") continue;
    std::string folder;
    if (info.isDirectory) {
      folder = name;
    } else if (IsArchiveName(name)) {
      folder = name.substr(0, name.size() - ArchiveSuffix().size());
    } else {
      continue;
    }
    std::vector<ChartEntry> charts = ScanSong(folder, text);
    if (!charts.empty()) songs.push_back(std::move(charts));
  } while (KitFileFindNext(search, &info) == 0);
  KitFileFindClose(search);
  if (songs.empty()) DialogHelper::ShowMessageByCode(kNoChartsMessage);
  return songs;
}
