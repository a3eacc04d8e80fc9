// The preview of the selected song: the 30-frame delay, the hook's start, the
// fade in, the fade out before the hook's end and the loop, song changes and
// songs without a preview, on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SceneSelectFixture.h"

namespace {

using selecttest::SceneSelectFixture;
using S = SceneSelect;

class SceneSelectPreview : public SceneSelectFixture {
 protected:
  void SetUp() override {
    SceneSelectFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    EnterScene();
    scene_->selectState = kSelectSong;
    SelectSong("sample_four");
    info_ = &scene_->songTable.songInfos[SongIndex("sample_four")];
    saved_ = *info_;
  }
  void TearDown() override {
    if (info_) {
      const KitHandle jacket = info_->jacketImage;
      *info_ = saved_;
      info_->jacketImage = jacket;
    }
    SceneSelectFixture::TearDown();
  }
  // Seconds into the preview sound.
  double Position() const {
    const KitHandle h = scene_->PreviewSound();
    return static_cast<double>(KitGetSoundPosition(h)) / KitGetSoundFrequency(h);
  }
  BgmTrack* Track() { return Singleton<SoundEx>::get()->FindTrack(scene_->PreviewSound()); }
  // Runs the frames up to the start of the preview and lets it load.
  void UntilLoaded() {
    Frames(31);
    ASSERT_EQ(scene_->previewState, S::kPreviewWaitLoad);
    ASSERT_GT(scene_->PreviewSound(), 0);
    KitWaitASyncLoadAll();
  }

  SongInfo* info_ = nullptr;
  SongInfo saved_;
};

TEST_F(SceneSelectPreview, TheHookStartsAfterThirtyFramesFadesInAndLoops) {
  ASSERT_GT(info_->sabiStart, 1.0);
  info_->sabiEnd = info_->sabiStart + 1.0;  // a short hook keeps the test short
  Frames(30);
  EXPECT_EQ(scene_->PreviewSound(), -1);
  EXPECT_EQ(scene_->previewDelay, 30);
  Frame();
  EXPECT_EQ(scene_->previewDelay, 31);
  EXPECT_EQ(scene_->previewPath, "score\\sample_four\\music.ogg");
  EXPECT_EQ(scene_->previewState, S::kPreviewWaitLoad);
  KitWaitASyncLoadAll();

  Frame();
  ASSERT_EQ(scene_->previewState, S::kPreviewPlaying);
  EXPECT_EQ(KitCheckSoundPlaying(scene_->PreviewSound()), 1);
  EXPECT_NEAR(Position(), info_->sabiStart, 0.05);
  BgmTrack* track = Track();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->targetVolume, 80.0);  // VOLUME of info.data
  EXPECT_TRUE(track->fading);
  EXPECT_DOUBLE_EQ(track->fadeStep, SoundEx::kFadeInStep);
  // 30 % applied at the start, then 1.8 points each update.
  EXPECT_NEAR(track->currentVolume, 30.0 + 2 * 1.8, 1e-9);
  Frames(10);
  EXPECT_NEAR(track->currentVolume, 30.0 + 12 * 1.8, 1e-9);

  // 0.3 s before the hook's end the fade out starts, 19 frames later the hook again.
  int frames = 11;
  while (scene_->previewState == S::kPreviewPlaying && frames < 200) {
    Frame();
    ++frames;
  }
  ASSERT_EQ(scene_->previewState, S::kPreviewFadeOut + 1);
  EXPECT_NEAR(frames / 60.0, 0.7, 0.05);
  EXPECT_DOUBLE_EQ(track->fadeStep, SoundEx::kFadeOutStep);
  const KitHandle handle = scene_->PreviewSound();
  Frames(17);
  EXPECT_EQ(scene_->previewState, S::kPreviewFadeLast + 1);
  Frame();
  EXPECT_EQ(scene_->previewState, S::kPreviewWaitLoad);
  Frame();
  EXPECT_EQ(scene_->previewState, S::kPreviewPlaying);
  EXPECT_EQ(scene_->PreviewSound(), handle);  // the same sound, not loaded again
  EXPECT_NEAR(Position(), info_->sabiStart, 0.05);
  EXPECT_NEAR(Track()->currentVolume, 30.0 + 2 * 1.8, 1e-9);
}

TEST_F(SceneSelectPreview, ASongChangeLetsTheOldPreviewPlayForThirtyFrames) {
  UntilLoaded();
  Frame();
  const KitHandle old = scene_->PreviewSound();
  ASSERT_EQ(KitCheckSoundPlaying(old), 1);

  Tap(S::kKeyRight);
  const SongInfo* next = scene_->SelectedInfo();
  ASSERT_NE(next->folder, "sample_four");
  Frames(29);
  EXPECT_EQ(scene_->PreviewSound(), old);
  EXPECT_EQ(KitCheckSoundPlaying(old), 1);
  Frame();
  EXPECT_NE(scene_->PreviewSound(), old);
  EXPECT_EQ(KitCheckSoundPlaying(old), -1);  // deleted
  EXPECT_EQ(scene_->previewPath, "score\\" + next->folder + "\\" + next->localMusic);
  KitWaitASyncLoadAll();
  Frame();
  EXPECT_EQ(KitCheckSoundPlaying(scene_->PreviewSound()), 1);
}

TEST_F(SceneSelectPreview, NoUseLocalMeansNoPreviewAndTheOldOneGoes) {
  UntilLoaded();
  Frame();
  const KitHandle old = scene_->PreviewSound();
  info_->useLocal = false;
  scene_->previewDelay = 0;
  Frames(31);
  EXPECT_EQ(KitCheckSoundPlaying(old), -1);
  EXPECT_EQ(scene_->PreviewSound(), -1);
  EXPECT_EQ(scene_->previewState, S::kPreviewWaitLoad);
  Frames(30);
  EXPECT_EQ(scene_->previewState, S::kPreviewWaitLoad);
  EXPECT_EQ(scene_->PreviewSound(), -1);
}

TEST_F(SceneSelectPreview, WithoutVolumeOrHookTheWholeSongPlaysAtEightyFivePercent) {
  info_->volume = 0;
  info_->sabiStart = 0.0;
  info_->sabiEnd = 999.9;
  UntilLoaded();
  Frame();
  ASSERT_EQ(scene_->previewState, S::kPreviewPlaying);
  EXPECT_EQ(Track()->targetVolume, 85.0);
  EXPECT_NEAR(Position(), 0.0, 0.05);
  Frames(120);
  EXPECT_EQ(scene_->previewState, S::kPreviewPlaying);
  EXPECT_NEAR(Position(), 2.0, 0.1);
  // Once faded in, the music holds its own volume.
  EXPECT_GE(Track()->currentVolume, 85.0);
  EXPECT_DOUBLE_EQ(Track()->fadeStep, 0.0);
}

TEST_F(SceneSelectPreview, GoingBackToTheGenresStopsThePreview) {
  UntilLoaded();
  Frame();
  const KitHandle handle = scene_->PreviewSound();
  Tap(S::kKeyEsc);
  EXPECT_EQ(scene_->selectState, kSelectGenre);
  EXPECT_EQ(KitCheckSoundPlaying(handle), 0);
  EXPECT_EQ(scene_->previewState, 0);
  EXPECT_EQ(KitCheckSoundPlaying(scene_->Sound("genreSelectbgm")), 1);
}

}  // namespace
