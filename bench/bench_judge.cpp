// One input-and-judge pass of the play scene on a dense five-lane chart: its
// time and its heap allocations, counted by a replaced operator new on the
// game thread only. Runs on the headless kit's virtual clock with a silent
// piece of music, in auto play (every note hit) and with nothing pressed
// (every note missed). A last figure shows what the judgement's effects cost
// in allocations once effect frames are loaded (they live in GraphExpansion).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "play/SceneGame.h"
#include "play/ScoreWeights.h"

namespace {

// Both counters are per thread and operator new reads those of the calling thread. A mixer or
// loader thread sees its own tCounting, still false, so its allocations never reach the figure.
// Constant initial values let operator new read them even before main.
thread_local bool tCounting = false;
thread_local int64_t tAllocations = 0;

}  // namespace

// Replaces the global allocator for the whole program, library code linked against it included.
// malloc(0) may return null, which here would pass for exhausted memory, so a request for zero
// bytes asks for one.
void* operator new(std::size_t size) {
  if (tCounting) ++tAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Goes through the scalar form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (tCounting) ++tAllocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept {
  return operator new(size, t);
}
// Memory from the forms above comes from malloc, so every delete must end in free; the sized forms
// have no use for the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr int kMeasures = 60;

// Writes 16-bit stereo PCM, 4 bytes a frame: 100 s gives 4,410,000 frames and 17,640,000 data
// bytes. Header numbers are written in the host's byte order, which has to be little-endian for a
// RIFF file.
void WriteSilentWav(const std::string& path, double seconds) {
  const uint32_t frames = static_cast<uint32_t>(kRate * seconds);
  const uint32_t bytes = frames * 4;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's header make 36, plus the samples.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  std::vector<char> zeros(bytes, 0);
  out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// A 16th note on every lane in every slot, and a long note every other measure per lane.
std::string DenseChart() {
  std::string text = "#BPM 150\n#DIFFICULT EXPERT\n#LINE 5\n#WAV01 music.wav\n\n#00101:01\n";
  // Printed with %02X, so these become the channel digits 12 to 15 and 18 in the chart text.
  const int taps[5] = {0x12, 0x13, 0x14, 0x15, 0x18};
  char line[128];
  for (int m = 2; m < kMeasures; ++m) {
    for (int lane = 0; lane < 5; ++lane) {
      // Alternates like a chessboard: measure 2 has long notes on lanes 0, 2 and 4, measure 3 on
      // lanes 1 and 3. Over 58 measures that makes 145 long notes and 3,480 tap cells.
      const bool longNote = (m + lane) % 2 == 0;
      std::string cells;
      // Taps stop at slot 8 in a long-note measure, because the long note takes the lane from
      // there.
      for (int slot = 0; slot < 16; ++slot) cells += (longNote && slot >= 8) ? "00" : "01";
      std::snprintf(line, sizeof line, "#%03d%02X:%s", m, taps[lane], cells.c_str());
      text += line;
      text += "\n";
      if (longNote) {
        std::string pairs;
        // Two marks make one long note, its start in slot 8 and its end in slot 15. Adding 0x40
        // below turns tap channel 12 into 52.
        for (int slot = 0; slot < 16; ++slot) pairs += (slot == 8 || slot == 15) ? "01" : "00";
        std::snprintf(line, sizeof line, "#%03d%02X:%s", m, taps[lane] + 0x40, pairs.c_str());
        text += line;
        text += "\n";
      }
    }
  }
  return text;
}

struct Result {
  int64_t passes = 0;
  int64_t allocations = 0;
  int64_t judged = 0;
  double medianNs = 0.0;
  double p99Ns = 0.0;
};

// Plays the chart once from the start. All cases share one SceneGame, so whatever an earlier case
// changed has to be reset here by hand. The chart is loaded first, since the lane count and both
// tempos are read from it.
Result Run(SceneGame& game, KitHandle bgm, bool autoPlay, bool withEffects) {
  game.chart.LoadHeader(DenseChart());
  game.chart.LoadData(DenseChart());
  game.laneCount = game.chart.LINE;
  game.SetUpLanes();
  game.judgeBpm = game.chart.BPM;
  game.chart.currentBpm = game.chart.BPM;
  game.autoPlay = autoPlay;
  game.replayMode = 1;
  game.replayFrameIndex = 0;
  game.songCardVisible = false;
  game.countPFantastic = game.countFantastic = game.countGreat = game.countBad =
      game.countMiss = 0;
  game.tapJudged = game.longJudged = game.combo = 0;
  game.channelCursor.fill(0);
  game.laneHolding.fill(0);
  Singleton<ScoreWeights>::get()->ResetPlay();
  if (withEffects) {
    game.effects = std::make_unique<GraphExpansion>();
    for (std::vector<KitHandle>* list :
         {&game.tapEffect, &game.tapLongEffect, &game.judgePFantasticEffect,
          &game.judgeFantasticEffect, &game.judgeGreatEffect, &game.judgeBadEffect,
          &game.judgeMissEffect})
      list->assign(30, 0x1000001);  // stand-in frame handles, never drawn
  } else {
    game.effects.reset();
  }
  game.music["bgm"] = bgm;
  if (!game.inputManager) game.inputManager = std::make_unique<InputManager>();

  // The cases share this sound, so the previous case's playback ends before the new one starts.
  // The start times are read straight afterwards, while the virtual clock stands still.
  KitStopSound(bgm);
  KitPlaySound(bgm, KIT_PLAYTYPE_BACK, 1);
  game.playStartMicros = KitGetNowMicroseconds();
  game.bgmStartMicros = game.playStartMicros;
  // Channel 1 holds the chart's single music cell; the cursor is put past it because the music was
  // started by hand above.
  game.channelCursor[1] = 1;
  game.playStarted = true;

  Result r;
  std::vector<double> ns;
  const int notes = game.tapNoteCount + game.longNoteCount;
  // The pass limit ends a run whose notes never all get judged. A normal run needs about 96 s /
  // 8.333 ms, or 11,500 passes.
  while (!game.AllNotesJudged() && r.passes < 200000) {
    KitHarnessAdvanceClock(8333);
    tAllocations = 0;
    tCounting = true;
    const auto t0 = Clock::now();
    game.PollInputAndJudge(true);
    const auto t1 = Clock::now();
    // Counting stops before the bookkeeping below, where ns.push_back allocates as it grows.
    tCounting = false;
    if (withEffects) {
      // What drawing would do each frame: the effects end and image slots empty.
      for (auto& slot : game.effects->effectSlots) slot.clear();
    }
    r.allocations += tAllocations;
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    ++r.passes;
  }
  r.judged = game.countPFantastic + game.countFantastic + game.countGreat + game.countBad +
             game.countMiss;
  if (r.judged != notes) std::printf("  (only %lld of %d notes judged)\n",
                                     static_cast<long long>(r.judged), notes);
  std::sort(ns.begin(), ns.end());
  // With 1,000 passes the median is element 500 and p99 element 990. With no passes both stay 0.
  if (!ns.empty()) {
    r.medianNs = ns[ns.size() / 2];
    r.p99Ns = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
  }
  return r;
}

}  // namespace

int main() {
  // The final 0 keeps a value already set in the environment.
  setenv("LUMAVALE_HEADLESS", "1", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::string folder =
      (std::filesystem::temp_directory_path() / "lumavale_bench_judge_XXXXXX").string();
  // mkdtemp replaces the X characters in place, so folder then names the real directory.
  if (!mkdtemp(folder.data())) return 1;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);

  KitHarnessUseVirtualClock(true);
  KitHarnessSetHeadless(true);
  if (KitInit() != 0) {
    std::printf("bench_judge: the kit did not start\n");
    return 1;
  }
  // 60 measures of 1.6 s at 150 BPM, plus 4 s so that the music outlasts the last note.
  WriteSilentWav("music.wav", kMeasures * 1.6 + 4.0);
  const KitHandle bgm = KitLoadSound("music.wav", 1, -1);
  auto game = std::make_unique<SceneGame>();

  std::printf("bench_judge: one input-and-judge pass, 5 lanes, %d measures of 16th notes "
              "on every lane at 150 BPM, passes 8.3 ms apart\n", kMeasures - 2);
  struct Case {
    const char* name;
    bool autoPlay;
    bool effects;
  };
  bool ok = true;
  for (const Case& c : {Case{"auto play (every note hit)", true, false},
                        Case{"nothing pressed (every note missed)", false, false},
                        Case{"auto play with effects loaded", true, true}}) {
    const Result r = Run(*game, bgm, c.autoPlay, c.effects);
    std::printf("  %-38s %7lld passes, %6lld notes: median %7.0f ns, p99 %7.0f ns, "
                "%lld allocations (%.2f per pass, %.2f per note)\n",
                c.name, static_cast<long long>(r.passes), static_cast<long long>(r.judged),
                r.medianNs, r.p99Ns, static_cast<long long>(r.allocations),
                r.passes ? static_cast<double>(r.allocations) / r.passes : 0.0,
                r.judged ? static_cast<double>(r.allocations) / r.judged : 0.0);
    // Only the cases without effects decide the exit code; a single allocation in either fails the
    // run.
    if (!c.effects && r.allocations != 0) ok = false;
  }
  std::printf("bench_judge: judge pass allocation-free: %s\n", ok ? "yes" : "NO");

  // The scene is destroyed while the kit is still running, and the working directory is left
  // before it is deleted.
  game.reset();
  KitDeleteHandle(bgm);
  KitEnd();
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
