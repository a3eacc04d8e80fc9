// Frames compared with reference pictures kept in tests/reference/<name>.png.
// A pixel differs when one of its channels is off by more than the channel
// tolerance; a frame matches while at most `maxPixels` pixels differ. On a
// mismatch the frame, the reference and a difference picture are written
// side by side into one PNG whose path the failure names.
// LUMAVALE_REFIMG_UPDATE=1 writes the frame as the new reference instead.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/KitTypes.h"

namespace refimg {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct Tolerance {
  int channel = 24;    // per colour channel, 0..255
  int maxPixels = 40;  // pixels allowed past the channel tolerance
};

struct Difference {
  int pixels = 0;  // pixels past the channel tolerance
  int worst = 0;   // largest channel difference
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // box around them (empty when none)
};

// An image or screen of the kit (alpha dropped); empty when the handle is bad.
Image Capture(KitHandle image);
bool ReadPng(const std::string& path, Image* out);
bool WritePng(const std::string& path, const Image& image);

Difference Compare(const Image& frame, const Image& reference, int channelTolerance);
// Frame | reference | difference (differing pixels red over the dimmed reference).
Image SideBySide(const Image& frame, const Image& reference, int channelTolerance);

// Where the references are, and where mismatches are written.
std::string ReferencePath(const std::string& name);
std::string FailureFolder();
bool Updating();

// The check the screen tests use: matches, or writes the reference when updating.
::testing::AssertionResult MatchesReference(const Image& frame, const std::string& name,
                                            Tolerance tolerance = {});
::testing::AssertionResult MatchesReference(KitHandle screen, const std::string& name,
                                            Tolerance tolerance = {});

}  // namespace refimg
