/*
 * Builds the song table: the charts of each song, a SongInfo for each song and the genre lists
 * that refer to them by index. BuildSongTable runs the steps in order: the folder scan fills
 * songCharts, missing difficulties get placeholders, songInfos is filled at the same indices, and
 * the genre lists take their priorities, titles and genres from songInfos. The text files are cut
 * up by TextLines, and the lines of an info.data file go through ApplyInfoData to ApplyInfoKey.
 */
#include "frontend/songs/SongTable.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "play/chart/ChartText.h"
#include "play/chart/ScoreFolderScan.h"
#include "play/chart/TextFileCache.h"

namespace {

constexpr int kDifficulties = 4;
constexpr int kGenreFileMessage = 2011;
constexpr int kEmptyGenreMessage = 2013;
constexpr int kInfoDataMessage = 2014;
constexpr const char kGenrePath[] = "data\\score\\Genre.pkm";
constexpr const char kRecommendPath[] = "data\\score\\Recommend.pkm";
constexpr const char* kPlaceholderPaths[kDifficulties] = {
    "data\\bms\\dummy\\dummy_Easy.bms", "data\\bms\\dummy\\dummy_Standard.bms",
    "data\\bms\\dummy\\dummy_Expert.bms", "data\\bms\\dummy\\dummy_Ultimate.bms"};

// The order must match kInfoDataKeys, because ApplyInfoData passes an index into that table as the
// key.
enum InfoKey : int {
  kVideoId = 0, kMovieHigh, kMovieLow, kMusicFormat, kJacketUrl, kTitle, kArtist, kDetail,
  kTiming, kSabiTime, kVolume, kGenre, kUseLocal, kJacketPath, kMovie, kSkipTime, kTutorial,
  kLocalMusic, kLink, kPriority,
};

// The whole text of a song-data file; false when it cannot be read (missing,
// or larger than any such file: that one is left unread).
bool ReadSongDataFile(const std::string& path, std::string* text) {
  return KitFileReadAllUpTo(path.c_str(), SongTable::kMaxFileBytes, *text) ==
         KitReadResult::kRead;
}

// A chart without a header gives -1, which fills no difficulty and sorts ahead of the real ones.
int DifficultyOf(const ChartEntry& entry) {
  return entry.chartHeader ? entry.chartHeader->DIFFICULT : -1;
}
double LevelOf(const ChartEntry& entry) {
  return entry.chartHeader ? entry.chartHeader->PLAYLEVEL : 0.0;
}

}  // namespace

// Empty lines are kept, and the callers skip them. "a\r\n\nb" gives "a", "" and "b", while a
// newline at the very end of the text adds no further line.
std::vector<std::string> SongTable::TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Anything after a NUL byte in the line is dropped.
    size_t nul = line.find('\0');
    if (nul != std::string_view::npos) line = line.substr(0, nul);
    // An over-long line keeps its head only: its rest is no line of its own.
    char field[kLineBytes + 1];
    CopyTextField(field, sizeof field, line);
    lines.emplace_back(field);
  }
  return lines;
}

void SongTable::ApplyInfoKey(int keyIndex, std::string value, SongInfo& info) {
  switch (keyIndex) {
    case kVideoId: info.videoId = value; break;
    case kMovieHigh: info.movieFormatHigh = ParseLeadingInt(value); break;
    case kMovieLow: info.movieFormatLow = ParseLeadingInt(value); break;
    case kMusicFormat: info.musicFormat = ParseLeadingInt(value); break;
    case kJacketUrl: info.jacketUrl = value; break;
    case kTitle: info.title = value; break;
    case kArtist: info.artist = value; break;
    case kDetail: info.detail = value; break;
    case kTiming: info.timing = ParseLeadingNumber(value); break;
    case kSabiTime: {
      std::vector<std::string> parts = Split(value, '-');
      // "12.5-40" gives a start of 12.5 and an end of 40. The first part is read unchecked, so
      // Split has to return at least one part even for an empty value.
      info.sabiStart = ParseLeadingNumber(parts[0]);
      if (parts.size() > 1) info.sabiEnd = ParseLeadingNumber(parts[1]);  // no '-': the end stays
      break;
    }
    case kVolume: info.volume = ParseLeadingInt(value); break;
    case kGenre: info.genres = Split(value, ','); break;
    // The key's presence is enough; its value is ignored, so even "0" switches this on.
    case kUseLocal: info.useLocal = true; break;
    // File names are kept as written; SongFilePath refuses them where they are opened.
    case kJacketPath: info.jacketPath = value; break;
    case kMovie: info.movie = value; break;
    case kSkipTime: {
      std::vector<std::string> parts = Split(value, '-');
      double from = 0.0, to = 0.0;
      // Both numbers must parse: "10-20" adds the span (10.0, 20.0), while "10" alone adds
      // nothing.
      bool span = parts.size() >= 2 && ParseLeadingNumber(parts[0], from) &&
                  ParseLeadingNumber(parts[1], to);
      if (!span) break;  // not a span of two numbers
      // Spans from several lines add up, whereas a second genre line replaces the first.
      info.skipTimes.emplace_back(from, to);
      break;
    }
    case kTutorial: info.tutorial = true; break;
    case kLocalMusic: info.localMusic = value; break;
    case kLink: info.link = value; break;
    case kPriority: info.priority = ParseLeadingInt(value); break;
    default: break;
  }
}

void SongTable::ApplyInfoData(const std::string& text, SongInfo& info) {
  for (const std::string& line : TextLines(text)) {
    // Only lines that start with '#' carry a key; the others are passed over.
    if (line.empty() || line[0] != '#') continue;
    size_t space = line.find(' ');
    // Only the first space separates. In "#TITLE My Song" it is at 6, so the key is the 5
    // characters "TITLE" and the value "My Song". Without a space the whole rest is the key and
    // the value is empty.
    std::string key = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    // The key must match exactly, including case; an unknown one changes nothing.
    for (int k = 0; k < kInfoDataKeyCount; ++k)
      if (kInfoDataKeys[k] == key) ApplyInfoKey(k, value, info);
  }
}

