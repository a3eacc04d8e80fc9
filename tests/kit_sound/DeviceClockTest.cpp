// The device frame being heard, from the times of the audio callbacks: what
// the mixer has written less what the device still holds.
#include <gtest/gtest.h>

#include "kit/sound/Mixer.h"

namespace {

constexpr int kFrames = 480;  // 10 ms at 48 kHz
constexpr double kPeriod = 10000.0;

TEST(DeviceClock, HeardIsWhatWasWrittenLessWhatTheDeviceStillHolds) {
  kit::sound::DeviceClock clock;
  clock.Reset();
  EXPECT_LT(clock.Heard(0.0), 0.0);  // nothing heard before the first callback
  // Callbacks on time: callback k mixes frames [480k, 480k + 480) at k x 10 ms.
  const double start = 1e6;
  for (int k = 0; k < 100; ++k) clock.OnCallback(int64_t{k} * kFrames, kFrames, 48000, start + k * kPeriod);
  const double last = start + 99 * kPeriod;
  // A device that plays each buffer as it gets it: the last buffer from its first frame on.
  EXPECT_NEAR(clock.Heard(last), 99.0 * kFrames, 0.5);
  EXPECT_NEAR(clock.Heard(last + 2500), 99.0 * kFrames + 120, 0.5);
  EXPECT_NEAR(clock.Heard(last + 7500), 99.0 * kFrames + 360, 0.5);
  // A late callback: it runs on by half a buffer at most, and never goes back.
  EXPECT_NEAR(clock.Heard(last + 30000), 99.0 * kFrames + 1.5 * kFrames, 0.5);
  EXPECT_NEAR(clock.Heard(last), 99.0 * kFrames + 1.5 * kFrames, 0.5);
}

}  // namespace

TEST(DeviceClock, ADeviceThatQueuesABufferIsHeardThatMuchLater) {
  kit::sound::DeviceClock clock;
  clock.Reset(kFrames);
  const double start = 1e6;
  for (int k = 0; k < 100; ++k) clock.OnCallback(int64_t{k} * kFrames, kFrames, 48000, start + k * kPeriod);
  const double last = start + 99 * kPeriod;
  EXPECT_NEAR(clock.Heard(last), 98.0 * kFrames, 0.5);
  EXPECT_NEAR(clock.Heard(last + 5000), 98.0 * kFrames + 240, 0.5);
}
