// Cursor files (.cur) from the working folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/platform/CursorFile.h"

// Refused input just ends the run; an accepted image must hold width times height pixels.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kit::platform::CursorImage image;
  std::string error;
  if (kit::platform::ReadCursor(data, size, &image, &error)) {
    if (image.argb.size() != static_cast<size_t>(image.width) * image.height) __builtin_trap();
    // Counted from zero: width 32 allows hotX 0 to 31, and an empty image always traps.
    if (image.hotX < 0 || image.hotY < 0 || image.hotX >= image.width || image.hotY >= image.height) {
      __builtin_trap();
    }
  }
  return 0;
}
