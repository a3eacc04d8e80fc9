// Scene changes on the virtual clock: the white fade, the loader calls, the
// skipped draws, restarts, the time-paced fade of the play scene; the frame
// and judge rate counters, restore callbacks, the touch guide and the data
// version log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "SystemFixture.h"
#include "app/Config.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/internal/LargeBlock.h"
#include "support/OwnMapping.h"

namespace {

using SceneTestBase = apptest::SystemFixture;

// What one loader saw; the loader itself is a plain function, so it reports here.
struct LoaderLog {
  std::vector<bool> calls;  // the `first` flag of each call
  int doneOnCall = 1;       // 1-based call that answers done
  std::vector<int> statesSeen;
};
LoaderLog* g_log = nullptr;
System* g_system = nullptr;

bool LoggingLoader(bool first) {
  g_log->calls.push_back(first);
  g_log->statesSeen.push_back(g_system->state);
  return static_cast<int>(g_log->calls.size()) >= g_log->doneOnCall;
}

LoaderLog* g_otherLog = nullptr;
bool OtherLoader(bool first) {
  g_otherLog->calls.push_back(first);
  return static_cast<int>(g_otherLog->calls.size()) >= g_otherLog->doneOnCall;
}

// A left scene's large blocks, freed on the loader's first call, the oldest
// first; no load takes their pages.
constexpr size_t kMiB = size_t{1} << 20;
struct FreedBlock {
  void* at;
  size_t bytes;
};
std::vector<FreedBlock>* g_freed = nullptr;
bool FreeingLoader(bool first) {
  if (!first) return true;
  for (const size_t bytes : {24 * kMiB, 4 * kMiB}) {
    void* block = kit::MapLargeBlock(bytes);
    std::memset(block, 0x5A, bytes);
    kit::UnmapLargeBlock(block, bytes);
    g_freed->push_back({block, bytes});
  }
  return false;
}

// One frame's record, taken after System::Update as the frame loop sees it.
struct FrameRecord {
  int alpha;
  int state;
  bool skipDraw;
  int mode;
  bool changing;
  size_t loaderCalls;
};

class SceneChange : public SceneTestBase {
 protected:
  void SetUp() override {
    SceneTestBase::SetUp();
    g_log = &log_;
    g_otherLog = &other_;
    g_system = system_.get();
  }
  void TearDown() override {
    g_log = nullptr;
    g_otherLog = nullptr;
    g_system = nullptr;
    SceneTestBase::TearDown();
  }
  // Runs frames until the change has ended (or the limit), like the frame loop:
  // the skip flag is taken by the scene draw of the same frame.
  std::vector<FrameRecord> RunChange(int limit = 400) {
    std::vector<FrameRecord> frames;
    for (int i = 0; i < limit && system_->changing; ++i) {
      system_->Update();
      frames.push_back({system_->fadeAlpha, system_->state, system_->skipDraw, Input().mode,
                        system_->changing, log_.calls.size()});
      system_->skipDraw = false;
      KitHarnessAdvanceClock(16667);
    }
    return frames;
  }
  LoaderLog log_;
  LoaderLog other_;
};

TEST_F(SceneChange, FadeOutLoaderAndFadeInTakeTheirFrames) {
  log_.doneOnCall = 3;
  system_->state = kSceneTitle;
  system_->ChangeScene(kSceneSelect, &LoggingLoader);
  EXPECT_EQ(Input().mode, kInputModeNone);
  std::vector<FrameRecord> f = RunChange();

  // 51 frames up from 0 to 255; the old scene still runs and nothing is skipped.
  ASSERT_GE(f.size(), 51u);
  for (int i = 0; i < 51; ++i) {
    EXPECT_EQ(f[i].alpha, 5 * (i + 1)) << "frame " << i + 1;
    EXPECT_EQ(f[i].state, kSceneTitle);
    EXPECT_FALSE(f[i].skipDraw);
    EXPECT_EQ(f[i].mode, kInputModeNone);
    EXPECT_EQ(f[i].loaderCalls, 0u);
  }
  // Frame 52: state 0, one draw skipped, the loader's first call.
  EXPECT_EQ(f[51].state, kSceneNone);
  EXPECT_TRUE(f[51].skipDraw);
  EXPECT_EQ(f[51].loaderCalls, 1u);
  // Frame 53: a later call without the flag, nothing skipped.
  EXPECT_EQ(f[52].state, kSceneNone);
  EXPECT_FALSE(f[52].skipDraw);
  // Frame 54: the third call reports done: new state, one more skipped draw, input back.
  EXPECT_EQ(f[53].state, kSceneSelect);
  EXPECT_TRUE(f[53].skipDraw);
  EXPECT_EQ(f[53].mode, kInputModeAll);
  EXPECT_EQ(f[53].alpha, 255);
  EXPECT_EQ(log_.calls, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(log_.statesSeen, (std::vector<int>{0, 0, 0}));

  // The fade-in: 26 frames 245 ... 5, -5, then the change ends the frame after.
  ASSERT_EQ(f.size(), 54u + 26u + 1u);
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(f[54 + i].alpha, 245 - 10 * i) << "fade-in frame " << i + 1;
    EXPECT_TRUE(f[54 + i].changing);
    EXPECT_FALSE(f[54 + i].skipDraw);
  }
  EXPECT_FALSE(f.back().changing);
  EXPECT_EQ(f.back().alpha, -5);
  EXPECT_EQ(log_.calls.size(), 3u);  // never called again while fading in
}

// The allocator's free pages go back once a change, in the pass that ends it
// (the new scene has made what its frames use), and in no other frame: not
// in the fade's other passes, nor in the frames of a scene between changes.
TEST_F(SceneChange, FreedMemoryIsGivenBackOnceEachChangeAsItEnds) {
  log_.doneOnCall = 3;
  system_->state = kSceneTitle;
  const auto framesGivingBack = [&](int n) {
    int given = 0;
    for (int i = 0; i < n; ++i) {
      const int64_t before = KitHarnessFreedMemoryReturns();
      system_->Update();
      given += static_cast<int>(KitHarnessFreedMemoryReturns() - before);
      KitHarnessAdvanceClock(16667);
    }
    return given;
  };
  EXPECT_EQ(framesGivingBack(30), 0) << "a scene's frames without a change";
  for (int change = 1; change <= 2; ++change) {
    system_->ChangeScene(change == 1 ? kSceneSelect : kSceneTitle, &LoggingLoader);
    log_.calls.clear();
    std::vector<int> givenIn;  // the frames (1-based) that gave memory back, once each
    int frames = 0;
    while (frames < 400 && system_->changing) {
      const int64_t before = KitHarnessFreedMemoryReturns();
      system_->Update();
      ++frames;
      for (int64_t n = KitHarnessFreedMemoryReturns() - before; n > 0; --n)
        givenIn.push_back(frames);
      system_->skipDraw = false;
      KitHarnessAdvanceClock(16667);
    }
    ASSERT_FALSE(system_->changing);
    EXPECT_EQ(frames, 54 + 26 + 1);
    EXPECT_EQ(givenIn, std::vector<int>{frames}) << "change " << change;
    EXPECT_EQ(framesGivingBack(30), 0) << "after change " << change;
  }
}

// What the loads left of the left scene's pages is not held through the
// fade-in: past the loads the keep holds what the first frames take, the
// newest, and the rest goes back.
TEST_F(SceneChange, FreedPagesNoLoadTookGoBackWhenTheLoadsAreDoneButTheFirstFramesShare) {
  std::vector<FreedBlock> freed;
  g_freed = &freed;
  system_->state = kSceneTitle;
  system_->ChangeScene(kSceneSelect, &FreeingLoader);
  int frames = 0;
  while (frames < 400 && system_->state != kSceneSelect) {
    system_->Update();
    ++frames;
    system_->skipDraw = false;
    KitHarnessAdvanceClock(16667);
  }
  g_freed = nullptr;
  ASSERT_EQ(system_->state, kSceneSelect);
  ASSERT_EQ(freed.size(), 2u);
  ASSERT_TRUE(system_->changing);
  KitHarnessWaitFreedMemoryGivenBack();
  EXPECT_TRUE(ownmapping::GivenBack(freed[0].at, freed[0].bytes)) << "the oldest, 24 MiB";
  EXPECT_EQ(ownmapping::ResidentPages(freed[1].at, freed[1].bytes),
            ownmapping::Pages(freed[1].bytes))
      << "the newest 4 MiB, kept for the first frames";
  RunChange();
  ASSERT_FALSE(system_->changing);
  EXPECT_TRUE(ownmapping::GivenBack(freed[1].at, freed[1].bytes)) << "the change is over";
}

TEST_F(SceneChange, LoaderDoneOnItsFirstCallSetsTheNewStateInTheSameFrame) {
  log_.doneOnCall = 1;
  system_->ChangeScene(kSceneResult, &LoggingLoader);
  std::vector<FrameRecord> f = RunChange();
  ASSERT_GT(f.size(), 53u);
  EXPECT_EQ(log_.calls, (std::vector<bool>{true}));
  EXPECT_EQ(log_.statesSeen, (std::vector<int>{kSceneNone}));  // state 0 while it ran
  EXPECT_EQ(f[51].state, kSceneResult);
  EXPECT_TRUE(f[51].skipDraw);
  EXPECT_EQ(f[51].alpha, 255);
  EXPECT_EQ(f[52].alpha, 245);  // the fade-in starts on the next frame
  EXPECT_EQ(f.size(), 52u + 26u + 1u);
}

TEST_F(SceneChange, ChangeDuringAChangeStartsAgainWithTheNewLoader) {
  log_.doneOnCall = 1000;  // the first loader never finishes
  other_.doneOnCall = 1;
  system_->ChangeScene(kSceneSelect, &LoggingLoader);
  for (int i = 0; i < 53; ++i) system_->Update();  // at full fade, the first loader polled
  ASSERT_EQ(log_.calls.size(), 2u);
  ASSERT_EQ(system_->state, kSceneNone);

  system_->ChangeScene(kSceneTitle, &OtherLoader);
  EXPECT_EQ(system_->fadeAlpha, 0);
  EXPECT_FALSE(system_->loaderStarted);
  EXPECT_FALSE(system_->fadingIn);
  EXPECT_EQ(Input().mode, kInputModeNone);
  std::vector<FrameRecord> f = RunChange();
  EXPECT_EQ(f[50].alpha, 255);
  EXPECT_EQ(other_.calls, (std::vector<bool>{true}));
  EXPECT_EQ(log_.calls.size(), 2u);  // the old loader is not called again
  EXPECT_EQ(system_->state, kSceneTitle);
}

LoaderLog* g_restartLog = nullptr;
bool RestartingLoader(bool first) {
  g_restartLog->calls.push_back(first);
  g_system->ChangeScene(kSceneTitle, &OtherLoader);
  return true;  // done, but the change it started takes over
}

TEST_F(SceneChange, LoaderThatStartsAnotherChangeHandsTheFadeOver) {
  LoaderLog restart;
  g_restartLog = &restart;
  other_.doneOnCall = 1;
  system_->ChangeScene(kSceneSelect, &RestartingLoader);
  for (int i = 0; i < 52; ++i) system_->Update();
  EXPECT_EQ(restart.calls.size(), 1u);
  EXPECT_FALSE(system_->fadingIn);
  EXPECT_EQ(system_->fadeAlpha, 0);
  EXPECT_EQ(system_->nextState, kSceneTitle);
  RunChange();
  EXPECT_EQ(other_.calls, (std::vector<bool>{true}));
  EXPECT_EQ(system_->state, kSceneTitle);
  g_restartLog = nullptr;
}

TEST_F(SceneChange, FadeIntoThePlaySceneStepsAtMostOncePer16Ms) {
  log_.doneOnCall = 1;
  system_->ChangeScene(kSceneGame, &LoggingLoader);
  for (int i = 0; i < 52; ++i) system_->Update();
  ASSERT_EQ(system_->state, kSceneGame);
  ASSERT_TRUE(system_->fadingIn);
  // Frames 10 ms apart, counted from a step just taken: a step on every second frame.
  System::lastFadeStep = KitGetNowMicroseconds();
  std::vector<int> alphas;
  for (int i = 0; i < 8; ++i) {
    KitHarnessAdvanceClock(10000);
    system_->Update();
    alphas.push_back(system_->fadeAlpha);
  }
  EXPECT_EQ(alphas, (std::vector<int>{255, 245, 245, 235, 235, 225, 225, 215}));
  // Exactly 16 ms is not more than 16 ms.
  KitHarnessAdvanceClock(16000);
  system_->Update();
  EXPECT_EQ(system_->fadeAlpha, 215);
  KitHarnessAdvanceClock(1);
  system_->Update();
  EXPECT_EQ(system_->fadeAlpha, 205);
  // Outside the play scene the fade-in steps every frame, whatever the time.
  system_->state = kSceneSelect;
  system_->Update();
  EXPECT_EQ(system_->fadeAlpha, 195);
}

TEST_F(SceneChange, LoadingAnimationCounterWrapsAt27) {
  log_.doneOnCall = 1000;
  system_->ChangeScene(kSceneSelect, &LoggingLoader);
  for (int i = 0; i < 26; ++i) system_->Update();
  EXPECT_DOUBLE_EQ(system_->loadingFrame, 26.0);
  system_->Update();
  EXPECT_DOUBLE_EQ(system_->loadingFrame, 0.0);
  system_->Update();
  EXPECT_DOUBLE_EQ(system_->loadingFrame, 1.0);
}

TEST_F(SceneChange, NoChangeLeavesStateAndAlphaAlone) {
  EXPECT_EQ(system_->state, kSceneSelect);  // what the constructor sets
  for (int i = 0; i < 10; ++i) system_->Update();
  EXPECT_EQ(system_->state, kSceneSelect);
  EXPECT_EQ(system_->fadeAlpha, 0);
  EXPECT_DOUBLE_EQ(system_->loadingFrame, 0.0);
  EXPECT_FALSE(system_->skipDraw);
}

// ---- Rate counters -----------------------------------------------------------------

using RateCounters = SceneTestBase;

TEST_F(RateCounters, FpsIsTheRateOfTheLastFiftyFrames) {
  system_->state = kSceneTitle;
  system_->MeasureFps();  // the start-up call opens the first window
  const int64_t start = system_->frameEndTime;
  EXPECT_EQ(system_->fpsPeriodStart, start);
  for (int i = 0; i < 49; ++i) {
    KitHarnessAdvanceClock(16667);
    system_->MeasureFps();
    EXPECT_EQ(system_->frameEndTime, KitGetNowMicroseconds());
  }
  EXPECT_EQ(system_->fps, 0.0);  // not yet a whole window
  KitHarnessAdvanceClock(16667);
  system_->MeasureFps();
  const float expected = 1000000.0f / (static_cast<float>(50 * 16667) / 50.0f);
  EXPECT_EQ(system_->fps, static_cast<double>(expected));
  EXPECT_NEAR(system_->fps, 59.9988, 1e-3);
  EXPECT_EQ(system_->fpsPeriodEnd, start + 50 * 16667);
  EXPECT_EQ(system_->fpsFrameCount, 0);
  // The next window starts with the next frame and is not shown until it is whole.
  KitHarnessAdvanceClock(20000);
  system_->MeasureFps();
  EXPECT_EQ(system_->fpsPeriodStart, start + 50 * 16667 + 20000);
  for (int i = 0; i < 50; ++i) {
    KitHarnessAdvanceClock(20000);
    system_->MeasureFps();
  }
  EXPECT_NEAR(system_->fps, 50.0, 1e-4);
  EXPECT_EQ(system_->judgeCount, 0);  // outside the play scene no judge passes are counted
}

TEST_F(RateCounters, JudgeRateCountsHundredPassesAndPlayFramesCountTwice) {
  system_->state = kSceneGame;
  // Each frame of the play scene: the mid-frame pass, then the end of the frame.
  for (int i = 0; i < 50; ++i) {
    KitHarnessAdvanceClock(8000);
    system_->MeasureJudgeFps();
    KitHarnessAdvanceClock(8000);
    system_->MeasureFps();
  }
  EXPECT_EQ(system_->judgeFps, 0.0);
  EXPECT_EQ(system_->judgeCount, 100);
  KitHarnessAdvanceClock(8000);
  system_->MeasureJudgeFps();  // the 101st pass ends the window of 100 intervals
  EXPECT_NEAR(system_->judgeFps, 125.0, 1e-3);  // 1e6 / 8000
  EXPECT_EQ(system_->judgeCount, 0);
}

TEST_F(RateCounters, AWindowOnAStoppedClockKeepsTheLastFigure) {
  for (int i = 0; i < 51; ++i) system_->MeasureFps();  // no time passes at all
  EXPECT_EQ(system_->fps, 0.0);
  EXPECT_EQ(system_->fpsFrameCount, 0);
}

// ---- Restore callbacks and the touch guide -----------------------------------------

using SystemServices = SceneTestBase;

TEST_F(SystemServices, RestoreCallbacksRunWhileTheirOwnersKeepThem) {
  int a = 0, b = 0;
  auto first = std::make_shared<std::function<void()>>([&a] { ++a; });
  auto second = std::make_shared<std::function<void()>>([&b] { ++b; });
  system_->AddRestoreCallback(first);
  system_->AddRestoreCallback(second);
  system_->OnDeviceRestore();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  second.reset();
  system_->OnDeviceRestore();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(system_->restoreCallbacks.size(), 2u);  // the expired entry stays, skipped
}

TEST_F(SystemServices, TouchGuideFadesAfterASecondWithoutTouches) {
  system_->SetTouchGuide(7);
  EXPECT_EQ(system_->touchGuideImage, 7);
  EXPECT_EQ(system_->touchGuideFullAlpha, 255);
  Input().touchPoints = {TouchPoint{100, 100, 1, 1}};
  system_->Update();
  EXPECT_DOUBLE_EQ(system_->touchGuideAlpha, 255.0);
  Input().touchPoints.clear();
  for (int i = 0; i < 60; ++i) system_->Update();  // the idle count reaches 60
  EXPECT_DOUBLE_EQ(system_->touchGuideAlpha, 255.0);
  system_->Update();
  EXPECT_DOUBLE_EQ(system_->touchGuideAlpha, 253.0);
  // 2 a frame down to 45, then 0.04 a frame down to 15, then 3 a frame to nothing.
  int frames = 1;
  while (system_->touchGuideAlpha > 45.0) {
    system_->Update();
    ++frames;
  }
  EXPECT_EQ(frames, 105);
  EXPECT_NEAR(system_->touchGuideAlpha, 45.0, 1e-9);
  int slow = 0;
  while (system_->touchGuideAlpha > 15.0) {
    system_->Update();
    ++slow;
  }
  EXPECT_NEAR(slow, 750, 1);
  for (int i = 0; i < 6; ++i) system_->Update();
  EXPECT_DOUBLE_EQ(system_->touchGuideAlpha, 0.0);
  // A touch brings it back at once.
  Input().touchPoints = {TouchPoint{5, 5, 2, 1}};
  system_->Update();
  EXPECT_DOUBLE_EQ(system_->touchGuideAlpha, 255.0);
  EXPECT_EQ(system_->touchIdleFrames, 0);
}

// ---- Data versions ---------------------------------------------------------------

TEST_F(SystemServices, VersionIdsOfDataFoldersAndArchivesAreLogged) {
  apptest::WriteFile("data/image/VersionID.txt", "image-7\r\nsecond line\r\n");
  apptest::WriteFile("data/se/VersionID.txt", "se-3\r\n");
  apptest::WriteFile("data/movie/readme.txt", "no version here\r\n");
  apptest::WriteFile("data/notes.txt", "a plain file is not looked into\r\n");
  // An archive name stands for its folder: "bgm.kpd" is searched as "bgm".
  apptest::WriteFile("data/bgm.kpd", "not really an archive");
  apptest::WriteFile("data/bgm/VersionID.txt", "bgm-2\r\n");
  system_->ScanVersionIds("data");
  const std::string log = harness_.NewLog();
  EXPECT_NE(log.find("-- VersionID data --\n"), std::string::npos) << log;
  EXPECT_NE(log.find("data\\image:image-7\n"), std::string::npos) << log;
  EXPECT_NE(log.find("data\\se:se-3\n"), std::string::npos) << log;
  EXPECT_NE(log.find("data\\bgm:bgm-2\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("second line"), std::string::npos);
  EXPECT_EQ(log.find("data\\movie:"), std::string::npos);
  EXPECT_EQ(log.find("notes"), std::string::npos);
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

TEST_F(SystemServices, VersionIdLinesAreCutAt200Characters) {
  apptest::WriteFile("data/long/VersionID.txt", std::string(300, 'v') + "\r\n");
  system_->ScanVersionIds("data");
  const std::string log = harness_.NewLog();
  EXPECT_NE(log.find("data\\long:" + std::string(200, 'v') + "\n"), std::string::npos) << log;
}

// In the death test's child: 41 when the game ended with 1 after message 4's fatal box.
void ExitAfterMessage4(int code) {
  const std::vector<KitMessageBoxRecord> boxes = KitHarnessMessageBoxes();
  const bool shown = !boxes.empty() && boxes.back().caption == "Error" &&
                     boxes.back().text.rfind("ErrorCode:4\nkpdファイルが見つかりませんでした。", 0) == 0;
  _exit(code == 1 && shown ? 41 : 42);
}

TEST_F(SystemServices, AMissingDataFolderEndsTheGameWithMessage4) {
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitAfterMessage4);
        system_->ScanVersionIds("score");
      },
      ::testing::ExitedWithCode(41), "");
  // An empty folder still lists "." and "..": nothing to log, nothing asked.
  std::filesystem::create_directory("score");
  system_->ScanVersionIds("score");
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  EXPECT_NE(harness_.NewLog().find("-- VersionID score --"), std::string::npos);
}

}  // namespace
