// Drawing into a target: commands are collected per target and run when the
// target changes or its pixels are read, split into bands of rows that the
// pool's threads draw at the same time (each pixel sees every command in order).
#pragma once
#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/gfx/ImageObject.h"

namespace kit::gfx {

enum class Op { Over, Add, Multiply, Sub, Invert, Fill };

struct Command {
  Op op = Op::Over;
  Rect dest;  // already clipped to the target

  // Source: pixels (bits/format over memory kept alive by `srcKeep`) or a solid colour.
  std::shared_ptr<void> srcKeep;
  const uint32_t* srcBits = nullptr;
  int srcW = 0, srcH = 0, srcStride = 0;  // stride in pixels
  pixman_format_code_t srcFormat = PIXMAN_a8r8g8b8;
  bool solid = false;
  uint32_t solidArgb = 0;  // premultiplied
  bool transformed = false;
  pixman_transform_t transform{};
  pixman_filter_t filter = PIXMAN_FILTER_NEAREST;
  pixman_repeat_t repeat = PIXMAN_REPEAT_NONE;
  int srcDX = 0, srcDY = 0;  // source position = destination position + this

  // Mask: none, a constant alpha, or an 8-bit coverage image.
  enum class Mask { None, Alpha, A8 } mask = Mask::None;
  uint8_t maskAlpha = 255;
  std::shared_ptr<void> maskKeep;
  const uint8_t* maskBits = nullptr;
  int maskW = 0, maskH = 0, maskStride = 0;  // stride in bytes
  int maskDX = 0, maskDY = 0;

  uint32_t fillArgb = 0;  // Op::Fill

  // Bytes of source memory made for this draw (a copy, a tint, a text just
  // rendered): while the command waits, it may be all that keeps them.
  size_t freshBytes = 0;
};

// Sends a command to `target` (its pixels). Commands for another target run first.
void Submit(const std::shared_ptr<PixelMemory>& target, Command&& command);
// Runs every waiting command.
void FlushAll();
// Runs the waiting commands when they draw into `memory` (before its pixels are read).
void FlushIfTarget(const PixelMemory* memory);
// Forgets waiting commands (shutdown).
void DiscardAll();

// Copies a w x h view into new memory (or into `into`, of that size, when
// given), colours multiplied by (r, g, b) / 255.
std::shared_ptr<PixelMemory> TintCopy(const uint32_t* bits, int w, int h, int stride,
                                      pixman_format_code_t format, int r, int g, int b,
                                      std::shared_ptr<PixelMemory> into = nullptr);

}  // namespace kit::gfx
