// Showing the back buffer: one streaming texture, scaled to the window.
#include <algorithm>
#include <cmath>

#include "kit/KitHarness.h"
#include "kit/KitWindow.h"
#include "kit/internal/Gfx.h"
#include "kit/platform/Platform.h"

namespace kit::platform {

// Without `fit`, or with an empty size, the picture sits unscaled at the top left. Otherwise the
// smaller ratio wins: a 640x480 buffer in a 1920x1080 window gets scale 2.25, so 1440x1080 at x
// 240, y 0.
SDL_Rect PictureRect(int windowW, int windowH, int bufferW, int bufferH, bool fit) {
  if (!fit || windowW <= 0 || windowH <= 0 || bufferW <= 0 || bufferH <= 0) {
    return SDL_Rect{0, 0, bufferW, bufferH};
  }
  // Keeps the picture's shape; bars fill the rest when the window's differs.
  double scale = std::min(static_cast<double>(windowW) / bufferW,
                          static_cast<double>(windowH) / bufferH);
  // Rounding must not exceed the window, and a side of at least 1 keeps WindowToBuffer from
  // dividing by zero on a fitted picture.
  int w = std::clamp(static_cast<int>(std::lround(bufferW * scale)), 1, windowW);
  int h = std::clamp(static_cast<int>(std::lround(bufferH * scale)), 1, windowH);
  return SDL_Rect{(windowW - w) / 2, (windowH - h) / 2, w, h};
}

// Inverts the mapping of PictureRect: in a 1920x1080 window fitting 640x480, the point (960, 540)
// becomes (320, 240). Points on the bars come out negative or past the buffer's edge, and floor
// keeps those just left of the picture at -1 instead of 0.
void WindowToBuffer(double wx, double wy, int* bx, int* by) {
  State& s = S();
  int ww = s.settings.windowWidth, wh = s.settings.windowHeight;
  if (s.window) SDL_GetWindowSize(s.window, &ww, &wh);
  int bw = s.settings.graphWidth, bh = s.settings.graphHeight;
  SDL_Rect r = PictureRect(ww, wh, bw, bh, s.settings.fitScreen);
  *bx = static_cast<int>(std::floor((wx - r.x) * bw / r.w));
  *by = static_cast<int>(std::floor((wy - r.y) * bh / r.h));
}

namespace {

void Present() {
  State& s = S();
  if (!s.renderer) return;
  kit::gfx::Surface bb = kit::gfx::BackBuffer();
  if (!bb.pixels || bb.width <= 0 || bb.height <= 0) return;
  // The texture is kept between frames and made anew only when the back buffer's size changes.
  if (!s.texture || s.textureWidth != bb.width || s.textureHeight != bb.height) {
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, bb.width, bb.height);
    s.textureWidth = s.texture ? bb.width : 0;
    s.textureHeight = s.texture ? bb.height : 0;
    if (!s.texture) return;
    SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);  // the back buffer is opaque
  }
  SDL_UpdateTexture(s.texture, nullptr, bb.pixels, bb.strideBytes);
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  // The renderer's output is measured in pixels, which can differ from the window size on
  // high-density displays; the window size is the fallback.
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(s.renderer, &ow, &oh) != 0) {
    SDL_GetWindowSize(s.window, &ow, &oh);
  }
  SDL_Rect dst = PictureRect(ow, oh, bb.width, bb.height, s.settings.fitScreen);
  SDL_RenderCopy(s.renderer, s.texture, nullptr, &dst);
  SDL_RenderPresent(s.renderer);
}

}  // namespace
}  // namespace kit::platform

using namespace kit::platform;

// Movies are updated after the picture is shown, so their changes can't reach the frame just
// presented. HarnessAfterFlip relies on being called after Present.
int KitScreenFlip() {
  State& s = S();
  if (!s.initialised) return -1;
  // A scripted run repeats only when the work of a frame never spills into the next.
  if (KitHarnessVirtualClock() && KitHarnessFlipWaitsForWork()) KitHarnessWaitForWork();
  Present();
  kit::gfx::UpdateMovies();
  HarnessAfterFlip();
  return 0;
}
