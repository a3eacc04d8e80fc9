// Chart parsing throughput on 1,000 generated charts of realistic size, and
// the whole song-table build over 1,000 song folders, cold and cached.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// A keysounded chart: 255 sounds, 150 measures, every note its own sound,
// background sounds on two lines a measure and four image layers (about 60 KB).
std::string MakeKeysoundedChart(std::mt19937& rng, int song) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> sound(1, 255);
  std::string text;
  text.reserve(72 * 1024);
  char line[512];
  std::snprintf(line, sizeof line,
                "#PLAYER 1\r\n#GENRE Keysounded,All\r\n#TITLE Keysounded Song %d\r\n"
                "#ARTIST Artist\r\n#BPM %d\r\n#PLAYLEVEL 9\r\n#RANK 2\r\n#TOTAL 400\r\n"
                "#DIFFICULT EXPERT\r\n#LINE 5\r\n#BPM01 %d.25\r\n#STOP01 96\r\n",
                song, 130 + song % 60, 150 + song % 40);
  text += line;
  for (int w = 1; w <= 255; ++w) {
    std::snprintf(line, sizeof line, "#WAV%02X key%03d.wav\r\n", w, w);
    text += line;
  }
  for (int b = 1; b <= 40; ++b) {
    std::snprintf(line, sizeof line, "#BMP%02X layer%02d.png\r\n", b, b);
    text += line;
  }
  const int lanes[5] = {0x12, 0x13, 0x14, 0x15, 0x18};
  const int layers[4] = {0x04, 0x06, 0x07, 0x0A};
  auto pairs = [&](int slots, int density, bool image) {
    std::string p;
    for (int k = 0; k < slots; ++k) {
      char two[3];
      int v = percent(rng) < density ? (image ? 1 + percent(rng) % 40 : sound(rng)) : 0;
      std::snprintf(two, sizeof two, "%02X", v);
      p += two;
    }
    return p;
  };
  for (int m = 0; m < 150; ++m) {
    if (m % 30 == 15) {
      std::snprintf(line, sizeof line, "#%03d08:01\r\n#%03d09:01\r\n", m, m);
      text += line;
    }
    for (int layer = 0; layer < 2; ++layer) {
      std::snprintf(line, sizeof line, "#%03d01:", m);
      text += line + pairs(16, 45, false) + "\r\n";
    }
    for (int lane : lanes) {
      std::snprintf(line, sizeof line, "#%03d%02X:", m, lane);
      text += line + pairs(16, 30, false) + "\r\n";
    }
    for (int layer : layers) {
      std::snprintf(line, sizeof line, "#%03d%02X:", m, layer);
      text += line + pairs(4, 50, true) + "\r\n";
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

const char* Verdict(bool met) { return met ? "met" : "missed"; }

// Reading a chart as the play does: header, data and the time of every event.
size_t ReadChart(CBmsPro& chart, const std::string& text, double* timeSum) {
  size_t events = 0;
  if (!chart.LoadHeader(text) || !chart.LoadData(text)) return 0;
  for (int ch = 0; ch < CBmsPro::kChannels; ++ch) {
    for (const BmsEvent& e : chart.events[ch]) *timeSum += chart.GetTimeFromTick(e.tick);
    events += chart.events[ch].size();
  }
  return events;
}

void ParseCorpus(const char* name, const std::vector<std::string>& corpus, double targetMBs) {
  size_t bytes = 0;
  for (const std::string& text : corpus) bytes += text.size();
  auto chart = std::make_unique<CBmsPro>();
  double best = 1e9, timeSum = 0.0;
  size_t events = 0;
  for (int round = 0; round < 5; ++round) {
    events = 0;
    Clock::time_point start = Clock::now();
    for (const std::string& text : corpus) events += ReadChart(*chart, text, &timeSum);
    best = std::min(best, Seconds(start));
  }
  double headerBest = 1e9;
  for (int round = 0; round < 5; ++round) {
    Clock::time_point start = Clock::now();
    for (const std::string& text : corpus) chart->LoadHeader(text);
    headerBest = std::min(headerBest, Seconds(start));
  }
  const double rate = bytes / 1e6 / best;
  std::printf("%s: %zu charts, %.1f MB (%.1f KB each), %zu events\n", name, corpus.size(),
              bytes / 1e6, bytes / double(corpus.size()) / 1024.0, events);
  std::printf("  header + data + event times: %.3f s, %.1f MB/s (target >= %.0f MB/s: %s)\n",
              best, rate, targetMBs, Verdict(rate >= targetMBs));
  std::printf("  header only:   %.3f s, %.1f MB/s\n", headerBest, bytes / 1e6 / headerBest);
  if (timeSum < 0) std::printf("negative times\n");
}

void ParseThroughput() {
  std::mt19937 rng(1);
  std::vector<std::string> small, keysounded;
  for (int i = 0; i < 1000; ++i) small.push_back(MakeChart(rng, i, i % 4));
  for (int i = 0; i < 200; ++i) keysounded.push_back(MakeKeysoundedChart(rng, i));
  ParseCorpus("chart read, small", small, 150);
  ParseCorpus("chart read, keysounded", keysounded, 100);
}

// Asks the kernel to drop the cached pages of every file under `root`.
void DropFromPageCache(const std::filesystem::path& root) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    int fd = ::open(e.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// `warmRounds` builds with the files cached after the cold one; `withCold` false
// leaves the cold build out (for profiling the cached case).
void SongTableBuild(int warmRounds, bool withCold) {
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
  int async = KitGetASyncLoadFlag();
  // Cold: the files are put out of the page cache first (as after a restart);
  // warm: built again with the files cached, as on the next start of the game.
  double cold = 0, warm = 1e9;
  size_t songs = 0, genreCount = 0, listed = 0;
  for (int round = withCold ? 0 : 1; round <= warmRounds; ++round) {
    if (round == 0) DropFromPageCache(root);
    Singleton<TextFileCache>::get()->Clear();
    SongTable table;
    Clock::time_point start = Clock::now();
    table.BuildSongTable();
    double seconds = Seconds(start);
    if (round == 0) cold = seconds;
    else warm = std::min(warm, seconds);
    songs = table.songCharts.size();
    genreCount = table.genreNames.size();
    listed = 0;
    for (const auto& list : table.genreSongLists) listed += list.size();
  }
  KitSetASyncLoadFlag(async);
  std::printf("song table: %zu songs, %d chart files (%.1f MB), %zu genres, %zu genre entries\n",
              songs, charts, bytes / 1e6, genreCount, listed);
  std::printf("  build, files cached: %.3f s (best of %d; target <= 0.3 s: %s)\n", warm,
              warmRounds, Verdict(warm <= 0.3));
  if (withCold)
    std::printf("  build, cold page cache: %.3f s (files dropped with fadvise; no target)\n", cold);

  Singleton<TextFileCache>::get()->Clear();
  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace

// "parse" or "songs" runs only that part (for profiling); "songs-warm N" builds
// the song table N times with the files cached and no cold build.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only != "songs" && only != "songs-warm") ParseThroughput();
  if (only == "songs-warm") SongTableBuild(std::max(1, argc > 2 ? std::atoi(argv[2]) : 3), false);
  else if (only != "parse") SongTableBuild(3, true);
  return 0;
}
