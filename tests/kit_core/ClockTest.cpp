// The virtual clock with its listener, waits on the real clock, random numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "kit/internal/Subsystems.h"
#include "support/ThreadWait.h"

namespace {

std::vector<int64_t> gHeard;
void Listen(int64_t now) { gHeard.push_back(now); }

// Puts the clock mode and the listener back after each test.
class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wasVirtual_ = KitHarnessVirtualClock();
    KitHarnessUseVirtualClock(true);
    gHeard.clear();
    kit::core::SetClockListener(Listen);
  }
  void TearDown() override {
    kit::core::SetClockListener(nullptr);
    KitHarnessUseVirtualClock(wasVirtual_);
  }
  bool wasVirtual_ = false;
};

TEST_F(VirtualClockTest, MovesOnlyThroughWaitAndAdvance) {
  int64_t t0 = KitGetNowMicroseconds();
  usleep(20000);
  EXPECT_EQ(KitGetNowMicroseconds(), t0) << "real time does not move it";
  EXPECT_EQ(KitWait(16), 0);
  EXPECT_EQ(KitGetNowMicroseconds(), t0 + 16000);
  KitHarnessAdvanceClock(250);
  EXPECT_EQ(KitGetNowMicroseconds(), t0 + 16250);
  EXPECT_EQ(KitGetNowMilliseconds(), static_cast<int>((t0 + 16250) / 1000));
  KitWait(0);
  KitWait(-5);
  KitHarnessAdvanceClock(-100);
  EXPECT_EQ(KitGetNowMicroseconds(), t0 + 16250) << "no move backwards or by nothing";
  ASSERT_EQ(gHeard.size(), 2u);
  EXPECT_EQ(gHeard[0], t0 + 16000);
  EXPECT_EQ(gHeard[1], t0 + 16250);
}

TEST_F(VirtualClockTest, AThousandFramesTakeNoRealTime) {
  int64_t t0 = KitGetNowMicroseconds();
  for (int i = 0; i < 1000; ++i) KitWait(16);
  EXPECT_EQ(KitGetNowMicroseconds() - t0, 16000000);
  EXPECT_EQ(gHeard.size(), 1000u);
}

TEST_F(VirtualClockTest, StartsOnAWholeSecondAheadOfTheRealClock) {
  // Scripted runs then see the same milliseconds at the same frames, however
  // far into its second the real clock stood.
  for (int round = 0; round < 3; ++round) {
    KitHarnessUseVirtualClock(false);
    usleep(1000 + 137 * round);
    const int64_t real = KitGetNowMicroseconds();
    KitHarnessUseVirtualClock(true);
    const int64_t start = KitGetNowMicroseconds();
    EXPECT_EQ(start % 1000000, 0) << round;
    EXPECT_GE(start, real) << round;
    EXPECT_LT(start - real, 1000000 + 1000) << round;
  }
}

TEST_F(VirtualClockTest, LeavingItNeverGoesBackInTime) {
  KitWait(5000);  // far ahead of the real clock
  int64_t v = KitGetNowMicroseconds();
  KitHarnessUseVirtualClock(false);
  EXPECT_GE(KitGetNowMicroseconds(), v);
  KitHarnessUseVirtualClock(true);
  EXPECT_GE(KitGetNowMicroseconds(), v);
}

// A wait never ends early. It ends late only by what the machine withheld:
// where this thread waited for a core (the kernel counts it), the wait is
// taken again, and the test skips, with the figures, when the machine never
// gave it the time.
TEST(RealClock, WaitLastsAboutWhatItSays) {
  if (KitHarnessVirtualClock()) GTEST_SKIP() << "virtual clock in use";
  // Loose bounds: accuracy figures belong to bench_kit_wait.
  std::string withheld;
  for (int ms : {1, 3, 10}) {
    std::string tries;
    bool given = false;
    for (int t = 0; t < 5 && !given; ++t) {
      const lumatest::ThreadWait me;
      const int64_t t0 = KitGetNowMicroseconds();
      KitWait(ms);
      const int64_t took = KitGetNowMicroseconds() - t0;
      const double waited = me.Ms();
      EXPECT_GE(took, ms * 1000) << ms;
      const double overMs = (took - ms * 1000) / 1000.0;
      given = overMs < 50.0 || waited < overMs - 50.0;
      if (given) {
        EXPECT_LT(overMs, 50.0) << ms << " ms wait; this thread waited " << waited
                                << " ms for a core";
      } else {
        tries += " " + std::to_string(std::lround(overMs)) + " ms late (" +
                 std::to_string(std::lround(waited)) + " ms waiting for a core);";
      }
    }
    if (!given) withheld += "\n" + std::to_string(ms) + " ms wait:" + tries;
  }
  int64_t a = KitGetNowMicroseconds();
  int64_t b = KitGetNowMicroseconds();
  EXPECT_GE(b, a) << "monotonic";
  if (!withheld.empty() && !::testing::Test::HasFailure())
    GTEST_SKIP() << "the machine never gave the wait its time:" << withheld;
}

TEST(Random, InRangeAndRepeatableAfterSeeding) {
  KitSRand(1234);
  std::vector<int> first;
  for (int i = 0; i < 200; ++i) first.push_back(KitGetRand(999));
  KitSRand(1234);
  bool sawMax = false, sawZero = false;
  for (int i = 0; i < 200; ++i) {
    int r = KitGetRand(999);
    EXPECT_EQ(r, first[i]);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 999);
  }
  for (int i = 0; i < 2000; ++i) {
    int r = KitGetRand(3);
    sawMax |= r == 3;
    sawZero |= r == 0;
  }
  EXPECT_TRUE(sawMax && sawZero) << "0 and max are both reached";
  EXPECT_EQ(KitGetRand(0), 0);
  EXPECT_EQ(KitGetRand(-7), 0);
}

}  // namespace
