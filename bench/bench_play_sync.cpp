// Where the judgement centre sits against the music as it is heard, end to
// end: plays through the game's frame loop on the real mixer and the real
// clock, with SDL's disk audio driver writing the mix to a file. The chart
// has a note on every beat and its music a click on every beat; each note is
// pressed (a scripted key, the game's own input path) at its chart time as
// the play clock tells it. For each press the tool takes the pass that saw
// it and compares
//   what the judge made of it (judge clock - note time) with
//   what was heard then (heard file position - the click's place in the file).
// Their difference is how far the judge clock runs behind the heard music:
// positive means the judgement centre sits after the heard beat.
//
// Heard, for the disk driver: the driver writes each mixed buffer to the file
// and then sleeps for as long as the buffer plays, so a buffer is heard from
// the moment it is written, at the device rate. A thread watches the file's
// size to learn when each write happened (stdio flushes whole blocks: the
// write that made the file S bytes long is the one that reached S).
//
// usage: bench_play_sync [fpsmode 1|2] [plays] [data folder]
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ArchiveKey.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/FontFiles.h"
#include "app/FramePacing.h"
#include "app/Singleton.h"
#include "app/System.h"
#include "entry/FrameLoop.h"
#include "entry/GameScenes.h"
#include "frontend/songs/SongTable.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/internal/SoundTest.h"
#include "play/SceneGame.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr int kBpm = 120;
constexpr int kFirstNoteMeasure = 2;  // chart time 4.0 s; the music starts with measure 1 (2.0 s)
constexpr int kNoteMeasures = 6;      // four notes a measure
constexpr double kMusicStart = 2.0;
constexpr int kLaneKey = 45;          // X: the first lane of a three-lane chart
constexpr int kBytesPerFrame = 8;     // float stereo

double NoteSeconds(int k) { return kFirstNoteMeasure * 2.0 + k * 0.5; }
int NoteCount() { return kNoteMeasures * 4; }

