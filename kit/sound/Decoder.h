// Reads WAV, Ogg Vorbis, Opus and MP3 through libsndfile's virtual I/O, from a
// kit file (which may lie in an archive) or from bytes kept in memory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitTypes.h"
#include "kit/internal/LargeBlock.h"

typedef struct sf_private_tag SNDFILE;

namespace kit::sound {

class Decoder {
 public:
  // Null when the file cannot be opened or is no sound libsndfile reads.
  static std::unique_ptr<Decoder> OpenFile(const std::string& path);
  static std::unique_ptr<Decoder> OpenMemory(std::shared_ptr<const LargeBytes> bytes);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  int rate() const { return rate_; }
  // Channels handed out: 1 for mono, else 2 (the first two of a wider layout).
  int channels() const { return outChannels_; }
  // Frames the file declares (may be 0 for an empty sound).
  int64_t frames() const { return frames_; }

  // Reads up to `count` frames at the current place into `out`
  // (channels() floats a frame). Returns the frames read, 0 at the end.
  int64_t Read(float* out, int64_t count);
  // Moves to frame `frame`. False when the decoder cannot seek there.
  bool Seek(int64_t frame);
  int64_t position() const { return position_; }

  // Text of the last libsndfile error (for the log).
  static std::string LastError();

  // Virtual I/O state; public for the C callbacks.
  struct Io {
    KitHandle file = 0;
    std::shared_ptr<const LargeBytes> bytes;
    int64_t size = 0;
    int64_t offset = 0;  // memory reads only
  };

 private:
  Decoder() = default;
  bool Open();

  Io io_;
  SNDFILE* sf_ = nullptr;
  int rate_ = 0;
  int fileChannels_ = 0;
  int outChannels_ = 0;
  int64_t frames_ = 0;
  int64_t position_ = 0;
  bool exactSeek_ = true;
  std::vector<float> wide_;  // scratch for layouts wider than stereo
};

// A sound decoded whole into memory. A loader decodes it and the game
// thread frees it: a song's samples get a mapping of their own.
struct PcmData {
  int rate = 0;
  int channels = 0;  // 1 or 2
  int64_t frames = 0;
  std::vector<float, LargeBlockAllocator<float>> samples;  // interleaved
};

// Decodes everything the decoder still has. Null when the decoder fails midway
// without having produced anything.
std::shared_ptr<PcmData> DecodeAll(Decoder& decoder);

}  // namespace kit::sound
