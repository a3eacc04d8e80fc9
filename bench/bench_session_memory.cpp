// Memory over a long session: one song of the sample data pack played on
// auto play back to back in one fresh game process, headless on the virtual
// clock against the local service peer, through the game's own scenes and
// frame loop and the keys a player presses (Return on the song, its first
// chart and the speed panel starts a play, the result's Return comes back to
// the song). After each play, once the selection has stood for two seconds,
// the run prints the resident memory and what the allocator holds (mallinfo2
// over all arenas): in use (uordblks, plus hblkhd for the blocks it mapped on
// its own) and freed but still held (fordblks, whether its pages are resident
// or given back), with the number of its arenas.
//
// With --window the same session runs as the run command runs the game: in a
// window on the display (a desktop, or Xvfb) on the real clock, a play as long
// as its song; a long session is --window and as many plays as it takes.
//
// The target: the resident memory after the tenth play less that after the
// second, at most 16 MB.
//
// Each scene change of the session (selection -> play, play -> result,
// result -> selection) is timed too: the change from the first pass of its
// fade to the new scene's first drawn frame, the page faults of the whole
// process over the fade and the loads, and the first frame: the pass in which
// the loader reports done (the new scene's first update, the change's end
// work) through the one that first draws the new scene, its work time (and
// the game thread's CPU time in it, which a busy machine changes less) and
// faults. With --changes the session is three plays in each of N fresh
// processes (3), and only the changes are printed.
//
// usage: bench_session_memory [--window] [plays] [song folder]
//        (12 plays of sample_five; 10 at least)
//        bench_session_memory --changes [processes] [song folder]
#include <malloc.h>

#include "GameBench.h"
#include "frontend/SceneTitle.h"

namespace {

using namespace gamebench;

constexpr double kTargetMb = 16.0;
constexpr int kSettleFrames = 120;  // two seconds in the selection before each reading

// The allocator's arenas (malloc_info's <heap> entries).
int Arenas() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return 0;
  malloc_info(0, out);
  std::fclose(out);
  int n = 0;
  for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p) ++n;
  std::free(text);
  return n;
}

void Reading(int play) {
  char name[32];
  std::snprintf(name, sizeof name, "play%02d", play);
  const std::string n = name;
  const struct mallinfo2 heap = mallinfo2();
  Figure(n + ".rss_mb", StatusMb("VmRSS:"));
  Figure(n + ".rss_anon_mb", StatusMb("RssAnon:"));
  Figure(n + ".heap_in_use_mb", (heap.uordblks + heap.hblkhd) / 1048576.0);
  Figure(n + ".heap_mapped_mb", heap.hblkhd / 1048576.0);
  Figure(n + ".heap_free_held_mb", heap.fordblks / 1048576.0);
  Figure(n + ".arenas", Arenas());
}

void Settle() { PassesUntil([] { return false; }, kSettleFrames); }

// ---- Scene changes, watched pass by pass ----------------------------------------------------

const char* ChangeName(int from, int to) {
  if (from == kSceneSelect && to == kSceneGame) return "select_play";
  if (from == kSceneGame && to == kSceneResult) return "play_result";
  if (from == kSceneResult && to == kSceneSelect) return "result_select";
  return nullptr;
}

struct ChangeWatch {
  enum Phase { kIdle, kFading, kFirstFrame } phase = kIdle;
  int from = 0, to = 0;
  double startMs = 0, firstMs = 0, firstCpuMs = 0;
  long faultsDuring = 0, faultsFirst = 0;
  bool armed = false;  // a change was asked for in the last pass

  void See(const Pass& p) {
    if (phase == kIdle) {
      if (armed) {
        phase = kFading;
        startMs = p.startMs;
        faultsDuring = faultsFirst = 0;
        firstMs = firstCpuMs = 0;
      } else {
        armed = !p.changingBefore && p.changingAfter;
        from = p.stateAfter;
        return;
      }
    }
    armed = false;
    if (phase == kFading) {
      if (!(p.stateBefore == kSceneNone && p.stateAfter != kSceneNone)) {
        faultsDuring += p.faults;
        return;
      }
      phase = kFirstFrame;
      to = p.stateAfter;
    }
    faultsFirst += p.faults;
    firstMs += p.workMs;
    firstCpuMs += p.threadCpuMs;
    if (p.drawn != to) return;
    phase = kIdle;
    const char* name = ChangeName(from, to);
    if (!name) return;
    const std::string n = std::string("change.") + name;
    Figure(n + ".ms", p.flipMs - startMs);
    Figure(n + ".faults_during", faultsDuring);
    Figure(n + ".faults_first", faultsFirst);
    Figure(n + ".first_ms", firstMs);
    Figure(n + ".first_cpu_ms", firstCpuMs);
  }
};

