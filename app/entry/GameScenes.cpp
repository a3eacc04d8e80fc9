/*
 * Routes update and draw calls to the scene singleton picked by a state number, and the mid-frame
 * judging to SceneGame. HandScenesToSystem puts the one GameScenes object into System::sceneHost,
 * so that pointer has to be set before calls can arrive through it. Setting windows are created
 * here but owned by whoever holds the shared_ptr.
 */
#include "app/entry/GameScenes.h"

#include "app/FramePacing.h"
#include "app/IScene.h"
#include "app/Singleton.h"
#include "app/System.h"
#include "frontend/SceneSelect.h"
#include "frontend/SceneTitle.h"
#include "frontend/SettingWindow.h"
#include "play/SceneGame.h"
#include "play/SceneResult.h"

void GameScenes::FetchScenes() {
  Singleton<SceneTitle>::get();
  Singleton<SceneSelect>::get();
  Singleton<SceneGame>::get();
  Singleton<SceneResult>::get();
}

void GameScenes::UpdateScene(int state) {
  switch (state) {
    case kSceneTitle: Singleton<SceneTitle>::get()->Update(); break;
    case kSceneSelect: Singleton<SceneSelect>::get()->Update(); break;
    case kSceneGame: Singleton<SceneGame>::get()->Update(); break;
    case kSceneResult: Singleton<SceneResult>::get()->Update(); break;
    // A state without a scene here is ignored.
    default: break;
  }
}

void GameScenes::DrawScene(int state) {
  switch (state) {
    case kSceneTitle: Singleton<SceneTitle>::get()->Draw(); break;
    case kSceneSelect: Singleton<SceneSelect>::get()->Draw(); break;
    case kSceneGame: Singleton<SceneGame>::get()->Draw(); break;
    case kSceneResult: Singleton<SceneResult>::get()->Draw(); break;
    default: break;
  }
}

bool GameScenes::MidFramePassDue(int state) {
  // The leading :: selects the global two-argument function; unqualified, the name would find this
  // method and not compile.
  return ::MidFramePassDue(state, Singleton<SceneGame>::get()->endCounter);
}

// Does not check the state itself; MidFramePassDue answers that.
void GameScenes::MidFramePass() { Singleton<SceneGame>::get()->PollInputAndJudge(true); }

std::shared_ptr<SettingWindow> GameScenes::MakeSettingWindow() {
  return std::make_shared<SettingWindow>();
}

void GameScenes::OpenSettingWindow(SettingWindow& window, int savedInputMode) {
  window.open = true;
  window.savedInputMode = savedInputMode;
}

void GameScenes::CloseSettingWindow(SettingWindow& window) {
  // Close() is skipped unless the open flag is set.
  if (window.open) window.Close();
}

void GameScenes::UpdateSettingWindow(SettingWindow& window) { window.Update(); }

GameScenes* TheGameScenes() {
  static GameScenes scenes;
  return &scenes;
}

void HandScenesToSystem() { System::sceneHost = TheGameScenes(); }
