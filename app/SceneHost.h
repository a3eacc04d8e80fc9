// What the frame reaches above app/: the scenes (play/, frontend/) and the
// settings window (frontend/). The entry implements it and hands it to System
// at start-up, before System is made (System::sceneHost), so app/ includes
// none of them and the libraries link one way.
#pragma once
#include <memory>

class SettingWindow;

class SceneHost {
 public:
  virtual ~SceneHost() = default;

  // ---- The scene table ----------------------------------------------------------
  // Fetches the four scenes in the table's order (title, select, game, result);
  // the frame loop's first pass makes them.
  virtual void FetchScenes() = 0;
  // The update and the draw of the scene of a SceneId; state 0 has none.
  virtual void UpdateScene(int state) = 0;
  virtual void DrawScene(int state) = 0;
  // The play scene's second input-and-judge pass in the middle of a frame: due
  // while a song is being played.
  virtual bool MidFramePassDue(int state) = 0;
  virtual void MidFramePass() = 0;

  // ---- The settings window ------------------------------------------------------
  // Made by System's constructor.
  virtual std::shared_ptr<SettingWindow> MakeSettingWindow() = 0;
  // Marks the window open, keeping the input mode to put back when it closes.
  virtual void OpenSettingWindow(SettingWindow& window, int savedInputMode) = 0;
  // Closes an open window and puts its saved input mode back; nothing when closed.
  virtual void CloseSettingWindow(SettingWindow& window) = 0;
  // The window's input and drawing of one frame (from System::Draw).
  virtual void UpdateSettingWindow(SettingWindow& window) = 0;
};
