/*
 * Expands a byte stream in which one value, named in the head, introduces back references while
 * other bytes stand for themselves. LzDecode alternates between copying a literal run and handling
 * the escape that ended it. References copy from output already written, and lastDistance carries
 * over from one reference to the next. LzPackedSize reads the head alone.
 */
#include "kit/formats/LzDecode.h"

#include <cstring>

#include "kit/formats/ByteOrder.h"

namespace formats {

int64_t LzPackedSize(const void* stream, size_t streamSize) {
  if (!stream || streamSize < kLzHeadSize) return -1;
  return LoadU32(static_cast<const uint8_t*>(stream) + 4);
}

int64_t LzDecode(const void* stream, size_t streamSize, void* out, size_t outCapacity) {
  if (!stream || streamSize < kLzHeadSize) return -1;
  const uint8_t* src = static_cast<const uint8_t*>(stream);
  const uint32_t decodedSize = LoadU32(src);
  const uint32_t packedSize = LoadU32(src + 4);
  // Answered before the size checks, so the head is enough and the body need not be present yet.
  if (!out) return decodedSize;
  if (packedSize < kLzHeadSize || packedSize > streamSize || decodedSize > outCapacity) return -1;
  const uint8_t escape = src[8];
  const uint8_t* in = src + kLzHeadSize;
  const uint8_t* const inEnd = src + packedSize;
  uint8_t* const dst = static_cast<uint8_t*>(out);
  uint8_t* o = dst;
  uint8_t* const oEnd = dst + decodedSize;
  uint64_t lastDistance = 0;
  if (in == inEnd) {
    // An empty body produces nothing; the room is cleared so no caller reads stale bytes.
    std::memset(dst, 0, decodedSize);
    return decodedSize;
  }

  while (in < inEnd) {
    // A run of literals up to the next escape byte.
    const uint8_t* esc = static_cast<const uint8_t*>(std::memchr(in, escape, inEnd - in));
    const uint8_t* runEnd = esc ? esc : inEnd;
    size_t run = static_cast<size_t>(runEnd - in);
    if (run) {
      if (run > static_cast<size_t>(oEnd - o)) return -1;
      std::memcpy(o, in, run);
      o += run;
      in = runEnd;
    }
    if (!esc) break;
    ++in;  // the escape byte
    if (in >= inEnd) return -1;
    uint8_t code = *in++;
    if (code == escape) {
      if (o >= oEnd) return -1;
      *o++ = escape;
      continue;
    }
    // A code equal to the escape means a literal, so reference codes from that value up are stored
    // one higher: with escape 100, a stored 101 means 100.
    if (code > escape) --code;
    // The top five bits start the length, bit 2 adds a byte of higher bits, and 4 is the minimum:
    // code 12 followed by 2 gives 1 + 64 + 4 = 69.
    uint64_t length = code >> 3;
    if (code & 4) {
      if (in >= inEnd) return -1;
      length += static_cast<uint64_t>(*in++) * 32;
    }
    length += 4;
    uint64_t distance;
    switch (code & 3) {
      case 0:
        if (inEnd - in < 1) return -1;
        distance = in[0];
        in += 1;
        break;
      case 1:
        if (inEnd - in < 2) return -1;
        distance = static_cast<uint64_t>(in[0]) | (static_cast<uint64_t>(in[1]) << 8);
        in += 2;
        break;
      case 2:
        if (inEnd - in < 3) return -1;
        distance = static_cast<uint64_t>(in[0]) | (static_cast<uint64_t>(in[1]) << 8) |
                   (static_cast<uint64_t>(in[2]) << 16);
        in += 3;
        break;
      default:
        distance = lastDistance;  // one more than the last, below
        break;
    }
    // Keeps the distance at 1 or more; a zero would make the chunk loop below spin forever.
    distance += 1;
    lastDistance = distance;
    if (distance > static_cast<uint64_t>(o - dst)) return -1;
    if (length > static_cast<uint64_t>(oEnd - o)) return -1;
    const uint8_t* from = o - distance;
    if (distance >= length) {
      std::memcpy(o, from, length);
      o += length;
    } else {
      // Overlapping copy in doubling chunks: the same bytes as one at a time.
      size_t chunk = static_cast<size_t>(distance);
      size_t left = static_cast<size_t>(length);
      while (left) {
        // from stays put while o advances, so the gap doubles along with chunk and no memcpy
        // overlaps itself. Distance 3 with length 10 copies 3, 6, then 1.
        size_t n = chunk < left ? chunk : left;
        std::memcpy(o, from, n);
        o += n;
        left -= n;
        chunk *= 2;
      }
    }
  }
  // Overruns were refused above, so this catches a body that ended early.
  if (o != oEnd) return -1;
  return decodedSize;
}

}  // namespace formats
