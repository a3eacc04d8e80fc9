// Charts as a player's process meets them:
// - the song table over 1,000 (and 5,000) generated song folders, each build
//   in a fresh process as the first entry into song selection makes it, with
//   the archive key and extension set as start-up sets them (so every open is
//   looked for in archives first): wall and CPU time, resident memory and
//   first-touch page faults per table entry;
// - chart reads as the play scene makes them (text -> header -> data -> the
//   time of every event, a fresh chart object each) over dense keysounded
//   charts: MB/s of CPU time, page faults and heap shrinks per chart;
// - how reading and timing grows with the chart's size when the tempo changes
//   every 8 measures (the exponent of a power fit from 64 KB to 4 MB).
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/ArchiveKey.h"
#include "app/Constants.h"
#include "frontend/songs/SongTable.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "play/chart/CBmsPro.h"
#include "play/chart/TextFileCache.h"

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

// `slots` pairs, each a random object 1..`top` with `density` percent chance.
std::string Pairs(std::mt19937& rng, int slots, int density, int top) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> object(1, top);
  std::string p;
  char two[3];
  for (int k = 0; k < slots; ++k) {
    std::snprintf(two, sizeof two, "%02X", percent(rng) < density ? object(rng) : 0);
    p += two;
  }
  return p;
}

// A dense keysounded chart (about 61 KB): 255 sounds and 60 images, every
// note its own sound, two background-sound lines a measure on channel 01, 1P
// and 2P lanes, long notes, four image layers, tempo changes on 03 and 08 and
// freezes: some 30 channels in use.
std::string MakeDenseKeysoundedChart(std::mt19937& rng, int song) {
  std::string text;
  text.reserve(80 * 1024);
  char line[512];
  std::snprintf(line, sizeof line,
                "#PLAYER 1\r\n#GENRE Keysounded,All\r\n#TITLE Keysounded Song %d\r\n"
                "#ARTIST Artist\r\n#BPM %d\r\n#PLAYLEVEL 11\r\n#RANK 2\r\n#TOTAL 400\r\n"
                "#DIFFICULT ULTIMATE\r\n#LINE 5\r\n#BPM01 %d.25\r\n#BPM02 %d\r\n"
                "#STOP01 96\r\n#STOP02 192\r\n",
                song, 130 + song % 60, 150 + song % 40, 90 + song % 30);
  text += line;
  for (int w = 1; w <= 255; ++w) {
    std::snprintf(line, sizeof line, "#WAV%02X key_%03d.wav\r\n", w, w);
    text += line;
  }
  for (int b = 1; b <= 60; ++b) {
    std::snprintf(line, sizeof line, "#BMP%02X layer_%02d.png\r\n", b, b);
    text += line;
  }
  const int lanes1P[7] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x18, 0x19};
  const int lanes2P[7] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x28, 0x29};
  const int longs[6] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x58};
  const int layers[4] = {0x04, 0x06, 0x07, 0x0A};
  const int measures = 100;
  for (int m = 0; m < measures; ++m) {
    auto put = [&](int channel, const std::string& pairs) {
      std::snprintf(line, sizeof line, "#%03d%02X:", m, channel);
      text += line;
      text += pairs;
      text += "\r\n";
    };
    if (m % 16 == 8) put(0x03, Pairs(rng, 1, 100, 255));
    if (m % 25 == 12) {
      put(0x08, m % 2 ? "0100" : "0002");
      put(0x09, "01");
    }
    for (int layer = 0; layer < 2; ++layer) put(0x01, Pairs(rng, 16, 45, 255));
    for (int lane : lanes1P) put(lane, Pairs(rng, 16, 28, 255));
    for (int lane : lanes2P) put(lane, Pairs(rng, 4, 30, 255));
    if (m % 3 == 1) put(longs[m % 6], Pairs(rng, 1, 100, 255) + "000000" + Pairs(rng, 1, 100, 255));
    for (int layer : layers) put(layer, Pairs(rng, 4, 50, 60));
  }
  return text;
}

