// Reader of Windows cursor files (.cur): an icon directory of type 2 whose
// images are BMPs (1, 4, 8, 24 or 32 bits, with the AND mask) or PNGs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kit::platform {

struct CursorImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<uint32_t> argb;  // straight alpha, 0xAARRGGBB, top row first
};

// Reads the image nearest to 32 x 32. False (and why) for anything that is not
// a whole cursor file.
bool ReadCursor(const uint8_t* data, size_t size, CursorImage* out, std::string* error);
bool ReadCursorFromFile(const std::string& hostPath, CursorImage* out, std::string* error);

}  // namespace kit::platform
