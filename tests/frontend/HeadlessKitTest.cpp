// The kit of the scene fixtures, started and stopped once per test: whatever a
// test made with it must go with its Stop, or a whole test program keeps the
// screens, images, sounds and fonts of every test before (some 30 MB each).
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "app/AppTestSupport.h"
#include "app/IScene.h"
#include "app/System.h"
#include "kit/Kit.h"
#include "kit/internal/Handles.h"
#include "support/DataPack.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"

namespace {

struct HandleCounts {
  size_t images = 0, sounds = 0, fonts = 0;
};

HandleCounts Live() {
  return HandleCounts{kit::HandlesOf(KIT_HANDLE_IMAGE).size(),
                      kit::HandlesOf(KIT_HANDLE_SOUND).size(),
                      kit::HandlesOf(KIT_HANDLE_FONT).size()};
}

class HeadlessKitStop : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CopyOfTestDataPack();
    folder_ = std::make_unique<ScopedWorkingFolder>(root_);
    temp_ = std::make_unique<apptest::ScopedPrivateTemp>();
    KitSetExitHandler(&apptest::ThrowingExit);
  }
  void TearDown() override {
    kit_.Stop();
    testkit::ResetSystem(kSceneTitle);
    KitSetExitHandler(nullptr);
    temp_.reset();
    folder_.reset();
    RemoveCopyOfTestDataPack(root_);
  }

  std::string root_;
  std::unique_ptr<ScopedWorkingFolder> folder_;
  std::unique_ptr<apptest::ScopedPrivateTemp> temp_;
  testkit::HeadlessKit kit_;
};

TEST_F(HeadlessKitStop, LetsGoOfWhatSystemInitMade) {
  const HandleCounts before = Live();
  ASSERT_NO_FATAL_FAILURE(kit_.Start());
  System* system = Singleton<System>::get();
  testkit::ResetSystem(kSceneTitle);
  system->ApplyWindowMode();
  system->Init();
  KitWaitASyncLoadAll();
  const HandleCounts started = Live();
  ASSERT_GT(started.images, before.images);
  ASSERT_GT(started.sounds, before.sounds);
  ASSERT_GT(started.fonts, before.fonts);

  kit_.Stop();
  const HandleCounts after = Live();
  EXPECT_EQ(after.images, before.images);
  EXPECT_EQ(after.sounds, before.sounds);
  EXPECT_EQ(after.fonts, before.fonts);
}

}  // namespace
