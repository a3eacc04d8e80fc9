// The scene table and the settings window over the game's singletons: what
// the entry hands System (System::sceneHost) before System is made.
#pragma once
#include <memory>

#include "app/SceneHost.h"

class GameScenes : public SceneHost {
 public:
  void FetchScenes() override;
  // 1 SceneTitle, 2 SceneSelect (a direct call: it is no IScene), 3 SceneGame, 4 SceneResult.
  void UpdateScene(int state) override;
  void DrawScene(int state) override;
  bool MidFramePassDue(int state) override;
  void MidFramePass() override;

  std::shared_ptr<SettingWindow> MakeSettingWindow() override;
  void OpenSettingWindow(SettingWindow& window, int savedInputMode) override;
  void CloseSettingWindow(SettingWindow& window) override;
  void UpdateSettingWindow(SettingWindow& window) override;
};

// The program's one table; it lives as long as the process.
GameScenes* TheGameScenes();

// Hands the program's table to System; before the first Singleton<System>::get().
void HandScenesToSystem();