// A chart of `measures` measures of about 4 KB each (eight lines of 256
// pairs, one in eight an object), the tempo changing every 8 measures when
// `tempoChanges`.
std::string MakeLongChart(std::mt19937& rng, int measures, bool tempoChanges) {
  std::string text = "#TITLE long\r\n#BPM 150\r\n#BPM01 133.5\r\n";
  const int channels[8] = {0x01, 0x01, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
  char line[64];
  for (int m = 0; m < measures; ++m) {
    if (tempoChanges && m % 8 == 0) {
      if (m % 16 == 0) std::snprintf(line, sizeof line, "#%03d03:%02X\r\n", m, 120 + m % 100);
      else std::snprintf(line, sizeof line, "#%03d08:01\r\n", m);
      text += line;
    }
    for (int channel : channels) {
      std::snprintf(line, sizeof line, "#%03d%02X:", m, channel);
      text += line;
      text += Pairs(rng, 256, 12, 255);
      text += "\r\n";
    }
  }
  return text;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

long MinorFaults() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

long ResidentKB() {
  long size = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

const char* Verdict(bool met) { return met ? "met" : "missed"; }

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  s.median = values[values.size() / 2];
  if (values.size() % 2 == 0) s.median = (values[values.size() / 2 - 1] + s.median) / 2;
  return s;
}

std::string Show(const Spread& s, const char* format) {
  char buffer[160];
  std::string f = std::string(format) + " / " + format + " / " + format;
  std::snprintf(buffer, sizeof buffer, f.c_str(), s.min, s.median, s.max);
  return buffer;
}

// ---- Song table, one fresh process per build ---------------------------------------------

// Writes `songs` song folders (every fourth song leaves a difficulty to its
// placeholder), their info.data, the genre files and the placeholders.
size_t WriteSongFolders(const std::filesystem::path& root, int songs, int* charts) {
  std::mt19937 rng(2);
  size_t bytes = 0;
  *charts = 0;
  for (int song = 0; song < songs; ++song) {
    std::filesystem::path folder = root / "score" / ("song" + std::to_string(song));
    int count = song % 4 == 3 ? 3 : 4;
    for (int d = 0; d < count; ++d) {
      std::string text = MakeChart(rng, song, d);
      bytes += text.size();
      ++*charts;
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
  return bytes;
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

// The child: one build in this fresh process, its figures on one line.
int ChildBuild(const char* root) {
  std::filesystem::current_path(root);
  // As start-up leaves the file layer: every open is looked for in archives first.
  KitSetArchiveKeyString(BuildArchiveKeyString().c_str());
  KitSetArchiveExtension(kArchiveExtension.c_str());
  const long faults0 = MinorFaults();
  const long resident0 = ResidentKB();
  const double cpu0 = CpuSeconds();
  Clock::time_point start = Clock::now();
  SongTable table;
  table.BuildSongTable();
  const double wall = Seconds(start);
  const double cpu = CpuSeconds() - cpu0;
  const long faults = MinorFaults() - faults0;
  const long resident = ResidentKB();
  size_t entries = 0;
  for (const auto& song : table.songCharts) entries += song.size();
  std::printf("BUILD %.6f %.6f %ld %ld %ld %zu %zu\n", wall, cpu, resident - resident0, faults,
              resident, entries, table.songCharts.size());
  return 0;
}

struct BuildFigures {
  double wall = 0, cpu = 0;
  double residentKBPerEntry = 0;
  double faultsPerEntry = 0;
  double residentMB = 0;  // the whole process after the build
  size_t entries = 0, songs = 0;
  bool ok = false;
};

// Runs this program again as a fresh process with `args`; its standard output.
std::string RunChild(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    static char name[] = "bench_charts";
    argv.push_back(name);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

BuildFigures RunChildBuild(const std::filesystem::path& root) {
  BuildFigures f;
  const std::string out = RunChild({"child-build", root.string()});
  size_t at = out.find("BUILD ");
  if (at == std::string::npos) return f;
  long residentDelta = 0, faults = 0, resident = 0;
  if (std::sscanf(out.c_str() + at, "BUILD %lf %lf %ld %ld %ld %zu %zu", &f.wall, &f.cpu,
                  &residentDelta, &faults, &resident, &f.entries, &f.songs) != 7 ||
      f.entries == 0)
    return f;
  f.residentKBPerEntry = double(residentDelta) / f.entries;
  f.faultsPerEntry = double(faults) / f.entries;
  f.residentMB = resident / 1024.0;
  f.ok = true;
  return f;
}

void SongTableBuild(int songs, int runs, bool withCold) {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumabench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::printf("song table: no temporary folder\n");
    return;
  }
  std::filesystem::path root(pattern);
  int charts = 0;
  const size_t bytes = WriteSongFolders(root, songs, &charts);
  // A player's library was not written a moment before start-up: lookups in
  // a folder changed within the last seconds list it afresh every time.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::vector<double> wall, cpu, resident, faults, total;
  BuildFigures last;
  for (int run = 0; run < runs; ++run) {
    BuildFigures f = RunChildBuild(root);
    if (!f.ok) continue;
    wall.push_back(f.wall);
    cpu.push_back(f.cpu);
    resident.push_back(f.residentKBPerEntry);
    faults.push_back(f.faultsPerEntry);
    total.push_back(f.residentMB);
    last = f;
  }
  std::printf("song table, %d songs: %d chart files (%.1f MB), %zu entries with placeholders; "
              "%zu builds, each in a fresh process, files cached (min / median / max)\n",
              songs, charts, bytes / 1e6, last.entries, wall.size());
  // Every open also looks for an archive beside each folder above the
  // library: one that keeps changing (a busy /tmp) is listed at each open.
  std::printf("  library in %s\n", root.c_str());
  if (wall.empty()) {
    std::printf("  no build finished\n");
  } else {
    const Spread w = SpreadOf(wall), c = SpreadOf(cpu), r = SpreadOf(resident),
                 p = SpreadOf(faults), t = SpreadOf(total);
    if (songs <= 1000) {
      std::printf("  wall time:            %s s (target <= 0.5 s: %s)\n",
                  Show(w, "%.3f").c_str(), Verdict(w.median <= 0.5));
      std::printf("  CPU time, the archive key set as start-up sets it: %s s (target <= 0.3 s: %s)\n",
                  Show(c, "%.3f").c_str(), Verdict(c.median <= 0.3));
      std::printf("  resident per entry:   %s KB (target <= 12 KB: %s)\n",
                  Show(r, "%.1f").c_str(), Verdict(r.median <= 12.0));
      std::printf("  page faults per entry: %s (target <= 3: %s)\n", Show(p, "%.2f").c_str(),
                  Verdict(p.median <= 3.0));
      std::printf("  process resident after the build: %s MB\n", Show(t, "%.0f").c_str());
    } else {
      std::printf("  wall time:            %s s\n", Show(w, "%.3f").c_str());
      std::printf("  CPU time, the archive key set as start-up sets it: %s s (target <= 1.5 s: %s)\n",
                  Show(c, "%.3f").c_str(), Verdict(c.median <= 1.5));
      std::printf("  resident per entry:   %s KB; page faults per entry %s\n",
                  Show(r, "%.1f").c_str(), Show(p, "%.2f").c_str());
      std::printf("  process resident after the build: %s MB (target <= 300 MB: %s)\n",
                  Show(t, "%.0f").c_str(), Verdict(t.median <= 300.0));
    }
  }
  if (withCold) {
    DropFromPageCache(root);
    BuildFigures f = RunChildBuild(root);
    if (f.ok)
      std::printf("  cold page cache (files dropped with fadvise), one build: %.3f s (no target)\n",
                  f.wall);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// ---- Chart reads, a fresh chart object each -----------------------------------------------

struct HeapWatch {
  uintptr_t last = reinterpret_cast<uintptr_t>(sbrk(0));
  long shrinks = 0;
  void Sample() {
    const uintptr_t now = reinterpret_cast<uintptr_t>(sbrk(0));
    if (now < last) ++shrinks;
    last = now;
  }
};

// What the play scene does with a chart: its own copy of the kept text, header,
// data, then the time of every event. The heap top is looked at after each step.
size_t ReadChart(const std::string& kept, double* timeSum, HeapWatch* heap) {
  size_t events = 0;
  {
    const std::string text = kept;
    auto chart = std::make_unique<CBmsPro>();
    if (chart->LoadHeader(text)) {
      heap->Sample();
      if (chart->LoadData(text)) {
        heap->Sample();
        const CBmsPro& read = *chart;
        for (int ch = 0; ch < CBmsPro::kChannels; ++ch) {
          for (const BmsEvent& e : read.events[ch]) *timeSum += chart->GetTimeFromTick(e.tick);
          events += read.events[ch].size();
        }
      }
    }
    heap->Sample();
  }
  heap->Sample();
  return events;
}

void ChartReads(const char* name, const std::vector<std::string>& corpus, double targetMBs) {
  size_t bytes = 0;
  for (const std::string& text : corpus) bytes += text.size();
  double timeSum = 0.0;
  size_t events = 0;
  HeapWatch heap;
  for (const std::string& text : corpus) ReadChart(text, &timeSum, &heap);  // a warm process
  std::vector<double> rates, faults, shrinks;
  for (int round = 0; round < 7; ++round) {
    events = 0;
    heap.shrinks = 0;
    const long faults0 = MinorFaults();
    const double cpu0 = CpuSeconds();
    for (const std::string& text : corpus) events += ReadChart(text, &timeSum, &heap);
    const double cpu = CpuSeconds() - cpu0;
    rates.push_back(bytes / 1e6 / cpu);
    faults.push_back(double(MinorFaults() - faults0) / corpus.size());
    shrinks.push_back(double(heap.shrinks) / corpus.size());
  }
  const Spread r = SpreadOf(rates), f = SpreadOf(faults), s = SpreadOf(shrinks);
  std::printf("%s: %zu charts, %.1f KB each, %zu events; a fresh chart object per read, "
              "7 passes after a warm-up (min / median / max)\n",
              name, corpus.size(), bytes / double(corpus.size()) / 1024.0, events);
  if (targetMBs > 0) {
    std::printf("  header + data + event times: %s MB/s of CPU time (target >= %.0f MB/s: %s)\n",
                Show(r, "%.1f").c_str(), targetMBs, Verdict(r.median >= targetMBs));
    std::printf("  page faults per chart: %s (target <= 3: %s)\n", Show(f, "%.2f").c_str(),
                Verdict(f.median <= 3.0));
    std::printf("  heap shrinks per chart: %s (target < 0.1: %s)\n", Show(s, "%.2f").c_str(),
                Verdict(s.median < 0.1));
  } else {
    std::printf("  header + data + event times: %s MB/s of CPU time (no target)\n",
                Show(r, "%.1f").c_str());
    std::printf("  page faults per chart: %s; heap shrinks per chart: %s\n",
                Show(f, "%.2f").c_str(), Show(s, "%.2f").c_str());
  }
  if (timeSum < 0) std::printf("negative times\n");
}

void ChartReadThroughput() {
  std::mt19937 rng(1);
  std::vector<std::string> dense, small;
  for (int i = 0; i < 200; ++i) dense.push_back(MakeDenseKeysoundedChart(rng, i));
  for (int i = 0; i < 1000; ++i) small.push_back(MakeChart(rng, i, i % 4));
  ChartReads("chart read, dense keysounded", dense, 60);
  ChartReads("chart read, small (for comparison)", small, 0);
}

// ---- Reading and timing against the chart's size ------------------------------------------

// The child: one chart of `measures` measures read and timed five times in
// this fresh process. The first read is a play start's in a fresh process;
// from the third on the process has its memory from the reads before (as a
// process that played such a chart before), which leaves the reading and
// timing itself: the best of those, and the page faults of the last.
int ChildTempo(int measures, bool tempoChanges) {
  std::mt19937 rng(3 + measures);
  const std::string text = MakeLongChart(rng, measures, tempoChanges);
  double sum = 0, first = 0, warm = 1e9;
  long faults = 0;
  for (int read = 0; read < 5; ++read) {
    const long faults0 = MinorFaults();
    const double cpu0 = CpuSeconds();
    {
      auto chart = std::make_unique<CBmsPro>();
      if (chart->LoadHeader(text) && chart->LoadData(text)) {
        const CBmsPro& chartRead = *chart;
        for (int ch = 0; ch < CBmsPro::kChannels; ++ch)
          for (const BmsEvent& e : chartRead.events[ch]) sum += chart->GetTimeFromTick(e.tick);
      }
    }
    const double cpu = CpuSeconds() - cpu0;
    if (read == 0) first = cpu;
    if (read >= 2) warm = std::min(warm, cpu);
    faults = MinorFaults() - faults0;
  }
  std::printf("TEMPO %.9f %.9f %zu %ld %d\n", warm, first, text.size(), faults, sum < 0);
  return 0;
}

struct TempoFigure {
  Spread warm, first;  // seconds
  size_t bytes = 0;
  double faults = 0;
};

TempoFigure MeasureTempo(int measures, bool tempoChanges, int runs) {
  TempoFigure figure;
  std::vector<double> warm, first, faults;
  for (int run = 0; run < runs; ++run) {
    const std::string out =
        RunChild({"child-tempo", std::to_string(measures), tempoChanges ? "1" : "0"});
    size_t at = out.find("TEMPO ");
    double warmCpu = 0, firstCpu = 0;
    long pageFaults = 0;
    int negative = 0;
    if (at == std::string::npos ||
        std::sscanf(out.c_str() + at, "TEMPO %lf %lf %zu %ld %d", &warmCpu, &firstCpu,
                    &figure.bytes, &pageFaults, &negative) != 5)
      continue;
    warm.push_back(warmCpu);
    first.push_back(firstCpu);
    faults.push_back(double(pageFaults));
  }
  figure.warm = SpreadOf(warm);
  figure.first = SpreadOf(first);
  figure.faults = SpreadOf(faults).median;
  return figure;
}

std::string Milliseconds(const Spread& s) {
  return Show(Spread{s.min * 1e3, s.median * 1e3, s.max * 1e3}, "%.2f");
}

void TempoScaling() {
  const int runs = 5;
  std::printf("reading and timing every event, a tempo change every 8 measures; %d fresh "
              "processes a size, CPU time (min / median / max) of a read once the process has "
              "read the chart before, and of its first read:\n",
              runs);
  std::vector<double> logSize, logTime;
  for (int measures : {16, 64, 250, 999}) {
    const TempoFigure f = MeasureTempo(measures, true, runs);
    std::printf("  %4d measures, %5.0f KB: %s ms (%.0f page faults); first read %s ms\n",
                measures, f.bytes / 1024.0, Milliseconds(f.warm).c_str(), f.faults,
                Milliseconds(f.first).c_str());
    logSize.push_back(std::log(double(f.bytes)));
    logTime.push_back(std::log(f.warm.median));
  }
  const TempoFigure plain = MeasureTempo(999, false, runs);
  std::printf("   999 measures without tempo changes, %.0f KB: %s ms (%.0f page faults); "
              "first read %s ms\n",
              plain.bytes / 1024.0, Milliseconds(plain.warm).c_str(), plain.faults,
              Milliseconds(plain.first).c_str());
  // Least-squares slope of log time over log size (medians of the warm reads).
  const double n = double(logSize.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < logSize.size(); ++i) {
    sx += logSize[i];
    sy += logTime[i];
    sxx += logSize[i] * logSize[i];
    sxy += logSize[i] * logTime[i];
  }
  const double exponent = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  std::printf("  growth exponent 64 KB -> 4 MB: %.2f (target <= 1.1: %s)\n", exponent,
              Verdict(exponent <= 1.1));
}

void PrintLoad() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    std::printf("machine load: %.2f %.2f %.2f (1, 5, 15 min), %ld cores\n", load[0], load[1],
                load[2], sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

// No argument: every figure. "songs [N]", "read" or "tempo" runs one part;
// "child-build ROOT" and "child-tempo MEASURES 0|1" are the fresh processes
// the song-table and tempo figures start; "write-songs ROOT N" writes N song
// folders under ROOT and keeps them (to profile "child-build ROOT" by hand).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only == "child-build" && argc > 2) return ChildBuild(argv[2]);
  if (only == "write-songs" && argc > 3) {  // for profiling a build by hand
    int charts = 0;
    WriteSongFolders(argv[2], std::atoi(argv[3]), &charts);
    return 0;
  }
  if (only == "child-tempo" && argc > 3) return ChildTempo(std::atoi(argv[2]), argv[3][0] == '1');
  PrintLoad();
  if (only.empty() || only == "read") ChartReadThroughput();
  if (only.empty() || only == "tempo") TempoScaling();
  if (only == "songs") {
    SongTableBuild(argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000, 5, false);
  } else if (only.empty()) {
    SongTableBuild(1000, 5, true);
    SongTableBuild(5000, 3, false);
  }
  PrintLoad();
  return 0;
}
