// Sound handles on the virtual clock: the mixer mixes exactly the frames of
// the elapsed time, so positions, ends and mixed samples are exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitSound.h"
#include "kit/KitHarness.h"
#include "kit/internal/SoundTest.h"
#include "kit/internal/Subsystems.h"
#include "kit/sound/Decoder.h"
#include "kit_sound/SoundFixtures.h"
#include "support/OwnMapping.h"

namespace {

using soundtest::TempDir;
using soundtest::WriteSound;

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
// Float files keep the written sample values unrounded, so tests that compare mixed levels against
// a formula do not have to allow for 16-bit rounding.
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// The sound files are written once into a directory shared by the whole suite, while the mixer is
// started and shut down around every single test, so no voice or handle carries over from one test
// to the next.
class VirtualSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory has to exist before the first Path call below, which goes through this
    // pointer.
    dir_ = new TempDir();
    using namespace soundtest;
    // Lengths here fix the numbers the tests expect: 2.0 s at 44100 Hz is 88200 frames, 0.1 s is
    // 4410, and 3.0 s of music is 132300.
    ASSERT_TRUE(WriteSound(Path("tone44.wav"), kWav16, 44100, 2, Sine(44100, 2.0, 440)));
    ASSERT_TRUE(WriteSound(Path("sine1k.wav"), kWavFloat, 44100, 2, Sine(44100, 1.0, 1000)));
    ASSERT_TRUE(WriteSound(Path("dc48.wav"), kWavFloat, 48000, 1, Dc(48000, 1.0, 0.25f)));
    ASSERT_TRUE(WriteSound(Path("short44.wav"), kWav16, 44100, 2, Sine(44100, 0.1, 440)));
    ASSERT_TRUE(WriteSound(Path("music.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2,
                           Clicks(44100, 3.0, 4410)));
    ASSERT_TRUE(WriteSound(Path("music.opus"), SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2,
                           Clicks(48000, 3.0, 4800)));
    ASSERT_TRUE(WriteSound(Path("music.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100,
                           2, Clicks(44100, 3.0, 4410)));
    WriteBytes("bad.wav", "RIFF\x10\0\0\0WAVEfmt this is not a sound at all");
    WriteBytes("empty.ogg", "");
    // A well-formed file without a single frame, which a load must refuse just like a broken one.
    ASSERT_TRUE(WriteSound(Path("noframes.wav"), kWav16, 44100, 2, {}));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return dir_->File(name); }
  static void WriteBytes(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(Path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }

  void SetUp() override {
    // The clock mode found here is put back by TearDown, so tests of other suites in the same
    // process see the clock they had.
    wasVirtual_ = KitHarnessVirtualClock();
    // The clock is switched before Init so that the mixer runs on virtual time from its first
    // frame.
    KitHarnessUseVirtualClock(true);
    ASSERT_TRUE(kit::sound::Init(nullptr));
    // All capture sizes in the tests rest on this rate: 48 device frames per millisecond, so 10 ms
    // is 480 frames and 100 ms is 4800.
    ASSERT_EQ(kit::sound::test::DeviceRate(), 48000);
  }
  void TearDown() override {
    kit::sound::test::SetCapture(false);
    // Sounds go before Shutdown, while the mixer they belong to is still up.
    KitDeleteAllSounds(0);
    kit::sound::Shutdown();
    // Both settings apply to whatever is loaded next, so they are reset here as well: an ASSERT
    // that leaves a test early skips the test's own reset.
    KitSetCreateSoundDataType(KIT_SOUNDDATA_MEMORY);
    KitSetASyncLoadFlag(0);
    KitHarnessUseVirtualClock(wasVirtual_);
  }

  // The data type is a global setting that the load picks up, not an argument, so it is set just
  // before the load and put back to memory right after. The handle is returned unchecked, which
  // lets tests of refused files use this too; bufferNum is the number of voices that may overlap.
  static KitHandle Load(const std::string& name, int dataType = KIT_SOUNDDATA_MEMORY,
                        int bufferNum = 3) {
    KitSetCreateSoundDataType(dataType);
    KitHandle h = KitLoadSound(Path(name).c_str(), bufferNum, -1);
    KitSetCreateSoundDataType(KIT_SOUNDDATA_MEMORY);
    return h;
  }
  // Left channel of captured frame i.
  static float L(const std::vector<float>& c, size_t i) { return c.at(2 * i); }

  // Static because the suite-level setup and teardown are static; it is valid only between those
  // two.
  static TempDir* dir_;
  bool wasVirtual_ = false;
};

TempDir* VirtualSound::dir_ = nullptr;

TEST_F(VirtualSound, LoadsEveryFormatInEveryDataType) {
  struct Case {
    const char* file;
    int rate;
    int64_t frames;
    int64_t tolerance;  // lossy codecs may pad or trim their edges
  };
  // Expected frames are seconds times rate, for example 3.0 s * 48000 = 144000 for the Opus file.
  // WAV and Vorbis must hit the count exactly.
  const Case cases[] = {
      {"tone44.wav", 44100, 88200, 0},
      {"music.ogg", 44100, 132300, 0},
      {"music.opus", 48000, 144000, 2000},
      {"music.mp3", 44100, 132300, 2500},
  };
  for (const Case& c : cases) {
    for (int type = 0; type <= 2; ++type) {
      SCOPED_TRACE(std::string(c.file) + " type " + std::to_string(type));
      KitHandle h = Load(c.file, type);
      ASSERT_GT(h, 0);
      EXPECT_EQ(KitGetHandleType(h), KIT_HANDLE_SOUND);
      EXPECT_EQ(KitGetSoundFrequency(h), c.rate);
      EXPECT_NEAR(static_cast<double>(KitGetSoundTotalFrames(h)), c.frames, c.tolerance);
      // Capture is on before the play starts, so the 100 ms waited below are captured from the
      // first frame.
      kit::sound::test::SetCapture(true);
      ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
      KitWait(100);
      EXPECT_EQ(KitCheckSoundPlaying(h), 1);
      // Positions count frames of the file, not of the device: after 100 ms a 44100 Hz file stands
      // at 4410 and a 48000 Hz file at 4800.
      EXPECT_EQ(KitGetSoundPosition(h), c.rate / 10);
      std::vector<float> cap = kit::sound::test::TakeCapture();
      // The capture is in device frames of two samples each, so its size is the same whatever the
      // file's rate.
      ASSERT_EQ(cap.size(), 4800u * 2);
      float peak = 0;
      for (float x : cap) peak = std::max(peak, std::fabs(x));
      EXPECT_GT(peak, 0.15f);  // it really sounded
      EXPECT_EQ(KitDeleteHandle(h), 0);
    }
  }
}

// A sound decoded whole is made on a loader and freed where the game lets it
// go: its samples live in a mapping of their own, given back whole when freed.
TEST_F(VirtualSound, DecodedSamplesLiveInAMappingOfTheirOwn) {
  for (const char* file : {"tone44.wav", "music.ogg"}) {
    SCOPED_TRACE(file);
    auto decoder = kit::sound::Decoder::OpenFile(Path(file));
    ASSERT_TRUE(decoder);
    std::shared_ptr<kit::sound::PcmData> pcm = kit::sound::DecodeAll(*decoder);
    ASSERT_TRUE(pcm);
    // Guards the test itself: the mapping checks below are about a large block, and the shorter of
    // the two files has 88200 frames.
    ASSERT_GE(pcm->frames, 88200);
    // Address and size are noted while the data is alive, since they are needed after the release.
    // The capacity is used because the mapping spans what was allocated, not just what is filled.
    const float* samples = pcm->samples.data();
    const size_t bytes = pcm->samples.capacity() * sizeof(float);
    EXPECT_TRUE(ownmapping::EndsAtAGuardPage(samples, bytes));
    // This has to drop the last reference; if the decoder or anything else still shared the data,
    // the mapping would stay and the next check would fail.
    pcm.reset();
    EXPECT_TRUE(ownmapping::GivenBack(samples, bytes));
  }
}

TEST_F(VirtualSound, RefusesWhatIsNoSound) {
  // The refusal must come at load time for each data type, including those that do not decode the
  // whole file up front.
  for (int type = 0; type <= 2; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(Load("bad.wav", type), -1);
    EXPECT_EQ(Load("empty.ogg", type), -1);
    EXPECT_EQ(Load("missing.wav", type), -1);
    EXPECT_EQ(Load("noframes.wav", type), -1);
  }
  EXPECT_EQ(KitLoadSound("", 3, -1), -1);
  EXPECT_EQ(KitLoadSound(nullptr, 3, -1), -1);
  // Types 0 to 2 are the whole accepted range, so 3 is the first value outside it.
  EXPECT_EQ(KitSetCreateSoundDataType(3), -1);
  // A negative handle, zero, and a positive number that no load here has returned; queries and
  // setters alike answer -1 for them.
  for (KitHandle h : {-1, 0, 12345}) {
    EXPECT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), -1);
    EXPECT_EQ(KitCheckSoundPlaying(h), -1);
    EXPECT_EQ(KitGetSoundPosition(h), -1);
    EXPECT_EQ(KitGetSoundFrequency(h), -1);
    EXPECT_EQ(KitSetSoundVolume(100, h), -1);
    EXPECT_EQ(KitGetSoundTotalFrames(h), -1);
  }
  KitHandle h = Load("tone44.wav");
  EXPECT_EQ(KitPlaySound(h, 2, 1), -1);  // no such play type
}

