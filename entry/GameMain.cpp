#include "entry/GameMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/ArchiveKey.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/InputManager.h"
#include "app/Singleton.h"
#include "app/System.h"
#include "entry/FrameLoop.h"
#include "entry/GameScenes.h"
#include "frontend/SceneTitle.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "online/SaveData.h"
#include "online/WelcomeAuthentication.h"

bool StartupToTitleTransition(bool first) {
  SceneTitle* title = Singleton<SceneTitle>::get();
  if (first) title->LoadResources();
  if (KitGetASyncLoadCount() != 0) return false;
  title->Enter();
  return true;
}

namespace {

void HandArchiveKeyToKit() {
  std::string key = BuildArchiveKeyString();
  KitSetArchiveKeyString(key.c_str());
  // The key text must not linger in memory once the kit has its copy.
  for (char& c : key) reinterpret_cast<volatile char&>(c) = 0;
}

void RegisterFonts() {
  for (const char* path : kFontFiles) {
    if (KitAddFontResource(path) > 0) {
      KitBroadcastFontChange();
    } else {
      DialogHelper::ShowErrorWithDetail(1001, path);
    }
  }
}

// Headless runs with LUMAVALE_TRACE_SCENES=1 tell the scene state after every
// frame on stderr: the tests of the game program see which screen, or which
// part of a scene change, a scripted step lands on.
void TraceScenes(const System* system) {
  const char* on = std::getenv("LUMAVALE_TRACE_SCENES");
  if (!KitHarnessHeadless() || !on || std::strcmp(on, "1") != 0) return;
  KitHarnessOnFrame([system](int frame) {
    std::fprintf(stderr, "scene: frame %d state %d changing %d next %d fade %d\n", frame,
                 system->state, system->changing ? 1 : 0, system->nextState, system->fadeAlpha);
  });
}

}  // namespace

void BeginFirstSceneChange(System* system) {
  // To the title, from state 0 and a clear fade.
  system->state = kSceneNone;
  Singleton<InputManager>::get()->mode = kInputModeNone;
  system->loader = StartupToTitleTransition;
  system->loaderStarted = false;
  system->fadingIn = false;
  system->changing = true;
  system->nextState = kSceneTitle;
  system->fadeAlpha = 0;
}

int GameMain(int, char**) {
  // System makes the settings window through the table as it is made.
  HandScenesToSystem();
  Singleton<Config>::get();
  Singleton<InputManager>::get();
  Singleton<SaveData>::get();

  KitMakeDirectory("Log");
  KitSetLogFolder("Log");
  KitSetWindowVisible(0);
  KitChangeWindowMode(1);
  Singleton<Config>::get()->Load();
  KitSetWindowIconId(201);
  HandArchiveKeyToKit();
  KitSetArchiveExtension(kArchiveExtension.c_str());
  KitSetMainWindowText("Lumavale");
  KitSetScreenModeResetFlag(0);
  if (KitInit() == -1) return 1;

  System* system = Singleton<System>::get();
  system->ApplyWindowMode();
  KitSetWindowVisible(1);
  // A missing cursor file keeps the system arrow.
  KitSetWindowCursorFile("cursor.cur");
  KitSetMouseCursorVisible(1);
  KitSetAlwaysRunFlag(1);
  KitSetUseTransColor(0);
  RegisterFonts();

  WelcomeAuthentication();
  system->Init();

  BeginFirstSceneChange(system);
  TraceScenes(system);
  system->MeasureFps();

  if (KitProcessMessages() == 0) RunFrameLoop(system);
  DialogHelper::GameExit(0);
}
