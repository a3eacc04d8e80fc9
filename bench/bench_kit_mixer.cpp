// The sound mixer's cost: 32 voices, most of them resampled, mixed in
// 10 ms callbacks. Prints the share of one core that one second of audio
// takes (target: at most 3 %).
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitSound.h"
#include "kit/KitHarness.h"
#include "kit/internal/SoundTest.h"
#include "kit/internal/Subsystems.h"
#include "kit_sound/SoundFixtures.h"

namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

KitHandle Load(const std::string& path, int type) {
  KitSetCreateSoundDataType(type);
  KitHandle h = KitLoadSound(path.c_str(), 8, -1);
  KitSetCreateSoundDataType(KIT_SOUNDDATA_MEMORY);
  return h;
}

struct Setup {
  const char* name;
  int streamed;  // voices decoded while playing (their decoding counts here)
};

// Mixes `seconds` of audio in callbacks of 480 frames; returns the CPU share in percent.
double Measure(double seconds) {
  const int rate = kit::sound::test::DeviceRate();
  const int callbacks = static_cast<int>(seconds * rate / 480);
  kit::sound::test::MixFrames(4800);  // warm caches and decoders
  const double before = CpuSeconds();
  for (int i = 0; i < callbacks; ++i) kit::sound::test::MixFrames(480);
  const double used = CpuSeconds() - before;
  return 100.0 * used / (callbacks * 480.0 / rate);
}

}  // namespace

int main() {
  soundtest::TempDir dir;
  using namespace soundtest;
  const std::string music = dir.File("music.wav");
  const std::string effect = dir.File("effect.wav");
  const std::string ogg = dir.File("music.ogg");
  WriteSound(music, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, Clicks(44100, 20.0, 4410));
  WriteSound(effect, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, Dc(48000, 0.5, 0.01f));
  WriteSound(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, Clicks(44100, 20.0, 4410));

  KitHarnessUseVirtualClock(true);
  if (!kit::sound::Init(nullptr)) {
    std::printf("mixer did not start\n");
    return 1;
  }
  const Setup setups[] = {{"32 voices from memory", 0}, {"28 from memory + 4 streamed", 4}};
  for (const Setup& s : setups) {
    KitDeleteAllSounds(0);
    kit::sound::test::MixFrames(480);
    // 12 music voices at 44.1 kHz (resampled), 8 of them at 1.1x, 8 effect
    // voices at the device rate, the rest resampled by odd rates; a few loud.
    std::vector<KitHandle> sounds;
    for (int i = 0; i < 32; ++i) {
      KitHandle h;
      if (i < s.streamed) {
        h = Load(ogg, KIT_SOUNDDATA_STREAM);
      } else if (i < 12) {
        h = Load(music, KIT_SOUNDDATA_MEMORY);
        if (i >= 4) KitSetSoundFrequency(48510, h);
      } else if (i < 20) {
        h = Load(effect, KIT_SOUNDDATA_MEMORY);
      } else {
        h = Load(music, KIT_SOUNDDATA_MEMORY);
        KitSetSoundFrequency(22050 + i * 1001, h);
      }
      if (h <= 0) {
        std::printf("load failed\n");
        return 1;
      }
      KitSetSoundVolume(40 + i * 5, h);
      KitPlaySound(h, KIT_PLAYTYPE_LOOP, 1);
      sounds.push_back(h);
    }
    const double share = Measure(10.0);
    std::printf("mixer, %s: %.2f %% of one core per second of audio (target <= 3 %%)\n", s.name,
                share);
  }
  KitDeleteAllSounds(0);
  kit::sound::Shutdown();
  KitHarnessUseVirtualClock(false);
  return 0;
}
