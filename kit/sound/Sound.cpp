// The kit's sound handles. A sound holds its decoded (or compressed, or
// streamed) data and up to `bufferNum` voices; the mixer plays the voices.
//
// Volume curve: kit volume v (0..255) plays at gain (v / 255)^2, i.e.
// 20·log10((v / 255)^2) dB: 255 is 0 dB, 128 about -12 dB, 64 about -24 dB,
// 0 silence. Loudness is heard roughly as the square root of power, so the
// game's linear volume percentages sound about even across the slider.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitSound.h"
#include "kit/internal/Handles.h"
#include "kit/internal/WholeFile.h"
#include "kit/sound/Engine.h"
#include "kit/sound/Mixer.h"

namespace kit::sound {
namespace {

constexpr int kMaxBufferNum = 32;
constexpr int kMinFrequency = 100;

std::atomic<int> gDataType{KIT_SOUNDDATA_MEMORY};

// State behind one sound handle, guarded by its mutex. Voices share params, so a change of volume
// or rate reaches those already playing, and they share source, which is not changed once
// installed.
struct Sound : kit::Object {
  std::mutex mutex;
  std::string path;
  int bufferNum = 1;
  int dataType = KIT_SOUNDDATA_MEMORY;
  std::shared_ptr<const SoundSource> source;  // null while loading
  std::shared_ptr<SoundParams> params = std::make_shared<SoundParams>();
  int volume = 255;
  int frequency = -1;     // -1: the sound's own rate
  int64_t storedPos = 0;  // position while no voice plays
  std::vector<std::shared_ptr<Voice>> voices;  // oldest first

  ~Sound() override {
    // The mixer keeps its own references; it lets the voices go at its next chunk.
    for (auto& v : voices) v->stop.store(true, std::memory_order_release);
  }
};

float GainOf(int volume) {
  if (volume <= 0) return 0.0f;
  const float x = static_cast<float>(std::min(volume, 255)) / 255.0f;
  return x * x;
}

std::shared_ptr<Sound> GetSound(KitHandle handle) {
  return kit::Get<Sound>(handle, KIT_HANDLE_SOUND);
}

// Gives null when the data cannot be opened or has no frames. For compressed and streamed sounds
// the decoder opened here only supplies rate, channels and length; each voice opens its own later.
std::shared_ptr<const SoundSource> LoadSource(const std::string& path, int type) {
  auto src = std::make_shared<SoundSource>();
  src->dataType = type;
  std::unique_ptr<Decoder> dec;
  if (type == KIT_SOUNDDATA_PRESS) {
    auto bytes = std::make_shared<LargeBytes>();
    if (!ReadAllLarge(path.c_str(), *bytes)) return nullptr;
    src->bytes = bytes;
    dec = Decoder::OpenMemory(bytes);
  } else {
    dec = Decoder::OpenFile(path);
  }
  if (!dec) return nullptr;
  src->rate = dec->rate();
  src->channels = dec->channels();
  if (type == KIT_SOUNDDATA_MEMORY) {
    auto pcm = DecodeAll(*dec);
    if (!pcm || pcm->frames == 0) return nullptr;  // nothing to play is no sound
    src->frames = pcm->frames;
    src->pcm = std::move(pcm);
  } else {
    src->frames = dec->frames();
    if (src->frames == 0) return nullptr;
    if (type == KIT_SOUNDDATA_STREAM) src->path = path;
  }
  return src;
}

void Install(Sound& s, std::shared_ptr<const SoundSource> src) {
  std::lock_guard<std::mutex> lock(s.mutex);
  s.params->rate.store(s.frequency == -1 ? src->rate : s.frequency);
  // A position set during the load could not be checked against the length, so it is limited now:
  // 5000 in a sound of 3000 frames becomes 3000.
  s.storedPos = std::clamp<int64_t>(s.storedPos, 0, src->frames);
  s.source = std::move(src);
}

// A voice counts as ended as soon as its stop is asked for, though the mixer may still be fading
// it out.
bool Playing(const Voice& v) {
  return !v.finished.load(std::memory_order_acquire) && !v.stop.load(std::memory_order_relaxed);
}

// Forgets finished voices; a newest voice that ran to its end leaves the
// position at the end. Sound mutex held.
void Prune(Sound& s) {
  // Has to come before the erase, which removes the voice it looks at. Only the newest voice
  // counts; an older one that ends leaves storedPos alone.
  if (!s.voices.empty() && s.source && s.voices.back()->finished.load(std::memory_order_acquire))
    s.storedPos = s.source->frames;
  std::erase_if(s.voices, [](const std::shared_ptr<Voice>& v) { return !Playing(*v); });
}

int64_t VoicePosition(const Voice& v) {
  const uint32_t serial = v.serial.load(std::memory_order_relaxed);
  int64_t pos;
  // The serial ties the answer to the latest seek, so that marks made before it are not taken for
  // the new position. The fallback is the seek target, which for a new voice is its start.
  if (v.log.PositionAt(EngineHeardFrame(), serial, EngineDeviceRate(), &pos)) return pos;
  return v.seekTarget.load(std::memory_order_relaxed);  // not heard yet
}

// Sound mutex held.
int64_t CurrentPosition(Sound& s) {
  Prune(s);
  if (!s.voices.empty()) return VoicePosition(*s.voices.back());
  return s.storedPos;
}

// Needs an installed source and the sound's mutex held. Compressed and streamed voices each get
// their own decoder, so that several can play at different places; null if that cannot be opened.
std::shared_ptr<Voice> MakeVoice(Sound& s, int64_t start, bool loop) {
  auto v = std::make_shared<Voice>();
  v->source = s.source;
  v->params = s.params;
  v->loop.store(loop);
  v->seekTarget.store(start);
  v->pos = start;
  if (s.source->dataType != KIT_SOUNDDATA_MEMORY) {
    std::unique_ptr<Decoder> dec = s.source->dataType == KIT_SOUNDDATA_PRESS
                                       ? Decoder::OpenMemory(s.source->bytes)
                                       : Decoder::OpenFile(s.source->path);
    if (!dec) {
      KitLogAddFormat("sound: cannot reopen %s", s.path.c_str());
      return nullptr;
    }
    v->stream = std::make_shared<Stream>(std::move(dec), s.source->frames);
    // Set before the voice reaches the mixer, so that decoding can begin at the start position.
    v->stream->SetPlayPosition(start, loop);
  }
  return v;
}

}  // namespace
}  // namespace kit::sound

