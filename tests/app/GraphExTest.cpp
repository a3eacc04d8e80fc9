// Effects, image slots, the image loaders and the number drawer on the
// headless kit, drawn into a screen whose pixels the tests read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/GraphEx.h"
#include "app/GraphExpansion.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "support/HeadlessKit.h"

namespace {

using apptest::ExitCalled;

// Pixels read back carry alpha in the top byte. A cleared target pixel reads 0, so even opaque
// black would differ from "nothing drawn".
constexpr uint32_t kOpaque = 0xFF000000u;

// Distinct opaque colours, one per index.
uint32_t ColourOf(int i) {
  static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
                                      0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080};
  // Twelve colours repeat from index 12 on, so a test that identifies cells by colour can use at
  // most twelve of them.
  return kColours[i % 12];
}

// An uncompressed 32-bit DDS whose cells (cw x ch, `across` a row) have the
// colours ColourOf(0), ColourOf(1), ... row by row.
void WriteDdsSheet(const std::string& path, int across, int down, int cw, int ch) {
  const uint32_t w = across * cw, h = down * ch;
  std::ofstream out(path, std::ios::binary);
  // Writes the four bytes in the machine's own order. DDS is little-endian, so this needs a
  // little-endian host.
  auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  out.write("DDS ", 4);
  // The header is 124 bytes, written as 31 fields of four bytes. The order of the calls is the
  // layout: adding, dropping or swapping one shifts everything after it.
  u32(124);
  u32(0x1 | 0x2 | 0x4 | 0x8 | 0x1000);
  // Height comes before width in this format.
  u32(h);
  u32(w);
  // Bytes in one row, at four bytes a pixel.
  u32(w * 4);
  u32(0);
  u32(1);
  for (int i = 0; i < 11; ++i) u32(0);
  // Starts the nested pixel format block, 32 bytes or eight fields, ending with the alpha mask.
  u32(32);
  u32(0x41);  // RGB with alpha
  u32(0);
  u32(32);
  // The masks for red, green, blue and alpha match the 0xAARRGGBB values written as pixels below.
  u32(0x00FF0000);
  u32(0x0000FF00);
  u32(0x000000FF);
  u32(0xFF000000);
  u32(0x1000);
  for (int i = 0; i < 4; ++i) u32(0);
  for (uint32_t y = 0; y < h; ++y) {
    // Integer division finds the cell. With four 8 x 6 cells a row, pixel (9, 7) is in row 7 / 6 =
    // 1 and column 9 / 8 = 1, so it gets ColourOf(1 * 4 + 1), colour 5.
    for (uint32_t x = 0; x < w; ++x) u32(kOpaque | ColourOf((y / ch) * across + x / cw));
  }
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside StartKit only leaves that function; the wrapper makes it end SetUp
    // too.
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
    target_ = KitMakeScreen(400, 300, 1);
    ASSERT_NE(target_, -1);
    Clear();
  }
  void TearDown() override {
    kit_.Stop();
  }

  void Clear() {
    // Clearing works on the current draw screen, so target_ is selected first.
    KitSetDrawScreen(target_);
    KitClearDrawScreen();
  }
  uint32_t At(int x, int y) const { return KitGetPixel(target_, x, y); }

  // An opaque w x h image of one colour.
  KitHandle Solid(int w, int h, uint32_t rgb) {
    KitHandle s = KitMakeScreen(w, h, 0);
    KitSetDrawScreen(s);
    KitDrawBox(0, 0, w, h, KitGetColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255), 1);
    // Without switching back, the next draw would land in the new image instead of the screen the
    // tests read.
    KitSetDrawScreen(target_);
    return s;
  }
  std::vector<KitHandle> Frames(int n, int w = 4, int h = 4) {
    std::vector<KitHandle> v;
    // Frame i gets ColourOf(i), which is how Shown can turn a pixel back into a frame index.
    for (int i = 0; i < n; ++i) v.push_back(Solid(w, h, ColourOf(i)));
    return v;
  }
  // The frame of `frames` shown at (x, y), -1 for none.
  int Shown(const std::vector<KitHandle>& frames, int x, int y) {
    uint32_t p = At(x, y);
    for (size_t i = 0; i < frames.size(); ++i) {
      // The first match wins, and a colour that belongs to no frame gives -1 just like an empty
      // pixel.
      if (p == (kOpaque | ColourOf(static_cast<int>(i)))) return static_cast<int>(i);
    }
    return -1;
  }

  void Write(const std::string& path, const std::string& bytes) {
    apptest::WriteFile(folder_.path() / path, bytes);
  }
  // The description and the sheet are given separately, so a test can make them disagree. The
  // defaults give a sheet of 4 x 2 cells, each 8 x 6 pixels.
  void WriteEffect(const std::string& name, const std::string& description, int across = 4,
                   int down = 2, int cw = 8, int ch = 6) {
    std::string file = name;
    std::replace(file.begin(), file.end(), '\\', '/');
    // Written before the sheet: WriteDdsSheet opens a plain ofstream, which creates no folders.
    Write("data/ef/" + file + ".data", description);
    WriteDdsSheet((folder_.path() / ("data/ef/" + file + ".dds")).string(), across, down, cw, ch);
  }
  // Runs a load that must end the game; answers the box it showed.
  template <class F>
  std::string ExpectFatal(F load) {
    // Earlier boxes are dropped so that the count below covers this load alone; a test may call
    // this several times.
    KitHarnessClearMessageBoxes();
    try {
      load();
      ADD_FAILURE() << "the load returned";
    } catch (const ExitCalled& e) {
      EXPECT_EQ(e.code, -1);
    }
    // A load that fails must still put the asynchronous load flag back, or later loads would
    // inherit it.
    EXPECT_EQ(KitGetASyncLoadFlag(), 0);
    auto boxes = KitHarnessMessageBoxes();
    // Checked by hand because ASSERT macros need a function that returns void. Returning early
    // also keeps boxes[0] from being read when there is none.
    if (boxes.size() != 1u) {
      ADD_FAILURE() << boxes.size() << " boxes";
      return "";
    }
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].style, KIT_MB_OK | KIT_MB_ICONERROR);
    return boxes[0].text;
  }

  apptest::ScopedWorkFolder folder_;
  apptest::ScopedHarness harness_;
  KitHandle target_ = -1;

 private:
  // Declared last and so destroyed first, while the work folder and the harness still exist.
  testkit::HeadlessKit kit_;
};

