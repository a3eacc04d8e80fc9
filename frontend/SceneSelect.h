// The song-selection scene; the frame loop drives it by direct calls.
#pragma once

class SceneSelect {
 public:
  virtual ~SceneSelect() = default;
  virtual void Exit() {}
  void Update() {}
  void Draw() {}
};
