// Draw state of the graphics module (game thread).
#pragma once
#include <memory>

#include "kit/KitTypes.h"
#include "kit/gfx/ImageObject.h"

namespace kit::gfx {

struct DrawState {
  int blend = KIT_BLEND_NONE;
  int param = 255;
  int r = 255, g = 255, b = 255;
  int drawMode = KIT_DRAWMODE_NEAREST;
  bool useTransColor = true;
  KitHandle target = kKitBackBuffer;
};

DrawState& State();
// The back buffer as an image (null before Init).
std::shared_ptr<Image> BackBufferImage();
// The current draw target and its pixels; false when it is gone.
bool CurrentTarget(std::shared_ptr<Image>* image, std::shared_ptr<PixelMemory>* memory);

}  // namespace kit::gfx