TEST_F(VirtualSound, PositionFollowsTheClockExactly) {
  KitHandle h = Load("tone44.wav");
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
  EXPECT_EQ(KitGetSoundPosition(h), 0);
  int elapsed = 0;
  for (int step : {1, 1, 8, 40, 250, 700}) {
    KitWait(step);
    elapsed += step;
    // The expected position is taken from the total time, at 44.1 frames per millisecond and
    // rounded down. After steps of 1, 1 and 8 ms it is 441; rounding each step by itself would
    // give 44 + 44 + 352 = 440, so a mixer that drops the fractions fails here.
    const int64_t pos = elapsed * 441 / 10;
    EXPECT_EQ(KitGetSoundPosition(h), pos) << elapsed;
    // Time is derived from the rounded-down position, so it can lag by one: after 1 ms the
    // position is 44 and 44 * 1000 / 44100 gives 0.
    EXPECT_EQ(KitGetSoundTimeMs(h), pos * 1000 / 44100);
  }
  // Sub-millisecond steps of the clock add up the same way.
  for (int i = 0; i < 40; ++i) KitHarnessAdvanceClock(250);
  // Forty steps of 250 microseconds are 10 ms, which brings the total to 1010 ms and the position
  // to 44541.
  EXPECT_EQ(KitGetSoundPosition(h), (elapsed + 10) * 441 / 10);
}

