// Sound files for the sound tests, written with libsndfile into a fresh
// temporary folder.
#pragma once
#include <sndfile.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace soundtest {

inline bool WriteSound(const std::string& path, int format, int rate, int channels,
                       const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  // In pieces: libvorbis runs out of stack on one large write.
  const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / channels);
  sf_count_t done = 0;
  while (done < frames) {
    sf_count_t n = std::min<sf_count_t>(4096, frames - done);
    if (sf_writef_float(f, interleaved.data() + done * channels, n) != n) break;
    done += n;
  }
  sf_close(f);
  return done == frames;
}

// Stereo sine, left at `hz`, right at 1.5 × `hz`.
inline std::vector<float> Sine(int rate, double seconds, double hz, float amp = 0.5f) {
  const int64_t frames = static_cast<int64_t>(rate * seconds);
  std::vector<float> out(static_cast<size_t>(frames * 2));
  for (int64_t i = 0; i < frames; ++i) {
    out[2 * i] = amp * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
    out[2 * i + 1] = amp * static_cast<float>(std::sin(2 * M_PI * hz * 1.5 * i / rate));
  }
  return out;
}

// Mono constant level: each voice adds exactly `level` to the mix.
inline std::vector<float> Dc(int rate, double seconds, float level) {
  return std::vector<float>(static_cast<size_t>(rate * seconds), level);
}

// Stereo click track: one full-scale sample every `every` frames, a sine under it.
inline std::vector<float> Clicks(int rate, double seconds, int every) {
  std::vector<float> out = Sine(rate, seconds, 330.0, 0.2f);
  for (size_t i = 0; i < out.size() / 2; i += every) out[2 * i] = out[2 * i + 1] = 0.9f;
  return out;
}

class TempDir {
 public:
  TempDir() : path_(testtemp::MakeFolder("kit_sound_")) {}
  ~TempDir() {
    nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
         16, FTW_DEPTH | FTW_PHYS);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace soundtest
