// The preview of the selected song: its hook ("SABITIME") starts 30 frames
// after the selection settles, fades in, fades out shortly before the hook's
// end and starts over.
#include <algorithm>
#include <string>

#include "app/SoundEx.h"
#include "frontend/SceneSelect.h"
#include "kit/Kit.h"
#include "play/chart/ChartText.h"

void SceneSelect::UpdatePreviewMusic() {
  SoundEx* sound = Singleton<SoundEx>::get();
  KitHandle preview = PreviewSound();

  if (previewDelay == kPreviewDelayFrames) {
    previewState = kPreviewStart;
    previewDelay = kPreviewDelayFrames + 1;
  } else if (previewDelay < kPreviewDelayFrames) {
    ++previewDelay;
  }

  const SongInfo* info = SelectedInfo();
  if (previewState == kPreviewStart) {
    // The old preview ends here; its handle is forgotten so that nothing
    // stops or deletes it again once the kit has reused the number.
    if (preview > 0) sound->Delete(preview);
    previewSoundTable.erase("prevMusic");
    preview = -1;
    // A song without its own music file has no preview.
    previewPath = info && info->useLocal
                      ? SongFilePath(info->folder, info->localMusic, "preview music")
                      : std::string();
    if (previewPath.empty()) {
      previewState = kPreviewWaitLoad;
      return;
    }
    const int volume = info->volume < 1 ? kPreviewDefaultVolume : info->volume;
    preview = sound->Load(previewPath, kSoundMusic, volume, KIT_SOUNDDATA_STREAM);
    previewSoundTable["prevMusic"] = preview;
  }

  const bool ready = previewState == kPreviewWaitLoad && preview > 0 &&
                     KitCheckHandleASyncLoad(preview) == 0;
  if (ready) {
    KitStopSound(preview);
    const double start = info ? info->sabiStart : 0.0;
    // info.data may give a hook start no sound reaches (1e400, nan): it is
    // brought into range before the conversion; the kit stops at the end.
    const double frames = KitGetSoundFrequency(preview) * start;
    const double last = 4.0e18;
    KitSetSoundPosition(frames > 0.0 ? static_cast<int64_t>(std::min(frames, last)) : 0, preview);
    sound->StartFadeIn(preview);
    sound->Update();
    KitPlaySound(preview, KIT_PLAYTYPE_BACK, 0);
    previewState = kPreviewPlaying;
    sound->Update();
  } else {
    if (previewState < kPreviewWaitLoad) ++previewState;
    if (previewState >= kPreviewPlaying) sound->Update();
  }

  const int frequency = KitGetSoundFrequency(preview);
  const double position =
      frequency > 0 ? static_cast<double>(KitGetSoundPosition(preview)) / frequency : 0.0;
  if (info && position > info->sabiEnd - kPreviewEndLead && previewState == kPreviewPlaying) {
    sound->StartFadeOut(preview);
    previewState = kPreviewFadeOut;
  }
  if (previewState >= kPreviewFadeOut) {
    if (previewState <= kPreviewFadeLast) {
      ++previewState;
    } else {
      previewState = kPreviewWaitLoad;
    }
  }
}
