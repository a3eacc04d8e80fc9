// Effect-sheet descriptions (data\ef\*.data: cell width, cell height, cells
// across, cells down, frame count, a line each of five characters at most)
// and the cut of a sheet image by what they say.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/GraphEx.h"
#include "kit/KitCore.h"
#include "kit/KitGraphics.h"
#include "kit/gfx/ImageCodec.h"
#include "kit/internal/Gfx.h"

namespace {

std::string& SheetPath() {
  static std::string path;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!kit::gfx::Init(64, 64)) std::abort();
  static std::string folder =
      (std::filesystem::temp_directory_path() / "fuzz_app_effectsheet-XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  SheetPath() = folder + "/sheet.png";
  // A 64 x 32 sheet: eight 16-pixel cells.
  std::vector<uint32_t> pixels(64 * 32, 0xFF336699u);
  std::string png;
  if (!kit::gfx::EncodePng(pixels.data(), 64, 32, 64, true, &png)) std::abort();
  if (FILE* f = std::fopen(SheetPath().c_str(), "wb")) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Lines as the file reader gives them: five lines, each cut to five characters.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    size_t end = start < text.size() ? text.find('\n', start) : std::string::npos;
    std::string line = start < text.size() ? text.substr(start, end - start) : std::string();
    line = line.substr(0, line.find('\0')).substr(0, 5);
    lines.push_back(line);
    start = end == std::string::npos ? text.size() : end + 1;
  }
  const GraphEx::EffectSheet sheet = GraphEx::ParseEffectSheet(lines);
  if (!GraphEx::IsUsableEffectSheet(sheet) || sheet.count <= 0) return 0;
  if (sheet.count > GraphEx::kMaxEffectFrames ||
      static_cast<int64_t>(sheet.count) > static_cast<int64_t>(sheet.across) * sheet.down)
    std::abort();
  std::vector<KitHandle> frames(static_cast<size_t>(sheet.count), -1);
  if (KitLoadDivImage(SheetPath().c_str(), sheet.count, sheet.across, sheet.down, sheet.cellWidth,
                      sheet.cellHeight, frames.data(), 0) == 0) {
    for (KitHandle h : frames) {
      if (h == -1) std::abort();
      KitDeleteHandle(h);
    }
  }
  return 0;
}
