// Shared set-up of the graphics tests: a fresh module, a temp folder and
// small helpers that make images from pixel lists.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitGraphics.h"
#include "kit/internal/Gfx.h"
#include "support/TempFolder.h"

// Gives each graphics test a freshly started module, its own temp folder and a list of handles to
// delete afterwards. Tests pass new handles through Keep or build them with ImageOf, and name
// their files with Path; TearDown then undoes it all. Near and EXPECT_ARGB_NEAR compare colours
// channel by channel where rounding may differ.
class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit::gfx::Init(64, 64));
    dir_ = testtemp::MakeFolder("lumavale_gfx_");
    ASSERT_FALSE(dir_.empty());
  }
  // The order matters: background loads may still use the handles and files, so they finish first;
  // handles go before the module, and the folder last.
  void TearDown() override {
    KitSetASyncLoadFlag(0);
    KitWaitASyncLoadAll();
    for (KitHandle h : made_) KitDeleteHandle(h);
    kit::gfx::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream f(Path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  KitHandle Keep(KitHandle h) {
    if (h != -1) made_.push_back(h);
    return h;
  }

  // A screen with alpha holding these premultiplied pixels (row by row).
  KitHandle ImageOf(int w, int h, const std::vector<uint32_t>& px, bool alpha = true) {
    KitHandle s = Keep(KitMakeScreen(w, h, alpha ? 1 : 0));
    EXPECT_NE(s, -1);
    KitHandle old = KitGetDrawScreen();
    int mode, param;
    KitGetDrawBlendMode(&mode, &param);
    KitSetDrawScreen(s);
    // Without this a blend mode the test has set would mix the pixels into the new screen. Mode
    // and target are put back afterwards, so the helper can be called in the middle of a test.
    KitSetDrawBlendMode(KIT_BLEND_NONE, 255);
    kit::gfx::CompositeArgb(px.data(), w, h, w * 4, 0, 0);
    KitSetDrawScreen(old);
    KitSetDrawBlendMode(mode, param);
    return s;
  }

  std::string dir_;
  std::vector<KitHandle> made_;
};

// Channels of two ARGB values differ by at most `tol`.
inline bool Near(uint32_t a, uint32_t b, int tol = 1) {
  for (int s = 0; s < 32; s += 8) {
    int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
    if (d < -tol || d > tol) return false;
  }
  return true;
}

// On failure the actual expression is evaluated a second time for the message, so it must bear
// repeating.
#define EXPECT_ARGB_NEAR(actual, expected, tol)                                               \
  EXPECT_PRED3([](uint32_t a, uint32_t b, int t) { return Near(a, b, t); }, actual, expected, \
               tol)                                                                            \
      << std::hex << "actual 0x" << (actual) << " expected 0x" << (expected)