// Leaves each song that has charts with at least one for each of the four difficulties, ordered by
// difficulty and then level. A song with only 0 and 2 gets placeholders for 1 and 3 and ends up as
// 0, 1, 2, 3.
void SongTable::AddDummyCharts() {
  for (std::vector<ChartEntry>& charts : songCharts) {
    if (charts.empty()) continue;
    bool present[kDifficulties] = {};
    for (const ChartEntry& entry : charts) {
      int d = DifficultyOf(entry);
      // A chart with a difficulty outside 0 to 3 stays in the list but does not stand in for any
      // of the four.
      if (d >= 0 && d < kDifficulties) present[d] = true;
    }
    // A copy, because the push_back below can move the entries and leave a reference dangling.
    const std::string folder = charts.front().songFolder;
    for (int d = 0; d < kDifficulties; ++d) {
      if (present[d]) continue;
      auto header = std::make_shared<CBmsPro>();
      header->LoadHeader(Singleton<TextFileCache>::get()->Get(kPlaceholderPaths[d]));
      // The placeholder stands for difficulty d even when its file is missing or damaged.
      header->DIFFICULT = d;
      ChartEntry entry;
      entry.isPlaceholder = true;
      entry.songFolder = folder;
      entry.chartHeader = std::move(header);
      charts.push_back(std::move(entry));
    }
    // Being stable, the sort keeps charts of equal difficulty and level in the order they had.
    std::stable_sort(charts.begin(), charts.end(), [](const ChartEntry& a, const ChartEntry& b) {
      int da = DifficultyOf(a), db = DifficultyOf(b);
      if (da != db) return da < db;
      return LevelOf(a) < LevelOf(b);
    });
  }
}

void SongTable::LoadSongInfos() {
  songInfos.clear();
  songInfos.reserve(songCharts.size());
  for (const std::vector<ChartEntry>& charts : songCharts) {
    SongInfo info;
    if (!charts.empty()) info.folder = charts.front().songFolder;
    std::string path = "score\\" + info.folder + "\\info.data";
    std::string text;
    if (!ReadSongDataFile(path, &text)) {
      DialogHelper::ShowErrorWithDetail(kInfoDataMessage, path);
      // Added even without its data, so that songInfos[i] still belongs to songCharts[i].
      songInfos.push_back(std::move(info));
      continue;
    }
    info.sabiStart = 0.0;
    info.sabiEnd = 999.9;
    info.tutorial = false;
    ApplyInfoData(text, info);
    songInfos.push_back(std::move(info));
  }
}

// genreNames[g] and genreSongLists[g] describe the same genre, so both have the same length when
// this runs to the end. Needs songInfos to be filled already.
void SongTable::BuildGenreLists() {
  genreNames.clear();
  recommendTitles.clear();
  genreSongLists.clear();

  std::string genreText;
  if (!ReadSongDataFile(kGenrePath, &genreText)) {
    DialogHelper::ShowErrorWithDetail(kGenreFileMessage, kGenrePath);
    // All three lists stay empty here, the built-in genres included.
    return;
  }
  // The two built-in genres come first; those from the file follow from kAllSongsGenre + 1.
  genreNames = {"おすすめ楽曲", "ALL Songs"};
  for (std::string& line : TextLines(genreText))
    if (!line.empty()) genreNames.push_back(std::move(line));

  std::string recommendText;
  // This file is optional: without it the recommended genre is just empty, and no message is
  // shown.
  if (ReadSongDataFile(kRecommendPath, &recommendText)) {
    for (std::string& line : TextLines(recommendText))
      if (!line.empty()) recommendTitles.push_back(std::move(line));
  }

  genreSongLists.assign(genreNames.size(), GenreSongList());
  const int32_t songs = static_cast<int32_t>(songInfos.size());
  for (int32_t i = 0; i < songs; ++i)
    for (const std::string& title : recommendTitles)
      if (title == songInfos[i].title)
        genreSongLists[kRecommendedGenre].emplace_back(songInfos[i].priority, i);
  for (int32_t i = 0; i < songs; ++i)
    genreSongLists[kAllSongsGenre].emplace_back(songInfos[i].priority, i);
  for (size_t g = kAllSongsGenre + 1; g < genreNames.size(); ++g) {
    GenreSongList& list = genreSongLists[g];
    for (int32_t i = 0; i < songs; ++i)
      for (const std::string& genre : songInfos[i].genres)
        if (genre == genreNames[g]) list.emplace_back(songInfos[i].priority, i);
    // Only genres named in the file are reported as empty, not the two built-in ones.
    if (list.empty()) DialogHelper::ShowMessageByCode(kEmptyGenreMessage);
  }
  // Pairs compare by priority and then by song index, so ties fall in scan order without a stable
  // sort: (99900, 0), (100, 3), (100, 1) becomes (100, 1), (100, 3), (99900, 0).
  for (GenreSongList& list : genreSongLists) std::sort(list.begin(), list.end());
}

// Turns asynchronous loading off for the whole build and leaves it on afterwards, whatever it was
// before.
void SongTable::BuildSongTable() {
  KitSetASyncLoadFlag(0);
  songCharts = ScanScoreFolders();
  AddDummyCharts();
  LoadSongInfos();
  BuildGenreLists();
  // Set only once the charts, infos and genre lists have all been through their steps.
  songTableBuilt = true;
  KitSetASyncLoadFlag(1);
}
