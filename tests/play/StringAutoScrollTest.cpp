// The scrolling strip on the headless kit: where the text stands frame by
// frame (read back from the pixels), the repeat copy, and the redraw after a
// device reset through System's restore callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "app/System.h"
#include "frontend/widgets/StringAutoScroll.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "support/HeadlessKit.h"

namespace {

constexpr int kStripX = 10;
constexpr int kStripY = 10;
constexpr int kTargetW = 400;
constexpr int kTargetH = 60;
constexpr uint32_t kMarker = 0xFF00FF00u;  // the text's first two columns
constexpr uint32_t kBody = 0xFFFF0000u;    // the rest of the text

class StringAutoScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
    target_ = KitMakeScreen(kTargetW, kTargetH, 1);
    ASSERT_NE(target_, -1);
    savedCallbacks_ = Singleton<System>::get()->restoreCallbacks;
  }
  void TearDown() override {
    Singleton<System>::get()->restoreCallbacks = savedCallbacks_;
    kit_.Stop();
  }

  // A "text" of `width` pixels: a green marker column pair, then red.
  std::function<void()> TextOf(int width, int height, int* calls = nullptr) {
    return [width, height, calls] {
      if (calls) ++*calls;
      KitDrawBox(0, 0, 2, height, KitGetColor(0, 255, 0), 1);
      KitDrawBox(2, 0, width, height, KitGetColor(255, 0, 0), 1);
    };
  }

  std::shared_ptr<StringAutoScroll> Make(int area, int text, double step, int* calls = nullptr) {
    return std::make_shared<StringAutoScroll>(kStripX, kStripY, area, 20, step, text,
                                              TextOf(text, 20, calls));
  }

  // One frame: the strip drawn into a cleared target.
  void Frame(StringAutoScroll& strip) {
    KitSetDrawScreen(target_);
    KitClearDrawScreen();
    strip.Draw();
  }

  // Strip x of every marker's left edge seen on the middle row.
  std::set<int> Markers(int area) const {
    std::set<int> found;
    for (int x = 0; x < area; ++x) {
      uint32_t p = KitGetPixel(target_, kStripX + x, kStripY + 10);
      uint32_t left = x > 0 ? KitGetPixel(target_, kStripX + x - 1, kStripY + 10) : 0;
      if (p == kMarker && left != kMarker) found.insert(x);
    }
    return found;
  }
  bool AnyText(int area) const {
    for (int x = 0; x < area; ++x) {
      uint32_t p = KitGetPixel(target_, kStripX + x, kStripY + 10);
      if (p == kMarker || p == kBody) return true;
    }
    return false;
  }

  KitHandle target_ = -1;
  testkit::HeadlessKit kit_;
  std::vector<std::weak_ptr<std::function<void()>>> savedCallbacks_;
};

// Text 300 wide, step 0.4, strip 165: the worked example of the strip's rules.
TEST_F(StringAutoScrollTest, ScrollsInRepeatsAndHandsOverWithoutAGap) {
  auto strip = Make(165, 300, 0.4);
  struct Seen {
    int frame;
    std::set<int> markers;
  };
  // Frame n shows the counter -50 + n; positions truncate toward zero. The
  // repeat starts at x 300 (out of sight) in frame 353 and becomes the leading
  // copy at x 121 in frame 800, whose counter then starts from -303.
  const std::vector<Seen> expected = {
      {0, {20}},    {1, {19}},    {50, {0}},    {52, {0}},    {55, {}},     {353, {}},
      {799, {121}}, {800, {121}}, {801, {121}}, {802, {120}}, {1104, {0}}, {1110, {}},
  };
  size_t next = 0;
  int wrapStartFrame = -1;
  for (int frame = 0; frame <= 1300; ++frame) {
    Frame(*strip);
    ASSERT_TRUE(AnyText(165)) << "empty strip in frame " << frame;
    // Nothing leaks outside the strip.
    ASSERT_EQ(KitGetPixel(target_, kStripX - 1, kStripY + 10), 0u);
    ASSERT_EQ(KitGetPixel(target_, kStripX + 165, kStripY + 10), 0u);
    ASSERT_EQ(KitGetPixel(target_, kStripX + 5, kStripY + 20), 0u);
    if (wrapStartFrame < 0 && strip->wrapCounter != 0) wrapStartFrame = frame;
    if (next < expected.size() && expected[next].frame == frame) {
      EXPECT_EQ(Markers(165), expected[next].markers) << "frame " << frame;
      ++next;
    }
  }
  EXPECT_EQ(next, expected.size());
  EXPECT_EQ(wrapStartFrame, 353);
}

TEST_F(StringAutoScrollTest, FittingTextIsCentredAndNeverMoves) {
  struct Case {
    int area, text;
    int x;
  };
  for (const Case& c : {Case{165, 165, 0}, Case{165, 101, 32}, Case{250, 40, 105}}) {
    auto strip = Make(c.area, c.text, 0.7);
    for (int frame = 0; frame < 400; ++frame) Frame(*strip);
    EXPECT_EQ(Markers(c.area), std::set<int>{c.x}) << c.area << " / " << c.text;
    EXPECT_EQ(strip->scrollCounter, StringAutoScroll::kStartCounter);
    EXPECT_EQ(strip->wrapCounter, 0);
  }
}

TEST_F(StringAutoScrollTest, OnePixelTooWideScrollsAndRepeatsAfterFortyPercent) {
  auto strip = Make(165, 166, 0.4);
  Frame(*strip);
  EXPECT_EQ(Markers(165), std::set<int>{20});
  // The repeat starts in the first frame whose position is below -66.4: -67 at counter 168.
  int wrapStart = -1;
  for (int frame = 1; frame < 400 && wrapStart < 0; ++frame) {
    Frame(*strip);
    if (strip->wrapCounter != 0) wrapStart = frame;
  }
  EXPECT_EQ(wrapStart, 218);
}

TEST_F(StringAutoScrollTest, DeviceResetRedrawsLiveStripsAndSkipsReleasedOnes) {
  int liveCalls = 0;
  int goneCalls = 0;
  auto strip = Make(165, 100, 0.4, &liveCalls);
  auto gone = Make(165, 100, 0.4, &goneCalls);
  EXPECT_EQ(liveCalls, 1);
  EXPECT_EQ(goneCalls, 1);
  gone.reset();

  // A reset loses the contents of off-screen images.
  KitSetDrawScreen(strip->textScreen);
  KitClearDrawScreen();
  Frame(*strip);
  EXPECT_FALSE(AnyText(165));

  Singleton<System>::get()->OnDeviceRestore();
  EXPECT_EQ(liveCalls, 2);
  EXPECT_EQ(goneCalls, 1);
  Frame(*strip);
  EXPECT_EQ(Markers(165), std::set<int>{32});
  // The restore leaves the owner's draw screen and blending as they were meant to be.
  int mode = -1, param = -1;
  KitGetDrawBlendMode(&mode, &param);
  EXPECT_EQ(mode, KIT_BLEND_NONE);
  EXPECT_EQ(KitGetDrawScreen(), target_);
}

TEST_F(StringAutoScrollTest, EmptyDrawingFunctionLeavesTheStripEmpty) {
  auto strip = std::make_shared<StringAutoScroll>(kStripX, kStripY, 165, 20, 0.4, 300,
                                                  std::function<void()>());
  Frame(*strip);
  EXPECT_FALSE(AnyText(165));
}

}  // namespace