ChangeWatch changeWatch;

const char* const kChanges[][2] = {{"select_play", "selection -> play"},
                                   {"play_result", "play -> result"},
                                   {"result_select", "result -> selection"}};

void PrintChanges(const Figures& f) {
  std::printf("  scene changes, medians (min - max) of %zu each:\n",
              f.Has("change.select_play.ms") ? f.values.at("change.select_play.ms").size() : 0);
  std::printf("  %-20s %18s %20s %22s %20s %20s\n", "change", "change ms", "faults during",
              "faults in 1st frame", "1st frame ms", "(game thread CPU)");
  for (const auto& [key, label] : kChanges) {
    const std::string n = std::string("change.") + key;
    if (!f.Has(n + ".ms")) continue;
    const auto cell = [&](const char* what, const char* format) {
      const std::string name = n + what;
      char text[64];
      const std::string fm = std::string(format) + " (" + format + "-" + format + ")";
      std::snprintf(text, sizeof text, fm.c_str(), f.Median(name), f.Min(name), f.Max(name));
      return std::string(text);
    };
    std::printf("  %-20s %18s %20s %22s %20s %20s\n", label, cell(".ms", "%.0f").c_str(),
                cell(".faults_during", "%.0f").c_str(), cell(".faults_first", "%.0f").c_str(),
                cell(".first_ms", "%.1f").c_str(), cell(".first_cpu_ms", "%.1f").c_str());
  }
}

// Presses `key` and runs frames until `done` (at most `limit` frames).
template <class Done>
bool PressUntil(int key, Done done, int limit) {
  Press(key);
  return PassesUntil(done, limit);
}

