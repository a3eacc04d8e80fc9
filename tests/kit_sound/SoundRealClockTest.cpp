// Sound positions on the real clock, with SDL's dummy audio driver: the
// position must move evenly between audio callbacks, as the play scene's
// judgement reads it twice a frame. The tests wait on what the audio thread
// did (its callbacks, the positions it gave), never for a fixed time.
//
// On a busy machine the audio thread or this one is held back for tens of
// milliseconds; the dummy device then falls behind and what is heard stands.
// A measure taken then says nothing of the code: it is taken again, and when
// the machine never gave the time the test skips with the figures. It fails
// only where the code went wrong in time it was given.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitSound.h"
#include "kit/KitHarness.h"
#include "kit/internal/SoundTest.h"
#include "kit/internal/Subsystems.h"
#include "kit_sound/DeviceTimes.h"
#include "kit_sound/SoundFixtures.h"
#include "support/ThreadWait.h"

namespace {

namespace st = kit::sound::test;

int64_t Now() { return KitGetNowMicroseconds(); }

void SleepMicros(int64_t us) {
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  nanosleep(&ts, nullptr);
}

// Waits until `done` holds, for at most `callbacks` more audio callbacks (and
// ten seconds, should the audio thread have stopped); says whether it came.
template <class Done>
bool WaitForAudio(Done done, uint64_t callbacks) {
  const uint64_t until = st::Callbacks() + callbacks;
  const int64_t giveUp = Now() + 10000000;
  for (;;) {
    if (done()) return true;
    if (st::Callbacks() >= until || Now() > giveUp) return done();
    SleepMicros(200);
  }
}

bool WaitForCallbacks(uint64_t n) {
  const uint64_t until = st::Callbacks() + n;
  return WaitForAudio([&] { return st::Callbacks() >= until; }, n);
}

// The source frames one callback's buffer covers at `rate`.
double BufferSource(double rate) { return st::BufferFrames() * rate / st::DeviceRate(); }

class RealClockSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new soundtest::TempDir();
    using namespace soundtest;
    // Long enough for every measure to be taken again a few times.
    ASSERT_TRUE(WriteSound(dir_->File("tone44.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                           Sine(44100, 12.0, 440)));
    ASSERT_TRUE(WriteSound(dir_->File("music.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                           Clicks(44100, 12.0, 4410)));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    wasVirtual_ = KitHarnessVirtualClock();
    KitHarnessUseVirtualClock(false);
    ASSERT_TRUE(kit::sound::Init("dummy"));
    ASSERT_EQ(st::DriverName(), "dummy");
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
    int64_t micros;
    int64_t pos;
    bool clean;  // the read was not cut by the scheduler
  };
  struct Window {
    std::vector<Sample> samples;
    double threadWaitMs = 0;  // this thread waited for a core
    double audioWaitMs = 0;   // the audio thread did
    int64_t underruns = 0;    // streamed data came late
  };
  // Reads the position about every millisecond for `ms` milliseconds.
  static Window Record(KitHandle h, int ms) {
    Window w;
    lumatest::ThreadWait me, audio(st::AudioThreadId());
    const int64_t underruns = st::StreamUnderruns();
    const int64_t end = Now() + ms * 1000;
    while (Now() < end) {
      const int64_t t0 = Now();
      const int64_t pos = KitGetSoundPosition(h);
      const int64_t t1 = Now();
      w.samples.push_back({(t0 + t1) / 2, pos, t1 - t0 < 250});
      SleepMicros(1000);
    }
    w.threadWaitMs = me.Ms();
    w.audioWaitMs = audio.Ms();
    w.underruns = st::StreamUnderruns() - underruns;
    return w;
  }

  // Whether the machine gave a window its time, and which of its steps count.
  //
  // The dummy device sleeps a buffer's length after each callback, however
  // late that came: a late callback moves all later ones, and the position's
  // filter follows such a move over some hundreds of milliseconds, standing
  // where it ran ahead of what was written (the device clock reports these
  // holds). So the device's callbacks must have come within 5 ms of their
  // time over the window and the second before it; a step over a hold is left
  // out where a callback came late in the second before the hold (a hold the
  // device gave no cause for counts against the code); streamed data must
  // never have come late; and this thread must have read the position
  // cleanly over a hundred steps that count. What the window had goes to
  // `figures`.
  static bool Given(const Window& w, std::vector<char>* counts, std::string* figures) {
    // The waits over the window's end must be known.
    if (!WaitForCallbacks(3)) {
      ADD_FAILURE() << "the audio thread stopped";
      return false;
    }
    const soundtest::DeviceTimes device;
    const std::vector<Sample>& s = w.samples;
    const int64_t from = s.front().micros, to = s.back().micros;
    const double lateBefore = device.LateMs(from - 1000000, from);
    const soundtest::DeviceTimes::Figures in = device.Between(from, to);
    std::vector<std::pair<int64_t, int64_t>> excused;
    size_t holds = 0;
    for (const auto& [holdFrom, holdTo] : st::ClockHolds()) {
      if (holdTo < from || holdFrom > to) continue;
      ++holds;
      if (device.LateMs(holdFrom - 1000000, holdTo) > 1.0) excused.emplace_back(holdFrom, holdTo);
    }
    counts->assign(s.size(), 0);
    size_t counted = 0;
    double gap = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      gap = std::max(gap, (s[i].micros - s[i - 1].micros) / 1000.0);
      bool overHold = false;
      for (const auto& [holdFrom, holdTo] : excused)
        overHold |= holdTo + 1500 >= s[i - 1].micros && holdFrom <= s[i].micros;
      (*counts)[i] = s[i].clean && s[i - 1].clean && !overHold;
      counted += (*counts)[i];
    }
    std::ostringstream o;
    o.precision(3);
    o << "device: callbacks late by up to " << in.max << " ms (median " << in.median
      << ", 95th percentile " << in.p95 << ", " << in.callbacks << " callbacks), up to "
      << lateBefore << " ms in the second before; " << holds << " holds of the position, "
      << excused.size() << " after late callbacks; audio thread waited " << w.audioWaitMs
      << " ms for a core; streamed data late " << w.underruns << " times; this thread: "
      << counted << " steps count of " << s.size() - 1 << ", waited " << w.threadWaitMs
      << " ms for a core, reads up to " << gap << " ms apart";
    *figures = o.str();
    return std::max(in.max, lateBefore) <= 5.0 && w.underruns == 0 && counted >= 100;
  }

  // Measures a window the machine gives the time for (trying up to `tries`
  // windows of `ms`) and checks that the position runs evenly at `rate`
  // frames a second of the device's own pace. False, with the figures of
  // every window in `skipped`, when no window was given its time.
  static bool ExpectSmooth(KitHandle h, double rate, int ms, int tries, std::string* skipped) {
    std::string notes;
    for (int t = 0; t < tries; ++t) {
      const Window w = Record(h, ms);
      std::vector<char> counts;
      std::string figures;
      if (!Given(w, &counts, &figures)) {
        notes += "\n  window " + std::to_string(t + 1) + ": " + figures;
        continue;
      }
      SCOPED_TRACE(figures);
      Check(w, counts, rate);
      return true;
    }
    *skipped += "\nthe machine never gave the position's measure at " +
                std::to_string(static_cast<int>(rate)) + " Hz its time:" + notes;
    return false;
  }

  static void Check(const Window& w, const std::vector<char>& counts, double rate) {
    const std::vector<Sample>& s = w.samples;
    // The device's own pace over the window: the dummy device runs a little
    // slow of the wall clock (it sleeps for each buffer, and a little longer).
    const std::vector<int64_t> callbacks = st::CallbackTimes();
    std::vector<int64_t> in;
    for (int64_t t : callbacks)
      if (t >= s.front().micros && t <= s.back().micros) in.push_back(t);
    ASSERT_GE(in.size(), 10u);
    const double pace = static_cast<double>(in.size() - 1) * st::BufferFrames() /
                        ((in.back() - in.front()) / 1000.0) / (st::DeviceRate() / 1000.0);
    // Least-squares slope of position over time.
    double mt = 0, mp = 0;
    for (const Sample& x : s) {
      mt += x.micros / 1000.0;
      mp += static_cast<double>(x.pos);
    }
    mt /= s.size();
    mp /= s.size();
    double sxy = 0, sxx = 0;
    for (const Sample& x : s) {
      sxy += (x.micros / 1000.0 - mt) * (static_cast<double>(x.pos) - mp);
      sxx += (x.micros / 1000.0 - mt) * (x.micros / 1000.0 - mt);
    }
    const double perMs = sxy / sxx;
    const double expected = rate / 1000.0 * pace;
    EXPECT_NEAR(perMs, expected, expected * 0.1)
        << "frames per ms (the device ran at " << pace << " of its rate)";
    const double buffer = BufferSource(rate);
    std::vector<double> errors;
    for (size_t i = 1; i < s.size(); ++i) {
      const double dt = (s[i].micros - s[i - 1].micros) / 1000.0;
      const double step = static_cast<double>(s[i].pos - s[i - 1].pos);
      ASSERT_GE(step, 0) << "ran backwards at sample " << i;
      EXPECT_LE(step, buffer + dt * perMs) << "jumped at sample " << i;
      if (counts[i]) errors.push_back(std::fabs(step - dt * perMs));
    }
    std::sort(errors.begin(), errors.end());
    // Reads about 1 ms apart differ by about 1 ms of frames; the worst by far
    // less than a callback's worth (the callbacks themselves come with jitter).
    EXPECT_LT(errors[errors.size() * 95 / 100], 0.75 * perMs) << "95th percentile step error";
    EXPECT_LT(errors.back(), 0.5 * buffer) << "largest step error";
  }

  static soundtest::TempDir* dir_;
  bool wasVirtual_ = false;
};

soundtest::TempDir* RealClockSound::dir_ = nullptr;

TEST_F(RealClockSound, PositionMovesSmoothlyAtOwnAndChangedRate) {
  KitHandle h = Load("tone44.wav", KIT_SOUNDDATA_MEMORY);
  ASSERT_GT(h, 0);
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
  ASSERT_TRUE(WaitForCallbacks(16)) << "the audio thread does not run";  // its clock settles
  std::string skipped;
  ExpectSmooth(h, 44100, 300, 8, &skipped);
  ASSERT_EQ(KitSetSoundFrequency(48510, h), 0);
  ASSERT_TRUE(WaitForCallbacks(5));
  ExpectSmooth(h, 48510, 300, 8, &skipped);
  EXPECT_EQ(KitCheckSoundPlaying(h), 1);
  if (!skipped.empty() && !HasFailure()) GTEST_SKIP() << skipped;
}

TEST_F(RealClockSound, StreamedSoundPlaysAndSeeks) {
  KitHandle h = Load("music.ogg", KIT_SOUNDDATA_STREAM);
  ASSERT_GT(h, 0);
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_LOOP, 1), 0);
  ASSERT_TRUE(WaitForCallbacks(16)) << "the audio thread does not run";
  std::string skipped;
  ExpectSmooth(h, 44100, 200, 8, &skipped);

  const int64_t target = 100000;
  ASSERT_EQ(KitSetSoundPosition(target, h), 0);
  const int64_t mixedAtSeek = st::DeviceFrames();
  const int64_t underruns = st::StreamUnderruns();
  // Read at once: the target, or a little past it where a callback came in
  // between and the device has played from it since (within that buffer).
  const int64_t atSeek = KitGetSoundPosition(h);
  EXPECT_GE(atSeek, target);
  EXPECT_LE(atSeek, target + BufferSource(44100));
  // Twenty buffers later it has played on from the target by what the device
  // mixed since: heard is what was mixed less up to two buffers, or plus half
  // of one; the seek took effect in the buffer being mixed, or the next.
  ASSERT_TRUE(WaitForCallbacks(20));
  const int64_t mixedBefore = st::DeviceFrames();
  const int64_t pos = KitGetSoundPosition(h);
  const int64_t mixedAfter = st::DeviceFrames();
  const double toSource = 44100.0 / st::DeviceRate();
  const double buffer = BufferSource(44100);
  if (st::StreamUnderruns() != underruns) {
    skipped += "\nthe streamed data came late after the seek (its decoder was held back)";
  } else {
    EXPECT_GE(pos, target + (mixedBefore - mixedAtSeek) * toSource - 3 * buffer);
    EXPECT_LE(pos, target + (mixedAfter - mixedAtSeek) * toSource + 2.5 * buffer);
  }
  if (!skipped.empty() && !HasFailure()) GTEST_SKIP() << skipped;
}

TEST_F(RealClockSound, BlockingPlayWaitsForTheEnd) {
  KitHandle h = Load("tone44.wav", KIT_SOUNDDATA_MEMORY);
  const int64_t total = KitGetSoundTotalFrames(h);
  ASSERT_EQ(KitSetSoundPosition(total - 4410, h), 0);  // the last 100 ms
  ASSERT_TRUE(WaitForCallbacks(2)) << "the audio thread does not run";
  lumatest::ThreadWait me;
  const uint64_t before = st::Callbacks();
  const int64_t start = Now();
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_NORMAL, 0), 0);
  const int64_t back = Now();
  const uint64_t after = st::Callbacks();
  EXPECT_EQ(KitCheckSoundPlaying(h), 0);
  EXPECT_EQ(KitGetSoundPosition(h), total);
  // 4410 frames are ten buffers of the device: it waited for them all, which
  // a device that sleeps a buffer's length after each cannot play in less
  // than 90 ms.
  EXPECT_GE(after - before, 10u);
  EXPECT_GE(back - start, 90000);
  // And it came back soon after the buffer that ended the sound: the tenth
  // after the call, or the eleventh where the voice came too late for the
  // first. Later only where the machine held this thread back.
  std::vector<int64_t> times = st::CallbackTimes();
  times.erase(times.begin(), std::lower_bound(times.begin(), times.end(), start));
  const double lateMs = times.size() > 10 ? (back - times[10]) / 1000.0 : 0.0;
  const double waitedMs = me.Ms();
  if (lateMs > 5.0 && waitedMs >= lateMs - 5.0 && !HasFailure())
    GTEST_SKIP() << "came back " << std::lround(lateMs) << " ms after the eleventh buffer: "
                 << "this thread waited " << std::lround(waitedMs) << " ms for a core during "
                 << "the call";
  EXPECT_LE(lateMs, 5.0) << "ms after the eleventh buffer; this thread waited " << waitedMs
                         << " ms for a core";
}

