// One full play-screen frame: the scene's draw of a five-lane chart in auto
// play, with its background movie, notes, gauges, score and effects, on the
// headless kit and the sample data pack. Prints the median and 90th
// percentile of the draw time, and of the whole frame (update, draw, mid-frame
// judge pass).
//
// usage: bench_play_frame [data folder] [song folder] [chart file]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/ArchiveKey.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/FontFiles.h"
#include "app/System.h"
#include "frontend/songs/SongTable.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "play/SceneGame.h"

namespace {

constexpr int kWarmFrames = 420;  // the song card (251 frames) and the first notes
constexpr int kTimedFrames = 600;

// Wall-clock milliseconds (the kit's own clock is the virtual one here;
// <chrono> does not build with the game's code page).
double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-38s median %.3f ms, p90 %.3f ms, max %.3f ms (%zu frames)\n", what,
              ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : LUMAVALE_DATAPACK_DIR;
  const std::string folder = argc > 2 ? argv[2] : "sample_five";
  const std::string file = argc > 3 ? argv[3] : "4_Ultimate.bms";
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "no data folder %s (build the datapack target)\n", data.c_str());
    return 1;
  }

  KitHarnessUseVirtualClock(true);
  KitHarnessSetHeadless(true);
  KitHarnessSetScriptedMessageBoxes(true);
  const std::string key = BuildArchiveKeyString();
  KitSetArchiveKeyString(key.c_str());
  KitSetArchiveExtension(kArchiveExtension.c_str());
  if (KitInit() != 0) return 1;

  // Through the kit's file layer: the song may be an archive.
  std::string text;
  if (!KitFileReadAll(("score\\" + folder + "\\info.data").c_str(), text)) {
    std::fprintf(stderr, "no song %s in %s\n", folder.c_str(), data.c_str());
    return 1;
  }
  SongInfo song;
  SongTable::ApplyInfoData(text, song);
  song.folder = folder;
  RegisterFontFiles();
  KitSetDrawMode(KIT_DRAWMODE_BILINEAR);
  const KitHandle work = KitMakeScreen(System::kScreenWidth, System::kScreenHeight, 0);

  auto game = std::make_unique<SceneGame>();
  if (!game->SetPlayParams(true, folder, file, false, true, song, false)) return 1;
  game->LoadResources();
  KitWaitASyncLoadAll();
  game->Enter();
  KitWaitASyncLoadAll();

  std::vector<double> draw, whole;
  for (int frame = 0; frame < kWarmFrames + kTimedFrames; ++frame) {
    const auto start = NowMs();
    KitSetDrawScreen(work);
    KitClearDrawScreen();
    game->Update();
    const auto drawStart = NowMs();
    game->Draw();
    const auto drawEnd = NowMs();
    KitHarnessAdvanceClock(8333);
    game->PollInputAndJudge(true);
    const auto end = NowMs();
    KitHarnessAdvanceClock(8334);
    if (frame < kWarmFrames) continue;
    draw.push_back(drawEnd - drawStart);
    whole.push_back(end - start);
  }
  std::printf("play screen of %s/%s, %d lanes, movie %s, %d notes judged\n", folder.c_str(),
              file.c_str(), game->laneCount, game->moviePresent ? "of the song" : "of the skin",
              game->tapJudged + game->longJudged);
  Report("SceneGame::Draw", draw);
  Report("frame (update, draw, mid-frame pass)", whole);
  std::printf("target: draw median <= 8 ms\n");

  game->Exit();
  game->ReleaseResources();
  game.reset();
  KitEnd();
  return 0;
}
