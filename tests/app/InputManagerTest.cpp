// The input manager on the headless kit: scripted keys, mouse and touches,
// the mode and scope rules, touch areas and click rectangles.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/InputManager.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "support/HeadlessKit.h"

namespace {

// The headless kit on the virtual clock, started for one test and put back.
class HeadlessKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // StartKit reports trouble through fatal assertions. Wrapped like this, one of them makes
    // SetUp return early and googletest then skips the test body.
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
  }
  void TearDown() override {
    // googletest runs TearDown even when SetUp failed, so Stop can be called on a kit that did not
    // start fully.
    kit_.Stop();
  }

 private:
  testkit::HeadlessKit kit_;
};

// Each test gets a new InputManager together with a newly started kit, so hold counters and
// scripted frame numbers begin again at 1.
class InputFrames : public HeadlessKitTest {
 protected:
  // One pass of the frame loop: the input read, then the flip.
  void Frame() {
    // The harness files a scripted event under a frame number, and the nth Frame() of a test reads
    // the events of number n. Update has to come before the flip, because the flip ends the frame
    // those events were scripted for.
    input.Update();
    KitScreenFlip();
  }

  InputManager input;
};

// GetKey returns the number of frames the key has been held. Pressed on frame 2 it reads 1 there
// and 4 on frame 5, and the release on frame 6 puts it to 0 at once. IsKeyDown is true only where
// that count is 1.
TEST_F(InputFrames, HeldKeyCountsFramesAndIsDownOnlyOnTheFirst) {
  KitHarnessKey(2, KIT_KEY_SPACE, true);
  KitHarnessKey(6, KIT_KEY_SPACE, false);
  std::vector<int> held;
  std::vector<bool> down;
  for (int f = 1; f <= 7; ++f) {
    Frame();
    held.push_back(input.GetKey(KIT_KEY_SPACE, kScopeNormal));
    down.push_back(input.IsKeyDown(KIT_KEY_SPACE, kScopeNormal));
  }
  EXPECT_EQ(held, (std::vector<int>{0, 1, 2, 3, 4, 0, 0}));
  EXPECT_EQ(down, (std::vector<bool>{false, true, false, false, false, false, false}));
}

TEST_F(InputFrames, CountersSetToTwoWhileHeldNeverReadAsANewPress) {
  KitHarnessKey(1, KIT_KEY_RETURN, true);
  KitHarnessKey(4, KIT_KEY_RETURN, false);
  KitHarnessKey(6, KIT_KEY_RETURN, true);
  Frame();
  ASSERT_TRUE(input.IsKeyDown(KIT_KEY_RETURN, kScopeNormal));
  // Update adds one to the counter of a held key, and a new press is a count of exactly 1.
  // Starting from 2, a key that is still down goes on with 3 and skips the 1, so it has to be
  // released before it can count as pressed again.
  input.keyHold.fill(2);  // what a closing dialog does
  std::vector<int> held;
  for (int f = 2; f <= 6; ++f) {
    Frame();
    held.push_back(input.GetKey(KIT_KEY_RETURN, kScopeNormal));
  }
  // Still held: 3, 4; released: 0; pressed anew: 1.
  EXPECT_EQ(held, (std::vector<int>{3, 4, 0, 0, 1}));
}

TEST_F(InputFrames, MouseAndClickAreMappedIntoTheLogicalScreen) {
  // Logical positions are (window - origin) * scale, cut to an int. Here x is (162 - 160) * 0.8 =
  // 1.6, which gives 1, and y is (100 - 0) * 0.8 = 80.
  input.originX = 160;
  input.originY = 0;
  input.scale = 0.8;
  KitHarnessMouseMove(1, 162, 100);
  KitHarnessMouseButton(1, 1, true);
  // The release comes one frame later so that the first Update still finds the button held in
  // mouseButtons. The click itself is already reported on the frame of the press.
  KitHarnessMouseButton(2, 1, false);
  Frame();
  EXPECT_EQ(input.mouseX, 1);
  EXPECT_EQ(input.mouseY, 80);
  EXPECT_EQ(input.clickButton, 1);
  EXPECT_EQ(input.clickX, 1);
  EXPECT_EQ(input.clickY, 80);
  EXPECT_EQ(input.mouseButtons & 1, 1);
  EXPECT_EQ(input.clickLogResult, 0);
  Frame();
  EXPECT_EQ(input.clickButton, 0);
  // The result is 0 when Update got a click and -1 when there was none. Clearing clickButton in
  // the second case keeps an old click from being handled again.
  EXPECT_EQ(input.clickLogResult, -1);
  // With no click the (zero) click position is mapped too.
  EXPECT_EQ(input.clickX, static_cast<int>(-160 * 0.8));
}