// ---- effects ----------------------------------------------------------------------

TEST_F(GraphTest, OneShotEffectShowsEachFrameOnceAndIsGoneBeforeTheNextDraw) {
  GraphExpansion fx;
  std::vector<KitHandle> frames = Frames(3);
  fx.SetEffect(0, 10, 10, frames, 1.0, false);
  std::vector<int> shown;
  for (int i = 0; i < 4; ++i) {
    Clear();
    fx.DrawEffect(0);
    shown.push_back(Shown(frames, 10, 10));
    // On the third draw the last frame is shown and the effect is removed in that same call. The
    // fourth draw therefore finds an empty slot and shows -1.
    if (i == 2) {
      EXPECT_TRUE(fx.effectSlots[0].empty());
    }
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, -1}));
  // The frames belong to the loader, not the effect.
  EXPECT_NE(KitGetHandleType(frames[0]), 0);
}

// Frames advance one per draw, so five draws of two frames give 0, 1, 0, 1, 0 and the effect stays
// in its slot.
TEST_F(GraphTest, LoopingEffectCyclesForAsLongAsItIsDrawn) {
  GraphExpansion fx;
  std::vector<KitHandle> frames = Frames(2);
  fx.SetEffect(4, 0, 0, frames, 1.0, true);
  std::vector<int> shown;
  for (int i = 0; i < 5; ++i) {
    Clear();
    fx.DrawEffect(4);
    shown.push_back(Shown(frames, 0, 0));
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 0, 1, 0}));
  EXPECT_EQ(fx.effectSlots[4].size(), 1u);
}

TEST_F(GraphTest, EffectsOfASlotDrawInOrderAndAnEndingOneSkipsNoOther) {
  GraphExpansion fx;
  std::vector<KitHandle> frames = Frames(3);
  // Has a single frame, so it ends during the first draw, while the list is still being walked.
  // The two effects after it must nevertheless be drawn in that same call.
  fx.SetEffect(1, 0, 0, {frames[0]}, 1.0, false);
  fx.SetEffect(1, 0, 0, {frames[1], frames[2]}, 1.0, false);  // over the first
  fx.SetEffect(1, 50, 0, {frames[2], frames[1]}, 1.0, false);
  Clear();
  fx.DrawEffect(1);
  // Frame 1 covers frame 0 because effects added later are drawn on top.
  EXPECT_EQ(Shown(frames, 0, 0), 1);
  EXPECT_EQ(Shown(frames, 50, 0), 2);
  ASSERT_EQ(fx.effectSlots[1].size(), 2u);
  Clear();
  fx.DrawEffect(1);
  EXPECT_EQ(Shown(frames, 0, 0), 2);
  EXPECT_EQ(Shown(frames, 50, 0), 1);
  EXPECT_TRUE(fx.effectSlots[1].empty());
}

