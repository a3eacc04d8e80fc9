// What the graphics module offers the other kit modules (fonts, platform).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kit::gfx {

struct PixelMemory;

struct Surface {
  uint32_t* pixels = nullptr;  // premultiplied ARGB32
  int width = 0;
  int height = 0;
  int strideBytes = 0;
};

bool Init(int backBufferWidth, int backBufferHeight);
void Shutdown();
// Resizes the back buffer (cleared). False when the size cannot be made.
bool SetBackBufferSize(int w, int h);
// Finishes the drawing still waiting for the back buffer and hands out its
// pixels (opaque: every alpha is 255). Call it when presenting; the pointer
// is good until the next draw call or resize.
Surface BackBuffer();
// Draws premultiplied ARGB pixels at (x, y) into the current draw screen with
// the current blend mode, parameter and brightness, as a transparent image.
void CompositeArgb(const uint32_t* pixels, int w, int h, int strideBytes, int x, int y);
// A copy of premultiplied ARGB pixels kept to be drawn again and again; null
// when the size cannot be made.
std::shared_ptr<PixelMemory> KeepArgb(const uint32_t* pixels, int w, int h, int strideBytes);
// Bytes that kept pixels take.
size_t KeptBytes(const PixelMemory& kept);
// Draws kept pixels at (x, y) as CompositeArgb would, without copying them
// again (the draw holds them until it has run). `justMade`: the pixels were
// made for this draw, so waiting draws may soon be all that holds them.
void CompositeKept(const std::shared_ptr<PixelMemory>& kept, int x, int y, bool justMade = false);
// Advances every playing movie to the clock (called once per flip).
void UpdateMovies();

}  // namespace kit::gfx
