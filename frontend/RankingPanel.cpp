// The chart's rankings: the small panel of the difficulty screen (from the
// list of all charts) and the ranking window with the top three of the
// detailed ranking, one of which may be replayed.
#include <string>
#include <vector>

#include "app/Constants.h"
#include "frontend/SceneSelect.h"
#include "frontend/SelectDrawing.h"
#include "kit/Kit.h"
#include "online/RankingData.h"

using namespace selectdraw;

namespace {

// Rows the lists do not have are drawn from these.
const char kMiniPlaceholder[] = "No Data,folder,bmsfile,0,0,-,----/--/-- --:--";
// Read by the same RankingEntry constructor as the mini text, but with more fields, since the
// window also prints judgement counts.
const char kWindowPlaceholder[] = "No Data,folder,bmsfile,0,0,----/--/-- --:--,0,0,0,0,0,0,,,";

// Lets both panels draw a fixed number of rows whatever the list's length: a row past its end is
// built from the placeholder text. The entry is returned by value, so the caller's list is
// untouched.
RankingEntry RowEntry(const std::vector<RankingEntry>& entries, int row, const char* placeholder) {
  if (row < static_cast<int>(entries.size())) return entries[row];
  RankingEntry entry((std::string(placeholder)));
  // Rank 0 marks a row without an entry, whatever the placeholder text holds.
  entry.rank = 0;
  return entry;
}

// A difficulty outside 0 to 3 gives an empty label, so the heading is then just the title and a
// space.
std::string DifficultyLabel(int difficulty) {
  switch (difficulty) {
    case 0: return "[" + kDifficultyEasy + "]";
    case 1: return "[" + kDifficultyNormal + "]";
    case 2: return "[" + kDifficultyExpert + "]";
    case 3: return "[" + kDifficultyUltimate + "]";
    default: return "";
  }
}

}  // namespace

void SceneSelect::DrawRankingMini() {
  if (selectState != kSelectDifficulty) return;
  const ChartEntry* chart = SelectedChart();
  Picture(10, 20, Image("ranking_windowMini"));
  // Without a usable chart the list is empty and all rows come from the placeholder.
  const std::vector<RankingEntry> entries =
      chart ? Singleton<RankingData>::get()->QueryRanking(chart->songFolder, chart->chartFile)
            : std::vector<RankingEntry>();
  const KitColor black = KitGetColor(0, 0, 0);
  const KitHandle pop20 = Font("POP20");
  for (int r = 0; r < kRankingRows; ++r) {
    const RankingEntry e = RowEntry(entries, r, kMiniPlaceholder);
    // Rows are 95 pixels apart: 125, 220 and 315.
    const int y = 125 + 95 * r;
    // Any rank but 1 and 2 takes the third badge, including the 0 of a placeholder row.
    const char* badge = e.rank == 1   ? "ranking_1mini"
                        : e.rank == 2 ? "ranking_2mini"
                                      : "ranking_3mini";
    Picture(45, y - 25, Image(badge));
    // Only the rank number is drawn translucent; the mode stays set until changed, so the next
    // call brings full opacity back for the rest of the row.
    KitSetDrawBlendMode(KIT_BLEND_ALPHA, 170);
    Text(92, y + 10, std::to_string(e.rank), black, Font("POP30"));
    KitSetDrawBlendMode(KIT_BLEND_ALPHA, 255);
    Centred(250, y, e.playerName, black, pop20);
    Centred(405, y, std::to_string(e.score), black, pop20);
    Centred(250, y + 35, e.date, black, pop20);
    // The clear state decides before the score: with state 0 the null rank is shown even if the
    // score is high.
    const std::string rank =
        e.clearState == 0 ? "rank_null" : std::string("rank_") + ClearRankName(e.score);
    Picture(380, y + 30, Image(rank));
    if (e.touchMode) Picture(435, y + 31, Image("touchIconRanking2"));
  }
  // The loop leaves alpha blending on, so it is switched off for whatever is drawn next.
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
}

void SceneSelect::DrawRankingWindow() {
  const ChartEntry* chart = SelectedChart();
  const KitColor black = KitGetColor(0, 0, 0);
  Picture(0, -20, Image("ranking_window"));
  // SelectedChart answers null for an entry without a chartHeader, so the header can be read here
  // without another check.
  if (chart) {
    const std::string heading = std::string(chart->chartHeader->TITLE) + " " +
                                DifficultyLabel(chart->chartHeader->DIFFICULT);
    Centred(640, 115, heading, black, Font("POP24"), KitGetColor(255, 255, 255));
  }
  // UpdateSongAndDifficulty enters the ranking state only after the detail request has answered,
  // with 1 or -1; rows the list lacks become placeholders.
  const std::vector<RankingEntry> entries = Singleton<RankingData>::get()->GetDetailRankings();
  for (int r = 0; r < kRankingRows; ++r) {
    const RankingEntry e = RowEntry(entries, r, kWindowPlaceholder);
    const int y = 150 + 165 * r;
    // rankingRow is moved by UpdateRanking, which also uses it to pick the replay, so the
    // highlighted row is the one Return acts on.
    if (rankingRow == r) Picture(148, y - 10, Image("ranking_select"));
    const char* badge = e.rank == 1 ? "ranking_1" : e.rank == 2 ? "ranking_2" : "ranking_3";
    Picture(160, y, Image(badge));
    Centred(510, y + 32, e.playerName, black, Font("POP36"));
    Centred(820, y + 40, std::to_string(e.score), black, Font("POP45"));
    Centred(510, y + 95, e.date, black, Font("POP30"));
    Centred(915, y + 105,
            KitFormatString("PF:%03d F:%03d G:%03d B:%03d N:%03d", e.pFantastic, e.fantastic,
                            e.great, e.bad, e.miss),
            black, Font("POP24"));
    const std::string rank = e.clearState == 0
                                 ? "rank_null_middle"
                                 : std::string("rank_") + ClearRankName(e.score) + "_middle";
    Picture(955, y + 25, Image(rank));
    if (e.touchMode) Picture(1095, y + 52, Image("touchIconRanking1"));
  }
}
