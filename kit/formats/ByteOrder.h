// Little-endian field access and overflow-checked arithmetic for the readers
// of outside bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace formats {

inline uint16_t LoadU16(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t LoadU32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t LoadU64(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(LoadU32(b)) | (static_cast<uint64_t>(LoadU32(b + 4)) << 32);
}
inline int16_t LoadI16(const void* p) { return static_cast<int16_t>(LoadU16(p)); }
inline int32_t LoadI32(const void* p) { return static_cast<int32_t>(LoadU32(p)); }

// a + b, false when it overflows.
inline bool CheckedAdd(uint64_t a, uint64_t b, uint64_t* out) {
  return !__builtin_add_overflow(a, b, out);
}
inline bool CheckedMul(uint64_t a, uint64_t b, uint64_t* out) {
  return !__builtin_mul_overflow(a, b, out);
}
// True when [offset, offset + length) lies inside a range of `size` bytes.
inline bool InRange(uint64_t offset, uint64_t length, uint64_t size) {
  uint64_t end;
  return CheckedAdd(offset, length, &end) && end <= size;
}

}  // namespace formats