TEST_F(VirtualSound, FrequencyChangeMovesThePositionAtThePlayRate) {
  KitHandle h = Load("tone44.wav");
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
  // What the play scene does for hi-speed: restore, then scale the own rate.
  ASSERT_EQ(KitSetSoundFrequency(-1, h), 0);
  // 44100 * 1.1 is 48510. Reading the rate right after the restore makes the factor apply to the
  // file's own rate and not to an earlier scaled one.
  ASSERT_EQ(KitSetSoundFrequency(static_cast<int>(KitGetSoundFrequency(h) * 1.1), h), 0);
  EXPECT_EQ(KitGetSoundFrequency(h), 48510);
  KitWait(1000);
  EXPECT_EQ(KitGetSoundPosition(h), 48510);
  // Music time = position / play rate: one second.
  EXPECT_DOUBLE_EQ(static_cast<double>(KitGetSoundPosition(h)) / KitGetSoundFrequency(h), 1.0);
  ASSERT_EQ(KitSetSoundFrequency(-1, h), 0);
  EXPECT_EQ(KitGetSoundFrequency(h), 44100);
  KitWait(100);
  // The rate change must not rescale the place already reached: 48510 frames from the fast second
  // stay, and 100 ms at 44100 Hz add 4410.
  EXPECT_EQ(KitGetSoundPosition(h), 48510 + 4410);
  // A refused rate leaves the current one in force. Of the negative values, -1 is the one with a
  // meaning (restore), so -2 is an error.
  for (int bad : {0, -2, 50, 100000000}) {
    EXPECT_EQ(KitSetSoundFrequency(bad, h), -1) << bad;
    EXPECT_EQ(KitGetSoundFrequency(h), 44100);
  }
}

