// Text drawing cost: 20 lines of 30 mixed Japanese and ASCII characters per
// frame into a 1280 x 720 screen, with an edged anti-aliased font.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <time.h>

#include "kit/KitCore.h"
#include "kit/KitFont.h"
#include "kit/KitGraphics.h"
#include "kit/gfx/Compositor.h"

namespace {

// <chrono> cannot be built with the CP932 execution character set; the
// monotonic clock is read directly.
double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace

int main() {
  const char* faceFile = "/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf";
  const char* face = KitAddFontResource(faceFile) > 0 ? "MotoyaLMaru" : "";
  KitHandle screen = KitMakeScreen(1280, 720, 0);
  if (screen <= 0) {
    std::printf("bench_kit_text: no draw screen\n");
    return 1;
  }
  KitSetDrawScreen(screen);
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, 255);
  KitHandle font = KitCreateFont(face, 24, 1, KIT_FONTTYPE_AA8_EDGE, 1, 2, 0, -1);
  if (font <= 0) {
    std::printf("bench_kit_text: no font face\n");
    return 1;
  }

  // 30 characters a line: 15 Japanese, 15 ASCII, a different mix per line.
  const char* japanese[] = {"楽曲選択", "スコア", "判定", "コンボ", "難易度", "ランキング",
                            "アカウント", "設定画面", "ハイスコア", "演奏"};
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i) {
    std::string line;
    int jp = 0, ascii = 0;
    for (int k = 0; jp < 15; ++k) {
      const char* word = japanese[(i + k) % 10];
      for (const char* p = word; *p && jp < 15; p += 2, ++jp) line.append(p, 2);
    }
    char tail[32];
    std::snprintf(tail, sizeof(tail), " Score %07d %02d", 1234567 - i * 4321, i);
    for (const char* p = tail; *p && ascii < 15; ++p, ++ascii) line.push_back(*p);
    lines.push_back(line);
  }

  auto frame = [&] {
    for (int i = 0; i < 20; ++i)
      KitDrawStringToFont(20, 20 + i * 34, lines[i].c_str(), 0xFFFFFF, font, 0x003C8C);
  };
  double t0 = NowMs();
  frame();  // fills the glyph cache
  double first = NowMs() - t0;

  std::vector<double> times;
  for (int n = 0; n < 200; ++n) {
    double a = NowMs();
    frame();
    times.push_back(NowMs() - a);
  }
  std::sort(times.begin(), times.end());
  // The same with the screen's drawing run at the end of each frame (as a flip does).
  kit::gfx::FlushAll();
  std::vector<double> drawn;
  for (int n = 0; n < 200; ++n) {
    double a = NowMs();
    frame();
    kit::gfx::FlushAll();
    drawn.push_back(NowMs() - a);
  }
  std::sort(drawn.begin(), drawn.end());
  int widthSum = 0;
  double m0 = NowMs();
  for (int n = 0; n < 200; ++n)
    for (const auto& l : lines) widthSum += KitGetStringWidthToFont(l.c_str(), -1, font);
  double measure = (NowMs() - m0) / 200;

  std::printf("bench_kit_text: 20 lines x 30 characters, size 24, edge 2\n");
  std::printf("  first frame (glyphs rendered): %.3f ms\n", first);
  const double median = times[times.size() / 2];
  std::printf("  frame median (600 cached glyphs): %.3f ms  (p90 %.3f ms; target <= 1 ms: %s)\n",
              median, times[times.size() * 9 / 10], median <= 1.0 ? "met" : "missed");
  const double drawnMedian = drawn[drawn.size() / 2];
  std::printf("  frame median with the drawing run: %.3f ms  (p90 %.3f ms; target <= 1 ms: %s)\n",
              drawnMedian, drawn[drawn.size() * 9 / 10], drawnMedian <= 1.0 ? "met" : "missed");
  std::printf("  measuring 20 lines: %.3f ms  (%d)\n", measure, widthSum / 200);
  KitDeleteHandle(font);
  KitDeleteHandle(screen);
  return 0;
}
