// The sound layer on the headless kit and the virtual clock: volumes from the
// player's settings, fades, one-shots and load failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/SoundEx.h"
#include "AppTestSupport.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "support/HeadlessKit.h"

namespace {

using apptest::ExitCalled;

// A 16-bit stereo WAV of a quiet tone.
void WriteWav(const std::string& path, double seconds) {
  const int rate = 44100;
  const uint32_t frames = static_cast<uint32_t>(rate * seconds);
  // Two channels of two bytes make 4 bytes per frame: 2.0 s are 88200 frames and 352800 bytes.
  const uint32_t bytes = frames * 4;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36, plus the samples.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  // The format chunk is 16 bytes long: PCM (1), 2 channels, the sample rate, bytes per second,
  // bytes per frame and bits per sample. The order and widths are fixed by the WAV format.
  u32(16);
  u16(1);
  u16(2);
  u32(rate);
  u32(rate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (uint32_t i = 0; i < frames; ++i) {
    auto s = static_cast<int16_t>(3000 * std::sin(i * 0.05));
    u16(static_cast<uint16_t>(s));
    u16(static_cast<uint16_t>(s));
  }
}

class SoundLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
    // Config is one object shared by the tests of this program. Without saving the two volumes
    // here and putting them back in TearDown, one test's settings would leak into the next.
    config_ = Singleton<Config>::get();
    savedBgm_ = config_->bgm;
    savedSe_ = config_->se;
    WriteWav("music.wav", 2.0);
    WriteWav("blip.wav", 0.1);
  }
  void TearDown() override {
    config_->bgm = savedBgm_;
    config_->se = savedSe_;
    kit_.Stop();
  }

  // A piece of music, loaded and ready.
  KitHandle LoadMusic(double volume) {
    // Load only starts a background load, so the wait is needed before a test reads or sets the
    // volume of the handle.
    KitHandle h = sound.Load("music.wav", kSoundMusic, volume, KIT_SOUNDDATA_MEMORY);
    KitWaitASyncLoadAll();
    return h;
  }

  apptest::ScopedWorkFolder folder_;
  apptest::ScopedHarness harness_;
  Config* config_ = nullptr;
  SoundEx sound;

 private:
  testkit::HeadlessKit kit_;
  int savedBgm_ = 0;
  int savedSe_ = 0;
};

TEST_F(SoundLayer, LoadTracksMusicAndEffectsAndLeavesTheKitFlagsOff) {
  KitHandle music = sound.Load("music.wav", kSoundMusic, 80.0, KIT_SOUNDDATA_STREAM);
  KitHandle se = sound.Load("blip.wav", kSoundEffect, 90.0);
  // Load switches background loading on for its own call only. If the flag stayed on, later loads
  // elsewhere would return before their sound is ready.
  EXPECT_EQ(KitGetASyncLoadFlag(), 0);
  ASSERT_EQ(sound.bgmTracks.size(), 1u);
  const BgmTrack& t = sound.bgmTracks[0];
  EXPECT_EQ(t.handle, music);
  EXPECT_EQ(t.targetVolume, 80.0);
  EXPECT_EQ(t.currentVolume, 80.0);
  EXPECT_FALSE(t.fading);
  EXPECT_EQ(t.fadeStep, 0.0);
  EXPECT_EQ(sound.seHandles, (std::vector<KitHandle>{se}));
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitCheckHandleASyncLoad(music), 0);
  EXPECT_EQ(sound.Update(), 0);
}

TEST_F(SoundLayer, MusicVolumeIsAppliedOnceAndAgainWhenTheSettingChanges) {
  config_->bgm = 50;
  KitHandle music = LoadMusic(80.0);
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(music), 102);  // trunc(127.5 * 0.8)
  // Before the first Update this field held the 80 percent given to Load. For a track that is not
  // fading it now holds the kit level, on the scale up to 255.
  EXPECT_EQ(sound.bgmTracks[0].currentVolume, 102.0);
  // Unchanged level: the kit is left alone.
  KitSetSoundVolume(7, music);
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(music), 7);
  config_->bgm = 100;
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(music), 204);
}