TEST(InputMapping, TruncatesTowardZeroOnBothSidesOfTheOrigin) {
  InputManager input;
  input.originX = 160;
  input.originY = 40;
  input.scale = 0.8;
  struct Case {
    int window, logical;
  };
  // Pixels 161 and 159 give 0.8 and -0.8, and both become 0, where rounding down would give -1 for
  // the second. Pixel 157 gives -2.4 and so -2. Pixel 1760 lies 1600 to the right of the origin
  // and gives 1280.
  for (const Case& c : {Case{160, 0}, Case{161, 0}, Case{162, 1}, Case{159, 0}, Case{157, -2},
                        Case{1760, 1280}}) {
    EXPECT_EQ(input.ToLogicalX(c.window), c.logical) << c.window;
  }
  EXPECT_EQ(input.ToLogicalY(40), 0);
  EXPECT_EQ(input.ToLogicalY(41), 0);
  EXPECT_EQ(input.ToLogicalY(42), 1);
  // Before System sets the scale everything maps to 0.
  EXPECT_EQ(InputManager().ToLogicalX(500), 0);
}

TEST_F(InputFrames, TwoClicksOfOneFrameAreTakenOnTwoFrames) {
  input.scale = 1.0;
  KitHarnessMouseMove(1, 100, 110);
  KitHarnessMouseButton(1, 1, true);
  KitHarnessMouseButton(1, 1, false);
  KitHarnessMouseMove(1, 300, 310);
  KitHarnessMouseButton(1, 2, true);
  KitHarnessMouseButton(2, 2, false);
  // Update takes one click per frame and leaves the next one queued, so a fast second click
  // arrives a frame late instead of being lost.
  Frame();
  EXPECT_EQ(input.clickButton, 1);
  EXPECT_EQ(input.clickX, 100);
  EXPECT_EQ(input.clickY, 110);
  // The rectangle is a single pixel. It is hit although the mouse has already moved on to 300,310,
  // because a click keeps the position where the button went down.
  EXPECT_TRUE(input.IsMouseIn(100, 110, 101, 111, kScopeNormal));
  Frame();
  EXPECT_EQ(input.clickButton, 2);
  EXPECT_EQ(input.clickX, 300);
  EXPECT_EQ(input.clickY, 310);
  // A right click never hits a rectangle.
  EXPECT_FALSE(input.IsMouseIn(0, 0, 1280, 720, kScopeNormal));
  Frame();
  EXPECT_EQ(input.clickButton, 0);
  EXPECT_EQ(input.clickLogResult, -1);
}

TEST_F(InputFrames, WheelNotchesAreConsumedByEachUpdate) {
  KitHarnessWheel(2, 3);
  KitHarnessWheel(3, -1);
  KitHarnessWheel(3, -1);
  std::vector<int> wheel;
  for (int f = 1; f <= 4; ++f) {
    Frame();
    wheel.push_back(input.wheel);
  }
  // Notches of one frame are added up, so the two -1 on frame 3 read as -2, and a frame without
  // notches reads 0.
  EXPECT_EQ(wheel, (std::vector<int>{0, 3, -2, 0}));
}

TEST_F(InputFrames, TouchesCountFramesByIdAndAreMapped) {
  input.originX = 100;
  input.scale = 0.5;
  KitHarnessTouch(1, 7, 300, 200, true);
  KitHarnessTouch(2, 9, 500, 400, true);
  KitHarnessTouch(3, 7, 310, 210, true);  // moves
  KitHarnessTouch(4, 7, 0, 0, false);     // lifted, and a new finger where it was
  KitHarnessTouch(4, 8, 310, 210, true);
  struct Seen {
    int id, frames;
  };
  std::vector<std::vector<Seen>> frames;
  for (int f = 1; f <= 4; ++f) {
    Frame();
    std::vector<Seen> now;
    // The values are copied out because the next Update changes touchPoints.
    for (const TouchPoint& p : input.touchPoints) now.push_back({p.id, p.frames});
    frames.push_back(now);
    if (f == 3) {
      ASSERT_FALSE(input.touchPoints.empty());
      const TouchPoint& seven = input.touchPoints[0];
      EXPECT_EQ(seven.id, 7);
      EXPECT_EQ(seven.x, 105);  // (310 - 100) * 0.5
      EXPECT_EQ(seven.y, 105);
    }
  }
  auto asText = [](const std::vector<Seen>& v) {
    std::string s;
    for (const Seen& x : v) s += std::to_string(x.id) + ":" + std::to_string(x.frames) + " ";
    return s;
  };
  EXPECT_EQ(asText(frames[0]), "7:1 ");
  EXPECT_EQ(asText(frames[1]), "7:2 9:1 ");
  EXPECT_EQ(asText(frames[2]), "7:3 9:2 ");
  // Frames are counted by finger id, not by place: finger 8 lands exactly where 7 was lifted and
  // still starts at 1. Finger 9 moves up to the front and the new finger is listed after it.
  EXPECT_EQ(asText(frames[3]), "9:3 8:1 ");
}

