// What the benchmarks of whole scenes share: the local account-service peer,
// a working folder made from the sample data pack, each measured run in a
// fresh process of its own, the game's start-up and one pass of its frame
// loop (RunFrame, timed through its observer) on the real clock, and the
// figures gathered over the runs.
//
// A run is this program started again with "--run <what>": it prints its
// figures as "@figure <name> <value>" lines, which the first process gathers
// (min, median and max over the runs) and prints with their targets.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Singleton.h"
#include "app/System.h"
#include "entry/FrameLoop.h"
#include "entry/GameMain.h"
#include "frontend/SceneSelect.h"
#include "frontend/SceneTitle.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "online/SaveData.h"
#include "play/SceneGame.h"
#include "play/SceneResult.h"
#include "tests/support/PeerProcess.h"

extern char** environ;

namespace gamebench {

namespace fs = std::filesystem;

// Wall-clock and process-CPU milliseconds (<chrono> does not build with the
// game's code page).
inline double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
inline double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}
// Context switches of the calling thread so far: taken off its core by the
// scheduler (involuntary), or gone to sleep on a lock or a read (voluntary).
struct Switches {
  long preempted = 0;
  long waited = 0;
};
inline Switches ThreadSwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return Switches{u.ru_nivcsw, u.ru_nvcsw};
}

// CPU time of the calling thread: what a frame cost the game thread itself,
// however long the machine kept it waiting for a core.
inline double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Minor page faults of the whole process so far (every thread's first touches).
inline long ProcessFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// A line of /proc/self/status in MB ("VmRSS:" resident now, "VmHWM:" the peak).
inline double StatusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
  }
  return 0.0;
}

// The machine's load averages, as uptime prints them.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  in >> a >> b >> c;
  char text[64];
  std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", a, b, c);
  return text;
}

inline void Figure(const std::string& name, double value) {
  std::printf("@figure %s %.6f\n", name.c_str(), value);
  std::fflush(stdout);
}