using kit::sound::GetSound;
using kit::sound::Sound;

int KitSetCreateSoundDataType(int type) {
  if (type < KIT_SOUNDDATA_MEMORY || type > KIT_SOUNDDATA_STREAM) return -1;
  // Read once per load: sounds already created keep the type they were given.
  kit::sound::gDataType.store(type);
  return 0;
}

KitHandle KitLoadSound(const char* path, int bufferNum, int unionHandle) {
  if (!path || !*path) return -1;
  kit::sound::EngineCollect();
  auto s = std::make_shared<Sound>();
  s->path = path;
  s->bufferNum = std::clamp(bufferNum, 1, kit::sound::kMaxBufferNum);
  s->dataType = kit::sound::gDataType.load();
  if (KitGetASyncLoadFlag()) {
    KitHandle h = kit::AddObject(KIT_HANDLE_SOUND, s);
    if (h == -1) return -1;
    std::string p = path;
    int type = s->dataType;
    // The job holds its own reference to the sound, so deleting the handle during the load does
    // not free what Install writes to. Until Install has run, source is null and playing returns
    // -1.
    int rc = KitQueueASyncLoad(h, [s, p, type] {
      auto src = kit::sound::LoadSource(p, type);
      if (!src) {
        KitLogAddFormat("sound: cannot load %s", p.c_str());
        return false;
      }
      kit::sound::Install(*s, std::move(src));
      return true;
    });
    if (rc != 0) {
      kit::RemoveObject(h);
      return -1;
    }
    return h;
  }
  auto src = kit::sound::LoadSource(path, s->dataType);
  if (!src) {
    KitLogAddFormat("sound: cannot load %s", path);
    return -1;
  }
  // Installed before the handle exists, so a handle from a direct load can be played at once.
  kit::sound::Install(*s, std::move(src));
  return kit::AddObject(KIT_HANDLE_SOUND, s);
}

int KitPlaySound(KitHandle sound, int playType, int topPositionFlag) {
  auto s = GetSound(sound);
  if (!s) return -1;
  if (playType != KIT_PLAYTYPE_NORMAL && playType != KIT_PLAYTYPE_BACK &&
      playType != KIT_PLAYTYPE_LOOP)
    return -1;
  kit::sound::EngineCollect();
  const bool loop = playType == KIT_PLAYTYPE_LOOP;
  std::shared_ptr<kit::sound::Voice> v;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->source) return -1;
    kit::sound::Prune(*s);
    // Without topPositionFlag a sound that is playing gets no second voice. Otherwise a new voice
    // starts at 0 or at storedPos, and a stored position at the end starts over from 0.
    if (!topPositionFlag && !s->voices.empty()) {
      // Already playing from where it is: only the play type changes.
      v = s->voices.back();
      v->loop.store(loop);
    } else {
      int64_t start = topPositionFlag ? 0 : s->storedPos;
      if (start >= s->source->frames) start = 0;
      while (static_cast<int>(s->voices.size()) >= s->bufferNum) {
        // Every voice busy: the oldest makes room.
        s->voices.front()->stop.store(true, std::memory_order_release);
        s->voices.erase(s->voices.begin());
      }
      v = kit::sound::MakeVoice(*s, start, loop);
      if (!v) return -1;
      s->voices.push_back(v);
      s->storedPos = start;
      kit::sound::EngineStart(v);
    }
  }
  // Waits with the mutex released, so that other threads can stop or change the sound meanwhile.
  // The local reference keeps the voice valid even if the sound is deleted, and an engine shutdown
  // ends the wait too.
  if (playType == KIT_PLAYTYPE_NORMAL && kit::sound::EngineRunning()) {
    while (kit::sound::Playing(*v) && kit::sound::EngineRunning()) KitWait(1);
  }
  return 0;
}

