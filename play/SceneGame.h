// The play scene.
#pragma once
#include "app/IScene.h"

class SceneGame : public IScene {
 public:
  void LoadResources() override {}
  void Enter() override {}
  void ReleaseResources() override {}
  void Exit() override {}
  void Update() override {}
  void Draw() override {}
  // The input-and-judge pass; the frame loop runs it a second time mid-frame.
  void PollInputAndJudge(bool midFrame) {}

  // Zero or below while the song is being played.
  int endCounter = 0;
};