// The song: chart, song info and a click track in `dir`.
bool WriteSong(const fs::path& dir) {
  fs::create_directories(dir);
  std::string chart = "#PLAYER 1\n#TITLE Sync\n#ARTIST Bench\n#BPM " + std::to_string(kBpm) +
                      "\n#PLAYLEVEL 1\n#DIFFICULT EASY\n#LINE 3\n#WAV01 click.wav\n\n#00101:01\n";
  for (int m = kFirstNoteMeasure; m < kFirstNoteMeasure + kNoteMeasures; ++m) {
    char line[32];
    std::snprintf(line, sizeof line, "#%03d12:01010101\n", m);
    chart += line;
  }
  std::ofstream(dir / "chart.bms", std::ios::binary) << chart;
  std::ofstream(dir / "info.data", std::ios::binary)
      << "#TITLE Sync\n#ARTIST Bench\n#TIMING 0\n#UseLocal\n";

  const double length = NoteSeconds(NoteCount()) - kMusicStart + 1.0;
  std::vector<float> pcm(static_cast<size_t>(length * kRate), 0.0f);
  for (int k = 0; k < NoteCount(); ++k) {
    const size_t at = static_cast<size_t>(std::llround((NoteSeconds(k) - kMusicStart) * kRate));
    for (size_t i = 0; i < 48 && at + i < pcm.size(); ++i) pcm[at + i] = 0.8f;
  }
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open((dir / "click.wav").c_str(), SFM_WRITE, &info);
  if (!f) return false;
  sf_writef_float(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
  return true;
}

// The times at which the disk driver's file grew.
class FileWatch {
 public:
  explicit FileWatch(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~FileWatch() {
    stop_ = true;
    thread_.join();
  }
  struct Growth {
    int64_t micros;
    int64_t bytes;
  };
  std::vector<Growth> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  void Run() {
    int64_t last = -1;
    while (!stop_) {
      struct stat st;
      if (stat(path_.c_str(), &st) == 0 && st.st_size != last) {
        last = st.st_size;
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back({KitGetNowMicroseconds(), last});
      }
      usleep(50);
    }
  }
  std::string path_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Growth> log_;
  std::thread thread_;
};

// The device frame heard at `micros`: the newest buffer written by then plays
// from its first frame at the moment it was written.
bool HeardFrame(const std::vector<FileWatch::Growth>& log, int64_t micros, int bufferFrames,
                double* frame) {
  auto it = std::upper_bound(log.begin(), log.end(), micros,
                             [](int64_t t, const FileWatch::Growth& g) { return t < g.micros; });
  if (it == log.begin()) return false;
  --it;
  const int64_t bufferBytes = static_cast<int64_t>(bufferFrames) * kBytesPerFrame;
  const int64_t write = (it->bytes + bufferBytes - 1) / bufferBytes;  // 1-based
  *frame = static_cast<double>((write - 1) * bufferFrames) +
           static_cast<double>(micros - it->micros) * kRate / 1e6;
  return true;
}

// First frame of each click in the written mix (left channel).
std::vector<int64_t> ClickOnsets(const std::string& path) {
  std::vector<int64_t> onsets;
  std::ifstream in(path, std::ios::binary);
  std::vector<float> block(2 * 4096);
  int64_t frame = 0;
  int64_t quietSince = 0;
  while (in.read(reinterpret_cast<char*>(block.data()), block.size() * sizeof(float)) ||
         in.gcount() > 0) {
    const int64_t n = in.gcount() / kBytesPerFrame;
    for (int64_t i = 0; i < n; ++i, ++frame) {
      if (std::fabs(block[2 * i]) > 0.01f) {
        if (frame - quietSince > kRate / 10) onsets.push_back(frame);
        quietSince = frame;
      }
    }
  }
  return onsets;
}

struct Press {
  int note;
  int64_t micros;  // the pass that saw it
  double judgedMs;  // judge clock minus note time
  int64_t mixed;    // device frames mixed by then
};

struct Stats {
  double mean, median, lo, hi, sd;
  size_t n;
};

Stats Summarise(std::vector<double> v) {
  Stats s{};
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  double sum = 0, sq = 0;
  for (double x : v) sum += x;
  s.mean = sum / v.size();
  for (double x : v) sq += (x - s.mean) * (x - s.mean);
  s.sd = std::sqrt(sq / v.size());
  s.median = v[v.size() / 2];
  s.lo = v.front();
  s.hi = v.back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int fpsmode = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 2) : 2;
  const int plays = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path pack = fs::absolute(argc > 3 ? fs::path(argv[3]) : fs::path(LUMAVALE_DATAPACK_DIR));
  if (!fs::exists(pack / "data")) {
    std::fprintf(stderr, "no data pack in %s (build and run the datapack test)\n",
                 pack.c_str());
    return 1;
  }
  std::string pattern = (fs::temp_directory_path() / "lumavale_sync_XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path world = pattern;
  for (const char* entry : {"data", "font", "config", "cursor.cur"})
    if (fs::exists(pack / entry)) fs::create_directory_symlink(pack / entry, world / entry);
  if (!WriteSong(world / "score" / "syncprobe")) return 1;
  fs::current_path(world);

  const std::string mix = (world / "mix.raw").string();
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", mix.c_str(), 1);
  unsetenv("LUMAVALE_HEADLESS");
  KitHarnessSetScriptedMessageBoxes(true);
  KitMakeDirectory("Log");
  KitSetLogFolder("Log");
  const std::string key = BuildArchiveKeyString();
  KitSetArchiveKeyString(key.c_str());
  KitSetArchiveExtension(kArchiveExtension.c_str());
  if (KitInit() != 0) return 1;
  if (kit::sound::test::DriverName() != "disk") {
    std::fprintf(stderr, "the disk audio driver did not open (%s)\n",
                 kit::sound::test::DriverName().c_str());
    return 1;
  }
  const int bufferFrames = kit::sound::test::BufferFrames();
  RegisterFontFiles();

  Config* config = Singleton<Config>::get();
  config->fpsmode = fpsmode;
  config->se = 0;  // only the clicks in the mix
  FileWatch watch(mix);
  std::string text;
  KitFileReadAll("score\\syncprobe\\info.data", text);
  SongInfo song;
  SongTable::ApplyInfoData(text, song);
  song.folder = "syncprobe";

  // The game's frame loop runs the play: System in the play scene, made as
  // the scene fixtures make it (no service: no account, no handshake).
  HandScenesToSystem();
  System* system = Singleton<System>::get();
  system->ApplyWindowMode();
  system->Init();
  system->state = kSceneGame;

  std::vector<std::vector<Press>> pressesOfPlay;
  SceneGame* game = Singleton<SceneGame>::get();
  for (int play = 0; play < plays; ++play) {
    if (!game->SetPlayParams(false, "syncprobe", "chart.bms", false, false, song, false)) return 1;
    if (!game->resourcesLoaded) game->LoadResources();
    KitWaitASyncLoadAll();
    game->Enter();
    KitWaitASyncLoadAll();
    game->songCardVisible = false;  // straight to the notes

    std::vector<Press> presses;
    int next = 0;  // the next note to press
    int releaseAt = -1;
    const double period = FramePeriodMs(fpsmode);
    double lastJudgeMs = -1e9;
    int64_t lastPassMicros = 0;
    // The judge clock as the last pass of the play left it.
    const auto passSeen = [&](int64_t micros) {
      if (game->channelCursor[1] != 1) return;
      lastJudgeMs = game->chart.GetTimeFromTick(game->judgeTick) * 1000.0;
      lastPassMicros = micros;
    };
    FrameOptions options;
    options.observe = [&](FramePhase phase, int) {
      if (phase == FramePhase::kStarted) {
        // Pressed at the note's chart time as the play clock tells it: in the
        // frame whose start comes nearest to it.
        if (next < NoteCount() && game->channelCursor[1] == 1) {
          const double nowMs = lastJudgeMs + (system->frameStartTime - lastPassMicros) / 1000.0;
          if (nowMs + period / 2 >= NoteSeconds(next) * 1000.0) {
            KitHarnessKey(KitHarnessFrameNumber() + 1, kLaneKey, true);
            releaseAt = KitHarnessFrameNumber() + 3;
          }
        }
        if (releaseAt == KitHarnessFrameNumber() + 1) KitHarnessKey(releaseAt, kLaneKey, false);
      } else if (phase == FramePhase::kUpdated) {
        const int64_t passMicros = KitGetNowMicroseconds();
        const double judgeMs = game->chart.GetTimeFromTick(game->judgeTick) * 1000.0;
        passSeen(passMicros);
        if (laneHoldFrames[0] == 1 && next < NoteCount()) {
          presses.push_back({next, passMicros, judgeMs - NoteSeconds(next) * 1000.0,
                             kit::sound::test::DeviceFrames()});
          ++next;
        }
      } else if (phase == FramePhase::kJudged) {
        passSeen(KitGetNowMicroseconds());
      }
    };
    system->MeasureFps();  // the first frame's wait counts from here
    while (!(game->playStarted && game->AllNotesJudged())) RunFrame(system, options);
    if (releaseAt >= KitHarnessFrameNumber() + 1) KitHarnessKey(KitHarnessFrameNumber() + 1, kLaneKey, false);
    // Let the music play out, so that every click is in the file.
    const KitHandle bgm = FindHandle(game->music, "bgm");
    while (KitCheckSoundPlaying(bgm) == 1) KitWait(20);
    KitWait(200);
    std::fprintf(stderr, "play %d: judged %d %d %d %d %d, %zu presses seen\n", play + 1,
                 game->countPFantastic, game->countFantastic, game->countGreat, game->countBad,
                 game->countMiss, presses.size());
    game->Exit();
    pressesOfPlay.push_back(std::move(presses));
  }
  KitWait(100);
  const std::vector<FileWatch::Growth> log = watch.Take();
  game->ReleaseResources();
  KitEnd();

  const std::vector<int64_t> onsets = ClickOnsets(mix);
  std::printf("judgement centre against the heard beat, disk audio driver (%d-frame buffers), "
              "%d fps\n", bufferFrames, fpsmode * 30);
  std::printf("(positive: the judge clock runs behind what is heard)\n");
  if (onsets.size() != static_cast<size_t>(plays * NoteCount())) {
    std::fprintf(stderr, "found %zu clicks in the mix, expected %d\n", onsets.size(),
                 plays * NoteCount());
    return 1;
  }
  std::vector<double> all;
  for (int play = 0; play < plays; ++play) {
    std::vector<double> offsets;
    for (const Press& p : pressesOfPlay[play]) {
      double heard = 0;
      if (!HeardFrame(log, p.micros, bufferFrames, &heard)) continue;
      const int64_t click = onsets[static_cast<size_t>(play * NoteCount() + p.note)];
      const double heardMs = (heard - static_cast<double>(click)) * 1000.0 / kRate;
      offsets.push_back(heardMs - p.judgedMs);
      if (std::getenv("SYNC_TRACE"))
        std::printf("  note %d: heard-in-file %+.2f ms, judged %+.2f ms, file heard - mixed %.1f frames\n",
                    p.note, heardMs, p.judgedMs, heard - static_cast<double>(p.mixed));
    }
    const Stats s = Summarise(offsets);
    std::printf("play %d: %zu notes, offset mean %+.1f ms, median %+.1f, min %+.1f, max %+.1f, "
                "sd %.1f\n", play + 1, s.n, s.mean, s.median, s.lo, s.hi, s.sd);
    all.insert(all.end(), offsets.begin(), offsets.end());
  }
  const Stats s = Summarise(all);
  std::printf("all: %zu notes, offset mean %+.1f ms, median %+.1f, min %+.1f, max %+.1f, sd %.1f\n",
              s.n, s.mean, s.median, s.lo, s.hi, s.sd);
  std::printf("target: within +/-5 ms at 60 fps\n");
  fs::current_path("/");
  std::error_code ec;
  fs::remove_all(world, ec);
  return 0;
}
