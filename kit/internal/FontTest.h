// Test hooks into the font module.
#pragma once
#include <cstddef>

namespace kit::font::test {

// Bytes of scratch the calling thread keeps from one text render to the next.
size_t RenderScratchBytes();

}  // namespace kit::font::test
