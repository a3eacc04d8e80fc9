// Whole plays on the sample data: a headless kit on the virtual clock, a
// private copy of the data pack as the working folder, and the game's frame
// loop (input, System, the scene, the flip, the mid-frame judge pass) in
// frames of an exact length. Tests drive it frame by frame and script keys by
// frame.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/ArchiveKey.h"
#include "app/Config.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "entry/FrameLoop.h"
#include "frontend/songs/SongInfo.h"
#include "frontend/songs/SongTable.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/formats/ArchiveStreamTable.h"
#include "online/SaveData.h"
#include "play/SceneGame.h"
#include "play/SceneResult.h"
#include "play/ScoreWeights.h"
#include "play/chart/TextFileCache.h"
#include "support/DataPack.h"
#include "support/ExactFrames.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"

namespace playtest {

inline constexpr int64_t kFrameMicros = 16667;  // fpsmode 2: 60 frames a second
inline constexpr int64_t kHalfFrameMicros = 8333;

// Thrown by the exit seam instead of ending the test program.
struct GameEnded {
  int code;
};
inline void ThrowOnExit(int code) { throw GameEnded{code}; }

// Counters of a play, compared between a recording and its playback.
struct PlayOutcome {
  std::vector<int> counts;  // P-Fantastic, Fantastic, Great, Bad, Miss
  int score = 0;
  int combo = 0;
  int clearState = 0;
  int tapJudged = 0;
  int longJudged = 0;
  bool operator==(const PlayOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PlayOutcome& o) {
  out << "counts";
  for (int c : o.counts) out << " " << c;
  return out << ", score " << o.score << ", combo " << o.combo << ", clear " << o.clearState
             << ", taps " << o.tapJudged << ", long ends " << o.longJudged;
}

class PlaySession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    pack_ = CopyOfTestDataPack();
    folder_ = std::make_unique<ScopedWorkingFolder>(pack_);
    runtime_ = pack_ + "/../runtime";
    std::filesystem::create_directories(runtime_);
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    hadXdg_ = xdg != nullptr;
    if (xdg) oldXdg_ = xdg;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);

    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();
    KitSetExitHandler(&ThrowOnExit);
    KitSetArchiveKeyString(BuildArchiveKeyString().c_str());
    KitSetArchiveExtension("kpd");
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());

    testkit::FreshFrameServices();
    Singleton<TextFileCache>::get()->Clear();
    // Nothing left up by an earlier test (a touch guide only a touch of this one shows).
    testkit::ResetSystem(kSceneGame);
    Singleton<InputManager>::get()->mode = kInputModeAll;
    SaveData* save = Singleton<SaveData>::get();
    save->Clear();
    save->AccountID = "tester01";
    save->UserName = "Tester";
    save->Rating = 12.5;
    KitMakeDirectory("Replay");
  }

  void TearDown() override {
    if (HasFailure()) {
      for (const KitMessageBoxRecord& box : KitHarnessMessageBoxes())
        ADD_FAILURE() << "message box: " << KitCp932ToUtf8(box.text);
    }
    if (kit_.started()) {
      SceneGame* game = Singleton<SceneGame>::get();
      SceneResult* result = Singleton<SceneResult>::get();
      if (entered_) game->Exit();
      if (game->resourcesLoaded) game->ReleaseResources();
      if (resultEntered_) result->Exit();
      if (result->resourcesLoaded) result->ReleaseResources();
      game->saveNeeded = false;
      KitWaitASyncLoadAll();
      ResetSystem();
      apptest::DeleteKitObjects();
    }
    kit_.Stop();
    Singleton<TextFileCache>::get()->Clear();
    ArchiveTerminate();
    KitSetArchiveKeyString(nullptr);
    KitSetArchiveExtension(nullptr);
    KitSetStreamTable(nullptr);
    KitSetExitHandler(nullptr);
    KitHarnessClearMessageBoxes();
    testkit::FreshFrameServices();
    Singleton<SaveData>::get()->Clear();
    if (hadXdg_)
      setenv("XDG_RUNTIME_DIR", oldXdg_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    folder_.reset();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(pack_).parent_path(), ec);
  }

  // No change under way, the play scene shown.
  static void ResetSystem() {
    testkit::NoSceneChange(*Singleton<System>::get(), kSceneGame);
    Singleton<InputManager>::get()->mode = kInputModeAll;
  }

  static SongInfo SongOf(const std::string& folder) {
    SongInfo info;
    std::string text;
    EXPECT_TRUE(KitFileReadAll(("score\\" + folder + "\\info.data").c_str(), text)) << folder;
    SongTable::ApplyInfoData(text, info);
    info.folder = folder;
    return info;
  }

  // Hands a play to the scene and enters it, as the change from selection does.
  void StartPlay(const std::string& folder, const std::string& chartFile, bool autoPlay,
                 const std::function<void(SceneGame&)>& beforeEnter = nullptr) {
    SceneGame* game = Singleton<SceneGame>::get();
    if (entered_) game->Exit();
    ASSERT_TRUE(
        game->SetPlayParams(autoPlay, folder, chartFile, false, false, SongOf(folder), false));
    if (beforeEnter) beforeEnter(*game);
    if (!game->resourcesLoaded) game->LoadResources();
    KitWaitASyncLoadAll();
    game->Enter();
    KitWaitASyncLoadAll();
    entered_ = true;
    ResetSystem();
  }

  // One pass of the game's frame loop, drawn when asked.
  void Frame(bool draw = false) {
    RunFrame(Singleton<System>::get(), testkit::ExactFrames(frameMicros_, draw));
    ++frames_;
  }

  // Runs frames until `done` (checked before each frame) or the limit; the frames run.
  int RunUntil(const std::function<bool()>& done, int limit) {
    int n = 0;
    while (n < limit && !done()) {
      Frame();
      ++n;
    }
    return n;
  }

  // The flip number the next Frame ends (the frame scripted key events apply to).
  static int NextFlip() { return KitHarnessFrameNumber() + 1; }

  // One key event of a scripted player: a lane's key down or up at a wall
  // time (µs) of the play.
  struct KeyEvent {
    int64_t at;
    int lane;
    bool down;
  };
  // The wall time at which the play under way reaches a chart tick, moved by an offset.
  static int64_t PlayTime(SceneGame& game, int tick, int64_t offsetMicros = 0) {
    return game.playStartMicros + static_cast<int64_t>(game.chart.GetTimeFromTick(tick) * 1e6) +
           offsetMicros;
  }
  // Turns the wall times into scripted key events on the flips to come.
  static void Schedule(const SceneGame& game, const std::vector<KeyEvent>& events) {
    const int64_t now = KitGetNowMicroseconds();  // start of the next frame
    const int flip = NextFlip();
    std::vector<int> lastFlip(5, 0);
    std::vector<KeyEvent> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
    for (const KeyEvent& e : sorted) {
      const int64_t delta = std::max<int64_t>(0, e.at - now);
      int f = flip + static_cast<int>((delta + kFrameMicros - 1) / kFrameMicros);
      // One change of a lane's key a frame, in order.
      f = std::max(f, lastFlip[e.lane] + 1);
      lastFlip[e.lane] = f;
      const int row = game.laneKeyRow[e.lane];
      KitHarnessKey(f, game.keyRows[row][0], e.down);
    }
  }

  static PlayOutcome Outcome() {
    const SceneGame* g = Singleton<SceneGame>::get();
    return {{g->countPFantastic, g->countFantastic, g->countGreat, g->countBad, g->countMiss},
            Singleton<ScoreWeights>::get()->Score(),
            g->combo,
            g->clearState,
            g->tapJudged,
            g->longJudged};
  }

  std::string pack_;
  std::string runtime_;
  std::unique_ptr<ScopedWorkingFolder> folder_;
  bool entered_ = false;
  bool resultEntered_ = false;
  int frames_ = 0;
  // Length of one frame of the loop (60 frames a second unless a test says otherwise).
  int64_t frameMicros_ = kFrameMicros;

 private:
  testkit::HeadlessKit kit_;
  bool hadXdg_ = false;
  std::string oldXdg_;
};

}  // namespace playtest
