// Shared helpers of the font tests: a temp folder, font copies and a draw
// screen whose pixels can be read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFont.h"
#include "kit/KitFontData.h"
#include "kit/KitGraphics.h"

namespace fonttest {

namespace fs = std::filesystem;

// Fixed install paths of system font packages. Where a file is absent, the tests that need it are
// skipped and do not fail.
inline const char* kMaruberi = "/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf";
inline const char* kDseg7 = "/usr/share/fonts/truetype/dseg/DSEG7ClassicMini-Regular.ttf";
inline const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A fresh folder under the system temp folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kit_font_XXXXXX").string();
    // mkdtemp writes the real name over the six X characters, so it needs a writable buffer that
    // ends in a zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // On failure path_ stays empty, and the destructor then deletes nothing.
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempFolder() {
    // The error_code form keeps remove_all from throwing out of the destructor when a file cannot
    // be deleted.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Copies `src` into the folder; empty when the source font is not installed.
inline std::string CopyInto(const fs::path& folder, const char* src, const char* name) {
  std::error_code ec;
  if (!fs::exists(src, ec)) return {};
  fs::path dst = folder / name;
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  // A failed copy also gives an empty string, so callers have one value to check.
  return ec ? std::string() : dst.string();
}

// A copy of `src` whose family names are replaced (fontTools). Names are UTF-8.
// windowsJapanese: a Windows Japanese record; macJapanese: a Mac Shift_JIS one.
inline std::string RenamedCopy(const fs::path& folder, const char* src, const char* name,
                               const std::string& english, const std::string& japanese,
                               bool windowsJapanese, bool macJapanese) {
  std::error_code ec;
  if (!fs::exists(src, ec)) return {};
  fs::path dst = folder / name;
  // The script has the same name for all copies in a folder and is written anew each time, so
  // calls sharing a folder must not overlap.
  fs::path script = folder / "rename.py";
  FILE* f = fopen(script.c_str(), "w");
  if (!f) return {};
  // The old family, full and PostScript names go first, together with the typographic ones (16,
  // 17, 21, 22), so the copy cannot be found by its original name. setName takes the text, name
  // ID, platform, encoding and language: 3, 1, 0x411 is Windows Japanese and 1, 1, 11 Mac
  // Japanese.
  fputs(
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "src, dst, en, ja, win, mac = sys.argv[1:7]\n"
      "ft = TTFont(src)\n"
      "nm = ft['name']\n"
      "nm.names = [n for n in nm.names if n.nameID not in (1, 3, 4, 6, 16, 17, 21, 22)]\n"
      "for nid in (1, 4):\n"
      "    nm.setName(en, nid, 3, 1, 0x409)\n"
      "    if win == '1': nm.setName(ja, nid, 3, 1, 0x411)\n"
      "    if mac == '1': nm.setName(ja, nid, 1, 1, 11)\n"
      "nm.setName(en.replace(' ', ''), 6, 3, 1, 0x409)\n"
      "ft.save(dst)\n",
      f);
  // Closing flushes the script to disk before Python is started on it.
  fclose(f);
  // Single quotes keep a name with spaces as one argument, so paths and names must not contain a
  // single quote.
  std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + src + "' '" + dst.string() +
                    "' '" + english + "' '" + japanese + "' " + (windowsJapanese ? "1" : "0") +
                    " " + (macJapanese ? "1" : "0") + " >/dev/null 2>&1";
  // A missing Python or fontTools ends with a non-zero status and gives an empty path.
  if (std::system(cmd.c_str()) != 0 || !fs::exists(dst, ec)) return {};
  return dst.string();
}

// A u8 literal stays UTF-8 whatever encoding ordinary literals are compiled to, and the script
// needs UTF-8 names.
inline std::string Utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// An alpha screen made the draw target for the test's life; state put back after.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    // The old target and blend mode have to be read before the new screen takes their place.
    previous_ = KitGetDrawScreen();
    KitGetDrawBlendMode(&mode_, &param_);
    screen_ = KitMakeScreen(w, h, 1);
    KitSetDrawScreen(screen_);
    KitClearDrawScreen();
  }
  ~Canvas() {
    // The old target comes back before the screen is deleted, so the current target is never a
    // deleted one.
    KitSetDrawScreen(previous_);
    KitSetDrawBlendMode(mode_, param_);
    // Brightness was not saved; it goes to full white whatever it was before.
    KitSetDrawBright(255, 255, 255);
    KitDeleteHandle(screen_);
  }
  bool ok() const { return screen_ != -1 && screen_ != 0; }
  void Clear() { KitClearDrawScreen(); }
  // Reads this canvas's own screen, whichever screen is the draw target at the time.
  uint32_t At(int x, int y) const { return KitGetPixel(screen_, x, y); }
  std::vector<uint32_t> Pixels() const {
    // Rows follow one another from the top, so pixel (x, y) is at y * w_ + x. The cast makes the
    // product a size_t.
    std::vector<uint32_t> p(static_cast<size_t>(w_) * h_);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) p[static_cast<size_t>(y) * w_ + x] = At(x, y);
    return p;
  }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_, h_;
  KitHandle screen_ = -1;
  KitHandle previous_ = -2;
  int mode_ = 0, param_ = 255;
};

struct InkBox {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when nothing is inked
  int count = 0;
  bool empty() const { return count == 0; }
};

// Pixels are 0xAARRGGBB: 0xFFFF0000 has alpha 255 and red 255.
inline uint32_t Alpha(uint32_t p) { return p >> 24; }
inline uint32_t Red(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t Green(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t Blue(uint32_t p) { return p & 0xFF; }

// Finds the box and number of the pixels that pred accepts. px must be a full read of c, as its
// width gives the row length. Taking the pixels as an argument lets one read serve several tests
// of colour.
template <class Pred>
InkBox FindInk(const Canvas& c, const std::vector<uint32_t>& px, Pred pred) {
  InkBox b;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      if (!pred(px[static_cast<size_t>(y) * c.width() + x])) continue;
      // The first hit sets all four sides. Starting from -1, the minimum for left and top would
      // never leave -1.
      if (b.count == 0) b.left = b.right = x, b.top = b.bottom = y;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
      ++b.count;
    }
  return b;
}

inline InkBox FindInk(const Canvas& c) {
  // The faintest antialiased pixel counts as ink.
  return FindInk(c, c.Pixels(), [](uint32_t p) { return Alpha(p) > 0; });
}

}  // namespace fonttest
