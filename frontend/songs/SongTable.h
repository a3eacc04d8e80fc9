// The table of every playable song, built once on the first entry into song
// selection: the chart list of the score folder scan, placeholder charts for
// missing difficulties, each song's info.data and the genre lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/songs/GenreSongList.h"
#include "frontend/songs/SongInfo.h"
#include "play/chart/ChartEntry.h"

class SongTable {
 public:
  // Built-in genres ahead of those of Genre.pkm.
  static constexpr int kRecommendedGenre = 0;
  static constexpr int kAllSongsGenre = 1;
  // Lines of info.data and the genre files are cut to this many bytes.
  static constexpr int kLineBytes = 255;
  // Far above any real info.data or genre file: a larger one is not read and
  // counts as unreadable.
  static constexpr int64_t kMaxFileBytes = int64_t{1} << 20;

  // One list per song, ordered by difficulty after the build.
  std::vector<std::vector<ChartEntry>> songCharts;
  // Index-parallel to songCharts.
  std::vector<SongInfo> songInfos;
  // "おすすめ楽曲", "ALL Songs", then the genres of Genre.pkm in file order.
  std::vector<std::string> genreNames;
  // Titles of Recommend.pkm in file order.
  std::vector<std::string> recommendTitles;
  // Index-parallel to genreNames.
  std::vector<GenreSongList> genreSongLists;
  bool songTableBuilt = false;

  // Scan, placeholders, song records, genre lists, with background loading
  // off meanwhile. The scene resets its genre cursor alongside.
  void BuildSongTable();
  // Completes every song to the four difficulties and orders its charts.
  void AddDummyCharts();
  // One record per song from "score\\<folder>\\info.data"; a missing file ends the game (2014).
  void LoadSongInfos();
  // Applies one info.data entry; an index outside the key table does nothing.
  static void ApplyInfoKey(int keyIndex, std::string value, SongInfo& info);
  // Applies every "#KEY value" line of an info.data text in file order.
  static void ApplyInfoData(const std::string& text, SongInfo& info);
  // Genre names, recommended titles and the per-genre song lists.
  void BuildGenreLists();

  // The lines of a text as the game's line reader gives them: line ends
  // removed, each cut to kLineBytes bytes (the rest of an over-long line is dropped).
  static std::vector<std::string> TextLines(const std::string& text);
};
