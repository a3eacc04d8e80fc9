// The kit started headless on the virtual clock as the game starts it, for
// every fixture of the game's tests. Start is the scene fixtures' start: fresh
// input, settings and sound singletons, then the game's own kit step (the
// settings read from the working folder, the kit's window settings, the
// archive key and extension: PrepareKit) and its fonts. StartKit starts the
// kit alone (the fixtures of the frame's services and of single scenes), on
// the virtual clock unless asked otherwise. Both first hand System the
// game's scene table, as the entry does, so a System made afterwards has its
// settings window. Stop puts the harness, the clock and, after Start, the
// singletons back, and lets go of the images, sounds and fonts the test made.
#pragma once

#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/Config.h"
#include "app/FontFiles.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "entry/GameMain.h"
#include "entry/GameScenes.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/platform/Platform.h"
#include "play/chart/TextFileCache.h"

namespace testkit {

class HeadlessKit {
 public:
  // Fail the test (fatally) when the kit or a font does not start; call them
  // through ASSERT_NO_FATAL_FAILURE.
  void Start() {
    game_ = true;
    HandScenesToSystem();
    UseVirtualClock(true);
    ResetHarness();
    *Singleton<InputManager>::get() = InputManager();
    *Singleton<Config>::get() = Config();
    *Singleton<SoundEx>::get() = SoundEx();
    Singleton<TextFileCache>::get()->Clear();
    PrepareKit();
    ASSERT_NO_FATAL_FAILURE(Init());
    ASSERT_EQ(RegisterFontFiles(), nullptr) << "a font the kit cannot register";
  }
  void StartKit(bool virtualClock = true) {
    game_ = false;
    HandScenesToSystem();
    UseVirtualClock(virtualClock);
    ResetHarness();
    Init();
  }

  // Waits for the background loads, ends the kit and puts back what the start changed.
  void Stop() {
    if (started_) {
      KitWaitASyncLoadAll();
      if (game_) apptest::DeleteKitObjects();
      EndKit();
    }
    if (!clockTaken_) return;
    clockTaken_ = false;
    KitHarnessUseVirtualClock(wasVirtual_);
    if (!game_) return;
    *Singleton<SoundEx>::get() = SoundEx();
    *Singleton<InputManager>::get() = InputManager();
    *Singleton<Config>::get() = Config();
    Singleton<TextFileCache>::get()->Clear();
    KitSetArchiveKeyString(nullptr);
    KitSetArchiveExtension(nullptr);
    KitSetStreamTable(nullptr);
  }

  // The kit alone ended and started again (the clock and the singletons stay):
  // for a test that starts it under other surroundings.
  void EndKit() {
    started_ = false;
    KitEnd();
    KitHarnessReset();
    KitHarnessSetHeadless(false);
    kit::platform::ResetSettings();
  }
  void InitKit() {
    ResetHarness();
    Init();
  }

  bool started() const { return started_; }

 private:
  void UseVirtualClock(bool on) {
    wasVirtual_ = KitHarnessVirtualClock();
    clockTaken_ = true;
    KitHarnessUseVirtualClock(on);
  }
  void Init() {
    ASSERT_EQ(KitInit(), 0);
    started_ = true;
  }
  static void ResetHarness() {
    kit::platform::ResetSettings();
    KitHarnessReset();
    KitHarnessSetHeadless(true);
  }

  bool wasVirtual_ = false;
  bool clockTaken_ = false;
  bool started_ = false;
  bool game_ = false;
};

}  // namespace testkit
