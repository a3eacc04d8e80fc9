// Sound positions on the real clock, with SDL's dummy audio driver: the
// position must move evenly between audio callbacks, as the play scene's
// judgement reads it twice a frame.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/internal/SoundTest.h"
#include "kit/internal/Subsystems.h"
#include "kit_sound/SoundFixtures.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

void SleepMs(double ms) {
  timespec ts{0, static_cast<long>(ms * 1e6)};
  nanosleep(&ts, nullptr);
}

class RealClockSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new soundtest::TempDir();
    using namespace soundtest;
    ASSERT_TRUE(WriteSound(dir_->File("tone44.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                           Sine(44100, 4.0, 440)));
    ASSERT_TRUE(WriteSound(dir_->File("music.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                           Clicks(44100, 4.0, 4410)));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    wasVirtual_ = KitHarnessVirtualClock();
    KitHarnessUseVirtualClock(false);
    ASSERT_TRUE(kit::sound::Init("dummy"));
    ASSERT_EQ(kit::sound::test::DriverName(), "dummy");
  }
  void TearDown() override {
    KitDeleteAllSounds(0);
    kit::sound::Shutdown();
    KitSetCreateSoundDataType(KIT_SOUNDDATA_MEMORY);
    KitHarnessUseVirtualClock(wasVirtual_);
  }
  static KitHandle Load(const char* name, int type) {
    KitSetCreateSoundDataType(type);
    KitHandle h = KitLoadSound(dir_->File(name).c_str(), 3, -1);
    KitSetCreateSoundDataType(KIT_SOUNDDATA_MEMORY);
    return h;
  }

  struct Sample {
    double ms;
    int64_t pos;
    bool clean;  // the read was not cut by the scheduler
  };
  // Reads the position about every millisecond for `ms` milliseconds.
  static std::vector<Sample> Record(KitHandle h, double ms) {
    std::vector<Sample> out;
    const double end = NowMs() + ms;
    while (NowMs() < end) {
      double t0 = NowMs();
      int64_t pos = KitGetSoundPosition(h);
      double t1 = NowMs();
      out.push_back({(t0 + t1) / 2, pos, t1 - t0 < 0.25});
      SleepMs(1.0);
    }
    return out;
  }
  // Checks that the position runs evenly at about `rate` frames a second
  // (the dummy device runs a little slow of the wall clock: SDL sleeps for
  // each buffer, and longer under load; the exact rate is checked on the
  // virtual clock).
  static void ExpectSmooth(const std::vector<Sample>& s, double rate) {
    ASSERT_GT(s.size(), 100u);
    // Least-squares slope of position over time.
    double mt = 0, mp = 0;
    for (const Sample& x : s) {
      mt += x.ms;
      mp += static_cast<double>(x.pos);
    }
    mt /= s.size();
    mp /= s.size();
    double sxy = 0, sxx = 0;
    for (const Sample& x : s) {
      sxy += (x.ms - mt) * (static_cast<double>(x.pos) - mp);
      sxx += (x.ms - mt) * (x.ms - mt);
    }
    const double perMs = sxy / sxx;
    EXPECT_NEAR(perMs, rate / 1000.0, rate / 1000.0 * 0.1) << "frames per ms";
    const double bufferSource = kit::sound::test::BufferFrames() * rate /
                                kit::sound::test::DeviceRate();
    // Where a callback came late the device had nothing left to play and the
    // position stood: the device's own stutter, no measure of how evenly the
    // position follows it.
    const double shiftMs = KitGetNowMicroseconds() / 1000.0 - NowMs();
    const std::vector<std::pair<int64_t, int64_t>> holds = kit::sound::test::ClockHolds();
    auto deviceLate = [&](double fromMs, double toMs) {
      for (const auto& [from, to] : holds)
        if (to / 1000.0 - shiftMs >= fromMs && from / 1000.0 - shiftMs <= toMs) return true;
      return false;
    };
    std::vector<double> errors;
    for (size_t i = 1; i < s.size(); ++i) {
      const double step = static_cast<double>(s[i].pos - s[i - 1].pos);
      ASSERT_GE(step, 0) << "ran backwards at sample " << i;
      EXPECT_LE(step, bufferSource + (s[i].ms - s[i - 1].ms) * perMs) << "jumped at sample " << i;
      if (s[i].clean && s[i - 1].clean && !deviceLate(s[i - 1].ms, s[i].ms))
        errors.push_back(std::fabs(step - (s[i].ms - s[i - 1].ms) * perMs));
    }
    ASSERT_GT(errors.size(), 50u);
    std::sort(errors.begin(), errors.end());
    // Reads about 1 ms apart differ by about 1 ms of frames; the worst by far
    // less than a callback's worth (the callbacks themselves come with jitter).
    EXPECT_LT(errors[errors.size() * 95 / 100], 0.75 * perMs) << "95th percentile step error";
    EXPECT_LT(errors.back(), 0.5 * bufferSource) << "largest step error";
  }

  static soundtest::TempDir* dir_;
  bool wasVirtual_ = false;
};

soundtest::TempDir* RealClockSound::dir_ = nullptr;

TEST_F(RealClockSound, PositionMovesSmoothlyAtOwnAndChangedRate) {
  KitHandle h = Load("tone44.wav", KIT_SOUNDDATA_MEMORY);
  ASSERT_GT(h, 0);
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
  SleepMs(150);  // the callback clock settles
  ExpectSmooth(Record(h, 300), 44100);
  ASSERT_EQ(KitSetSoundFrequency(48510, h), 0);
  SleepMs(50);
  ExpectSmooth(Record(h, 300), 48510);
  EXPECT_EQ(KitCheckSoundPlaying(h), 1);
}

TEST_F(RealClockSound, StreamedSoundPlaysAndSeeks) {
  KitHandle h = Load("music.ogg", KIT_SOUNDDATA_STREAM);
  ASSERT_GT(h, 0);
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_LOOP, 1), 0);
  SleepMs(150);
  ExpectSmooth(Record(h, 200), 44100);
  ASSERT_EQ(KitSetSoundPosition(100000, h), 0);
  // Read at once: the target, or a little past it where a callback came in
  // between and the device has played from it since (within that buffer).
  const int64_t atSeek = KitGetSoundPosition(h);
  EXPECT_GE(atSeek, 100000);
  EXPECT_LE(atSeek, 100000 + kit::sound::test::BufferFrames() * 44100 /
                                 kit::sound::test::DeviceRate());
  SleepMs(200);
  const int64_t pos = KitGetSoundPosition(h);
  EXPECT_GT(pos, 100000 + 4410);
  EXPECT_LT(pos, 100000 + 8820 + 4410);
}

TEST_F(RealClockSound, BlockingPlayWaitsForTheEnd) {
  KitHandle h = Load("tone44.wav", KIT_SOUNDDATA_MEMORY);
  ASSERT_EQ(KitSetSoundPosition(KitGetSoundTotalFrames(h) - 4410, h), 0);  // the last 100 ms
  const double before = NowMs();
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_NORMAL, 0), 0);
  const double took = NowMs() - before;
  EXPECT_GE(took, 90.0);
  EXPECT_LT(took, 200.0);
  EXPECT_EQ(KitCheckSoundPlaying(h), 0);
  EXPECT_EQ(KitGetSoundPosition(h), KitGetSoundTotalFrames(h));
}

