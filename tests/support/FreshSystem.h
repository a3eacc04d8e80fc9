// System as a fresh start leaves it, and the frame's shared services as a new
// process has them: the one list of what the fixtures of the frame and of the
// scenes put back between tests.
#pragma once

#include "app/Config.h"
#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "frontend/SettingWindow.h"

namespace testkit {

// Fresh shared input and settings, and System's statics at their start (the
// pacing of the play scene's fade, the frames since the last touch).
inline void FreshFrameServices() {
  *Singleton<InputManager>::get() = InputManager();
  *Singleton<Config>::get() = Config();
  System::lastFadeStep = 0;
  System::recentTouchFrames = 0;
}

// No scene change under way, the scene of `state` shown (and drawn).
inline void NoSceneChange(System& s, int state) {
  s.state = state;
  s.skipDraw = false;
  s.changing = false;
  s.fadingIn = false;
  s.loaderStarted = false;
  s.fadeAlpha = 0;
  s.loader = nullptr;
  s.nextState = 0;
}

// `s` in `state` as a fresh start leaves it, what its Init loaded kept: no
// change, no dialog, no guide or effect, the settings window shut; System's
// statics at their start.
inline void ResetSystem(System& s, int state) {
  NoSceneChange(s, state);
  s.message.clear();
  s.firstButtonText.clear();
  s.secondButtonText.clear();
  s.inputDialog = false;
  s.keyInput = 0;
  s.choice = -1;
  s.connecting = false;
  s.touchGuideImage = 0;
  s.touchGuideAlpha = 0.0;
  s.touchGuideFullAlpha = 0;
  s.touchIdleFrames = 0;
  s.mouseNoticeTimer = 0;
  if (s.effects) s.effects->Reset();
  if (s.settingWindow) {
    s.settingWindow->open = false;
    s.settingWindow->slidePosition = 0;
  }
  System::lastFadeStep = 0;
  System::recentTouchFrames = 0;
}

// The game's System.
inline void ResetSystem(int state) { ResetSystem(*Singleton<System>::get(), state); }

}  // namespace testkit
