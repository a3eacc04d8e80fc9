// The device frame being heard, from the times of the audio callbacks: what
// the mixer has written less what the device still holds.
#include <gtest/gtest.h>

#include "kit/sound/Mixer.h"

namespace {

constexpr int kFrames = 480;  // 10 ms at 48 kHz
constexpr double kPeriod = 10000.0;

// Callbacks on time: callback k mixes frames [480k, 480k + 480) at 1 s + k x
// 10 ms, for k up to 99; gives the time of the last one.
double CallbacksOnTime(kit::sound::DeviceClock& clock) {
  const double start = 1e6;
  for (int k = 0; k < 100; ++k) clock.OnCallback(int64_t{k} * kFrames, kFrames, 48000, start + k * kPeriod);
  return start + 99 * kPeriod;
}

TEST(DeviceClock, HeardIsWhatWasWrittenLessWhatTheDeviceStillHolds) {
  kit::sound::DeviceClock clock;
  clock.Reset();
  EXPECT_LT(clock.Heard(0.0), 0.0);  // nothing heard before the first callback
  const double last = CallbacksOnTime(clock);
  // A device that plays each buffer as it gets it: the last buffer from its first frame on.
  EXPECT_NEAR(clock.Heard(last), 99.0 * kFrames, 0.5);
  EXPECT_NEAR(clock.Heard(last + 2500), 99.0 * kFrames + 120, 0.5);
  EXPECT_NEAR(clock.Heard(last + 7500), 99.0 * kFrames + 360, 0.5);
  // A late callback: it runs on by half a buffer at most, and never goes back.
  EXPECT_NEAR(clock.Heard(last + 30000), 99.0 * kFrames + 1.5 * kFrames, 0.5);
  EXPECT_NEAR(clock.Heard(last), 99.0 * kFrames + 1.5 * kFrames, 0.5);
}

TEST(DeviceClock, ADeviceThatQueuesABufferIsHeardThatMuchLater) {
  kit::sound::DeviceClock clock;
  clock.Reset(kFrames);
  const double last = CallbacksOnTime(clock);
  EXPECT_NEAR(clock.Heard(last), 98.0 * kFrames, 0.5);
  EXPECT_NEAR(clock.Heard(last + 5000), 98.0 * kFrames + 240, 0.5);
}

TEST(DeviceClock, ALateCallbackIsReportedAsTheStretchTheEstimateStoodStill) {
  kit::sound::DeviceClock clock;
  clock.Reset();
  const double last = CallbacksOnTime(clock);
  EXPECT_TRUE(clock.Holds().empty()) << "callbacks on time";
  // The 101st callback 12 ms late: the device had played all it was given
  // 10 ms after the last one.
  clock.OnCallback(100 * kFrames, kFrames, 48000, last + kPeriod + 12000);
  std::vector<kit::sound::DeviceClock::Hold> holds = clock.Holds();
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_NEAR(holds[0].fromMicros, last + 10000, 100);
  EXPECT_NEAR(holds[0].toMicros, last + 22000, 1);
  // A stall of half a second: held until a buffer after it ends, when the
  // estimate started again from the stalled callback has passed what it said.
  const double stall = last + 600000;
  const double stood = clock.Heard(stall - 1);
  clock.OnCallback(101 * kFrames, kFrames, 48000, stall);
  holds = clock.Holds();
  ASSERT_EQ(holds.size(), 2u);
  EXPECT_LT(holds[1].fromMicros, last + 40000);
  EXPECT_NEAR(holds[1].toMicros, stall + kPeriod, 1);
  EXPECT_NEAR(clock.Heard(stall + 0.4 * kPeriod), stood, 0.5);
  EXPECT_GT(clock.Heard(holds[1].toMicros), stood);
  // Reset forgets them.
  clock.Reset();
  EXPECT_TRUE(clock.Holds().empty());
}

TEST(DeviceClock, ADeviceThatQueuesABufferStandsOnlyWhereTheEstimateStops) {
  kit::sound::DeviceClock clock;
  clock.Reset(kFrames);
  const double last = CallbacksOnTime(clock);
  // 3 ms late: the queued buffer still played.
  clock.OnCallback(100 * kFrames, kFrames, 48000, last + kPeriod + 3000);
  EXPECT_TRUE(clock.Holds().empty());
  // 12 ms late: the estimate stood a buffer and a half after the time the
  // clock gave the late one (10 ms after the one before, for it runs evenly).
  const double next = last + 2 * kPeriod + 3000 + 12000;
  clock.OnCallback(101 * kFrames, kFrames, 48000, next);
  const std::vector<kit::sound::DeviceClock::Hold> holds = clock.Holds();
  ASSERT_EQ(holds.size(), 1u);
  EXPECT_NEAR(holds[0].toMicros, next, 1);
  EXPECT_NEAR(holds[0].fromMicros, last + kPeriod + 1.5 * kPeriod, 100);
}

}  // namespace