int RunSession(int plays, const std::string& song, bool window) {
  passObserver = [](const Pass& p) { changeWatch.See(p); };
  KitHarnessUseVirtualClock(!window);
  if (!StartLoggedIn(!window)) return 2;
  if (!PassesUntil([] { return InScene(kSceneTitle); }, 3000)) return 3;
  PassesUntil([] { return false; }, 30);
  Singleton<System>::get()->ChangeScene(kSceneSelect, &TitleToSelectTransition);
  if (!PassesUntil([] { return InScene(kSceneSelect); }, 3000)) return 4;
  PassesUntil([] { return false; }, 30);

  // "ALL Songs", the song, auto play on, its first chart, the speed panel.
  SceneSelect* select = Singleton<SceneSelect>::get();
  PressUntil(SceneSelect::kKeyRight, [] { return false; }, 10);
  PressUntil(SceneSelect::kKeyReturn, [] { return false; }, 10);
  if (select->selectState != kSelectSong) return 5;
  for (size_t i = 0; i <= select->GenreSongCount(); ++i) {
    const SongInfo* info = select->SelectedInfo();
    if (info && info->folder == song) break;
    PressUntil(SceneSelect::kKeyRight, [] { return false; }, 10);
  }
  const SongInfo* info = select->SelectedInfo();
  if (!info || info->folder != song) {
    std::fprintf(stderr, "no song %s in ALL Songs\n", song.c_str());
    return 6;
  }
  PressUntil(SceneSelect::kKeyA, [] { return false; }, 10);
  if (!select->autoPlayOn) return 7;
  Settle();
  Reading(0);

  for (int play = 1; play <= plays; ++play) {
    // The first chart, the speed panel, and its Return: the play-before check, then the play.
    PressUntil(SceneSelect::kKeyReturn, [] { return false; }, 10);
    PressUntil(SceneSelect::kKeyReturn, [] { return false; }, 30);
    if (select->selectState != kSelectSpeed) return 8;
    if (!PressUntil(SceneSelect::kKeyReturn, [] { return InScene(kSceneGame); }, 3000)) return 8;
    if (!PassesUntil([] { return InScene(kSceneResult); }, 60 * 600)) return 9;
    // The result: past the score roll, the rating, back to the selection.
    const auto leaving = [] { return Singleton<System>::get()->changing; };
    for (int i = 0; i < 20 && !leaving(); ++i)
      PressUntil(SceneResult::kKeyEnter, leaving, SceneResult::kLeaveFrame + 10);
    if (!PassesUntil([] { return InScene(kSceneSelect); }, 3000)) return 10;
    Settle();
    if (select->selectState != kSelectSong) {
      std::fprintf(stderr, "back in the selection in state %d\n", select->selectState);
      return 11;
    }
    Reading(play);
  }
  Figure("peak_rss_mb", StatusMb("VmHWM:"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--run") {
    const int rc = RunSession(std::atoi(argv[2]), argv[3], std::string(argv[4]) == "window");
    std::fflush(stdout);
    // The game's exit routine would save to the service: the run just ends.
    _exit(rc);
  }
  if (argc > 1 && std::string(argv[1]) == "--changes") {
    const int processes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string song = argc > 3 ? argv[3] : "sample_five";
    return WithPackAndPeer([&](const fs::path& pack, const fs::path& root) {
      Figures f;
      std::vector<std::string> loads;
      const std::string self = fs::canonical("/proc/self/exe").string();
      for (int i = 0; i < processes; ++i) {
        const fs::path folder = MakeWorkingFolder(pack, root / ("changes" + std::to_string(i)));
        setenv("XDG_DATA_HOME", (folder / "home").c_str(), 1);
        if (!FreshRun(self, {"--run", "3", song, "headless"}, folder, &f, &loads)) return 1;
      }
      std::printf("%s on auto play, 3 plays in each of %d fresh processes (headless, virtual "
                  "clock)\n",
                  song.c_str(), processes);
      PrintChanges(f);
      std::printf("  each change in run order (change ms, faults during, faults in 1st frame, 1st "
                  "frame ms, its game thread CPU ms):\n");
      for (const auto& [key, label] : kChanges) {
        const std::string n = std::string("change.") + key;
        if (!f.Has(n + ".ms")) continue;
        for (size_t i = 0; i < f.values.at(n + ".ms").size(); ++i)
          std::printf("    %-20s %7.0f %7.0f %6.0f %7.1f %7.1f\n", label,
                      f.values.at(n + ".ms")[i], f.values.at(n + ".faults_during")[i],
                      f.values.at(n + ".faults_first")[i], f.values.at(n + ".first_ms")[i],
                      f.values.at(n + ".first_cpu_ms")[i]);
      }
      PrintPlain(f, "peak_rss_mb", "peak resident memory", "MB");
      std::printf("  machine load (first run, before -> after): %s\n", loads.front().c_str());
      return 0;
    });
  }
  const bool window = argc > 1 && std::string(argv[1]) == "--window";
  if (window) --argc, ++argv;
  const int plays = argc > 1 ? std::max(10, std::atoi(argv[1])) : 12;
  const std::string song = argc > 2 ? argv[2] : "sample_five";
  return WithPackAndPeer([&](const fs::path& pack, const fs::path& root) {
    const fs::path folder = MakeWorkingFolder(pack, root / "session");
    setenv("XDG_DATA_HOME", (folder / "home").c_str(), 1);
    Figures f;
    std::vector<std::string> loads;
    const std::string self = fs::canonical("/proc/self/exe").string();
    const double startMs = NowMs();
    if (!FreshRun(self, {"--run", std::to_string(plays), song, window ? "window" : "headless"},
                  folder, &f, &loads))
      return 1;
    std::printf("%s on auto play, %d plays back to back in one process (%s) in %.0f s; in the "
                "selection after each play:\n",
                song.c_str(), plays,
                window ? "in a window, real clock" : "headless, virtual clock",
                (NowMs() - startMs) / 1000.0);
    std::printf("  %-6s %9s %9s %13s %12s %13s %7s\n", "play", "RSS MB", "anon MB", "in use MB",
                "(mapped MB)", "free held MB", "arenas");
    for (int p = 0; p <= plays; ++p) {
      char n[32];
      std::snprintf(n, sizeof n, "play%02d", p);
      const std::string s = n;
      std::printf("  %-6s %9.1f %9.1f %13.1f %12.1f %13.1f %7.0f\n",
                  p == 0 ? "before" : std::to_string(p).c_str(), f.Median(s + ".rss_mb"),
                  f.Median(s + ".rss_anon_mb"), f.Median(s + ".heap_in_use_mb"),
                  f.Median(s + ".heap_mapped_mb"), f.Median(s + ".heap_free_held_mb"),
                  f.Median(s + ".arenas"));
    }
    std::printf("  (in use: mallinfo2 uordblks + hblkhd, hblkhd the blocks malloc mapped on its "
                "own; free held: fordblks, resident or given back)\n");
    const auto rss = [&](int play) {
      char n[32];
      std::snprintf(n, sizeof n, "play%02d.rss_mb", play);
      return f.Median(n);
    };
    const double growth = rss(10) - rss(2);
    std::printf("  RSS after play 10 - after play 2: %+.1f MB (target <= %.0f MB: %s)\n", growth,
                kTargetMb, Verdict(growth <= kTargetMb));
    if (plays > 10)
      std::printf("  RSS after play %d - after play 2: %+.1f MB\n", plays, rss(plays) - rss(2));
    PrintPlain(f, "peak_rss_mb", "peak resident memory", "MB");
    PrintChanges(f);
    std::printf("  machine load (before -> after): %s\n", loads.front().c_str());
    return 0;
  });
}