TEST_F(RealClockSound, HandlesSurviveTheAudioThread) {
  // Play, seek, retune and delete sounds of every data type while the audio
  // thread mixes them (the sanitizers watch for freed data being read).
  for (int round = 0; round < 30; ++round) {
    int type = round % 3;
    KitHandle h = Load(round % 2 ? "music.ogg" : "tone44.wav", type);
    ASSERT_GT(h, 0);
    ASSERT_EQ(KitPlaySound(h, round % 4 ? KIT_PLAYTYPE_BACK : KIT_PLAYTYPE_LOOP, 1), 0);
    ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
    SleepMs(3);
    KitSetSoundPosition(round * 1000, h);
    KitSetSoundFrequency(30000 + round * 1000, h);
    SleepMs(2);
    if (round % 5 == 0) KitStopSound(h);
    ASSERT_EQ(KitDeleteHandle(h), 0);
  }
  SleepMs(30);
}

}  // namespace

namespace {

TEST(SoundDevice, FallsBackToTheDummyDriverWhenNoDeviceOpens) {
  const bool wasVirtual = KitHarnessVirtualClock();
  KitHarnessUseVirtualClock(false);
  ASSERT_TRUE(kit::sound::Init("no-such-driver"));
  EXPECT_EQ(kit::sound::test::DriverName(), "dummy");
  EXPECT_EQ(kit::sound::test::DeviceRate(), 48000);
  kit::sound::Shutdown();
  EXPECT_EQ(kit::sound::test::DeviceRate(), 0);
  KitHarnessUseVirtualClock(wasVirtual);
}

}  // namespace