TEST_F(GraphTest, ScaleOneDrawsAtTheImageSizeOtherScalesStretch) {
  KitHandle image = Solid(100, 50, ColourOf(0));
  const uint32_t c = kOpaque | ColourOf(0);
  GraphExpansion fx;
  // At scale 1 the 100 x 50 image covers x 10 to 109 and y 20 to 69. The checks take its corner
  // pixels and the first ones beyond the right and bottom edges.
  fx.SetEffect(0, 10, 20, {image}, 1.0, false);
  fx.DrawEffect(0);
  EXPECT_EQ(At(10, 20), c);
  EXPECT_EQ(At(109, 69), c);
  EXPECT_EQ(At(110, 69), 0u);
  EXPECT_EQ(At(109, 70), 0u);
  Clear();
  // The first effect had one frame and is already gone, so only the stretched image is on the
  // cleared screen.
  fx.SetEffect(0, 10, 20, {image}, 2.0, false);
  fx.DrawEffect(0);  // into (10, 20)-(210, 120)
  EXPECT_EQ(At(10, 20), c);
  EXPECT_EQ(At(209, 119), c);
  EXPECT_EQ(At(210, 119), 0u);
  EXPECT_EQ(At(209, 120), 0u);
  EXPECT_EQ(At(9, 20), 0u);
}

TEST_F(GraphTest, ScenesOwnListsDrawTheSameWayAndBadEffectsEndQuietly) {
  std::vector<KitHandle> frames = Frames(2);
  EffectList own;
  own.push_back(std::make_unique<Effect>(0, 0, frames, 1.0, true));
  own.push_back(std::make_unique<Effect>(0, 0, std::vector<KitHandle>{}, 1.0, true));
  own.push_back(std::make_unique<Effect>(20, 0, frames, 1.0, true));
  // Only frames 0 and 1 exist. The first draw shows nothing for this effect but sets it back to 0,
  // and the second draw shows frame 0.
  own.back()->frame = 7;  // moved out of range by its owner
  GraphExpansion::DrawEffect(own);
  EXPECT_EQ(Shown(frames, 0, 0), 0);
  EXPECT_EQ(Shown(frames, 20, 0), -1);
  // An effect without frames is removed even though it was set to loop.
  ASSERT_EQ(own.size(), 2u);  // the one without frames is gone
  EXPECT_EQ(own[1]->frame, 0);  // the looping one starts again
  Clear();
  GraphExpansion::DrawEffect(own);
  EXPECT_EQ(Shown(frames, 0, 0), 1);
  EXPECT_EQ(Shown(frames, 20, 0), 0);
}

TEST_F(GraphTest, EmptyFrameListsAndBadSlotsAddNothingAndShowNothing) {
  GraphExpansion fx;
  fx.SetEffect(0, 0, 0, {}, 1.0, false);
  EXPECT_TRUE(fx.effectSlots[0].empty());
  std::vector<KitHandle> frames = Frames(1);
  // Valid slots run from 0 to 9, so -1 and 10 are the nearest values outside. Setting, drawing and
  // clearing must all ignore them without a message box.
  fx.SetEffect(-1, 0, 0, frames, 1.0, false);
  fx.SetEffect(10, 0, 0, frames, 1.0, false);
  fx.SetMyGraph(10, 0, 0, frames[0], 1.0);
  fx.SetMyGraph(-3, 0, 0, frames[0], 1.0);
  fx.DrawMyGraph(-1);
  fx.DrawMyGraph(10);
  fx.DrawEffect(11);
  fx.ClearEffects(-2);
  for (const EffectList& slot : fx.effectSlots) EXPECT_TRUE(slot.empty());
  for (const MyGraph& g : fx.imageSlots) EXPECT_EQ(g.image, -1);
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  EXPECT_EQ(At(0, 0), 0u);
}

