// The title scene.
#pragma once
#include "app/IScene.h"

class SceneTitle : public IScene {
 public:
  void LoadResources() override {}
  void Enter() override {}
  void ReleaseResources() override {}
  void Exit() override {}
  void Update() override {}
  void Draw() override {}
};
