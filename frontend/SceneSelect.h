// The song-selection scene; the frame loop drives it by direct calls.
#pragma once

class SceneSelect {
 public:
  virtual ~SceneSelect() = default;
  virtual void Exit() {}
  void LoadResources() {}
  void Enter() {}
  bool resourcesLoaded = false;
  void Update() {}
  void Draw() {}
};
