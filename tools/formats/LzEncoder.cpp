#include "tools/formats/LzEncoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace writer {

namespace {

constexpr size_t kMinMatch = 4;
constexpr size_t kMaxMatch = 8195;
constexpr size_t kWindowBits = 20;
constexpr size_t kWindow = size_t{1} << kWindowBits;
constexpr size_t kHashBits = 17;

uint32_t Hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> LzEncode(const uint8_t* data, size_t size, const LzOptions& options) {
  // The escape byte is the rarest byte, so few literals need doubling.
  std::array<size_t, 256> counts{};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  const uint8_t escape =
      static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());

  std::vector<uint8_t> out(9, 0);
  out.reserve(size + size / 8 + 16);
  out[8] = escape;

  // The tables are kept between calls: filling 9 MB for each of thousands of
  // small glyph images was most of a font pack's time. prev is only read where
  // this call has written it; head is cleared again below where it was used.
  thread_local std::vector<int64_t> head(size_t{1} << kHashBits, -1);
  thread_local std::vector<int64_t> prev(kWindow, -1);
  auto insert = [&](size_t pos) {
    if (pos + kMinMatch > size) return;
    uint32_t h = Hash4(data + pos);
    prev[pos & (kWindow - 1)] = head[h];
    head[h] = static_cast<int64_t>(pos);
  };
  auto literal = [&](uint8_t b) {
    out.push_back(b);
    if (b == escape) out.push_back(escape);
  };

  size_t pos = 0;
  while (pos < size) {
    size_t bestLen = 0, bestDist = 0;
    if (!options.noMatches && pos + kMinMatch <= size) {
      int64_t cand = head[Hash4(data + pos)];
      const size_t maxLen = std::min(kMaxMatch, size - pos);
      for (int chain = 0; cand >= 0 && chain < options.maxChain; ++chain) {
        size_t c = static_cast<size_t>(cand);
        size_t dist = pos - c;
        if (dist == 0 || dist >= kWindow) break;
        if (data[c + bestLen] == data[pos + bestLen] || bestLen == 0) {
          size_t len = 0;
          while (len < maxLen && data[c + len] == data[pos + len]) ++len;
          if (len > bestLen) {
            bestLen = len;
            bestDist = dist;
            if (len == maxLen) break;
          }
        }
        int64_t next = prev[c & (kWindow - 1)];
        if (next >= cand) break;
        cand = next;
      }
    }
    // Longer distances cost more bytes; a short match far back is not worth it.
    size_t distBytes = bestDist <= 256 ? 1 : bestDist <= 65536 ? 2 : 3;
    if (options.wideDistances && distBytes < 3) ++distBytes;
    if (bestLen >= kMinMatch + (distBytes - 1) && bestLen >= kMinMatch) {
      const size_t L = bestLen - 4;
      const bool extended = L >= 32 || options.extendedLengthAlways;
      uint8_t code = static_cast<uint8_t>(((L & 31) << 3) | (extended ? 4 : 0) | (distBytes - 1));
      out.push_back(escape);
      out.push_back(code >= escape ? static_cast<uint8_t>(code + 1) : code);
      if (extended) out.push_back(static_cast<uint8_t>(L >> 5));
      const size_t v = bestDist - 1;
      for (size_t i = 0; i < distBytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
      for (size_t i = 0; i < bestLen; ++i) insert(pos + i);
      pos += bestLen;
    } else {
      insert(pos);
      literal(data[pos]);
      ++pos;
    }
  }
  for (size_t p = 0; p + kMinMatch <= size; ++p) head[Hash4(data + p)] = -1;
  PutU32(out, 0, static_cast<uint32_t>(size));
  PutU32(out, 4, static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace writer
