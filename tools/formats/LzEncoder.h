// Encoder of the kit's LZ format (the archive and font-data readers decode it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace writer {

struct LzOptions {
  int maxChain = 24;              // match candidates looked at per position
  bool extendedLengthAlways = false;  // write the extra length byte even when 0
  bool wideDistances = false;     // one distance byte more than needed (up to three)
  bool noMatches = false;         // literals only
};

// The whole stream: 9-byte head and body. Input must be under 4 GiB.
std::vector<uint8_t> LzEncode(const uint8_t* data, size_t size, const LzOptions& options = {});

}  // namespace writer
