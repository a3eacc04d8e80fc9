// System as a fresh start leaves it, for the scene fixtures: no change, no
// dialog, no guide or effect, the settings window shut.
#pragma once

#include "app/GraphExpansion.h"
#include "app/System.h"
#include "frontend/SettingWindow.h"

namespace frontendtest {

inline void ResetSystem(int state) {
  System* s = Singleton<System>::get();
  s->state = state;
  s->skipDraw = false;
  s->changing = false;
  s->fadingIn = false;
  s->loaderStarted = false;
  s->fadeAlpha = 0;
  s->loader = nullptr;
  s->nextState = 0;
  s->message.clear();
  s->firstButtonText.clear();
  s->secondButtonText.clear();
  s->inputDialog = false;
  s->keyInput = 0;
  s->choice = -1;
  s->connecting = false;
  s->touchGuideImage = 0;
  s->touchGuideAlpha = 0.0;
  s->touchGuideFullAlpha = 0;
  s->touchIdleFrames = 0;
  s->mouseNoticeTimer = 0;
  if (s->effects) s->effects->Reset();
  if (s->settingWindow) {
    s->settingWindow->open = false;
    s->settingWindow->slidePosition = 0;
  }
  System::lastFadeStep = 0;
  System::recentTouchFrames = 0;
}

}  // namespace frontendtest
