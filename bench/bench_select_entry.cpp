// The selection with a large song library: 1,000 song folders of our own
// making (the sample songs and generated ones, each with a 512x512 jacket like
// the sample pack's, a picture-like PNG), run as the game runs them, headless
// on the real clock against the local service peer. Each run is a fresh
// process that starts the game, waits for the title and then:
//   - changes to the selection (the first entry: the song table is built);
//   - browses "ALL Songs" to the right, one song every six frames;
//   - starts a play of the song under the cursor and comes back from it.
// The player has a record for every chart (a library played through).
// Printed over the runs (min / median / max): the time from the change to the
// selection's first frame, the loader's share of it, the longest wait between
// two shown frames, and the resident memory; the same game on the sample pack
// alone gives the memory to compare with.
//
// usage: bench_select_entry [runs] [songs]
#include <malloc.h>
#include <png.h>

#include <cmath>
#include <random>

#include "GameBench.h"
#include "play/PlaySceneTransitions.h"

namespace {

using namespace gamebench;

constexpr int kJacketSide = 512;
constexpr int kJacketPictures = 20;  // distinct pictures, shared out over the songs
constexpr int kBrowseSongs = 100;

// A jacket that decodes like a picture: soft colour fields with grain (a flat
// placeholder would compress to nothing and decode in no time).
bool WriteJacket(const fs::path& path, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> grain(-12, 12);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, kJacketSide, kJacketSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(kJacketSide * 3);
  const double phase = seed * 0.7;
  for (int y = 0; y < kJacketSide; ++y) {
    for (int x = 0; x < kJacketSide; ++x) {
      const double u = x / 80.0, v = y / 80.0;
      const int base[3] = {static_cast<int>(128 + 100 * std::sin(u + phase)),
                           static_cast<int>(128 + 100 * std::sin(v * 1.3 + phase)),
                           static_cast<int>(128 + 100 * std::sin((u + v) * 0.8 + phase))};
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = std::clamp(base[c] + grain(rng), 0, 255);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// Genre names of the pack (CP932 lines of Genre.pkm), for the generated songs.
std::vector<std::string> PackGenres(const fs::path& pack) {
  std::istringstream in(ReadFile(pack / "data/score/Genre.pkm"));
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

// Adds songs to the working folder until its score folder holds `songs`:
// the charts, music and movie of a sample song, a jacket, an info.data.
bool AddSongs(const fs::path& pack, const fs::path& folder, const fs::path& pictures, int songs) {
  fs::create_directories(pictures);
  for (int i = 0; i < kJacketPictures; ++i)
    if (!WriteJacket(pictures / ("jacket" + std::to_string(i) + ".png"), 1000 + i)) return false;
  const std::vector<std::string> genres = PackGenres(pack);
  if (genres.empty()) return false;
  const fs::path sample = pack / "score/sample_three";
  int have = 0;
  for (const auto& e : fs::directory_iterator(folder / "score")) {
    (void)e;
    ++have;
  }
  for (int i = 0; have < songs; ++i, ++have) {
    char name[32];
    std::snprintf(name, sizeof name, "gen%04d", i);
    const fs::path song = folder / "score" / name;
    fs::create_directories(song);
    for (const char* file : {"1_Easy.bms", "2_Standard.bms", "3_Expert.bms", "music.ogg",
                             "movie.mp4"})
      fs::create_symlink(sample / file, song / file);
    fs::copy_file(pictures / ("jacket" + std::to_string(i % kJacketPictures) + ".png"),
                  song / "jacket.png");
    WriteFile(song / "info.data",
              std::string("#TITLE Generated Song ") + name + "\r\n#ARTIST Bench\r\n#DETALI " +
                  name + "\r\n#SABITIME 10.00-26.00\r\n#VOLUME 80\r\n#GENRE " +
                  genres[i % genres.size()] +
                  "\r\n#UseLocal\r\n#Jacket-Path jacket.png\r\n#MOVIE movie.mp4\r\n"
                  "#LocalMusic music.ogg\r\n#PRIORITY " + std::to_string(1000 + i) + "\r\n");
  }
  return true;
}

// ---- One run ----------------------------------------------------------------------------

// A change into the selection timed from its start: to the loader's end, to
// the first frame that shows the selection; the longest time between two
// shown frames meanwhile, and how many were shown.
void TimeChangeInto(const char* name, bool (*loader)(bool)) {
  System* system = Singleton<System>::get();
  const double start = NowMs();
  system->ChangeScene(kSceneSelect, loader);
  double lastFlip = start, longest = 0, loaderStart = -1, loaderEnd = -1, shown = -1;
  int frames = 0;
  for (int i = 0; i < 20000 && shown < 0; ++i) {
    const bool wasStarted = system->loaderStarted;
    const Pass p = FramePass();
    ++frames;
    longest = std::max(longest, p.flipMs - lastFlip);
    lastFlip = p.flipMs;
    if (!wasStarted && system->loaderStarted) loaderStart = p.startMs;
    if (loaderEnd < 0 && system->state == kSceneSelect) loaderEnd = p.flipMs;
    if (p.drawn == kSceneSelect) shown = p.flipMs;
  }
  const std::string n = name;
  Figure(n + ".to_first_frame_ms", shown - start);
  Figure(n + ".loader_ms", loaderEnd - loaderStart);
  Figure(n + ".longest_gap_ms", longest);
  Figure(n + ".frames_shown", frames);
}

// Songs whose jacket the selection holds.
int JacketsHeld() {
  int n = 0;
  for (const SongInfo& info : Singleton<SceneSelect>::get()->songTable.songInfos)
    n += info.jacketImage > 0;
  return n;
}

// A player who has played every chart of the library, in the order the
// folders list: one record a chart, as the service's save document holds them.
void PlayEveryChart() {
  std::vector<PlayData>& records = Singleton<SaveData>::get()->playData;
  int32_t score = 700000;
  for (const auto& song : fs::directory_iterator("score")) {
    if (!song.is_directory()) continue;  // a song archive: its charts are not listed here
    for (const auto& file : fs::directory_iterator(song.path())) {
      if (file.path().extension() != ".bms") continue;
      score = 700000 + (score * 7 + 13) % 300000;
      records.push_back(PlayData{score, 1 + score % 3, 0, file.path().filename().string(),
                                 song.path().filename().string()});
    }
  }
  Figure("play_records", static_cast<double>(records.size()));
}

int RunEntry(bool browse) {
  if (!StartLoggedIn()) return 2;
  PlayEveryChart();
  if (!PassesUntil([] { return InScene(kSceneTitle); }, 3000)) return 3;
  PassesUntil([] { return false; }, 30);
  Figure("title.rss_mb", StatusMb("VmRSS:"));

  TimeChangeInto("first_entry", &TitleToSelectTransition);
  PassesUntil([] { return InScene(kSceneSelect); }, 3000);
  PassesUntil([] { return false; }, 60);
  Figure("first_entry.rss_mb", StatusMb("VmRSS:"));
  Figure("first_entry.jackets", JacketsHeld());
  if (!browse) return 0;

  // "ALL Songs", then one song to the right every six frames.
  SceneSelect* select = Singleton<SceneSelect>::get();
  Press(SceneSelect::kKeyRight);
  PassesUntil([] { return false; }, 10);
  Press(SceneSelect::kKeyReturn);
  PassesUntil([] { return false; }, 10);
  if (select->selectState != kSelectSong) return 4;
  std::vector<Pass> passes;
  for (int i = 0; i < kBrowseSongs; ++i) {
    Press(SceneSelect::kKeyRight);
    PassesUntil([] { return false; }, 6, &passes);
  }
  PassesUntil([] { return false; }, 60, &passes);
  std::vector<double> work, cpu;
  for (const Pass& p : passes) {
    work.push_back(p.workMs);
    cpu.push_back(p.threadCpuMs);
  }
  work = Sorted(work);
  cpu = Sorted(cpu);
  Figure("browse.songs_moved", select->songCursor);
  Figure("browse.frame_p99_ms", Percentile(work, 99));
  Figure("browse.frame_max_ms", work.back());
  Figure("browse.frame_cpu_p99_ms", Percentile(cpu, 99));
  Figure("browse.rss_mb", StatusMb("VmRSS:"));
  {
    // What the allocator holds: in use, and freed yet still resident with it.
    const struct mallinfo2 heap = mallinfo2();
    Figure("browse.heap_in_use_mb", heap.uordblks / 1048576.0);
    Figure("browse.heap_free_held_mb", heap.fordblks / 1048576.0);
  }
  Figure("browse.jackets", JacketsHeld());

  // A play of the song under the cursor, and the way back.
  const ChartEntry* chart = select->SelectedChart();
  const SongInfo* info = select->SelectedInfo();
  if (!chart || !info) return 5;
  SceneGame* game = Singleton<SceneGame>::get();
  if (!game->SetPlayParams(true, chart->songFolder, chart->chartFile, false, true, *info, false))
    return 6;
  Singleton<System>::get()->ChangeScene(kSceneGame, &SelectToGameTransition);
  if (!PassesUntil([] { return InScene(kSceneGame); }, 3000)) return 7;
  PassesUntil([] { return false; }, 120);
  TimeChangeInto("return_from_play", &GameToSelectTransition);
  PassesUntil([] { return InScene(kSceneSelect); }, 3000);
  PassesUntil([] { return false; }, 60);
  Figure("return_from_play.rss_mb", StatusMb("VmRSS:"));
  Figure("peak_rss_mb", StatusMb("VmHWM:"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--run") {
    const int rc = RunEntry(std::string(argv[2]) == "browse");
    std::fflush(stdout);
    // The game's exit routine would save to the service: the run just ends.
    _exit(rc);
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int songs = argc > 2 ? std::max(10, std::atoi(argv[2])) : 1000;
  return WithPackAndPeer([&](const fs::path& pack, const fs::path& root) {
    int rc = 0;
    const fs::path library = MakeWorkingFolder(pack, root / "library");
    const fs::path sample = MakeWorkingFolder(pack, root / "sample");
    if (!AddSongs(pack, library, root / "pictures", songs)) {
      std::fprintf(stderr, "cannot write the songs\n");
      rc = 1;
    }
    Figures lib, alone;
    std::vector<std::string> loads;
    const std::string self = fs::canonical("/proc/self/exe").string();
    for (int r = 0; r < runs && rc == 0; ++r) {
      setenv("XDG_DATA_HOME", (library / "home").c_str(), 1);
      if (!FreshRun(self, {"--run", "browse"}, library, &lib, &loads)) rc = 1;
      setenv("XDG_DATA_HOME", (sample / "home").c_str(), 1);
      if (rc == 0 && !FreshRun(self, {"--run", "entry"}, sample, &alone, &loads)) rc = 1;
    }
    if (rc == 0) {
      std::printf("selection with %d songs (512x512 jackets), %d fresh runs; min / median / "
                  "max\n", songs, runs);
      PrintFigure(lib, "first_entry.to_first_frame_ms", "first entry: change to first frame",
                  "ms", 1500, true, " (fade-out 0.85 s included)");
      PrintFigure(lib, "first_entry.loader_ms", "first entry: loader", "ms", 500, true);
      PrintFigure(lib, "first_entry.longest_gap_ms", "first entry: longest frame gap", "ms",
                  100, true, "; the song table's build lies in it");
      PrintPlain(lib, "play_records", "the player's records (one a chart played)", "");
      PrintPlain(lib, "first_entry.frames_shown", "first entry: frames shown", "");
      PrintPlain(lib, "first_entry.jackets", "first entry: songs with a jacket held", "");
      PrintFigure(lib, "first_entry.rss_mb", "first entry: resident memory", "MB",
                  alone.Has("first_entry.rss_mb") ? alone.Median("first_entry.rss_mb") + 100 : 0,
                  true, " (sample pack + 100)");
      PrintPlain(lib, "browse.songs_moved", "browse: songs moved", "");
      PrintFigure(lib, "browse.frame_p99_ms", "browse: frame work p99", "ms", 16.7, true);
      PrintPlain(lib, "browse.frame_max_ms", "browse: frame work max", "ms");
      PrintFigure(lib, "browse.frame_cpu_p99_ms", "browse: game thread's CPU a frame, p99",
                  "ms", 16.7, true);
      PrintPlain(lib, "browse.jackets", "browse: songs with a jacket held", "");
      PrintFigure(lib, "browse.rss_mb", "browse: resident memory", "MB",
                  alone.Has("first_entry.rss_mb") ? alone.Median("first_entry.rss_mb") + 100 : 0,
                  true, " (sample pack + 100)");
      PrintPlain(lib, "browse.heap_in_use_mb", "browse: heap in use (mapped blocks apart)", "MB");
      PrintPlain(lib, "browse.heap_free_held_mb", "browse: heap freed but still held", "MB");
      PrintFigure(lib, "return_from_play.to_first_frame_ms",
                  "return from a play: change to first frame", "ms", 1500, true);
      PrintFigure(lib, "return_from_play.loader_ms", "return from a play: loader", "ms", 300,
                  true);
      PrintFigure(lib, "return_from_play.longest_gap_ms", "return from a play: longest gap",
                  "ms", 50, true);
      PrintFigure(lib, "return_from_play.rss_mb", "return from a play: resident memory", "MB",
                  alone.Has("first_entry.rss_mb") ? alone.Median("first_entry.rss_mb") + 100 : 0,
                  true, " (sample pack + 100)");
      PrintPlain(lib, "peak_rss_mb", "peak resident memory", "MB");
      std::printf("sample pack alone (%d songs):\n",
                  static_cast<int>(std::distance(fs::directory_iterator(sample / "score"),
                                                 fs::directory_iterator())));
      PrintPlain(alone, "first_entry.to_first_frame_ms", "first entry: change to first frame",
                 "ms");
      PrintPlain(alone, "first_entry.loader_ms", "first entry: loader", "ms");
      PrintPlain(alone, "first_entry.rss_mb", "first entry: resident memory", "MB");
      std::printf("machine load per run (before -> after):\n");
      for (const std::string& l : loads) std::printf("  %s\n", l.c_str());
    }
    return rc;
  });
}