TEST_F(VirtualSound, ResamplingKeepsASineClean) {
  // A 1 kHz / 1.5 kHz sine played at 1.1x: every output frame against the
  // exact sine at the source position. Linear interpolation misses by ~3e-3.
  KitHandle h = Load("sine1k.wav");
  ASSERT_EQ(KitSetSoundFrequency(48510, h), 0);
  kit::sound::test::SetCapture(true);
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
  KitWait(200);
  std::vector<float> cap = kit::sound::test::TakeCapture();
  ASSERT_EQ(cap.size(), 9600u * 2);
  double worst = 0;
  // The comparison starts at frame 4, so the very first output frames of the new voice do not
  // count.
  for (size_t i = 4; i < 9600; ++i) {
    // Each output frame moves 48510 / 48000 = 1.010625 source frames, so output frame 4800 must
    // hold the sine's value at source frame 4851.
    double src = static_cast<double>(i) * 48510 / 48000;  // source frame
    double l = 0.5 * std::sin(2 * M_PI * 1000 * src / 44100);
    double r = 0.5 * std::sin(2 * M_PI * 1500 * src / 44100);
    worst = std::max({worst, std::fabs(cap[2 * i] - l), std::fabs(cap[2 * i + 1] - r)});
  }
  // The bound is ten times tighter than the error quoted above for linear interpolation, so
  // falling back to that would fail.
  EXPECT_LT(worst, 3e-4);
}

TEST_F(VirtualSound, SeeksWhilePlayingAndWhileStopped) {
  KitHandle h = Load("tone44.wav");
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
  KitWait(100);
  ASSERT_EQ(KitSetSoundPosition(30000, h), 0);
  EXPECT_EQ(KitGetSoundPosition(h), 30000);  // at once, before the mixer has moved
  KitWait(10);
  EXPECT_EQ(KitGetSoundPosition(h), 30441);
  ASSERT_EQ(KitSetSoundTimeMs(500, h), 0);
  EXPECT_EQ(KitGetSoundPosition(h), 22050);
  KitWait(20);
  // From 22050 the 20 ms add 882 frames, giving 22932, which is exactly 520 ms.
  EXPECT_EQ(KitGetSoundTimeMs(h), 520);
  // Stop keeps the place; a play that is not from the top resumes there.
  ASSERT_EQ(KitStopSound(h), 0);
  EXPECT_EQ(KitCheckSoundPlaying(h), 0);
  EXPECT_EQ(KitGetSoundPosition(h), 22932);
  KitWait(50);
  EXPECT_EQ(KitGetSoundPosition(h), 22932);
  ASSERT_EQ(KitSetSoundPosition(44100, h), 0);  // the preview's seek to the hook
  // The last argument chooses the start: 0 goes on from the stored place, so 10 ms later the
  // position is 44100 + 441, while 1 begins at frame 0.
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 0), 0);
  KitWait(10);
  EXPECT_EQ(KitGetSoundPosition(h), 44541);
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);  // from the top: a new voice
  KitWait(10);
  EXPECT_EQ(KitGetSoundPosition(h), 441);
  // Past the end is the end.
  ASSERT_EQ(KitStopSound(h), 0);
  // An oversized position is accepted and clamped to the sound's length rather than refused.
  ASSERT_EQ(KitSetSoundPosition(1 << 30, h), 0);
  EXPECT_EQ(KitGetSoundPosition(h), 88200);
}

