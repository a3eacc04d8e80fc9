// The game's sound layer over the kit: loads sounds in the background, keeps
// every sound effect and piece of music at the player's volume settings, runs
// music fades and plays one-shot sounds that delete themselves.
#pragma once
#include <string>
#include <vector>

#include "app/Singleton.h"
#include "kit/KitTypes.h"

// Kinds of SoundEx::Load.
enum SoundKind : int {
  kSoundMusic = 0,   // volume follows Config::bgm and the track's own percentage
  kSoundEffect = 1,  // volume follows Config::se
};

// One piece of music.
struct BgmTrack {
  KitHandle handle = -1;
  double targetVolume = 0.0;   // the music's own volume in percent
  // While fading: the percentage applied this update. Otherwise: the kit
  // volume (0..255) applied last.
  double currentVolume = 0.0;
  bool fading = false;  // set by a scene to start a fade
  double fadeStep = 0.0;  // percentage points per update; 0.0 once the fade has ended
  // Kit volume handed to the kit last; -1 before the first update.
  int appliedVolume = -1;
};

class SoundEx {
 public:
  // Fades as the scenes start them (see StartFadeIn / StartFadeOut).
  static constexpr double kFadeInStart = 30.0;
  static constexpr double kFadeInStep = 1.8;
  static constexpr double kFadeOutStep = -50.0 / 9.0;

  std::vector<KitHandle> seHandles;
  std::vector<BgmTrack> bgmTracks;
  std::vector<KitHandle> oneShots;

  // Loads a sound in the background. kind: kSoundMusic or kSoundEffect;
  // volume: percent, music only; dataType: the kit's KIT_SOUNDDATA_* for this
  // load. A sound that cannot be loaded shows an error box and ends the game
  // with -1. The handle may still be loading.
  KitHandle Load(std::string path, int kind, double volume, int dataType = 0);
  // Loads and plays a sound once at the effect volume; it is deleted once it
  // has stopped. A sound that cannot be loaded is skipped silently.
  void PlayOneShot(std::string path);
  // Deletes the kit handle and forgets it.
  void Delete(KitHandle handle);
  // Applies the volumes, advances fades and deletes finished one-shots.
  // -1 when some tracked sound is still loading, else 0.
  int Update();

  // The track of a music handle, null when it is not tracked.
  BgmTrack* FindTrack(KitHandle handle);
  // Fade-in from 30 % by 1.8 points an update; fade-out from the track's own
  // volume down to silence over 16 updates. False when the handle is not music.
  bool StartFadeIn(KitHandle handle);
  bool StartFadeOut(KitHandle handle);
};