TEST_F(InputFrames, TouchOnAnAreaStandsForItsKey) {
  input.scale = 1.0;
  // The finger at 600,500 lies inside this area, so GetKey counts it like a held space key: 1, 2,
  // and 0 on the frame it is lifted. No keyboard event is scripted.
  input.AddTouchArea(527, 400, 753, 720, KIT_KEY_SPACE, kScopeNormal);
  KitHarnessTouch(1, 1, 600, 500, true);
  KitHarnessTouch(3, 1, 0, 0, false);
  std::vector<int> held;
  for (int f = 1; f <= 3; ++f) {
    Frame();
    held.push_back(input.GetKey(KIT_KEY_SPACE, kScopeNormal));
  }
  EXPECT_EQ(held, (std::vector<int>{1, 2, 0}));
}

// ---- mode x scope -------------------------------------------------------------------

// A key counted 3 frames on the keyboard and a finger resting 5 frames on an
// area bound to the same key.
struct KeyCase {
  // A plain number, so that the table can also hold a value such as 7.
  int mode;
  const char* scope;      // scope of the query
  bool keyboard;          // the key is down on the keyboard
  const char* areaScope;  // scope of the touch area under the finger, null: no finger
  int want;
};

// googletest finds this function through the namespace of its argument, so it has to stay beside
// KeyCase. It makes a failed row readable, where the default output would be the raw bytes of the
// struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << "mode " << c.mode << " scope " << c.scope << (c.keyboard ? " key" : "")
      << " area " << (c.areaScope ? c.areaScope : "none");
}

class ModeScope : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ModeScope, GetKeyFollowsTheTable) {
  const KeyCase& c = GetParam();
  InputManager input;
  input.mode = c.mode;
  constexpr int kKey = KIT_KEY_LEFT;
  // Counters and fingers are written straight into the fields and Update is not called, so the
  // test needs no kit and the counts stay as set.
  if (c.keyboard) input.keyHold[kKey] = 3;
  if (c.areaScope) {
    input.AddTouchArea(0, 0, 100, 100, kKey, c.areaScope);
    // The values are x, y, finger id and frames held. The point 50,50 lies inside the area from 0
    // to 100.
    input.touchPoints.push_back(TouchPoint{50, 50, 1, 5});
  }
  EXPECT_EQ(input.GetKey(kKey, c.scope), c.want);
  // The rows want 0, 3 or 5, so this checks that neither an idle key nor one held for longer
  // passes as a new press.
  EXPECT_EQ(input.IsKeyDown(kKey, c.scope), c.want == 1);
}

// Two rows show how to read the table. In mode 0 a key at 3 and a finger at 5 give 5, the larger
// count. In mode 2 the query "system" with a finger on a "normal" area gives 3, because that area
// is left out and only the keyboard counts.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeScope,
    ::testing::Values(
        // 0: keyboard and touch areas of every scope, the larger count.
        KeyCase{0, "normal", true, nullptr, 3}, KeyCase{0, "normal", true, "system", 5},
        KeyCase{0, "setting", false, "normal", 5}, KeyCase{0, "normal", false, nullptr, 0},
        // 1: nothing.
        KeyCase{1, "normal", true, "normal", 0}, KeyCase{1, "system", true, "system", 0},
        // 2: only "system", and only "system" areas.
        KeyCase{2, "normal", true, "system", 0}, KeyCase{2, "system", true, nullptr, 3},
        KeyCase{2, "system", true, "normal", 3}, KeyCase{2, "system", false, "system", 5},
        KeyCase{2, "System", true, "system", 0}, KeyCase{2, "system ", true, "system", 0},
        // 3: only "setting", areas of every scope.
        KeyCase{3, "normal", true, "normal", 0}, KeyCase{3, "system", true, "system", 0},
        KeyCase{3, "setting", false, "normal", 5}, KeyCase{3, "setting", true, nullptr, 3},
        // 4: touch areas only, scope not tested.
        KeyCase{4, "normal", true, nullptr, 0}, KeyCase{4, "system", false, "normal", 5},
        // 5: keyboard only, scope not tested.
        KeyCase{5, "normal", false, "normal", 0}, KeyCase{5, "setting", true, "normal", 3},
        // Any other value acts as 0.
        KeyCase{7, "normal", true, "normal", 5}));

