/*
 * Each pass runs input, updates, drawing and the flip in a fixed order, then waits out the frame
 * period, with a judge pass on the way when the scene host asks for one. System carries the scene
 * state and both clock marks, and its scene host must be set before the first pass.
 */
#include "entry/FrameLoop.h"

#include <cstdint>

#include "app/Config.h"
#include "app/FramePacing.h"
#include "app/InputManager.h"
#include "app/SceneHost.h"
#include "app/Singleton.h"
#include "app/System.h"
#include "kit/Kit.h"

namespace {

double MillisecondsSince(int64_t startMicros) {
  return static_cast<double>(KitGetNowMicroseconds() - startMicros) / 1000.0;
}

}  // namespace

bool RunFrame(System* system, const FrameOptions& options) {
  SceneHost* scenes = System::sceneHost;
  const auto tell = [&options](FramePhase phase, int restMs = 0) {
    if (options.observe) options.observe(phase, restMs);
  };
  if (options.draw && KitClearDrawScreen() != 0) return false;
  if (KitCheckKey(KIT_KEY_F10) != 0) return false;
  system->frameStartTime = KitGetNowMicroseconds();
  tell(FramePhase::kStarted);
  Singleton<InputManager>::get()->Update();
  system->Update();

  scenes->FetchScenes();
  // The state is read after System::Update, so a change made there already decides which scene is
  // updated here.
  scenes->UpdateScene(system->state);
  tell(FramePhase::kUpdated);
  // The flag is cleared even with drawing off. It drops one scene draw; the overlays and the flip
  // still follow.
  if (system->skipDraw) {
    system->skipDraw = false;
  } else if (options.draw) {
    scenes->DrawScene(system->state);
  }
  if (options.draw) system->Draw();
  KitScreenFlip();
  tell(FramePhase::kFlipped);

  const double period = FramePeriodMs(Singleton<Config>::get()->fpsmode);
  // Asked once, so the wait and the pass below act on the same answer.
  const bool judgePass = scenes->MidFramePassDue(system->state);
  if (options.wait) {
    options.wait(FramePoint::kMiddle);
  } else if (judgePass) {
    while (MidFrameWaitMore(period, MillisecondsSince(system->frameStartTime))) KitWait(1);
  }
  if (judgePass) {
    tell(FramePhase::kJudging);
    scenes->MidFramePass();
    system->MeasureJudgeFps();
    tell(FramePhase::kJudged);
  }
  if (options.wait) {
    options.wait(FramePoint::kEnd);
  } else {
    int waitMs = 0;
    // Counted from frameEndTime, while the middle wait counts from frameStartTime. On false the
    // frame reports neither kResting nor kRested.
    if (RestWaitMs(period, MillisecondsSince(system->frameEndTime), &waitMs)) {
      tell(FramePhase::kResting, waitMs);
      KitWait(waitMs);
      tell(FramePhase::kRested);
    }
  }
  system->MeasureFps();
  return KitProcessMessages() == 0;
}

void RunFrameLoop(System* system) {
  while (RunFrame(system)) {
  }
}
