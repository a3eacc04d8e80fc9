// Chart parsing throughput on 1,000 generated charts of realistic size, and
// the whole song-table build over 1,000 song folders (target: under 1 s).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frontend/SongTable.h"
#include "kit/KitCore.h"
#include "play/CBmsPro.h"
#include "play/TextFileCache.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kDifficulties[] = {"EASY", "STANDARD", "EXPERT", "ULTIMATE"};

// A chart like the ones players make: about 90 measures of 4 or 5 lanes at
// 16th-note resolution, long notes, a few tempo changes and a freeze.
std::string MakeChart(std::mt19937& rng, int song, int difficulty) {
  std::uniform_int_distribution<int> percent(0, 99);
  const int lanes = 3 + song % 3;
  const int channels[5] = {0x12, 0x13, 0x14, 0x15, 0x18};
  const int measures = 80 + song % 20;
  const int density = 8 + difficulty * 8;  // percent of 16th slots with a note
  std::string text;
  text.reserve(24 * 1024);
  char line[512];
  std::snprintf(line, sizeof line,
                "#PLAYER 1\r\n#GENRE Genre%d,All\r\n#TITLE Benchmark Song %d\r\n"
                "#ARTIST Artist %d\r\n"
                "#BPM %d\r\n#PLAYLEVEL %d\r\n#RANK 2\r\n#VOLWAV 85\r\n#TOTAL 300\r\n"
                "#DIFFICULT %s\r\n#LINE %d\r\n#WAV01 music.ogg\r\n#DESIGNER someone\r\n"
                "#DETALI a song made for the benchmark\r\n#BPM01 %d.5\r\n#STOP01 192\r\n\r\n",
                song % 7, song, song % 50, 120 + song % 80, 2 + difficulty * 3,
                kDifficulties[difficulty], lanes, 100 + song % 90);
  text += line;
  text += "#00101:01\r\n";
  for (int m = 1; m < measures; ++m) {
    if (m % 24 == 0) {
      std::snprintf(line, sizeof line, "#%03d03:%02X\r\n", m, 100 + (m * 7) % 150);
      text += line;
    }
    if (m == 40) {
      std::snprintf(line, sizeof line, "#%03d08:01\r\n#%03d09:01\r\n", m, m);
      text += line;
    }
    for (int lane = 0; lane < lanes; ++lane) {
      std::string pairs;
      bool any = false;
      for (int slot = 0; slot < 16; ++slot) {
        bool note = percent(rng) < density;
        pairs += note ? "01" : "00";
        any = any || note;
      }
      if (!any) continue;
      std::snprintf(line, sizeof line, "#%03d%02X:", m, channels[lane]);
      text += line;
      text += pairs;
      text += "\r\n";
    }
    if (m % 4 == 0) {
      std::snprintf(line, sizeof line, "#%03d%02X:0100000000000001\r\n", m,
                    channels[m % lanes] + 0x40);
      text += line;
    }
  }
  return text;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void ParseThroughput() {
  std::mt19937 rng(1);
  std::vector<std::string> corpus;
  size_t bytes = 0;
  for (int i = 0; i < 1000; ++i) {
    corpus.push_back(MakeChart(rng, i, i % 4));
    bytes += corpus.back().size();
  }
  auto chart = std::make_unique<CBmsPro>();
  double best = 1e9;
  size_t events = 0;
  for (int round = 0; round < 3; ++round) {
    events = 0;
    Clock::time_point start = Clock::now();
    for (const std::string& text : corpus) {
      if (chart->LoadHeader(text)) chart->LoadData(text);
      for (int ch : {0x12, 0x13, 0x14, 0x15, 0x18, 0x52, 0x53, 0x54, 0x55, 0x58})
        events += chart->events[ch].size();
    }
    best = std::min(best, Seconds(start));
  }
  double headerBest = 1e9;
  for (int round = 0; round < 3; ++round) {
    Clock::time_point start = Clock::now();
    for (const std::string& text : corpus) chart->LoadHeader(text);
    headerBest = std::min(headerBest, Seconds(start));
  }
  std::printf("chart parse: 1000 charts, %.1f MB (%.1f KB each), %zu notes\n", bytes / 1e6,
              bytes / 1000.0 / 1024.0, events);
  std::printf("  header + data: %.3f s, %.1f MB/s\n", best, bytes / 1e6 / best);
  std::printf("  header only:   %.3f s, %.1f MB/s\n", headerBest, bytes / 1e6 / headerBest);
}

void SongTableBuild() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumabench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::printf("song table: no temporary folder\n");
    return;
  }
  std::filesystem::path root(pattern);
  std::filesystem::path previous = std::filesystem::current_path();
  std::mt19937 rng(2);
  size_t bytes = 0;
  int charts = 0;
  for (int song = 0; song < 1000; ++song) {
    std::filesystem::path folder = root / "score" / ("song" + std::to_string(song));
    int count = song % 4 == 3 ? 3 : 4;  // some songs leave a difficulty to its placeholder
    for (int d = 0; d < count; ++d) {
      std::string text = MakeChart(rng, song, d);
      bytes += text.size();
      ++charts;
      WriteFile(folder / (std::to_string(d + 1) + "_" + kDifficulties[d] + ".bms"), text);
    }
    WriteFile(folder / "info.data",
              "#TITLE Benchmark Song " + std::to_string(song) +
                  "\r\n#ARTIST Artist\r\n#GENRE Genre" +
                  std::to_string(song % 7) + ",All\r\n#SABITIME 30-45\r\n#UseLocal\r\n"
                  "#Jacket-Path jacket.png\r\n#LocalMusic music.ogg\r\n#PRIORITY " +
                  std::to_string(song % 100) + "\r\n");
  }
  std::string genres;
  for (int g = 0; g < 7; ++g) genres += "Genre" + std::to_string(g) + "\r\n";
  WriteFile(root / "data/score/Genre.pkm", genres + "All\r\n");
  WriteFile(root / "data/score/Recommend.pkm", "Benchmark Song 1\r\nBenchmark Song 500\r\n");
  for (const char* name : {"Easy", "Standard", "Expert", "Ultimate"})
    WriteFile(root / "data/bms/dummy" / (std::string("dummy_") + name + ".bms"),
              "#TITLE ---\r\n#PLAYLEVEL 0\r\n");

  std::filesystem::current_path(root);
  Singleton<TextFileCache>::get()->Clear();
  int async = KitGetASyncLoadFlag();
  SongTable table;
  Clock::time_point start = Clock::now();
  table.BuildSongTable();
  double seconds = Seconds(start);
  KitSetASyncLoadFlag(async);
  size_t listed = 0;
  for (const auto& list : table.genreSongLists) listed += list.size();
  std::printf("song table: %zu songs, %d chart files (%.1f MB), %zu genres, %zu genre entries\n",
              table.songCharts.size(), charts, bytes / 1e6, table.genreNames.size(), listed);
  std::printf("  build: %.3f s (target under 1 s)\n", seconds);

  Singleton<TextFileCache>::get()->Clear();
  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace

int main() {
  ParseThroughput();
  SongTableBuild();
  return 0;
}