TEST_F(GraphTest, ImageSlotShowsOnTheNextDrawOnly) {
  KitHandle image = Solid(20, 10, ColourOf(3));
  GraphExpansion fx;
  // The 20 x 10 image at scale 2 covers x 5 to 44 and y 47 to 66.
  fx.SetMyGraph(3, 5, 247 - 200, image, 2.0);
  // Drawing slot 2 must neither show nor use up the image waiting in slot 3.
  fx.DrawMyGraph(2);
  EXPECT_EQ(At(5, 47), 0u);
  fx.DrawMyGraph(3);
  EXPECT_EQ(At(5, 47), kOpaque | ColourOf(3));
  EXPECT_EQ(At(44, 66), kOpaque | ColourOf(3));
  EXPECT_EQ(At(45, 66), 0u);
  // Drawing empties the slot, marked by -1, so an image has to be set again for each frame that
  // should show it.
  EXPECT_EQ(fx.imageSlots[3].image, -1);
  Clear();
  fx.DrawMyGraph(3);
  EXPECT_EQ(At(5, 47), 0u);
}

TEST_F(GraphTest, ResetEmptiesEverySlot) {
  GraphExpansion fx;
  std::vector<KitHandle> frames = Frames(2);
  for (int s = 0; s < GraphExpansion::kSlotCount; ++s) {
    fx.SetEffect(s, 0, 0, frames, 1.0, true);
    fx.SetMyGraph(s, 0, 0, frames[0], 1.0);
  }
  // Clears the effects of slot 2 only, as slot 3 shows; Reset then empties the effects and the
  // images of every slot.
  fx.ClearEffects(2);
  EXPECT_TRUE(fx.effectSlots[2].empty());
  EXPECT_EQ(fx.effectSlots[3].size(), 1u);
  fx.Reset();
  for (const EffectList& slot : fx.effectSlots) EXPECT_TRUE(slot.empty());
  for (const MyGraph& g : fx.imageSlots) EXPECT_EQ(g.image, -1);
}

// ---- effect sheets ----------------------------------------------------------------------

TEST(EffectSheetDescription, OnlyLayoutsTheKitCanCutAreUsable) {
  struct Case {
    // One string per line of the description, in the order cell width, cell height, cells across,
    // cells down, frame count.
    std::vector<std::string> lines;
    bool usable;
  };
  // A 40 x 30 sheet has 1200 cells, so 1001 frames would fit and are refused by the limit of 1000
  // alone. With 4 x 2 the sheet itself is the limit: 8 passes and 9 does not. A count of 0 or
  // below is usable, but not when a cell size or a number of cells is 0 or negative.
  const Case cases[] = {
      {{"128", "128", "4", "2", "6"}, true},
      {{"8", "8", "40", "30", "1000"}, true},
      {{"8", "8", "40", "30", "1001"}, false},   // more than 1000 frames
      {{"8", "8", "4", "2", "8"}, true},
      {{"8", "8", "4", "2", "9"}, false},        // more than the sheet holds
      {{"0", "8", "4", "2", "6"}, false},        // no cell width
      {{"8", "-8", "4", "2", "6"}, false},
      {{"8", "8", "0", "2", "0"}, false},
      {{"8", "8", "4", "-2", "1"}, false},
      {{"8", "8", "4", "2", "0"}, true},         // cuts nothing
      {{"8", "8", "4", "2", "-3"}, true},
      {{" 16", "+16", "2x", "1", "2"}, true},    // read as C reads numbers
      {{"8", "8", "4"}, false},                  // lines missing
      {{"a", "b", "c", "d", "e"}, false},
      {{"99999", "99999", "99999", "99999", "1000"}, true},
  };
  for (const Case& c : cases) {
    GraphEx::EffectSheet s = GraphEx::ParseEffectSheet(c.lines);
    std::string text;
    for (const std::string& l : c.lines) text += l + ",";
    EXPECT_EQ(GraphEx::IsUsableEffectSheet(s), c.usable) << text;
  }
  // The table shows only that this layout is usable; the checks here pin the numbers, with the
  // leading space, the plus sign and the trailing x ignored.
  GraphEx::EffectSheet s = GraphEx::ParseEffectSheet({" 16", "+16", "2x", "1", "2"});
  EXPECT_EQ(s.cellWidth, 16);
  EXPECT_EQ(s.cellHeight, 16);
  EXPECT_EQ(s.across, 2);
  EXPECT_EQ(s.down, 1);
  EXPECT_EQ(s.count, 2);
}

