// Test hooks into the graphics module.
#pragma once
#include <cstdint>

namespace kit::gfx::test {

// Bytes of pixel memory alive now, in every thread: images, screens, and the
// copies, tints and texts that draws still waiting to run hold.
int64_t LivePixelBytes();

}  // namespace kit::gfx::test
