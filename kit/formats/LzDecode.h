// The kit's LZ format: a 9-byte head (decoded size, packed size, escape
// byte), then literals and escape-introduced back references.
#pragma once
#include <cstddef>
#include <cstdint>

namespace formats {

constexpr size_t kLzHeadSize = 9;

// With `out` null: the decoded size from the head (-1 when the head is cut).
// Otherwise decodes into `out` (room for `outCapacity` bytes) and returns the
// decoded size; -1 for a stream that does not hold together (sizes beyond
// the input or the room, a distance before the start, a cut item, output
// that does not come out at the decoded size).
int64_t LzDecode(const void* stream, size_t streamSize, void* out, size_t outCapacity);

// Packed size from the head, -1 when the head is cut.
int64_t LzPackedSize(const void* stream, size_t streamSize);

}  // namespace formats
