// The frame loop's pacing on the real clock: 600 frames of the game's loop
// (RunFrame) at fpsmode 2 (a period of 1000/60 ms) on the headless kit, each
// frame a cleared work screen with a stand-in scene's drawing, System::Draw
// (the stretch to a 1920x1080 back buffer and the version and FPS lines), the
// flip, then the rest of the period waited with KitWait as the loop does.
// Prints the frame period and its error against the target: the signed error
// (period - target; the targets apply to its median and 99th percentile) and,
// for reference, the absolute error. The wait is truncated to whole
// milliseconds, so a single period lands anywhere in (target - 0.5, target +
// 0.5] by design; the absolute error's median follows where the frame work's
// fractions of a millisecond fall. The wait's overshoot (time slept past what
// was asked) is printed too.
//
// usage: bench_frame_loop [frames]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/Config.h"
#include "app/FramePacing.h"
#include "app/SceneHost.h"
#include "app/System.h"
#include "entry/FrameLoop.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"

namespace {

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

// The scene of every state: some drawing, a different place each frame; no
// settings window.
class BoxScenes : public SceneHost {
 public:
  void FetchScenes() override {}
  void UpdateScene(int) override {}
  void DrawScene(int) override {
    for (int i = 0; i < 40; ++i) {
      const int x = (frame * 7 + i * 31) % 1180;
      KitDrawBox(x, i * 18, x + 100, i * 18 + 16, KitGetColor(40 + i * 5, 120, 200 - i * 4), 1);
    }
  }
  bool MidFramePassDue(int) override { return false; }
  void MidFramePass() override {}
  std::shared_ptr<SettingWindow> MakeSettingWindow() override { return nullptr; }
  void OpenSettingWindow(SettingWindow&, int) override {}
  void CloseSettingWindow(SettingWindow&) override {}
  void UpdateSettingWindow(SettingWindow&) override {}

  int frame = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
  KitHarnessSetHeadless(true);
  if (KitInit() != 0) {
    std::fprintf(stderr, "the kit cannot start\n");
    return 1;
  }
  Config* config = Singleton<Config>::get();
  config->fpsmode = 2;
  BoxScenes scenes;
  System::sceneHost = &scenes;
  System system;
  system.ApplyWindowMode();
  system.workScreen = KitMakeScreen(System::kScreenWidth, System::kScreenHeight, 0);
  system.infoFont = KitCreateFont(nullptr, 14, 4, KIT_FONTTYPE_AA8_EDGE, -1, -1, 0, -1);
  system.state = kSceneTitle;
  KitSetDrawScreen(system.workScreen);

  std::vector<double> periods;
  std::vector<double> errors;
  std::vector<double> work;
  std::vector<double> signedErrors;
  std::vector<double> overshoot;
  periods.reserve(frames);
  const double period = FramePeriodMs(config->fpsmode);
  // What one frame's phases saw: its work (from the previous frame's end to
  // its flip), the wait it asked for and when that wait began.
  struct Seen {
    double elapsed = 0;
    int waitMs = -1;
    int64_t restStart = 0;
    double slept = 0;
  } seen;
  FrameOptions options;
  options.observe = [&seen, &system](FramePhase phase, int restMs) {
    const int64_t now = KitGetNowMicroseconds();
    if (phase == FramePhase::kFlipped) {
      seen.elapsed = (now - system.frameEndTime) / 1000.0;
    } else if (phase == FramePhase::kResting) {
      seen.waitMs = restMs;
      seen.restStart = now;
    } else if (phase == FramePhase::kRested) {
      seen.slept = (now - seen.restStart) / 1000.0;
    }
  };
  system.MeasureFps();
  int late = 0;
  for (int f = 0; f < frames + 1; ++f) {
    scenes.frame = f;
    seen = Seen();
    const int64_t previousEnd = system.frameEndTime;
    RunFrame(&system, options);
    if (seen.waitMs < 0) {
      ++late;
    } else if (f > 0) {
      overshoot.push_back(seen.slept - seen.waitMs);
    }
    if (f == 0) continue;  // the first frame starts from the set-up, not from a frame end
    const double actual = (system.frameEndTime - previousEnd) / 1000.0;
    periods.push_back(actual);
    errors.push_back(std::fabs(actual - period));
    signedErrors.push_back(actual - period);
    work.push_back(seen.elapsed);
  }
  const double target = FramePeriodMs(2);
  std::printf("frame loop pacing: %d frames at fpsmode 2 (target %.4f ms), real clock\n",
              frames, target);
  std::printf("  frame work        median %.3f ms  p99 %.3f ms\n", Percentile(work, 0.5),
              Percentile(work, 0.99));
  std::printf("  frame period      median %.4f ms  p99 %.4f ms  min %.4f  max %.4f\n",
              Percentile(periods, 0.5), Percentile(periods, 0.99),
              *std::min_element(periods.begin(), periods.end()),
              *std::max_element(periods.begin(), periods.end()));
  const double median = Percentile(signedErrors, 0.5);
  const double p99 = Percentile(signedErrors, 0.99);
  std::printf("  period error      median %+.4f ms (target |.| <= 0.3)  p99 %+.4f ms (target <= 1)\n",
              median, p99);
  std::printf("  absolute error    median %.4f ms  p99 %.4f ms\n", Percentile(errors, 0.5),
              Percentile(errors, 0.99));
  std::printf("  KitWait overshoot median %.4f ms  p99 %.4f ms\n", Percentile(overshoot, 0.5),
              Percentile(overshoot, 0.99));
  std::printf("  frames over the period (no wait): %d;  FPS shown: %.2f\n", late, system.fps);
  std::printf("  %s\n", std::fabs(median) <= 0.3 && p99 <= 1.0 ? "targets met" : "TARGETS MISSED");
  System::sceneHost = nullptr;
  KitEnd();
  return 0;
}
