// The game's own screens, frame by frame: the title, the selection, a play
// with the song's movie and the result, run as the game runs them (its
// start-up, scene changes and frame loop at 60 frames a second on the real
// clock), headless on the sample data pack against the local service peer,
// with the back buffer at 1280x720 and at 1920x1080 (full-screen mode on a
// desktop of that size). Drawing runs on one thread (LUMAVALE_GFX_THREADS=1),
// or on as many as the third argument says (0: as the game chooses).
//
// For each screen: the frame's work (update, draw, the stretch to the back
// buffer, the flip and the mid-frame judge pass; not the waits that pace the
// loop) on the wall clock, median and p99; the game thread's CPU time in that
// work (where the wall-clock figure is far above it, the machine kept the
// thread waiting for a core); and the process's CPU time per second of the
// screen (every thread: movie decoding, the mixer, loads). Each run is a fresh
// process; min / median / max over the runs.
//
// usage: bench_screens [runs] [frames per screen] [drawing threads]
#include <cmath>

#include "GameBench.h"
#include "play/PlaySceneTransitions.h"

namespace {

using namespace gamebench;

constexpr int kWarmFrames = 60;

struct Window {
  std::vector<double> work;
  std::vector<double> threadCpu;
  std::vector<Switches> switches;
  double wallMs = 0;
  double cpuMs = 0;
};

// `frames` passes of the frame loop, timed.
Window Measure(int frames) {
  Window w;
  const double wall = NowMs(), cpu = CpuMs();
  for (int i = 0; i < frames; ++i) {
    const Pass p = FramePass();
    w.work.push_back(p.workMs);
    w.threadCpu.push_back(p.threadCpuMs);
    w.switches.push_back(p.switches);
  }
  w.wallMs = NowMs() - wall;
  w.cpuMs = CpuMs() - cpu;
  return w;
}

void Report(const std::string& screen, const Window& w) {
  const std::vector<double> sorted = Sorted(w.work);
  Figure(screen + ".median_ms", Percentile(sorted, 50));
  Figure(screen + ".p99_ms", Percentile(sorted, 99));
  const std::vector<double> cpu = Sorted(w.threadCpu);
  Figure(screen + ".cpu_median_ms", Percentile(cpu, 50));
  Figure(screen + ".cpu_p99_ms", Percentile(cpu, 99));
  // The frames over the frame time: how many, and why the game thread was
  // off its core in them.
  int late = 0, preempted = 0, waited = 0;
  for (size_t i = 0; i < w.work.size(); ++i) {
    if (w.work[i] <= 16.7) continue;
    ++late;
    preempted += w.switches[i].preempted > 0;
    waited += w.switches[i].waited > 0;
  }
  Figure(screen + ".late_frames", late);
  Figure(screen + ".late_preempted_pct", late ? 100.0 * preempted / late : 0.0);
  Figure(screen + ".late_waited_pct", late ? 100.0 * waited / late : 0.0);
  Figure(screen + ".cpu_per_s", w.cpuMs / w.wallMs);
}

void Idle(int frames) {
  PassesUntil([] { return false; }, frames);
}

int RunScreens(int frames) {
  if (!StartLoggedIn()) return 2;
  if (!PassesUntil([] { return InScene(kSceneTitle); }, 3000)) return 3;
  int w = 0, h = 0;
  KitGetGraphMode(&w, &h);
  Figure("back_buffer_width", w);
  Idle(kWarmFrames);
  Report("title", Measure(frames));

  // The selection on a song (preview music, the background movie, the carousel).
  System* system = Singleton<System>::get();
  system->ChangeScene(kSceneSelect, &TitleToSelectTransition);
  if (!PassesUntil([] { return InScene(kSceneSelect); }, 3000)) return 4;
  SceneSelect* select = Singleton<SceneSelect>::get();
  Press(SceneSelect::kKeyRight);
  Idle(10);
  Press(SceneSelect::kKeyReturn);
  Idle(10);
  if (select->selectState != kSelectSong) return 5;
  Idle(kWarmFrames);
  Report("select", Measure(frames));

  // A play of the five-lane song with its movie, on auto, as the replay
  // start hands one over (no check with the service).
  select->genreIndex = SongTable::kAllSongsGenre;
  const GenreSongList& all = select->songTable.genreSongLists[SongTable::kAllSongsGenre];
  for (size_t i = 0; i < all.size(); ++i)
    if (select->songTable.songInfos[all[i].second].folder == "sample_five")
      select->songCursor = static_cast<int>(i);
  const SongInfo* info = select->SelectedInfo();
  if (!info || info->folder != "sample_five") return 6;
  SceneGame* game = Singleton<SceneGame>::get();
  if (!game->SetPlayParams(true, info->folder, "4_Ultimate.bms", false, true, *info, false))
    return 7;
  system->ChangeScene(kSceneGame, &SelectToGameTransition);
  if (!PassesUntil([] { return InScene(kSceneGame); }, 3000)) return 8;
  if (!game->moviePresent) return 9;
  // Past the song card, into the notes.
  if (!PassesUntil([game] { return game->playStarted; }, 3000)) return 10;
  Idle(120);
  Report("play", Measure(frames));

  // The play runs to its end and hands over to the result, whose number roll
  // and rating are measured from its first frame.
  if (!PassesUntil([] { return InScene(kSceneResult); }, 20000)) return 11;
  Report("result", Measure(frames));
  return 0;
}

struct Screen {
  const char* key;
  const char* name;
};
constexpr Screen kScreens[] = {{"title", "title"},
                               {"select", "selection (a song)"},
                               {"play", "play, five lanes, song movie"},
                               {"result", "result"}};

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--run") {
    const int rc = RunScreens(std::max(60, std::atoi(argv[2])));
    std::fflush(stdout);
    _exit(rc);  // the exit routine would save to the service: the run just ends
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int frames = argc > 2 ? std::max(60, std::atoi(argv[2])) : 600;
  const int threads = argc > 3 ? std::max(0, std::atoi(argv[3])) : 1;
  return WithPackAndPeer([&](const fs::path& pack, const fs::path& root) {
    int rc = 0;
    const fs::path folder = MakeWorkingFolder(pack, root / "game");
    // Full-screen mode: the back buffer takes the desktop's size.
    const fs::path ini = folder / "config/system.ini";
    std::string settings = ReadFile(ini);
    const std::string windowed = "window_mode=window";
    const size_t at = settings.find(windowed);
    if (at != std::string::npos) settings.replace(at, windowed.size(), "window_mode=fullscreen");
    WriteFile(ini, settings);
    setenv("XDG_DATA_HOME", (folder / "home").c_str(), 1);
    if (threads > 0)
      setenv("LUMAVALE_GFX_THREADS", std::to_string(threads).c_str(), 1);
    else
      unsetenv("LUMAVALE_GFX_THREADS");
    const std::string self = fs::canonical("/proc/self/exe").string();
    const char* sizes[] = {"1280x720", "1920x1080"};
    std::vector<std::string> loads;
    Figures figures[2];
    for (int r = 0; r < runs && rc == 0; ++r) {
      for (int s = 0; s < 2 && rc == 0; ++s) {
        setenv("LUMAVALE_DESKTOP", sizes[s], 1);
        if (!FreshRun(self, {"--run", std::to_string(frames)}, folder, &figures[s], &loads))
          rc = 1;
      }
    }
    if (rc == 0) {
      const std::string drawing = threads == 1   ? "one thread"
                                  : threads == 0 ? "the threads the game chooses"
                                                 : std::to_string(threads) + " threads";
      std::printf("the game's screens, %d frames each at 60 fps, drawing on %s, %d "
                  "fresh runs per size; min / median / max\n", frames, drawing.c_str(), runs);
      std::printf("targets: p99 within the 16.7 ms frame; median within half of it (8.3 ms), "
                  "leaving the rest of one core to the other threads; CPU at most one core "
                  "(1.00 s a second) for the whole game\n");
      for (int s = 0; s < 2; ++s) {
        const Figures& f = figures[s];
        std::printf("back buffer %s (width %.0f):\n", sizes[s],
                    f.Has("back_buffer_width") ? f.Median("back_buffer_width") : 0.0);
        for (const Screen& screen : kScreens) {
          const std::string k = screen.key;
          std::printf(" %s\n", screen.name);
          PrintFigure(f, k + ".median_ms", "frame work, median", "ms", 8.3, true);
          PrintFigure(f, k + ".p99_ms", "frame work, p99", "ms", 16.7, true);
          PrintFigure(f, k + ".cpu_median_ms", "game thread's CPU in a frame, median", "ms",
                      8.3, true);
          PrintFigure(f, k + ".cpu_p99_ms", "game thread's CPU in a frame, p99", "ms", 16.7,
                      true);
          PrintFigure(f, k + ".cpu_per_s", "CPU per second (all threads)", "s", 1.0, true);
          PrintPlain(f, k + ".late_frames", "frames over 16.7 ms", "");
          PrintPlain(f, k + ".late_preempted_pct", "  of them, taken off the core", "%");
          PrintPlain(f, k + ".late_waited_pct", "  of them, asleep on a lock or read", "%");
        }
      }
      std::printf("machine load per run (before -> after):\n");
      for (const std::string& l : loads) std::printf("  %s\n", l.c_str());
    }
    return rc;
  });
}