TEST_F(VirtualSound, LoopWrapsAndOnceSoundEnds) {
  KitHandle loop = Load("short44.wav");
  KitHandle once = Load("short44.wav");
  ASSERT_EQ(KitGetSoundTotalFrames(loop), 4410);
  ASSERT_EQ(KitPlaySound(loop, KIT_PLAYTYPE_LOOP, 1), 0);
  ASSERT_EQ(KitPlaySound(once, KIT_PLAYTYPE_BACK, 1), 0);
  // One millisecond short of the 100 ms length: 99 * 44.1 is 4365.9, reported as 4365.
  KitWait(99);
  EXPECT_EQ(KitCheckSoundPlaying(once), 1);
  EXPECT_EQ(KitGetSoundPosition(once), 4365);
  KitWait(2);
  EXPECT_EQ(KitCheckSoundPlaying(once), 0);
  EXPECT_EQ(KitGetSoundPosition(once), 4410);  // stays at its end
  // 150 ms have passed in all, which is 6615 frames: one full pass of 4410 and 2205 into the
  // second.
  KitWait(49);
  EXPECT_EQ(KitCheckSoundPlaying(loop), 1);
  EXPECT_EQ(KitGetSoundPosition(loop), 6615 - 4410);
  KitWait(1000);
  // One more second is 44100 frames, exactly ten passes, so the loop must be back at 2205; a wrap
  // that lost or gained a frame each time would be ten off.
  EXPECT_EQ(KitGetSoundPosition(loop), (6615 + 44100) % 4410);
  // A once-sound at its end plays again from the start.
  ASSERT_EQ(KitPlaySound(once, KIT_PLAYTYPE_BACK, 0), 0);
  KitWait(10);
  EXPECT_EQ(KitGetSoundPosition(once), 441);
}

TEST_F(VirtualSound, BlockingPlayReturnsAtTheEnd) {
  KitHandle h = Load("short44.wav");
  int64_t before = KitGetNowMicroseconds();
  // This play type returns only once the sound has ended. No wait is made here, so the call itself
  // has to move the virtual clock.
  ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_NORMAL, 1), 0);
  int64_t took = KitGetNowMicroseconds() - before;
  EXPECT_GE(took, 100000);
  // The sound lasts 100 ms; the 2 ms above that leave room for the steps in which the call waits.
  EXPECT_LE(took, 102000);
  EXPECT_EQ(KitCheckSoundPlaying(h), 0);
}

TEST_F(VirtualSound, VoicesOverlapUpToBufferNum) {
  // Each voice of the level sound adds exactly 0.25 (48 kHz: no resampling).
  KitHandle h = Load("dc48.wav", KIT_SOUNDDATA_MEMORY, 2);
  kit::sound::test::SetCapture(true);
  // With two voices allowed, plays start at 0, 10 and 20 ms, and the third has to push one out.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
    KitWait(10);
  }
  EXPECT_EQ(KitCheckSoundPlaying(h), 1);
  EXPECT_EQ(KitGetSoundPosition(h), 480);  // the newest voice
  std::vector<float> cap = kit::sound::test::TakeCapture();
  ASSERT_EQ(cap.size(), 1440u * 2);
  // Frames 240, 720 and 1200 lie 5 ms after each start, so they read one voice, then two, then
  // still two.
  EXPECT_FLOAT_EQ(L(cap, 240), 0.25f);
  EXPECT_FLOAT_EQ(L(cap, 720), 0.5f);
  // The third play took the oldest voice's place (it fades out in 2 ms).
  EXPECT_FLOAT_EQ(L(cap, 1200), 0.5f);
  EXPECT_FLOAT_EQ(L(cap, 1439), 0.5f);
  ASSERT_EQ(KitStopSound(h), 0);
  KitWait(10);
  // Taking a capture empties it, so this one holds just the 480 frames since the stop. Frame 120
  // is 2.5 ms in, past the 2 ms fade.
  cap = kit::sound::test::TakeCapture();
  ASSERT_EQ(cap.size(), 480u * 2);
  EXPECT_EQ(L(cap, 120), 0.0f);
  EXPECT_EQ(L(cap, 479), 0.0f);
  EXPECT_EQ(KitCheckSoundPlaying(h), 0);
}

