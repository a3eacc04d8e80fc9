// The four difficulty windows of the selected song: level, rank and clear
// marks, high score, five-lane and touch marks, and the pulsing frame of the
// chosen chart.
#include <string>

#include "frontend/SceneSelect.h"
#include "frontend/SelectDrawing.h"
#include "kit/Kit.h"

using namespace selectdraw;

namespace {

// Draws the charts of the selected song into fixed slots, in two passes. The first pass walks the
// song's chart list and picks a slot by the header's DIFFICULT rather than by list position, and
// the second fills each slot left unmarked with an empty window. The scores and clear states shown
// were merged into the charts by SceneSelect::Enter, so nothing is looked up here. ClearRankName
// also serves the ranking panels.
constexpr int kSlotWidth = 236;

// Indexed by difficulty, so the order of kSlots must follow DIFFICULT 0 to 3.
struct Slot {
  const char* window;
  const char* name;
  int nameY;
};
constexpr Slot kSlots[4] = {{"diffWindow_ea", "diffText_ea", 4},
                            {"diffWindow_st", "diffText_st", 0},
                            {"diffWindow_ex", "diffText_ex", 4},
                            {"diffWindow_ul", "diffText_ul", 0}};

const char* ClearMark(int32_t clearState) {
  switch (clearState) {
    case 1: return "songinfo_clear";
    case 2: return "songinfo_full";
    case 3: return "songinfo_all";
    default: return "songinfo_lets";
  }
}

}  // namespace

// The first bound reached from the top wins, so the order matters: 965000 misses 970000 and gives
// "aaa". Callers build image names from the result.
const char* SceneSelect::ClearRankName(int32_t score) {
  if (score >= 1007000) return "sss";
  if (score >= 1000000) return "ss";
  if (score >= 970000) return "s";
  if (score >= 950000) return "aaa";
  if (score >= 930000) return "aa";
  if (score >= 900000) return "a";
  if (score >= 800000) return "b";
  if (score >= 700000) return "c";
  return "d";
}

void SceneSelect::DrawDifficultyWindows() {
  const std::vector<ChartEntry>* charts = SelectedCharts();
  const KitColor black = KitGetColor(0, 0, 0);
  const KitHandle pop24 = Font("POP24");
  bool shown[4] = {};
  if (charts) {
    for (const ChartEntry& chart : *charts) {
      // A skipped chart leaves its slot unmarked, so the second pass draws it as empty.
      if (chart.isPlaceholder || !chart.chartHeader) continue;
      const int d = chart.chartHeader->DIFFICULT;
      if (d < 0 || d > 3) continue;  // no slot for it
      const int x = kSlotWidth * d;
      Picture(x + 180, 500, Image(kSlots[d].window));
      Picture(x + 190, 500 + kSlots[d].nameY, Image(kSlots[d].name));
      shown[d] = true;

      const int level = static_cast<int>(chart.chartHeader->PLAYLEVEL);
      const int w = TextWidth(KitFormatString("Lv%d.", level), pop24);
      Text(x + 250 - w / 2, 555, KitFormatString("Lv %d", level), black, pop24);
      // Enter stores 0 for a chart without a record, which lands on the null rank here.
      const std::string rank =
          chart.hiScore < 1 ? "rank_null_small"
                            : std::string("rank_") + ClearRankName(chart.hiScore) + "_small";
      Picture(x + 290, 545, Image(rank));
      Picture(x + 190, 582, Image(ClearMark(chart.clearState)));
      Text(x + 200, 618, KitFormatString("HISCORE:%06d", chart.hiScore), black, Font("POP20"));
      if (d == chartIndex) {
        KitSetDrawBlendMode(KIT_BLEND_ALPHA, blinkAlpha);
        if (selectState == kSelectDifficulty)
          Picture(kSlotWidth * chartIndex + 168, 488, Image("diffWindowFrame"));
        // Blending goes back to none, or the marks drawn next would pulse too.
        KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
      }
      if (chart.chartHeader->LINE == 5) Picture(x + 355, 490, Image("5line"));
      if (chart.touchMode) Picture(x + 363, 540, Image("touchIconRanking2"));
    }
  }
  for (int d = 0; d < 4; ++d) {
    if (shown[d]) continue;
    Picture(kSlotWidth * d + 180, 500, Image("diffWindow_null"));
    Picture(kSlotWidth * d + 190, 500 + kSlots[d].nameY, Image(kSlots[d].name));
    Text(kSlotWidth * d + 240, 575, "No Data", black, pop24);
  }
}
