/*
 * Loaded handles go into one of three lists: music tracks, effects and one-shots. Update walks
 * them to set volumes, step fades and free finished one-shots, so nothing moves unless it is
 * called regularly. A handle still loading is passed over and gets its volume in a later update.
 * StartFadeIn and StartFadeOut only set a track's fields; the fade itself happens in Update.
 */
#include "app/SoundEx.h"

#include <algorithm>
#include <string>

#include "app/Config.h"
#include "kit/KitCore.h"
#include "kit/KitSound.h"
#include "kit/KitWindow.h"

namespace {

constexpr int kBufferCount = 3;

// A level for the kit's 0..255, truncated toward zero.
int ToKitVolume(double v) {
  if (!(v > 0.0)) return 0;  // negative, zero and NaN are silence
  if (v >= 255.0) return 255;
  return static_cast<int>(v);
}

// A track's percentage of the player's full music level.
int KitLevel(double full, double percent) { return ToKitVolume(full * percent / 100.0); }

// A setting of 80 gives 204.0; KitLevel then turns a track at 50 percent into 102.
double FullLevel(int settingPercent) { return settingPercent * 255.0 / 100.0; }

bool StillLoading(KitHandle handle) { return KitCheckHandleASyncLoad(handle) == 1; }

[[noreturn]] void LoadFailed(const std::string& path) {
  std::string text = "SoundEx内エラー\n音データの読み込みに失敗しました。\nファイル名：";
  text += path;
  text += "\n終了します。";
  KitMessageBox(KitGetMainWindowHandle(), text.c_str(), "Error", KIT_MB_OK | KIT_MB_ICONERROR);
  KitExitProcess(-1);
}

}  // namespace

KitHandle SoundEx::Load(std::string path, int kind, double volume, int dataType) {
  // Both settings outlast the call, so they are put back right after the load; otherwise
  // PlayOneShot would load with them too.
  KitSetCreateSoundDataType(dataType);
  KitSetASyncLoadFlag(1);
  KitHandle handle = KitLoadSound(path.c_str(), kBufferCount, -1);
  KitSetCreateSoundDataType(KIT_SOUNDDATA_MEMORY);
  KitSetASyncLoadFlag(0);
  if (handle == -1) LoadFailed(path);

  // Any other kind is treated as an effect.
  if (kind == kSoundMusic) {
    BgmTrack track;
    track.handle = handle;
    track.targetVolume = volume;
    track.currentVolume = volume;
    bgmTracks.push_back(track);
  } else {
    seHandles.push_back(handle);
  }
  return handle;
}

void SoundEx::PlayOneShot(std::string path) {
  KitHandle handle = KitLoadSound(path.c_str(), kBufferCount, -1);
  // A sound that cannot be loaded would sit in the list for good.
  if (handle == -1) return;
  // Set once, before playing: Update does not touch the volume of one-shots.
  KitSetSoundVolume(ToKitVolume(FullLevel(Singleton<Config>::get()->se)), handle);
  KitPlaySound(handle, KIT_PLAYTYPE_BACK, 1);
  oneShots.push_back(handle);
}

void SoundEx::Delete(KitHandle handle) {
  KitDeleteHandle(handle);
  auto se = std::find(seHandles.begin(), seHandles.end(), handle);
  if (se != seHandles.end()) seHandles.erase(se);
  // The handle's kind is not known here, so both lists are searched.
  std::erase_if(bgmTracks, [handle](const BgmTrack& t) { return t.handle == handle; });
}

int SoundEx::Update() {
  const Config* config = Singleton<Config>::get();
  int result = 0;

  const double bgmFull = FullLevel(config->bgm);
  for (BgmTrack& track : bgmTracks) {
    if (StillLoading(track.handle)) {
      result = -1;
      continue;
    }
    if (track.fading) {
      // Applied before the step, so a fade-in is heard at 30 percent first. With a target of 100
      // it takes 39 steps and rests at 100.2, which ToKitVolume caps at 255.
      int level = KitLevel(bgmFull, track.currentVolume);
      KitSetSoundVolume(level, track.handle);
      track.appliedVolume = level;
      track.currentVolume += track.fadeStep;
      // The end level keeps being applied: slightly above the target, or silence.
      if (track.currentVolume >= track.targetVolume || track.currentVolume <= 0.0)
        track.fadeStep = 0.0;
    } else {
      int level = KitLevel(bgmFull, track.targetVolume);
      // Compared with what the kit really got, so the first update always applies.
      if (level != track.appliedVolume) {
        KitSetSoundVolume(level, track.handle);
        track.appliedVolume = level;
        // Holds a kit level from here on, not a percentage; both fade starters overwrite it before
        // Update reads it as a percentage.
        track.currentVolume = level;
      }
    }
  }

  const int seLevel = ToKitVolume(FullLevel(config->se));
  for (KitHandle handle : seHandles) {
    if (StillLoading(handle)) {
      result = -1;
      continue;
    }
    KitSetSoundVolume(seLevel, handle);
  }

  std::erase_if(oneShots, [](KitHandle handle) {
    // Asked first, because a sound still loading is not playing either and would be deleted as
    // finished.
    if (StillLoading(handle)) return false;
    // Stopped, or a background load that failed and took its handle with it.
    if (KitCheckSoundPlaying(handle) == 1) return false;
    KitDeleteHandle(handle);
    return true;
  });
  return result;
}

BgmTrack* SoundEx::FindTrack(KitHandle handle) {
  for (BgmTrack& track : bgmTracks) {
    // Points into bgmTracks, so it is good only until a track is added or removed.
    if (track.handle == handle) return &track;
  }
  return nullptr;
}

bool SoundEx::StartFadeIn(KitHandle handle) {
  BgmTrack* track = FindTrack(handle);
  if (!track) return false;
  track->fading = true;
  track->fadeStep = kFadeInStep;
  track->currentVolume = kFadeInStart;
  return true;
}

bool SoundEx::StartFadeOut(KitHandle handle) {
  BgmTrack* track = FindTrack(handle);
  if (!track) return false;
  track->fading = true;
  track->fadeStep = kFadeOutStep;
  // Starts at the track's own volume whatever was playing. From 80, fifteen updates go down to 2.2
  // and the sixteenth applies silence.
  track->currentVolume = track->targetVolume;
  return true;
}
