// The fixture of System's own tests: a headless kit on the virtual clock in
// a fresh working folder, scripted message boxes, the frame's shared services
// fresh, and a System of the test's own.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "AppTestSupport.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"

namespace apptest {

class SystemFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
    testkit::FreshFrameServices();
    system_ = std::make_unique<System>();
  }
  void TearDown() override {
    system_.reset();
    testkit::FreshFrameServices();
    kit_.Stop();
  }
  InputManager& Input() { return *Singleton<InputManager>::get(); }

  ScopedWorkFolder folder_;
  ScopedPrivateTemp temp_;
  ScopedHarness harness_;
  std::unique_ptr<System> system_;
  testkit::HeadlessKit kit_;
};

}  // namespace apptest
