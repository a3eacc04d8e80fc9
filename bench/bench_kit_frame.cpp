// One play-like frame through the compositor: a full-screen background, 200
// alpha sprites of 96x96 drawn 1.5x with bilinear filtering, 20 text-sized
// alpha strips (as the font module hands them over), then the 1280x720 work
// screen stretched to a 1920x1080 back buffer. Prints median and p99 in ms:
// what the compositor costs on a heavy synthetic frame, for comparing changes
// to it (the targets of a frame are those of the game's screens, bench_screens).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitGraphics.h"
#include "kit/internal/Gfx.h"

namespace {

// <chrono> does not build with the CP932 execution character set.
double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

KitHandle ScreenWith(int w, int h, bool alpha, const std::vector<uint32_t>& px) {
  KitHandle s = KitMakeScreen(w, h, alpha ? 1 : 0);
  KitSetDrawScreen(s);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
  kit::gfx::CompositeArgb(px.data(), w, h, w * 4, 0, 0);
  return s;
}

uint32_t Premul(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  if (!kit::gfx::Init(1920, 1080)) {
    std::fprintf(stderr, "no back buffer\n");
    return 1;
  }
  std::vector<uint32_t> px(1280 * 720);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) px[y * 1280 + x] = Premul(255, x / 5, y / 3, (x + y) / 8);
  KitHandle background = ScreenWith(1280, 720, false, px);
  std::vector<KitHandle> sprites;
  for (int k = 0; k < 8; ++k) {
    std::vector<uint32_t> s(96 * 96);
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 96; ++x) {
        double d = std::hypot(x - 47.5, y - 47.5) / 48.0;
        uint32_t a = d >= 1.0 ? 0 : static_cast<uint32_t>(255 * (1.0 - d * d));
        s[y * 96 + x] = Premul(a, 40 + k * 25, 200 - k * 20, 255);
      }
    sprites.push_back(ScreenWith(96, 96, true, s));
  }
  std::vector<uint32_t> text(400 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 400; ++x) text[y * 400 + x] = ((x / 3 + y) % 5) ? Premul(230, 255, 255, 255) : 0;
  KitHandle work = KitMakeScreen(1280, 720, 0);
  KitSetDrawMode(KIT_DRAWMODE_BILINEAR);

  std::vector<double> ms;
  for (int f = 0; f < frames + 20; ++f) {
    double t0 = NowMs();
    KitSetDrawScreen(work);
    KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
    KitDrawImage(0, 0, background, 0);
    KitSetDrawBlendMode(KIT_BLEND_ALPHA, 220);
    for (int i = 0; i < 200; ++i) {
      int x = (i * 97 + f * 3) % 1240 - 40, y = (i * 53 + f * 7) % 700 - 40;
      KitDrawImageStretched(x, y, x + 144, y + 144, sprites[i % sprites.size()], 1);
    }
    KitSetDrawBlendMode(KIT_BLEND_PMA_ALPHA, 255);
    for (int i = 0; i < 20; ++i) kit::gfx::CompositeArgb(text.data(), 400, 32, 400 * 4, 40 + (i % 2) * 600, 20 + i * 34);
    KitSetDrawScreen(kKitBackBuffer);
    KitClearDrawScreen();
    KitDrawImageStretched(0, 0, 1920, 1080, work, 1);
    KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
    kit::gfx::Surface bb = kit::gfx::BackBuffer();  // where the platform presents: all drawing done
    double t1 = NowMs();
    if (!bb.pixels) return 1;
    if (f >= 20) ms.push_back(t1 - t0);
  }
  std::sort(ms.begin(), ms.end());
  double median = ms[ms.size() / 2];
  double p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.99))];
  // No target here: nine tenths of this frame is pixman's bilinear compositing,
  // which no game screen asks for 200 times a frame. The screens' own frame
  // times and their targets are bench_screens'.
  std::printf("kit frame (1280x720 work screen, 200 sprites 96x96 at 1.5x, 20 text lines, "
              "stretch to 1920x1080): median %.2f ms, p99 %.2f ms over %zu frames (no target: "
              "see bench_screens for the game's screens)\n",
              median, p99, ms.size());
  kit::gfx::Shutdown();
  return 0;
}
