// LZ decoder on outside bytes.
#include <cstdint>
#include <vector>

#include "kit/formats/LzDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t n = formats::LzDecode(data, size, nullptr, 0);
  if (n < 0) return 0;
  // Room for what the head claims, within what a stream this long can make
  // (no item gives more than 4098 bytes a byte), and one case with too little.
  uint64_t most = static_cast<uint64_t>(size) * 4098;
  if (most > (uint64_t{1} << 22)) most = uint64_t{1} << 22;
  size_t room = static_cast<size_t>(static_cast<uint64_t>(n) < most ? static_cast<uint64_t>(n) : most);
  std::vector<uint8_t> out(room);
  formats::LzDecode(data, size, out.data(), out.size());
  if (room > 0) formats::LzDecode(data, size, out.data(), room - 1);
  return 0;
}