TEST_F(SoundLayer, FirstUpdateAppliesEvenWhenPercentAndKitLevelCoincide) {
  // 0 % reads as kit level 0; comparing the two would never silence the track.
  config_->bgm = 100;
  KitHandle silent = LoadMusic(0.0);
  // The kit has to start at another level, otherwise the 0 below would not prove that Update sent
  // it.
  ASSERT_NE(KitGetSoundVolume(silent), 0);
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(silent), 0);
}

TEST_F(SoundLayer, MusicLevelsAreClampedToTheKitRange) {
  config_->bgm = 100;
  // Unclamped, 255 * 1.5 would be 382.
  KitHandle loud = LoadMusic(150.0);  // a chart may ask for more than 100 %
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(loud), 255);
  EXPECT_EQ(sound.bgmTracks[0].appliedVolume, 255);
  EXPECT_EQ(sound.bgmTracks[0].currentVolume, 255.0);
}

TEST_F(SoundLayer, SoundEffectsFollowTheSettingOnEveryUpdate) {
  config_->se = 45;
  KitHandle a = sound.Load("blip.wav", kSoundEffect, 90.0);
  KitHandle b = sound.Load("blip.wav", kSoundEffect, 100.0);
  KitWaitASyncLoadAll();
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(a), 114);  // trunc(114.75)
  // Both effects get 255 * 0.45 = 114.75, cut to 114, although they were loaded with 90 and 100.
  // Only the player's setting counts for effects.
  EXPECT_EQ(KitGetSoundVolume(b), 114);
  // Unlike the marker in the music test this one is overwritten, since effects are set again on
  // each Update.
  KitSetSoundVolume(3, a);
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(a), 114);
  config_->se = 0;
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(b), 0);
}

TEST_F(SoundLayer, FadeInStepsFromThirtyAndHoldsItsEndLevel) {
  config_->bgm = 100;
  KitHandle music = LoadMusic(85.0);
  ASSERT_TRUE(sound.StartFadeIn(music));
  BgmTrack& t = sound.bgmTracks[0];
  EXPECT_TRUE(t.fading);
  EXPECT_EQ(t.currentVolume, 30.0);
  std::vector<int> applied;
  int updatesStepping = 0;
  for (int i = 0; i < 40; ++i) {
    // The step is looked at before Update, so the update that ends the stepping is still counted.
    if (t.fadeStep != 0.0) ++updatesStepping;
    sound.Update();
    applied.push_back(KitGetSoundVolume(music));
  }
  // Update applies the current level first and then adds the step of 1.8, so the first update
  // still plays at 30 percent.
  EXPECT_EQ(applied[0], 76);  // trunc(255 * 0.30)
  EXPECT_EQ(applied[1], 81);  // trunc(255 * 0.318)
  EXPECT_EQ(applied[30], 214);  // 84.0 %
  // The update that reaches 85.8 % ends the stepping; that level stays.
  EXPECT_EQ(updatesStepping, 31);
  // From 30, 31 steps of 1.8 lead to 85.8. The fade stops at the first level past the target of 85
  // and is not pulled back to it.
  EXPECT_NEAR(t.currentVolume, 85.8, 1e-9);
  EXPECT_EQ(applied[31], 218);
  EXPECT_EQ(applied[39], 218);
  // The flag stays set after the stepping ends. That is what holds the level at 85.8 percent,
  // because a track that is not fading returns to its own volume.
  EXPECT_TRUE(t.fading);
}

TEST_F(SoundLayer, FadeOutReachesSilenceAfterSixteenUpdates) {
  config_->bgm = 100;
  KitHandle music = LoadMusic(85.0);
  ASSERT_TRUE(sound.StartFadeOut(music));
  BgmTrack& t = sound.bgmTracks[0];
  EXPECT_EQ(t.currentVolume, 85.0);
  for (int i = 1; i <= 15; ++i) sound.Update();
  EXPECT_GT(t.currentVolume, 0.0);
  EXPECT_NE(t.fadeStep, 0.0);
  EXPECT_GT(KitGetSoundVolume(music), 0);
  sound.Update();
  EXPECT_LE(t.currentVolume, 0.0);
  EXPECT_EQ(t.fadeStep, 0.0);
  // The level is applied before it is lowered, so the sixteenth update brings it to zero but the
  // kit hears of it only in this seventeenth one.
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(music), 0);
  // A handle that is not among the tracks is refused.
  EXPECT_FALSE(sound.StartFadeOut(music + 1000));
}