struct ClickCase {
  int mode;
  const char* scope;
  bool want;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << "mode " << c.mode << " scope " << c.scope;
}

class ClickModeScope : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickModeScope, IsMouseInFollowsTheTableAndAlwaysMarksTheClickSeen) {
  const ClickCase& c = GetParam();
  InputManager input;
  input.mode = c.mode;
  input.clickButton = 1;
  input.clickX = 10;
  input.clickY = 10;
  EXPECT_EQ(input.IsMouseIn(0, 0, 20, 20, c.scope), c.want);
  // The click is marked even where the mode refuses it, so clickSeen says that somebody asked
  // about the click, not that it hit.
  EXPECT_TRUE(input.clickSeen);
}

INSTANTIATE_TEST_SUITE_P(Table, ClickModeScope,
                         ::testing::Values(ClickCase{0, "normal", true},
                                           ClickCase{1, "normal", false},
                                           ClickCase{1, "system", false},
                                           ClickCase{2, "normal", false},
                                           ClickCase{2, "system", true},
                                           ClickCase{3, "system", false},
                                           ClickCase{3, "setting", true},
                                           ClickCase{4, "normal", true},
                                           ClickCase{5, "setting", true}));

TEST(TouchHold, AnswersInEveryModeButCountsOnlySystemAreasWhileADialogIsOpen) {
  InputManager input;
  input.AddTouchArea(0, 0, 100, 100, KIT_KEY_RIGHT, kScopeNormal);
  input.AddTouchArea(200, 0, 300, 100, KIT_KEY_RIGHT, kScopeSystem);
  input.AddTouchArea(0, 0, 100, 100, KIT_KEY_LEFT, kScopeNormal);
  // The first finger, held for 9 frames, rests on the "normal" areas of both RIGHT and LEFT. The
  // second, held for 4, rests on the "system" area of RIGHT.
  input.touchPoints = {TouchPoint{50, 50, 1, 9}, TouchPoint{250, 50, 2, 4}};
  input.mode = kInputModeNone;
  EXPECT_EQ(input.GetKey(KIT_KEY_RIGHT, kScopeNormal), 0);
  EXPECT_EQ(input.GetTouchHold(KIT_KEY_RIGHT, kScopeNormal), 9);
  input.mode = kInputModeSystem;
  // Only the area's scope matters here: the query says "normal" and still gets the 4 of the
  // "system" area. LEFT has no "system" area and so gives 0 on the next line, even when asked with
  // that scope.
  EXPECT_EQ(input.GetTouchHold(KIT_KEY_RIGHT, kScopeNormal), 4);
  EXPECT_EQ(input.GetTouchHold(KIT_KEY_LEFT, kScopeSystem), 0);
  input.mode = kInputModeSetting;
  EXPECT_EQ(input.GetTouchHold(KIT_KEY_RIGHT, kScopeSetting), 9);
  EXPECT_EQ(input.GetTouchHold(KIT_KEY_DOWN, kScopeSetting), 0);
}

TEST(TouchAreas, AreHalfOpenRectangles) {
  InputManager input;
  // The left and top edges belong to the area, the right and bottom edges do not: x runs from 10
  // to 29 and y from 20 to 39. Areas that share an edge therefore never both take one finger.
  input.AddTouchArea(10, 20, 30, 40, KIT_KEY_UP, kScopeNormal);
  struct Case {
    int x, y;
    bool inside;
  };
  for (const Case& c : {Case{10, 20, true}, Case{29, 39, true}, Case{30, 20, false},
                        Case{10, 40, false}, Case{9, 25, false}, Case{15, 19, false}}) {
    input.touchPoints = {TouchPoint{c.x, c.y, 1, 2}};
    EXPECT_EQ(input.GetTouchHold(KIT_KEY_UP, kScopeNormal), c.inside ? 2 : 0) << c.x << "," << c.y;
  }
}

