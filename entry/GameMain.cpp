#include "entry/GameMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/ArchiveKey.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/FontFiles.h"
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

void PrepareKit() {
  KitSetWindowVisible(0);
  KitChangeWindowMode(1);
  Singleton<Config>::get()->Load();
  KitSetWindowIconId(201);
  HandArchiveKeyToKit();
  KitSetArchiveExtension(kArchiveExtension.c_str());
  KitSetMainWindowText("Lumavale");
  KitSetScreenModeResetFlag(0);
}

System* StartGame() {
  // System makes the settings window through the table as it is made.
  HandScenesToSystem();
  Singleton<Config>::get();
  Singleton<InputManager>::get();
  Singleton<SaveData>::get();

  KitMakeDirectory("Log");
  KitSetLogFolder("Log");
  PrepareKit();
  if (KitInit() == -1) return nullptr;

  System* system = Singleton<System>::get();
  system->ApplyWindowMode();
  KitSetWindowVisible(1);
  // A missing cursor file keeps the system arrow.
  KitSetWindowCursorFile("cursor.cur");
  KitSetMouseCursorVisible(1);
  KitSetAlwaysRunFlag(1);
  KitSetUseTransColor(0);
  if (const char* missing = RegisterFontFiles()) DialogHelper::ShowErrorWithDetail(1001, missing);

  WelcomeAuthentication();
  system->Init();

  system->state = kSceneNone;
  system->ChangeScene(kSceneTitle, StartupToTitleTransition);
  TraceScenes(system);
  system->MeasureFps();
  return system;
}

int GameMain(int, char**) {
  System* system = StartGame();
  if (!system) return 1;
  if (KitProcessMessages() == 0) RunFrameLoop(system);
  DialogHelper::GameExit(0);
}
