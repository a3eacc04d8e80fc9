/*
 * Turns System's numeric scene state into calls on the scene singletons, and carries out what
 * System asks of its settings window. Update and draw share one switch, while the judge pass goes
 * straight to SceneGame. The table holds no data of its own, so the state has to come in with each
 * call.
 */
#include "entry/GameScenes.h"

#include "app/FramePacing.h"
#include "app/IScene.h"
#include "app/Singleton.h"
#include "app/System.h"
#include "frontend/SceneSelect.h"
#include "frontend/SceneTitle.h"
#include "frontend/SettingWindow.h"
#include "play/SceneGame.h"
#include "play/SceneResult.h"

namespace {

// The scene table: `call` on the scene of a state, nothing in state 0.
template <class Call>
void OnSceneOf(int state, Call call) {
  // Each case passes the concrete scene type, so a generic lambda works without a common base
  // class. A state outside the four cases does nothing, just like state 0.
  switch (state) {
    case kSceneTitle: call(*Singleton<SceneTitle>::get()); break;
    case kSceneSelect: call(*Singleton<SceneSelect>::get()); break;
    case kSceneGame: call(*Singleton<SceneGame>::get()); break;
    case kSceneResult: call(*Singleton<SceneResult>::get()); break;
    default: break;
  }
}

}  // namespace

void GameScenes::FetchScenes() {
  Singleton<SceneTitle>::get();
  Singleton<SceneSelect>::get();
  Singleton<SceneGame>::get();
  Singleton<SceneResult>::get();
}

void GameScenes::UpdateScene(int state) {
  OnSceneOf(state, [](auto& scene) { scene.Update(); });
}

void GameScenes::DrawScene(int state) {
  OnSceneOf(state, [](auto& scene) { scene.Draw(); });
}

bool GameScenes::MidFramePassDue(int state) {
  // The leading :: picks the free function; without it the name would find this one-argument
  // member and the call would not compile.
  return ::MidFramePassDue(state, Singleton<SceneGame>::get()->endCounter);
}

void GameScenes::MidFramePass() { Singleton<SceneGame>::get()->PollInputAndJudge(true); }

std::shared_ptr<SettingWindow> GameScenes::MakeSettingWindow() {
  return std::make_shared<SettingWindow>();
}

void GameScenes::OpenSettingWindow(SettingWindow& window, int savedInputMode) {
  window.open = true;
  window.savedInputMode = savedInputMode;
}

void GameScenes::CloseSettingWindow(SettingWindow& window) {
  // A window that is already closed is left alone, so Close does not run twice.
  if (window.open) window.Close();
}

void GameScenes::UpdateSettingWindow(SettingWindow& window) { window.Update(); }

GameScenes* TheGameScenes() {
  static GameScenes scenes;
  return &scenes;
}

void HandScenesToSystem() { System::sceneHost = TheGameScenes(); }
