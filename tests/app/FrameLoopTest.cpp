// The frame loop's pacing arithmetic and the singleton machinery under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FramePacing.h"
#include "app/Singleton.h"

namespace {

TEST(FramePacing, WorkedExampleAtSixtyFramesASecond) {
  const double period = FramePeriodMs(2);
  EXPECT_NEAR(period, 16.6667, 1e-3);
  int wait = -1;
  // Work that ended 10.2 ms after the previous frame's end waits 6 ms.
  ASSERT_TRUE(RestWaitMs(period, 10.2, &wait));
  EXPECT_EQ(wait, 6);
}

TEST(FramePacing, RestWaitTable) {
  struct Case {
    double elapsed;
    bool waits;
    int ms;
  } cases[] = {
      {0.0, true, 17},      // (int)(16.67 + 0.5)
      {16.0, true, 1},      // (int)1.17
      {16.6, true, 0},      // still before the period: a wait of 0
      {16.7, false, 0},     // the period has passed: no wait at all
      {40.0, false, 0},     // a long frame is followed at once by the next
  };
  for (const Case& c : cases) {
    int wait = -1;
    EXPECT_EQ(RestWaitMs(FramePeriodMs(2), c.elapsed, &wait), c.waits) << c.elapsed;
    if (c.waits) {
      EXPECT_EQ(wait, c.ms) << c.elapsed;
    }
  }
}

TEST(FramePacing, MidFramePassRunsOnlyWhileASongIsPlayed) {
  EXPECT_TRUE(MidFramePassDue(3, 0));
  EXPECT_TRUE(MidFramePassDue(3, -5));
  EXPECT_FALSE(MidFramePassDue(3, 1));   // the end sequence has begun
  EXPECT_FALSE(MidFramePassDue(0, 0));   // a scene change's loader runs
  EXPECT_FALSE(MidFramePassDue(2, 0));
}

TEST(FramePacing, MidFrameWaitEndsOnceHalfThePeriodHasPassed) {
  const double period = FramePeriodMs(2);  // half: 8.333 ms
  EXPECT_TRUE(MidFrameWaitMore(period, 0.0));
  EXPECT_TRUE(MidFrameWaitMore(period, 8.3));
  EXPECT_FALSE(MidFrameWaitMore(period, 8.34));
  EXPECT_FALSE(MidFrameWaitMore(period, 12.0));
}

// Singletons of this test only, recording their construction and destruction.
std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}
struct Inner {
  Inner() { Events().push_back("make Inner"); }
  ~Inner() { Events().push_back("drop Inner"); }
};
struct Outer {
  // Fetching another singleton while constructing registers it first.
  Outer() {
    Singleton<Inner>::get();
    Events().push_back("make Outer");
  }
  ~Outer() { Events().push_back("drop Outer"); }
};
struct Later {
  Later() { Events().push_back("make Later"); }
  ~Later() { Events().push_back("drop Later"); }
};

// Runs in a fresh process: the finalizer table and the singletons are process-wide.
int CreateAndFinalize() {
  int before = SingletonFinalizer::count();
  Outer* outer = Singleton<Outer>::get();
  Later* later = Singleton<Later>::get();
  bool same = Singleton<Outer>::get() == outer && Singleton<Later>::get() == later;
  bool registered = SingletonFinalizer::count() == before + 3;
  SingletonFinalizer::finalize();
  SingletonFinalizer::finalize();  // finds nothing left
  std::vector<std::string> want = {"make Inner", "make Outer", "make Later",
                                   "drop Later", "drop Outer", "drop Inner"};
  bool order = Events() == want;
  // Asked for after the exit (the next test of a test program), a holder
  // makes its object again rather than handing out null.
  Events().clear();
  bool again = Singleton<Outer>::get() != nullptr &&
               Events() == std::vector<std::string>{"make Inner", "make Outer"} &&
               SingletonFinalizer::count() == before + 2;
  SingletonFinalizer::finalize();
  return same && registered && order && again ? 0 : 3;
}

TEST(SingletonDeathTest, DestroyedInReverseOrderOfCreationOnce) {
  EXPECT_EXIT(std::exit(CreateAndFinalize()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