TEST_F(SoundLayer, AFadeLeftByTheSceneGoesBackToTheTrackLevel) {
  config_->bgm = 100;
  KitHandle music = LoadMusic(80.0);
  sound.StartFadeIn(music);
  sound.Update();
  ASSERT_EQ(KitGetSoundVolume(music), 76);
  // Clearing the flag is all that a scene does to give up a fade. The next Update goes straight to
  // the track's 80 percent, 255 * 0.8 = 204, without stepping.
  sound.bgmTracks[0].fading = false;
  sound.Update();
  EXPECT_EQ(KitGetSoundVolume(music), 204);
}

TEST_F(SoundLayer, OneShotPlaysAndIsDeletedInTheFirstUpdateAfterItEnds) {
  config_->se = 100;
  sound.PlayOneShot("blip.wav");
  ASSERT_EQ(sound.oneShots.size(), 1u);
  KitHandle h = sound.oneShots[0];
  // It plays as soon as the call returns, so this load did not run in the background.
  EXPECT_EQ(KitCheckSoundPlaying(h), 1);
  EXPECT_EQ(KitGetSoundVolume(h), 255);
  sound.Update();
  EXPECT_EQ(sound.oneShots.size(), 1u);
  KitHarnessAdvanceClock(200000);  // past its 0.1 s
  // The sound has to be over before Update runs, so that the removal below can be put down to that
  // Update.
  ASSERT_EQ(KitCheckSoundPlaying(h), 0);
  sound.Update();
  EXPECT_TRUE(sound.oneShots.empty());
  EXPECT_EQ(KitGetHandleType(h), 0);  // deleted
}

TEST_F(SoundLayer, OneShotThatCannotLoadIsNotKept) {
  sound.PlayOneShot("missing.wav");
  EXPECT_TRUE(sound.oneShots.empty());
  // With background loading left on by a caller, the failure shows up later.
  KitSetASyncLoadFlag(1);
  sound.PlayOneShot("missing.wav");
  KitSetASyncLoadFlag(0);
  // The handle is kept because the load has not failed yet when PlayOneShot returns. Update drops
  // it once the failure is known.
  ASSERT_EQ(sound.oneShots.size(), 1u);
  KitWaitASyncLoadAll();
  sound.Update();
  EXPECT_TRUE(sound.oneShots.empty());
  // A missing one-shot stays silent, whereas a failure in Load shows a box and ends the program.
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

TEST_F(SoundLayer, DeleteForgetsTheHandle) {
  KitHandle music = LoadMusic(80.0);
  KitHandle se = sound.Load("blip.wav", kSoundEffect, 90.0);
  KitHandle se2 = sound.Load("blip.wav", kSoundEffect, 90.0);
  sound.Delete(se);
  // Each Load of the same file gives its own handle, so deleting one leaves the other tracked.
  EXPECT_EQ(sound.seHandles, (std::vector<KitHandle>{se2}));
  sound.Delete(music);
  EXPECT_TRUE(sound.bgmTracks.empty());
  EXPECT_EQ(KitGetHandleType(music), 0);
  KitWaitASyncLoadAll();
  EXPECT_EQ(sound.Update(), 0);
}

TEST_F(SoundLayer, LoadFailureShowsTheBoxAndEndsWithMinusOne) {
  try {
    sound.Load("", kSoundEffect, 100.0);
    FAIL() << "the load returned";
  } catch (const ExitCalled& e) {
    // The exit arrives here as an exception, which lets the test check its code and carry on.
    EXPECT_EQ(e.code, -1);
  }
  // The flag is switched off on the failure path too.
  EXPECT_EQ(KitGetASyncLoadFlag(), 0);
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "SoundEx内エラー\n音データの読み込みに失敗しました。\nファイル名：\n終了します。");
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].style, KIT_MB_OK | KIT_MB_ICONERROR);
  EXPECT_TRUE(sound.seHandles.empty());
}

}  // namespace