TEST_F(GraphTest, EffectFramesAreCutRowByRowFromTheTopLeftCell) {
  // Six of the eight cells are asked for, so frames 4 and 5 come from the second row. The lines
  // end in \r\n here and in \n in the next test; both must parse.
  WriteEffect("judge\\great", "8\r\n6\r\n4\r\n2\r\n6\r\n");
  std::vector<KitHandle> frames = GraphEx::LoadDividedGraph("judge\\great");
  EXPECT_EQ(KitGetASyncLoadFlag(), 0);
  ASSERT_EQ(frames.size(), 6u);
  // The load may still be running in the background, so sizes and pixels are read only after this
  // wait.
  KitWaitASyncLoadAll();
  for (int i = 0; i < 6; ++i) {
    int w = 0, h = 0;
    ASSERT_EQ(KitGetImageSize(frames[i], &w, &h), 0) << i;
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(KitGetPixel(frames[i], 0, 0), kOpaque | ColourOf(i)) << i;
    // The corner opposite (0, 0); both having the cell's colour shows that the cut is not shifted
    // into a neighbour.
    EXPECT_EQ(KitGetPixel(frames[i], 7, 5), kOpaque | ColourOf(i)) << i;
  }
  GraphEx::DeleteGraphs(frames);
  EXPECT_TRUE(frames.empty());
}

TEST_F(GraphTest, AZeroFrameDescriptionCutsNothing) {
  WriteEffect("none", "8\n6\n4\n2\n0\n");
  // A count of 0 gives an empty list without an error box, unlike the bad descriptions in the next
  // test.
  EXPECT_TRUE(GraphEx::LoadDividedGraph("none").empty());
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

TEST_F(GraphTest, BadOrMissingEffectFilesEndTheGameNamingTheSheet) {
  // The box names the .dds file even when the .data file is the one that is missing or wrong.
  const std::string want =
      "GraphEx内エラー\n分割画像の読み込みに失敗しました。\nファイル名：data\\ef\\bad.dds\n終了します。";
  // In order: 9 frames from 8 cells, more than 1000 frames, no cell width, a negative cell height,
  // missing lines, and an empty file.
  for (const char* description : {"8\n6\n4\n2\n9\n", "8\n6\n40\n30\n1001\n", "0\n6\n4\n2\n6\n",
                                  "8\n-6\n4\n2\n6\n", "8\n6\n", ""}) {
    WriteEffect("bad", description);
    EXPECT_EQ(ExpectFatal([] { GraphEx::LoadDividedGraph("bad"); }), want) << description;
  }
  // No description, or no sheet.
  std::filesystem::remove(folder_.path() / "data/ef/bad.data");
  EXPECT_EQ(ExpectFatal([] { GraphEx::LoadDividedGraph("bad"); }), want);
  // Puts the description back, so that the missing sheet is the only thing wrong in the last
  // check.
  WriteEffect("bad", "8\n6\n4\n2\n6\n");
  std::filesystem::remove(folder_.path() / "data/ef/bad.dds");
  EXPECT_EQ(ExpectFatal([] { GraphEx::LoadDividedGraph("bad"); }), want);
}

// ---- single images and number images -------------------------------------------------

TEST_F(GraphTest, SingleImagesLoadInTheForegroundOrTheBackground) {
  KitHandle source = Solid(30, 20, ColourOf(5));
  std::filesystem::create_directories(folder_.path() / "data/image");
  ASSERT_EQ(KitSaveImagePng(source, "data\\image\\card.png"), 0);
  // With false the image is ready on return and its size is read without waiting; the background
  // load below needs the wait first.
  KitHandle now = GraphEx::LoadGraphFile("data\\image\\card.png", false);
  int w = 0, h = 0;
  ASSERT_EQ(KitGetImageSize(now, &w, &h), 0);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 20);
  KitHandle later = GraphEx::LoadGraphFile("data\\image\\card.png", true);
  EXPECT_EQ(KitGetASyncLoadFlag(), 0);
  KitWaitASyncLoadAll();
  EXPECT_EQ(KitCheckHandleASyncLoad(later), 0);
  EXPECT_EQ(KitGetPixel(later, 29, 19), kOpaque | ColourOf(5));
}

TEST_F(GraphTest, MissingOrUnreadableImagesEndTheGameNamingTheFile) {
  // Even a background load reports a missing file within the call itself, not at some later wait.
  EXPECT_EQ(ExpectFatal([] { GraphEx::LoadGraphFile("data\\image\\none.png", true); }),
            "GraphEx内エラー\n画像の読み込みに失敗しました。\nファイル名：data\\image\\none.png\n"
            "終了します。");
  Write("data/image/text.png", "not an image");
  EXPECT_EQ(ExpectFatal([] { GraphEx::LoadGraphFile("data\\image\\text.png", false); }),
            "GraphEx内エラー\n画像の読み込みに失敗しました。\nファイル名：data\\image\\text.png\n"
            "終了します。");
}

