// The strict base64 decoder on any text: no crash, and whatever it accepts
// encodes back to the text it read (up to the group that ended it).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Cryptography.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Cryptography::Bytes bytes = Cryptography::Base64Decode(text);
  if (bytes.empty()) return 0;
  const std::string again = Cryptography::Base64Encode(bytes);
  // Unused low bits of a padded group may differ; the groups before it match.
  const size_t whole = (bytes.size() / 3) * 4;
  if (again.size() > text.size() || again.compare(0, whole, text, 0, whole) != 0) std::abort();
  if (Cryptography::Base64Decode(again) != bytes) std::abort();
  return 0;
}