inline std::vector<double> Sorted(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v;
}
// Nearest-rank percentile of sorted values.
inline double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  size_t i = static_cast<size_t>(p / 100.0 * sorted.size());
  return sorted[std::min(sorted.size() - 1, i)];
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs a program and waits for it; its standard output goes to `out`.
inline int Spawn(const std::vector<std::string>& args, const fs::path& out, pid_t* keep = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (keep) {
    *keep = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The local account-service peer on a free loopback port, for every run of
// the benchmark (certificates of its own: the tests' are kept in their build).
class Peer : public testpeer::PeerProcess {
 public:
  explicit Peer(const fs::path& dir) : PeerProcess(dir, false) {}
};

// The account every run plays as: seeded in the peer with a session key, so
// the runs need no login screens.
inline constexpr const char* kAccount = "bench01";
inline constexpr const char* kSessionKey = "0123456789abcdef0123456789abcdef";

inline bool SeedAccount(const Peer& peer) {
  return peer.Control(std::string("{\"action\": \"seed\", \"wipe\": true, \"accounts\": [{"
                                  "\"account_id\": \"") +
                      kAccount +
                      "\", \"password\": \"password01\", \"name\": \"bench\", \"agreed\": true, "
                      "\"session_key\": \"" +
                      kSessionKey + "\"}]}");
}

// A working folder: the sample pack's read-only parts linked, its settings
// copied (the game writes them), and a score folder of its songs (linked)
// that a benchmark may add songs to.
// The sample data pack and a fresh folder for a benchmark's runs under the
// temporary folder; false, and why on stderr, when either cannot be had.
inline bool PackAndFolder(fs::path* pack, fs::path* root) {
  *pack = LUMAVALE_DATAPACK_DIR;
  if (!fs::exists(*pack / "score")) {
    std::fprintf(stderr, "no data pack in %s (build the datapack target)\n", pack->c_str());
    return false;
  }
  std::string pattern = (fs::temp_directory_path() / "lumabench_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;
  *root = pattern;
  return true;
}

// The sample data pack, a fresh folder for a benchmark's runs (removed
// afterwards) and the local peer in it with kAccount seeded, its addresses
// exported to the runs: `body(pack, root)` gives the exit code; 1 when one of
// them cannot be had.
template <class Body>
int WithPackAndPeer(Body body) {
  fs::path pack, root;
  if (!PackAndFolder(&pack, &root)) return 1;
  int rc = 1;
  {
    Peer peer(root / "peer");
    if (!peer.ready() || !SeedAccount(peer)) {
      std::fprintf(stderr, "the service peer did not start\n");
    } else {
      peer.Export();
      rc = body(pack, root);
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}

inline fs::path MakeWorkingFolder(const fs::path& pack, const fs::path& where) {
  fs::create_directories(where / "score");
  for (const char* name : {"data", "font", "cursor.cur"})
    fs::create_symlink(pack / name, where / name);
  fs::copy(pack / "config", where / "config", fs::copy_options::recursive);
  for (const auto& entry : fs::directory_iterator(pack / "score"))
    fs::create_symlink(entry.path(), where / "score" / entry.path().filename());
  fs::create_directories(where / "home");
  return where;
}

// The figures of all runs, by name, in the order first seen.
struct Figures {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> values;
  void Add(const std::string& name, double value) {
    if (!values.count(name)) order.push_back(name);
    values[name].push_back(value);
  }
  bool Has(const std::string& name) const { return values.count(name) != 0; }
  double Min(const std::string& n) const { return Sorted(values.at(n)).front(); }
  double Median(const std::string& n) const {
    std::vector<double> v = Sorted(values.at(n));
    return v[v.size() / 2];
  }
  double Max(const std::string& n) const { return Sorted(values.at(n)).back(); }
};

// Runs this program again with `args` in `folder`; adds the figures it printed.
// The loads of the machine at its start and end go into `loads`.
inline bool FreshRun(const std::string& self, const std::vector<std::string>& args,
                     const fs::path& folder, Figures* figures, std::vector<std::string>* loads) {
  const std::string before = LoadAverage();
  std::vector<std::string> argv = {self};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path out = folder / "run.out";
  const std::string previous = fs::current_path().string();
  fs::current_path(folder);
  const int rc = Spawn(argv, out);
  fs::current_path(previous);
  loads->push_back(before + " -> " + LoadAverage());
  std::istringstream in(ReadFile(out));
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    if (line.rfind("@figure ", 0) != 0) continue;
    std::istringstream words(line.substr(8));
    std::string name;
    double value = 0;
    if (words >> name >> value) {
      figures->Add(name, value);
      any = true;
    }
  }
  if (rc != 0 || !any) {
    std::fprintf(stderr, "run %s failed (exit %d); its output:\n%s\n", args.front().c_str(), rc,
                 ReadFile(out).c_str());
    return false;
  }
  return true;
}

inline const char* Verdict(bool met) { return met ? "met" : "missed"; }

// min / median / max of one figure, with its target.
inline void PrintFigure(const Figures& f, const std::string& name, const char* label,
                        const char* unit, double target, bool atMost, const char* targetNote = "") {
  if (!f.Has(name)) {
    std::printf("  %-44s (no figure)\n", label);
    return;
  }
  const double median = f.Median(name);
  const bool met = atMost ? median <= target : median >= target;
  std::printf("  %-44s %9.2f / %9.2f / %9.2f %-5s (target %s %.1f %s%s: %s)\n", label, f.Min(name),
              median, f.Max(name), unit, atMost ? "<=" : ">=", target, unit, targetNote,
              Verdict(met));
}
inline void PrintPlain(const Figures& f, const std::string& name, const char* label,
                       const char* unit) {
  if (!f.Has(name)) return;
  std::printf("  %-44s %9.2f / %9.2f / %9.2f %s\n", label, f.Min(name), f.Median(name),
              f.Max(name), unit);
}

// ---- Inside a run: the game's start-up and its frame loop -------------------

// The game program's start-up up to its first scene change (the title),
// headless (or in a window on the display) on the real clock; the account of
// kAccount logged in.
inline bool StartLoggedIn(bool headless = true) {
  KitHarnessSetHeadless(headless);
  KitHarnessSetScriptedMessageBoxes(true);
  if (!::StartGame()) return false;
  SaveData* save = Singleton<SaveData>::get();
  save->AccountID = kAccount;
  save->MyKey = kSessionKey;
  save->UserName = "bench";
  save->Rating = 12.34;
  save->tutorialDisplayed = 1;
  return KitProcessMessages() == 0;
}

// One pass of the game's frame loop, timed: `workMs` is the frame's own work
// (update, draw, flip and the mid-frame judge pass), without the waits that
// pace it to 60 frames a second.
struct Pass {
  double startMs = 0;
  double flipMs = 0;  // when the frame's flip returned
  double workMs = 0;
  double threadCpuMs = 0;  // the game thread's CPU time in that work
  Switches switches;       // the game thread's context switches in that work
  int drawn = 0;           // the scene drawn (0: none)
  int stateBefore = 0, stateAfter = 0;  // System::state at the pass's start and end
  bool changingBefore = false, changingAfter = false;
  long faults = 0;  // the process's minor page faults over the whole pass, its waits included
};

// Called after every pass that PassesUntil runs, when set.
inline void (*passObserver)(const Pass&) = nullptr;

inline Switches SwitchesSince(const Switches& start) {
  const Switches now = ThreadSwitches();
  return Switches{now.preempted - start.preempted, now.waited - start.waited};
}

inline Pass FramePass() {
  System* system = Singleton<System>::get();
  struct Watch {
    System* system;
    Pass pass;
    double cpuStart = 0;
    Switches switchStart;
    double judgeStart = 0, judgeCpuStart = 0;
    Switches judgeSwitchStart;
  } watch{system, {}};
  Pass& pass = watch.pass;
  pass.stateBefore = system->state;
  pass.changingBefore = system->changing;
  const long faultStart = ProcessFaults();
  pass.startMs = NowMs();
  watch.cpuStart = ThreadCpuMs();
  watch.switchStart = ThreadSwitches();
  FrameOptions options;
  options.observe = [w = &watch](FramePhase phase, int) {
    switch (phase) {
      case FramePhase::kUpdated:
        w->pass.drawn = w->system->skipDraw ? 0 : w->system->state;
        break;
      case FramePhase::kFlipped:
        w->pass.flipMs = NowMs();
        w->pass.workMs = w->pass.flipMs - w->pass.startMs;
        w->pass.threadCpuMs = ThreadCpuMs() - w->cpuStart;
        w->pass.switches = SwitchesSince(w->switchStart);
        break;
      case FramePhase::kJudging:
        w->judgeStart = NowMs();
        w->judgeCpuStart = ThreadCpuMs();
        w->judgeSwitchStart = ThreadSwitches();
        break;
      case FramePhase::kJudged: {
        w->pass.workMs += NowMs() - w->judgeStart;
        w->pass.threadCpuMs += ThreadCpuMs() - w->judgeCpuStart;
        const Switches judge = SwitchesSince(w->judgeSwitchStart);
        w->pass.switches.preempted += judge.preempted;
        w->pass.switches.waited += judge.waited;
        break;
      }
      default:
        break;
    }
  };
  RunFrame(system, options);
  pass.stateAfter = system->state;
  pass.changingAfter = system->changing;
  pass.faults = ProcessFaults() - faultStart;
  return pass;
}

// Passes until `done` holds (at most `limit`); the passes run go to `passes`.
template <class Done>
bool PassesUntil(Done done, int limit, std::vector<Pass>* passes = nullptr) {
  for (int i = 0; i < limit; ++i) {
    if (done()) return true;
    Pass p = FramePass();
    if (passObserver) passObserver(p);
    if (passes) passes->push_back(p);
  }
  return done();
}

// No scene change under way and `scene` shown.
inline bool InScene(int scene) {
  const System* system = Singleton<System>::get();
  return system->state == scene && !system->changing;
}

// A key pressed at the next frame and let go three frames on.
inline void Press(int key) {
  const int f = KitHarnessFrameNumber();
  KitHarnessKey(f + 1, key, true);
  KitHarnessKey(f + 4, key, false);
}

}  // namespace gamebench