int KitStopSound(KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->source) return 0;
  // Must be read before the voices are cleared. It is the position heard rather than the one
  // mixed, so a later play resumes where the listener left off.
  s->storedPos = kit::sound::CurrentPosition(*s);
  for (auto& v : s->voices) v->stop.store(true, std::memory_order_release);
  s->voices.clear();
  return 0;
}

int KitCheckSoundPlaying(KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  kit::sound::Prune(*s);
  return s->voices.empty() ? 0 : 1;
}

int KitSetSoundVolume(int volume, KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  s->volume = std::clamp(volume, 0, 255);
  // The mixer glides to the new gain over its next chunk, so the change does not click.
  s->params->gain.store(kit::sound::GainOf(s->volume));
  return 0;
}

int KitGetSoundVolume(KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  return s->volume;
}

int64_t KitGetSoundPosition(KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  return kit::sound::CurrentPosition(*s);
}

int KitSetSoundPosition(int64_t frames, KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  frames = std::max<int64_t>(frames, 0);
  if (!s->source) {
    s->storedPos = frames;  // kept for when the load ends
    return 0;
  }
  frames = std::min(frames, s->source->frames);
  // Prune may set storedPos to the end of the sound, so it has to run before the new position is
  // stored.
  kit::sound::Prune(*s);
  s->storedPos = frames;
  if (!s->voices.empty()) {
    auto& v = s->voices.back();
    // The target goes first and the serial follows with release, so the mixer cannot see the new
    // serial with the old target. Only the newest voice moves; older ones play on.
    v->seekTarget.store(frames, std::memory_order_relaxed);
    v->serial.fetch_add(1, std::memory_order_release);
    if (v->stream) {
      v->stream->SetPlayPosition(frames, v->loop.load());
      kit::sound::EngineWakeStreams();
    }
  }
  return 0;
}

int KitSetSoundTimeMs(int ms, KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  int rate;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->source) return -1;
    rate = s->source->rate;
  }
  // Called with the lock released, because KitSetSoundPosition takes the same non-recursive mutex.
  // Time counts at the sound's own rate, whatever frequency is set: 1500 ms at 44100 is frame
  // 66150.
  return KitSetSoundPosition(static_cast<int64_t>(ms) * rate / 1000, sound);
}

int KitGetSoundTimeMs(KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->source) return 0;
  // Rounds down, so a time may read back lower than it was set: 1 ms at 44100 is stored as frame
  // 44, which gives 0 ms.
  return static_cast<int>(kit::sound::CurrentPosition(*s) * 1000 / s->source->rate);
}

int64_t KitGetSoundTotalFrames(KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  return s->source ? s->source->frames : -1;
}

int KitGetSoundFrequency(KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (!s->source) return -1;
  // Gives the rate asked for, or the sound's own rate when none was set.
  return s->frequency == -1 ? s->source->rate : s->frequency;
}

int KitSetSoundFrequency(int frequency, KitHandle sound) {
  auto s = GetSound(sound);
  if (!s) return -1;
  int deviceRate = kit::sound::EngineDeviceRate();
  // The upper limit is the one the mixer's scratch buffer is sized for: 384000 on a 48000 device.
  // -1 goes back to the sound's own rate.
  if (frequency != -1 &&
      (frequency < kit::sound::kMinFrequency ||
       frequency > deviceRate * kit::sound::Mixer::kMaxRateRatio))
    return -1;
  std::lock_guard<std::mutex> lock(s->mutex);
  s->frequency = frequency;
  // During a load only the field is set, and Install passes it on to the voices' params.
  if (s->source) s->params->rate.store(frequency == -1 ? s->source->rate : frequency);
  return 0;
}

int KitDeleteAllSounds(int logOut) {
  for (KitHandle h : kit::HandlesOf(KIT_HANDLE_SOUND)) {
    if (logOut) {
      if (auto s = GetSound(h)) KitLogAddFormat("sound deleted: %s", s->path.c_str());
    }
    KitDeleteHandle(h);
  }
  // Frees voices the mixer has already let go of. Those stopped by the deletions above may still
  // be fading and are then freed by a later collect.
  kit::sound::EngineCollect();
  return 0;
}