TEST_F(GraphTest, NumberImagesAreCutIntoElevenCells) {
  // The sheet is 110 x 12, so each of the eleven cells comes out 10 wide and 12 high.
  WriteDdsSheet((folder_.path() / "digits.dds").string(), 11, 1, 10, 12);
  std::vector<KitHandle> cells = GraphEx::LoadNumberGraph("digits.dds");
  EXPECT_EQ(KitGetASyncLoadFlag(), 0);
  ASSERT_EQ(cells.size(), 11u);
  KitWaitASyncLoadAll();
  for (int i = 0; i < 11; ++i) {
    int w = 0, h = 0;
    ASSERT_EQ(KitGetImageSize(cells[i], &w, &h), 0);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(KitGetPixel(cells[i], 9, 11), kOpaque | ColourOf(i)) << i;
  }
}

TEST_F(GraphTest, MissingOrTooNarrowNumberImagesEndTheGame) {
  const std::string want =
      "GraphEx内エラー\n数字画像の読み込みに失敗しました。\nファイル名：digits.dds\n終了します。";
  EXPECT_EQ(ExpectFatal([] { GraphEx::LoadNumberGraph("digits.dds"); }), want);
  // Ten pixels cannot give eleven cells even one pixel each, so this has to end like a missing
  // file.
  WriteDdsSheet((folder_.path() / "digits.dds").string(), 10, 1, 1, 5);  // 10 pixels wide
  EXPECT_EQ(ExpectFatal([] { GraphEx::LoadNumberGraph("digits.dds"); }), want);
}

// ---- numbers ---------------------------------------------------------------------------

TEST_F(GraphTest, DrawNumberPutsOneCellPerCharacterAndLeavesOthersEmpty) {
  // Cells 0 to 9 are the digits and cell 10 is the minus sign, as the -5 case below shows.
  std::vector<KitHandle> cells = Frames(11, 4, 4);
  // Cell index per character position, -1 for an empty place.
  auto drawn = [&](int length) {
    std::vector<int> v;
    // Places are one cell width apart, here 4 pixels, and each is sampled one pixel inside its
    // cell.
    for (int i = 0; i < length; ++i) v.push_back(Shown(cells, 100 + i * 4 + 1, 50 + 1));
    return v;
  };
  // The format gives "0001234", seven cells; the eighth place must stay empty.
  GraphEx::DrawNumber(100, 50, cells, "%07d", 1234);
  EXPECT_EQ(drawn(8), (std::vector<int>{0, 0, 0, 1, 2, 3, 4, -1}));
  Clear();
  GraphEx::DrawNumber(100, 50, cells, "%d", -5);
  EXPECT_EQ(drawn(3), (std::vector<int>{10, 5, -1}));
  Clear();
  // The three padding spaces draw nothing but still take up a cell's width, which keeps the number
  // right-aligned.
  GraphEx::DrawNumber(100, 50, cells, "%5d", 42);
  EXPECT_EQ(drawn(5), (std::vector<int>{-1, -1, -1, 4, 2}));
  Clear();
  // The text is "+7.9x-". Plus, point and x have no cell and leave gaps, while the minus shows
  // cell 10.
  GraphEx::DrawNumber(100, 50, cells, "%+d.%s", 7, "9x-");
  EXPECT_EQ(drawn(6), (std::vector<int>{-1, 7, -1, 9, -1, 10}));
  Clear();
  // A text of 3001 characters must still be formatted and drawn correctly from its start.
  std::string many(3000, '8');
  GraphEx::DrawNumber(100, 50, cells, "%s%s", many.c_str(), "1");
  EXPECT_EQ(drawn(2), (std::vector<int>{8, 8}));
}

TEST_F(GraphTest, DrawNumberWithoutElevenCellsDrawsNothing) {
  // Digit 4 would have a cell at index 4, so an empty screen shows that the list as a whole is
  // refused, not just the characters it lacks.
  std::vector<KitHandle> cells = Frames(5, 4, 4);
  GraphEx::DrawNumber(0, 0, cells, "%d", 4);
  GraphEx::DrawNumber(0, 0, {}, "%d", 4);
  EXPECT_EQ(At(1, 1), 0u);
}

}  // namespace
