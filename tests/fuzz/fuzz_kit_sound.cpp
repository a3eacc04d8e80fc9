// Sound files as the kit decodes them: whole into memory, and block by block
// with seeks as a streamed voice does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/sound/Decoder.h"
#include "kit/sound/Stream.h"

// libsndfile 1.2.0 leaks its Vorbis header state when it refuses an Ogg file;
// that is the library's, a few kilobytes per refused file.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<const kit::LargeBytes>(reinterpret_cast<const char*>(data), size);
  if (auto d = kit::sound::Decoder::OpenMemory(bytes)) {
    auto pcm = kit::sound::DecodeAll(*d);
    (void)pcm;
  }
  if (auto d = kit::sound::Decoder::OpenMemory(bytes)) {
    const int64_t frames = d->frames();
    if (frames > 0) {
      kit::sound::Stream stream(std::move(d), frames);
      stream.FillRange(frames / 2, 5000);
      stream.FillRange(0, 5000);
      stream.SetPlayPosition(frames - 1, true);
      while (stream.FillOne()) {
      }
      float out[64];
      stream.ReadStereo(0, 32, out);
    }
  }
  return 0;
}
