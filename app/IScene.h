// The interface of the title, play and result scenes, and the shape of a
// scene change's loader.
#pragma once

// Values of System::state.
enum SceneId : int {
  kSceneNone = 0,  // the loader of a scene change is running
  kSceneTitle = 1,
  kSceneSelect = 2,
  kSceneGame = 3,
  kSceneResult = 4,
};

// Loader of a scene change: called once per frame at full fade, first with
// `first` set, until it returns true (done).
using TransitionCallback = bool (*)(bool first);

class IScene {
 public:
  virtual ~IScene() = default;
  virtual void LoadResources() = 0;
  virtual void Enter() = 0;
  virtual void ReleaseResources() = 0;
  virtual void Exit() = 0;
  virtual void Update() = 0;
  virtual void Draw() = 0;
};
