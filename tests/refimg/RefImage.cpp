/*
 * Turns kit images, PNG files and frames into one in-memory form, counts the pixels that differ
 * beyond a tolerance, and reports the result as a gtest assertion. MatchesReference drives it: a
 * handle goes through Capture, then the frame is either written as the new reference or compared
 * with the one read from disk. Only a failed comparison goes on to build the three-panel picture
 * and write it to the failure folder. The folders and the update switch are read from the
 * environment on every call, so a test can change them between checks.
 */
#include "refimg/RefImage.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "kit/KitGraphics.h"

namespace refimg {

namespace fs = std::filesystem;

Image Capture(KitHandle image) {
  Image out;
  int w = 0, h = 0;
  // A failed size query or an empty size gives an Image without pixels, which MatchesReference
  // reports as "no frame".
  if (KitGetImageSize(image, &w, &h) != 0 || w <= 0 || h <= 0) return out;
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.At(x, y) = KitGetPixel(image, x, y) & 0xFFFFFFu;
  return out;
}

bool ReadPng(const std::string& path, Image* out) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // Must be set before PNG_IMAGE_SIZE, which takes the bytes per pixel from the format. libpng
  // then converts whatever the file holds to three bytes a pixel.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  // `out` is touched only from here on, so a failed read leaves the caller's image as it was.
  out->width = static_cast<int>(png.width);
  out->height = static_cast<int>(png.height);
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return true;
}

bool WritePng(const std::string& path, const Image& image) {
  std::vector<uint8_t> rgb(image.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // The casts keep the low byte: 0xFF3200 gives FF, then 32 from 0xFF32, then 00, the order in
    // which ReadPng joins them again.
    rgb[i * 3] = static_cast<uint8_t>(image.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(image.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(image.pixels[i]);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  std::error_code ec;
  // A bare file name has no parent to create. An error here is not checked by itself: without the
  // folder the write below fails.
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
  // Written beside and moved, so a half-written reference is never read.
  const std::string part = path + ".part";
  if (!png_image_write_to_file(&png, part.c_str(), 0, rgb.data(), 0, nullptr)) return false;
  // The rename sets `ec` anew, so the result does not depend on what create_directories left in
  // it.
  fs::rename(part, path, ec);
  return !ec;
}

namespace {
// The largest of the three channel differences, not their sum. For 0xFF3200 and 0x102030 they are
// 239, 18 and 48, giving 239. The casts to int come before the subtraction, which would wrap
// around if unsigned.
int ChannelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                     static_cast<int>((b >> shift) & 0xFF)));
  return worst;
}
}  // namespace

Difference Compare(const Image& frame, const Image& reference, int channelTolerance) {
  Difference d;
  if (frame.width != reference.width || frame.height != reference.height) {
    // Without a common grid the larger area counts as differing: 64x31 against 64x32 gives 2048.
    // The box stays empty.
    d.pixels = std::max(frame.width * frame.height, reference.width * reference.height);
    d.worst = 255;
    return d;
  }
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const int c = ChannelDifference(frame.At(x, y), reference.At(x, y));
      // Taken before the tolerance test, so `worst` also covers pixels that pass: a picture off by
      // 10 everywhere gives no differing pixels but a worst of 10.
      d.worst = std::max(d.worst, c);
      if (c <= channelTolerance) continue;
      // The first differing pixel sets all four edges, because the defaults of 0 and -1 would pull
      // the minimums to the corner.
      if (d.pixels++ == 0) {
        d.x1 = d.x2 = x;
        d.y1 = d.y2 = y;
      }
      d.x1 = std::min(d.x1, x);
      d.x2 = std::max(d.x2, x);
      d.y1 = std::min(d.y1, y);
      d.y2 = std::max(d.y2, y);
    }
  }
  return d;
}

Image SideBySide(const Image& frame, const Image& reference, int channelTolerance) {
  const int w = std::max(frame.width, reference.width);
  const int h = std::max(frame.height, reference.height);
  Image out;
  out.width = w * 3;
  out.height = h;
  // The grey remains wherever a picture is smaller than its panel.
  out.pixels.assign(static_cast<size_t>(out.width) * h, 0x404040u);
  auto inside = [](const Image& i, int x, int y) { return x < i.width && y < i.height; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool f = inside(frame, x, y), r = inside(reference, x, y);
      if (f) out.At(x, y) = frame.At(x, y);
      if (r) out.At(w + x, y) = reference.At(x, y);
      // Red unless both pictures cover the pixel and agree within the tolerance, so an area only
      // one of them has is marked too.
      uint32_t mark = 0xFF0000u;
      if (f && r && ChannelDifference(frame.At(x, y), reference.At(x, y)) <= channelTolerance) {
        const uint32_t p = reference.At(x, y);
        // Each channel is divided by itself so no bits spill into its neighbour: 0x102030 becomes
        // 0x04080C.
        mark = (((p >> 16) & 0xFF) / 4 << 16) | (((p >> 8) & 0xFF) / 4 << 8) | ((p & 0xFF) / 4);
      }
      out.At(2 * w + x, y) = mark;
    }
  }
  return out;
}

std::string ReferencePath(const std::string& name) {
  const char* dir = std::getenv("LUMAVALE_REFIMG_DIR");
  // A variable that is set but empty counts as unset.
  const std::string base = dir && *dir ? dir : std::string(LUMAVALE_SOURCE_DIR) + "/tests/reference";
  return base + "/" + name + ".png";
}

std::string FailureFolder() {
  const char* dir = std::getenv("LUMAVALE_REFIMG_FAILURES");
  if (dir && *dir) return dir;
  return std::string(LUMAVALE_BINARY_DIR) + "/refimg-failures";
}

bool Updating() {
  const char* update = std::getenv("LUMAVALE_REFIMG_UPDATE");
  return update && std::string(update) == "1";
}

::testing::AssertionResult MatchesReference(const Image& frame, const std::string& name,
                                            Tolerance tolerance) {
  const std::string path = ReferencePath(name);
  // Comes before the update branch, so an empty capture cannot replace a reference.
  if (frame.pixels.empty()) return ::testing::AssertionFailure() << name << ": no frame";
  if (Updating()) {
    if (!WritePng(path, frame)) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  Image reference;
  if (!ReadPng(path, &reference)) {
    return ::testing::AssertionFailure()
           << name << ": no reference " << path << " (tools/refimages.sh makes them)";
  }
  const Difference d = Compare(frame, reference, tolerance.channel);
  if (d.pixels <= tolerance.maxPixels) return ::testing::AssertionSuccess();
  const std::string folder = FailureFolder();
  const std::string sides = folder + "/" + name + ".frame-reference-difference.png";
  WritePng(sides, SideBySide(frame, reference, tolerance.channel));
  WritePng(folder + "/" + name + ".frame.png", frame);
  std::ostringstream box;
  // After a size mismatch this prints (0,0)-(-1,-1), as Compare returns before it finds a box.
  box << "(" << d.x1 << "," << d.y1 << ")-(" << d.x2 << "," << d.y2 << ")";
  return ::testing::AssertionFailure()
         << name << ": " << d.pixels << " pixels differ by more than " << tolerance.channel
         << " (at most " << tolerance.maxPixels << " may), worst " << d.worst << ", within "
         << box.str() << "; frame | reference | difference: " << sides;
}

::testing::AssertionResult MatchesReference(KitHandle screen, const std::string& name,
                                            Tolerance tolerance) {
  return MatchesReference(Capture(screen), name, tolerance);
}

}  // namespace refimg
