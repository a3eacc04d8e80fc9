// The game's scene table with scenes of the test's own in the place of some
// of its singletons (a fixture's own title, a plain stand-in for the scenes),
// handed to System while it lives: the frame step drives them as the game's
// loop drives its own. Make it after the kit's start (which hands System the
// game's table).
#pragma once

#include <array>
#include <functional>
#include <utility>

#include "app/IScene.h"
#include "app/System.h"
#include "entry/GameScenes.h"

namespace testkit {

// A scene that only draws, standing for any scene of the game.
class StandInScene : public IScene {
 public:
  explicit StandInScene(std::function<void()> draw) : draw_(std::move(draw)) {}
  void LoadResources() override {}
  void Enter() override {}
  void ReleaseResources() override {}
  void Exit() override {}
  void Update() override {}
  void Draw() override { draw_(); }

 private:
  std::function<void()> draw_;
};

class ScenesInPlace : public GameScenes {
 public:
  ScenesInPlace() : previous_(System::sceneHost) { System::sceneHost = this; }
  ~ScenesInPlace() override { System::sceneHost = previous_; }
  ScenesInPlace(const ScenesInPlace&) = delete;
  ScenesInPlace& operator=(const ScenesInPlace&) = delete;

  // `scene` stands for the scene of `state` (a SceneId) from now on; one
  // put at state 0 is drawn while a change's loader runs, where the game
  // draws none.
  void Put(int state, IScene* scene) { own_.at(state) = scene; }
  void PutEverywhere(IScene* scene, bool alsoStateZero) {
    for (int state = alsoStateZero ? kSceneNone : kSceneTitle; state <= kSceneResult; ++state)
      Put(state, scene);
  }

  // The game's scenes are made only while one of them is still in place (a
  // stand-in for all runs on data without theirs).
  void FetchScenes() override {
    for (int state = kSceneTitle; state <= kSceneResult; ++state) {
      if (!Own(state)) {
        GameScenes::FetchScenes();
        return;
      }
    }
  }
  void UpdateScene(int state) override {
    if (IScene* scene = Own(state)) {
      scene->Update();
    } else {
      GameScenes::UpdateScene(state);
    }
  }
  void DrawScene(int state) override {
    if (IScene* scene = Own(state)) {
      scene->Draw();
    } else {
      GameScenes::DrawScene(state);
    }
  }
  // The judge pass is the game's play scene's.
  bool MidFramePassDue(int state) override {
    return !Own(state) && GameScenes::MidFramePassDue(state);
  }

 private:
  IScene* Own(int state) const {
    return state >= 0 && state < static_cast<int>(own_.size()) ? own_[state] : nullptr;
  }

  SceneHost* previous_;
  std::array<IScene*, 5> own_{};
};

}  // namespace testkit
