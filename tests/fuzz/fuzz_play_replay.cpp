// The replay loader on any input: no crash, never more frames than the
// table holds, every frame taken whole.
//
// Input, by its first byte:
//   'Z' - the rest is the unpacked-side stream (what field 0 holds once
//         decrypted): encrypted here under the replay key and loaded, so the
//         unpacking is reached without guessing a key;
//   'S' - the rest is a plain summary text;
//   anything else - the whole input is a replay file line (four fields).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Cryptography.h"
#include "play/replay/ReplayFile.h"

namespace {

constexpr int kCapacity = ReplayFile::kMaxFrames;

void Check(int loaded) {
  if (loaded < 0 || loaded > kCapacity) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<ReplayFrame> frames(kCapacity);
  static const Cryptography::Bytes key = ReplayFile::Key();
  const std::string input(reinterpret_cast<const char*>(data), size);

  if (size > 0 && data[0] == 'Z') {
    auto cipher = Cryptography::Encrypt_AllInOne(data + 1, size - 1, key);
    if (!cipher) return 0;
    Check(ReplayFile::DecodeFrames(cipher->cipherBase64, cipher->ivHex, frames.data(), kCapacity));
    // A table smaller than the stream takes only what fits.
    const int few = ReplayFile::DecodeFrames(cipher->cipherBase64, cipher->ivHex, frames.data(), 3);
    if (few < 0 || few > 3) std::abort();
    return 0;
  }
  if (size > 0 && data[0] == 'S') {
    auto summary = ReplayFile::ParseSummary(input.substr(1));
    if (summary && (summary->barWidth < ReplayFile::kMinBarWidth ||
                    summary->barWidth > ReplayFile::kMaxBarWidth))
      std::abort();
    return 0;
  }

  auto fields = ReplayFile::SplitLine(input);
  if (!fields) return 0;
  Check(ReplayFile::DecodeFrames(fields->framesText, fields->framesIv, frames.data(), kCapacity));
  auto summary = ReplayFile::DecryptSummary(fields->summaryText, fields->summaryIv);
  if (summary && (summary->barWidth < ReplayFile::kMinBarWidth ||
                  summary->barWidth > ReplayFile::kMaxBarWidth))
    std::abort();
  return 0;
}
