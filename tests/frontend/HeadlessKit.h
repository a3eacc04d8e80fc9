// The kit started headless on the virtual clock the way the game starts it,
// for the scene fixtures: fresh input, settings and sound singletons, the
// settings read from the working folder, the game's archive key and its two
// text fonts. Stop lets go of the images, sounds and fonts the test made and
// puts the harness, the clock and the singletons back.
#pragma once

#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/ArchiveKey.h"
#include "app/Config.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/platform/Platform.h"
#include "play/TextFileCache.h"

namespace frontendtest {

class HeadlessKit {
 public:
  // Fails the test (fatally) when the kit or a font does not start; call it
  // through ASSERT_NO_FATAL_FAILURE.
  void Start() {
    wasVirtual_ = KitHarnessVirtualClock();
    KitHarnessUseVirtualClock(true);
    kit::platform::ResetSettings();
    KitHarnessReset();
    KitHarnessSetHeadless(true);
    *Singleton<InputManager>::get() = InputManager();
    *Singleton<Config>::get() = Config();
    *Singleton<SoundEx>::get() = SoundEx();
    Singleton<TextFileCache>::get()->Clear();
    Singleton<Config>::get()->Load();
    KitSetArchiveKeyString(BuildArchiveKeyString().c_str());
    KitSetArchiveExtension("kpd");
    ASSERT_EQ(KitInit(), 0);
    started_ = true;
    for (const char* font : {"font\\ラノベPOP.otf", "font\\GN-Kin-iro_SansSerif.ttf"}) {
      ASSERT_GT(KitAddFontResource(font), 0) << font;
      KitBroadcastFontChange();
    }
  }

  // Waits for the background loads and ends the kit; nothing when it never started.
  void Stop() {
    if (!started_) return;
    started_ = false;
    KitWaitASyncLoadAll();
    apptest::DeleteKitObjects();
    KitEnd();
    KitHarnessReset();
    KitHarnessSetHeadless(false);
    kit::platform::ResetSettings();
    KitHarnessUseVirtualClock(wasVirtual_);
    *Singleton<SoundEx>::get() = SoundEx();
    *Singleton<InputManager>::get() = InputManager();
    *Singleton<Config>::get() = Config();
    Singleton<TextFileCache>::get()->Clear();
    KitSetArchiveKeyString(nullptr);
    KitSetArchiveExtension(nullptr);
    KitSetStreamTable(nullptr);
  }

  bool started() const { return started_; }

 private:
  bool wasVirtual_ = false;
  bool started_ = false;
};

}  // namespace frontendtest