TEST_F(VirtualSound, VolumeFollowsItsCurve) {
  struct Case {
    int set;
    int get;
    float level;
  };
  // The level goes with the square of the setting: 128 gives 0.25 * (128 / 255)^2, about 0.063,
  // rather than half of 0.25. Settings outside 0 to 255 are clamped, and the getter shows the
  // clamped value.
  const Case cases[] = {
      {255, 255, 0.25f},
      {128, 128, 0.25f * (128.0f / 255) * (128.0f / 255)},
      {300, 255, 0.25f},
      {0, 0, 0.0f},
      {-20, 0, 0.0f},  // negative is silence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    KitHandle h = Load("dc48.wav");
    ASSERT_EQ(KitSetSoundVolume(c.set, h), 0);
    EXPECT_EQ(KitGetSoundVolume(h), c.get);
    // Turning capture on has to start an empty one, because the fade waited for at the end of the
    // previous case was mixed with capture still on.
    kit::sound::test::SetCapture(true);
    ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_BACK, 1), 0);
    KitWait(10);
    std::vector<float> cap = kit::sound::test::TakeCapture();
    EXPECT_FLOAT_EQ(L(cap, 0), c.level);  // a new voice starts at its level
    EXPECT_FLOAT_EQ(L(cap, 479), c.level);
    // A change while playing glides there within one chunk.
    ASSERT_EQ(KitSetSoundVolume(255, h), 0);
    KitWait(30);
    cap = kit::sound::test::TakeCapture();
    EXPECT_FLOAT_EQ(L(cap, 1439), 0.25f);
    KitDeleteHandle(h);
    // Without this wait the deleted voice would still be fading when the next case reads its first
    // frame.
    KitWait(5);  // its stop fade
  }
}

TEST_F(VirtualSound, CompressedAndStreamedPlayTheSameSamplesAsMemory) {
  // A play with a seek, a loop wrap and a rate change; every data type must
  // give the very same mixed samples.
  // Vorbis and MP3 matter most: libsndfile's own seeks there are not exact.
  for (const char* file : {"tone44.wav", "music.ogg", "music.mp3"}) {
    std::vector<float> reference;
    for (int type = 0; type <= 2; ++type) {
      SCOPED_TRACE(std::string(file) + " type " + std::to_string(type));
      KitHandle h = Load(file, type);
      ASSERT_GT(h, 0);
      const int64_t total = KitGetSoundTotalFrames(h);
      kit::sound::test::SetCapture(true);
      ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_LOOP, 1), 0);
      KitWait(700);
      // Seeking to 2000 frames before the end makes the loop wrap soon after: in a file of 88200
      // frames, 86200 + 22050 wraps to 20050.
      ASSERT_EQ(KitSetSoundPosition(total - 2000, h), 0);
      KitWait(500);
      EXPECT_EQ(KitGetSoundPosition(h), (total - 2000 + 22050) % total);
      ASSERT_EQ(KitSetSoundFrequency(48510, h), 0);
      KitWait(500);
      // By now the position is 20050 + 24255 = 44305, so this seek goes backwards, at the raised
      // rate; the 300 ms after it cover 14553 frames.
      ASSERT_EQ(KitSetSoundPosition(30011, h), 0);  // back again
      KitWait(300);
      EXPECT_EQ(KitGetSoundPosition(h), 30011 + 14553);
      std::vector<float> cap = kit::sound::test::TakeCapture();
      // The waits add up to 2000 ms, which is 96000 device frames.
      ASSERT_EQ(cap.size(), 96000u * 2);
      // Type 0 runs first in the loop and supplies the reference that the other two are compared
      // with, bit for bit.
      if (type == 0) {
        reference = cap;
      } else {
        size_t firstDiff = cap.size();
        // Stopping at the first difference reports one index that shows where in the play the
        // types part, instead of thousands of failures.
        for (size_t i = 0; i < cap.size(); ++i)
          if (cap[i] != reference[i]) {
            firstDiff = i;
            break;
          }
        EXPECT_EQ(firstDiff, cap.size()) << "first differing sample";
      }
      KitDeleteHandle(h);
      KitWait(5);  // its stop fade
    }
  }
  // A stream that ran dry would leave gaps, so the count is checked over all the files together.
  EXPECT_EQ(kit::sound::test::StreamUnderruns(), 0);
}

