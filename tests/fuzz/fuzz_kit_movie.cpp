// Movie files as the kit opens them (FFmpeg's container probing, stream
// choice, the first frame), then played, drawn and sought on the virtual clock.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/KitCore.h"
#include "kit/KitGraphics.h"
#include "kit/KitHarness.h"
#include "kit/internal/Gfx.h"

namespace {

std::string& MoviePath() {
  static std::string path;
  return path;
}

KitHandle Screen() {
  static KitHandle screen = KitMakeScreen(64, 64, 0);
  return screen;
}

// Draws the movie's frame and runs the drawing, as a frame of the game does.
void Show(KitHandle movie) {
  KitSetDrawScreen(Screen());
  KitDrawImage(0, 0, movie, 0);
  KitGetPixel(Screen(), 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kit::gfx::Init(64, 64)) std::abort();
  KitHarnessUseVirtualClock(true);
  static std::string folder =
      (std::filesystem::temp_directory_path() / "fuzz_kit_movie-XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  // The name picks the movie reader; the container is probed from the bytes.
  MoviePath() = folder + "/clip.mp4";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (FILE* f = std::fopen(MoviePath().c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  KitHandle movie = KitLoadImage(MoviePath().c_str(), 0);
  if (movie == -1) return 0;
  int w = 0, h = 0;
  if (KitGetImageSize(movie, &w, &h) != 0 || w <= 0 || h <= 0) __builtin_trap();
  KitPlayMovie(movie, 1, 0);
  for (int i = 0; i < 3; ++i) {
    KitHarnessAdvanceClock(150000);
    Show(movie);
  }
  KitSeekMovie(movie, 500);
  Show(movie);
  KitTellMovie(movie);
  KitDeleteHandle(movie);
  return 0;
}
