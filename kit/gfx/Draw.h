// Shared pieces of the drawing entry points.
#pragma once
#include <pixman.h>

#include <functional>
#include <memory>

#include <cairo.h>

#include "kit/KitTypes.h"
#include "kit/gfx/Compositor.h"

namespace kit::gfx {

// Pixels of an image ready to be drawn with the current brightness.
struct SourceView {
  std::shared_ptr<PixelMemory> memory;
  const uint32_t* bits = nullptr;
  int w = 0, h = 0, stride = 0;
  pixman_format_code_t format = PIXMAN_a8r8g8b8;
  bool fresh = false;  // `memory` was made for this draw (a copy or a tint)
};

// Prepares an image for a draw into the current target; false when there is
// nothing to draw (bad handle, pending load).
bool PrepareImage(KitHandle handle, bool trans, SourceView* out);
// Prepares raw premultiplied pixels (copied) for a draw.
bool PrepareRaw(const uint32_t* pixels, int w, int h, int strideBytes, SourceView* out);
// Prepares kept premultiplied pixels: drawn from as they are, or tinted into a
// copy under the current brightness.
bool PrepareKept(const std::shared_ptr<PixelMemory>& memory, SourceView* out);

struct Placement {
  Rect dest;  // unclipped
  bool transformed = false;
  pixman_transform_t transform{};
  pixman_repeat_t repeat = PIXMAN_REPEAT_NONE;
  int srcDX = 0, srcDY = 0;
};

// Sends a draw of the view with the current blend state. 0, or -1 without a target.
int SubmitImage(const SourceView& view, const Placement& placement);
// Draws the coverage that `path` paints (cairo, target coordinates) inside `box` in `color`.
int SubmitShape(Rect box, KitColor color, bool antialias, const std::function<void(cairo_t*)>& path);
// An axis-aligned solid rectangle in `color`.
int SubmitRect(Rect rect, KitColor color);

}  // namespace kit::gfx