// Plays, seeks, retunes, stops and deletes sounds of every data type, at once
// and while the audio thread mixes them (the sanitizers watch for freed data
// being read), and checks each did what it should: a sound plays from where
// it was sent, a stopped one stands, and a deleted one's voices are freed.
TEST_F(RealClockSound, HandlesSurviveTheAudioThread) {
  ASSERT_TRUE(WaitForCallbacks(2)) << "the audio thread does not run";
  const int64_t voicesBefore = st::LiveVoices();
  // Generous: the stream decoder runs on a thread of its own.
  constexpr uint64_t kPatience = 200;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const int type = round % 3;
    KitHandle h = Load(round % 2 ? "music.ogg" : "tone44.wav", type);
    ASSERT_GT(h, 0);
    ASSERT_EQ(KitPlaySound(h, round % 4 ? KIT_PLAYTYPE_BACK : KIT_PLAYTYPE_LOOP, 1), 0);
    ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);  // a second voice
    const int64_t target = 20000 + round * 1000;
    const int frequency = 30000 + round * 1000;
    KitSetSoundPosition(target, h);
    const int64_t mixedAtSeek = st::DeviceFrames();
    const int64_t underruns = st::StreamUnderruns();
    KitSetSoundFrequency(frequency, h);
    if (round % 4 == 3) {  // deleted while the audio thread mixes it
      ASSERT_EQ(KitDeleteHandle(h), 0);
    } else {
      EXPECT_EQ(KitCheckSoundPlaying(h), 1);
      EXPECT_EQ(KitGetSoundFrequency(h), frequency);
      // It plays on from the target by what the device mixed since (the
      // buffer being mixed at the seek may have played it at the sound's own
      // rate still; streamed data that came late held it).
      ASSERT_TRUE(WaitForAudio([&] { return KitGetSoundPosition(h) > target; }, kPatience))
          << "stands at " << KitGetSoundPosition(h);
      const int64_t mixedBefore = st::DeviceFrames();
      const int64_t pos = KitGetSoundPosition(h);
      const int64_t mixedAfter = st::DeviceFrames();
      const double slow = std::min(frequency, 44100), fast = std::max(frequency, 44100);
      const double toDevice = 1.0 / st::DeviceRate();
      EXPECT_LE(pos,
                target + (mixedAfter - mixedAtSeek) * fast * toDevice + 2.5 * BufferSource(fast));
      if (st::StreamUnderruns() == underruns) {
        EXPECT_GE(pos,
                  target + (mixedBefore - mixedAtSeek) * slow * toDevice - 3 * BufferSource(fast));
      }
      if (round % 5 == 0) {
        ASSERT_EQ(KitStopSound(h), 0);
        EXPECT_EQ(KitCheckSoundPlaying(h), 0);
        const int64_t stopped = KitGetSoundPosition(h);
        // The audio thread fades its voices out and lets them go.
        EXPECT_TRUE(WaitForAudio([&] { return st::LiveVoices() == voicesBefore; }, kPatience))
            << st::LiveVoices() - voicesBefore << " voices still playing after the stop";
        EXPECT_EQ(KitGetSoundPosition(h), stopped) << "moved after its stop";
        EXPECT_EQ(KitCheckSoundPlaying(h), 0);
      }
      ASSERT_EQ(KitDeleteHandle(h), 0);
    }
    EXPECT_EQ(KitCheckSoundPlaying(h), -1);
    EXPECT_EQ(KitGetSoundPosition(h), -1);
    // The audio thread lets its voices go (after a stop's short fade) and
    // they are freed.
    EXPECT_TRUE(WaitForAudio([&] { return st::LiveVoices() == voicesBefore; }, kPatience))
        << st::LiveVoices() - voicesBefore << " voices not freed";
  }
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