TEST(TouchAreas, RemovedByExactScopeKeepingTheOthersInOrder) {
  InputManager input;
  // The key numbers 1 to 4 serve as labels that show which areas are left and in what order.
  input.AddTouchArea(0, 0, 1, 1, 1, kScopeNormal);
  input.AddTouchArea(0, 0, 2, 2, 2, kScopeSystem);
  input.AddTouchArea(0, 0, 3, 3, 3, kScopeNormal);
  input.AddTouchArea(0, 0, 4, 4, 4, kScopeSystem);
  input.AddTouchArea(0, 0, 3, 3, 3, kScopeNormal);  // duplicates stay
  auto keys = [&input] {
    std::vector<int> k;
    for (const TouchArea& a : input.touchAreas) k.push_back(a.key);
    return k;
  };
  input.RemoveTouchAreas(kScopeSetting);
  EXPECT_EQ(keys(), (std::vector<int>{1, 2, 3, 4, 3}));
  // "systems" begins with "system" but removes nothing, since the whole scope text has to match.
  input.RemoveTouchAreas("systems");
  EXPECT_EQ(keys(), (std::vector<int>{1, 2, 3, 4, 3}));
  input.RemoveTouchAreas(kScopeSystem);
  EXPECT_EQ(keys(), (std::vector<int>{1, 3, 3}));
  input.ClearTouchAreas();
  EXPECT_TRUE(input.touchAreas.empty());
}

TEST(ClickRectangles, AreHalfOpenAndNeedTheLeftButton) {
  InputManager input;
  struct Case {
    int button, x, y;
    bool hit;
  };
  // The button value is a set of bits with the left button as 1. So 3, left and right together,
  // hits, while 2 and 0 miss at the same point.
  for (const Case& c : {Case{1, 100, 200, true}, Case{1, 199, 249, true}, Case{1, 200, 220, false},
                        Case{1, 150, 250, false}, Case{1, 99, 220, false}, Case{3, 150, 220, true},
                        Case{2, 150, 220, false}, Case{0, 150, 220, false}}) {
    input.clickButton = c.button;
    input.clickX = c.x;
    input.clickY = c.y;
    EXPECT_EQ(input.IsMouseIn(100, 200, 200, 250, kScopeNormal), c.hit)
        << c.button << " " << c.x << "," << c.y;
  }
}

class ClickOnImage : public HeadlessKitTest {};

TEST_F(ClickOnImage, UsesTheImageSizeAndRefusesAnImageWithoutOne) {
  KitHandle image = KitMakeScreen(100, 50, 1);
  ASSERT_NE(image, -1);
  InputManager input;
  input.clickButton = 1;
  struct Case {
    int x, y;
    bool hit;
  };
  // The image is 100 by 50 and drawn at 300,400, so the last pixel that hits is 399,449.
  for (const Case& c : {Case{300, 400, true}, Case{399, 449, true}, Case{400, 420, false},
                        Case{350, 450, false}, Case{299, 420, false}}) {
    input.clickX = c.x;
    input.clickY = c.y;
    EXPECT_EQ(input.IsMouseOnGraph(300, 400, image, kScopeNormal), c.hit) << c.x << "," << c.y;
  }
  // The click is moved to 0,0 so that it would lie inside the rectangles asked about below if
  // their handles had a size of more than 10 pixels. A miss can then only come from the missing
  // size.
  input.clickX = 0;
  input.clickY = 0;
  // The calls in the loop have already set the mark, so it is cleared to show that a refused image
  // sets it too.
  input.clickSeen = false;
  // A handle whose size cannot be read has no rectangle; deleted or never made.
  KitDeleteHandle(image);
  EXPECT_FALSE(input.IsMouseOnGraph(0, 0, image, kScopeNormal));
  EXPECT_TRUE(input.clickSeen);
  EXPECT_FALSE(input.IsMouseOnGraph(0, 0, -1, kScopeNormal));
  EXPECT_FALSE(input.IsMouseOnGraph(-10, -10, 12345, kScopeNormal));
}

TEST_F(InputFrames, UpdateClearsClickSeen) {
  input.clickSeen = true;
  // The mark lasts until the next Update, so it has to be read before the following frame begins.
  Frame();
  EXPECT_FALSE(input.clickSeen);
}

}  // namespace