TEST_F(VirtualSound, LoadsInTheBackground) {
  KitSetASyncLoadFlag(1);
  KitHandle good = Load("tone44.wav", KIT_SOUNDDATA_MEMORY);
  KitHandle streamed = Load("music.ogg", KIT_SOUNDDATA_STREAM);
  KitHandle bad = Load("bad.wav");
  // The flag matters at the moment of loading, so it can be cleared while the three loads are
  // still under way.
  KitSetASyncLoadFlag(0);
  ASSERT_GT(good, 0);
  ASSERT_GT(streamed, 0);
  ASSERT_GT(bad, 0);  // the failure shows once the load has run
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitCheckHandleASyncLoad(good), 0);
  EXPECT_EQ(KitCheckHandleASyncLoad(streamed), 0);
  EXPECT_EQ(KitGetSoundTotalFrames(good), 88200);
  EXPECT_EQ(KitGetSoundTotalFrames(streamed), 132300);
  // A load that fails in the background turns its handle invalid, and from then on it answers like
  // an unknown one.
  EXPECT_EQ(KitCheckSoundPlaying(bad), -1);
  ASSERT_EQ(KitPlaySound(streamed, KIT_PLAYTYPE_BACK, 1), 0);
  KitWait(50);
  EXPECT_EQ(KitGetSoundPosition(streamed), 2205);
}

TEST_F(VirtualSound, SettingsMadeWhileLoadingApplyOnceLoaded) {
  KitSetASyncLoadFlag(1);
  KitHandle h = Load("tone44.wav");
  ASSERT_EQ(KitSetSoundVolume(128, h), 0);
  ASSERT_EQ(KitSetSoundFrequency(48510, h), 0);
  KitSetASyncLoadFlag(0);
  KitWaitASyncLoadAll();
  // The values are read after the load has finished, so a load that put the file's own rate of
  // 44100 over the early setting would be caught.
  EXPECT_EQ(KitGetSoundVolume(h), 128);
  EXPECT_EQ(KitGetSoundFrequency(h), 48510);
}

TEST_F(VirtualSound, DeletingAPlayingSoundStopsIt) {
  for (int type = 0; type <= 2; ++type) {
    SCOPED_TRACE(type);
    KitHandle h = Load("music.ogg", type);
    KitHandle keep = Load("music.ogg", type);
    ASSERT_EQ(KitPlaySound(h, KIT_PLAYTYPE_LOOP, 1), 0);
    KitWait(30);
    ASSERT_EQ(KitDeleteHandle(h), 0);
    // The handle is dead at once, even though its voice may still be fading out in the mixer.
    EXPECT_EQ(KitCheckSoundPlaying(h), -1);
    kit::sound::test::SetCapture(true);
    KitWait(20);
    std::vector<float> cap = kit::sound::test::TakeCapture();
    float tail = 0;
    // Skips 200 frames of two samples, about 4.2 ms, which covers the 2 ms fade; whatever follows
    // must be exact silence on both channels.
    for (size_t i = 2 * 200; i < cap.size(); ++i) tail = std::max(tail, std::fabs(cap[i]));
    EXPECT_EQ(tail, 0.0f);
    ASSERT_EQ(KitPlaySound(keep, KIT_PLAYTYPE_BACK, 1), 0);
    // Covers deletion of all sounds at once while one is playing, and shows that the other handle
    // had survived the single delete above.
    KitDeleteAllSounds(0);
    EXPECT_EQ(KitCheckSoundPlaying(keep), -1);
    KitWait(10);
  }
}

}  // namespace
