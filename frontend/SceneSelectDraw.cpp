// The selection screen: background movie, song carousel, detail window,
// player window, speed panel, tutorial pages and the genre screen. The
// difficulty windows and the ranking panels are in DifficultyPanel.cpp and
// RankingPanel.cpp.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/Config.h"
#include "frontend/SceneSelect.h"
#include "frontend/SelectDrawing.h"
#include "kit/Kit.h"
#include "online/SaveData.h"

// Paints a frame of the selection from the scene's current state, back to front: movie, windows,
// carousel, player panels, speed panel, then whatever the tutorial or genre state lays on top. The
// small helpers skip an image without a usable handle, so callers pass pictures by name without
// testing them first. Drawing also moves animation on: the genre arrows and the carousel's frame
// count advance as they are painted, so their speed follows the number of draws.
int32_t genreArrowFrames = 0;

namespace selectdraw {

int TextWidth(const std::string& text, KitHandle font) {
  return KitGetStringWidthToFont(text.c_str(), static_cast<int>(text.size()), font);
}

void Text(int x, int y, const std::string& text, KitColor colour, KitHandle font, KitColor edge) {
  KitDrawStringToFont(x, y, text.c_str(), colour, font, edge);
}

void Centred(int cx, int y, const std::string& text, KitColor colour, KitHandle font,
             KitColor edge) {
  Text(cx - TextWidth(text, font) / 2, y, text, colour, font, edge);
}

void Picture(int x, int y, KitHandle image) {
  if (image > 0) KitDrawImage(x, y, image, 1);
}

void Stretched(int x1, int y1, int x2, int y2, KitHandle image) {
  if (image > 0) KitDrawImageStretched(x1, y1, x2, y2, image, 1);
}

}  // namespace selectdraw

using namespace selectdraw;

namespace {

const KitColor kWhite = KitGetColor(255, 255, 255);
const KitColor kBlack = KitGetColor(0, 0, 0);

// The song's title: that of its first real chart among the first four.
std::string TitleOf(const std::vector<ChartEntry>* charts) {
  if (!charts) return {};
  for (size_t i = 0; i < charts->size() && i < 4; ++i) {
    const ChartEntry& chart = (*charts)[i];
    if (!chart.isPlaceholder && chart.chartHeader) return chart.chartHeader->TITLE;
  }
  return {};
}

}  // namespace

void SceneSelect::Draw() {
  const int state = selectState;
  const SongInfo* info = SelectedInfo();
  const ChartEntry* chart = SelectedChart();
  const std::string title = TitleOf(SelectedCharts());

  Picture(0, 0, Image("backMovie"));
  // The range test depends on the order of the state values from kSelectGenre to kSelectTutorial;
  // a new state placed between them gets the common windows too. Any other state except
  // kSelectPrePlay shows the background alone.
  const bool shown = (state >= kSelectGenre && state <= kSelectTutorial) || state == kSelectPrePlay;
  if (shown) {
    const bool genre = state == kSelectGenre;
    if (!genre) Picture(10, 10, Image("titleSelectMusic"));
    Picture(162, 430, Image("songWindow"));
    if (state == kSelectRanking) {
      Picture(254, 684, Image("ranking_operationText1"));
    } else if (state == kSelectSpeed) {
      Picture(273, 684, Image("operationText3"));
    } else if (state == kSelectSong || state == kSelectDifficulty) {
      Picture(360, 684, Image("operationText2"));
    }
    const bool chartChosen =
        state == kSelectDifficulty || state == kSelectSpeed || state == kSelectPrePlay;
    if (state == kSelectSong || chartChosen) Picture(1129, 640, Image("operationTextSide1"));
    if (chartChosen) Picture(1129, 485, Image("operationTextSide2"));
    if (!genre && genreIndex >= 0 && genreIndex < static_cast<int>(songTable.genreNames.size()))
      Centred(640, 60, songTable.genreNames[genreIndex], kWhite, Font("POP36"));

    // Detail window: the song's description, and from the difficulty on its designer.
    const std::string detail = info ? info->detail : std::string();
    const KitHandle kiniro = Font("KINIRO30");
    // Centres the detail in a 444 pixel span from x 836: text 244 wide starts at 936. Wider text
    // hangs out on both sides, 544 wide starting at 786.
    const int detailX = static_cast<int>((444 - TextWidth(detail, kiniro)) * 0.5 + 836);
    if (state == kSelectSong) {
      Picture(830, 20, Image("detalisWindow1"));
      Text(detailX, 30, detail, kWhite, kiniro, KitGetColor(10, 40, 100));
    } else if (!genre) {
      Picture(830, 20, Image("detalisWindow2"));
      Text(detailX, 30, detail, kWhite, kiniro, KitGetColor(10, 50, 170));
      Picture(845, 60, Image("notes_design"));
      const std::string designer = chart ? chart->chartHeader->DESIGNER : std::string();
      if (TextWidth(designer, kiniro) < 300) {
        Centred(1092, 70, designer, kWhite, kiniro, kBlack);
      } else {
        Text(962, 72, designer, kWhite, Font("POP16w"), kBlack);
      }
    }

    DrawSongCarousel();
    if (autoPlayOn) Picture(900, 436, Image("autoplay"));
    Centred(640, 450, title, KitGetColor(0, 60, 200), songTitleFont);

    if (!genre) {
      const SaveData* save = Singleton<SaveData>::get();
      Picture(0, 0, Image("userinfo"));
      Stretched(11, 78, 99, 166, Image("icon"));
      Text(120, 84, save->UserName, kBlack, Font("POP30"));
      KitDrawFormatStringToFont(120, 130, kBlack, Font("POP24"), "Rating %05.2lf", save->Rating);
      DrawDifficultyWindows();
      DrawRankingMini();
      Picture(1124, 430, Image("infoWindow"));
    }
    const bool movie = info && info->useLocal && movieOn;
    Text(1145, 436, movie ? "MOVIE:ON" : "MOVIE:OFF", kBlack, Font("POP22"));
    if (hiSpeedOn) Text(10, 650, "HiSpeed Mode", kWhite, Font("POP22"));

    if (speedPanelFrames > 0) {
      // The panel slides in from the right edge at x 1280; the x positions below subtract the same
      // s, so its parts move together until the cap holds them.
      const int s = std::min(kPanelSlideStep * speedPanelFrames, kPanelWidth);
      Picture(1280 - s, 0, Image("speedTuningWindow"));
      Picture(1295 - s, 635, Image("speedTuning"));
      GraphExpansion::DrawEffect(speedPanelEffects);
      // The preview note grows as it falls, 55 pixels at the top to 130 at the judge line.
      const int half = (speedPreviewOffset * 75 / kPreviewFall + 55) / 2;
      const int cx = 1420 - s;
      const int cy = speedPreviewOffset - 80;
      Stretched(cx - half, cy - half, cx + half, cy + half, Image("notesBlue"));
      // barWidth is held in tenths, so 85 shows as 8.5.
      const std::string speed =
          KitFormatString("%03.1lf", Singleton<Config>::get()->barWidth / 10.0);
      Centred(1415 - s, 675, speed, kBlack, Font("POP30"));
    }
    if (state == kSelectRanking) DrawRankingWindow();
  }

  if (state == kSelectTutorial) {
    static const char* const kPages[] = {"tutorial_1", "tutorial_2", "tutorial_3", "tutorial_4"};
    // Steps outside 0 to 3 draw no page. A tutorial play that cannot start sets the step back to
    // 3, which shows the last page again.
    if (tutorialStep >= 0 && tutorialStep < 4) Picture(0, 0, Image(kPages[tutorialStep]));
  } else if (state == kSelectGenre) {
    KitSetDrawBlendMode(KIT_BLEND_ALPHA, 200);
    Picture(0, 0, Image("hidefilter"));
    KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
    Picture(360, 684, Image("operationText1"));
    Picture(10, 10, Image("titleSelectGenre"));

    // Five genres around the selected one, smaller and fainter further out.
    const int count = static_cast<int>(songTable.genreNames.size());
    struct Place {
      int offset, x, y, alpha;
      const char* font;
    };
    static const Place kPlaces[] = {{-2, 180, 90, 150, "POP20"}, {-1, 340, 75, 220, "POP24"},
                                    {0, 640, 60, 255, "POP36"},  {1, 940, 75, 220, "POP24"},
                                    {2, 1100, 90, 150, "POP20"}};
    for (const Place& p : kPlaces) {
      if (count <= 0) break;
      // The second modulo brings negative results back into range: with 3 genres, index 0 and
      // offset -2 gives -2, then 1. Fewer than five genres repeat names, here 1, 2, 0, 1, 2.
      const int index = ((genreIndex + p.offset) % count + count) % count;
      KitSetDrawBlendMode(KIT_BLEND_ALPHA, p.alpha);
      Centred(p.x, p.y, songTable.genreNames[index], kWhite, Font(p.font));
      KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
    }
    // A triangle wave: d climbs from 0 to 20 over half the cycle and falls back, so t = 5 gives 5
    // and t = 30 gives 10. Both arrows move outwards by d, and as 40000 is a multiple of 40 the
    // counter's wrap causes no jump.
    const int t = genreArrowFrames % 40;
    const int d = t < 20 ? t : 40 - t;
    Centred(490 - d, 60, "<<", kWhite, Font("POP36"));
    Centred(790 + d, 60, ">>", kWhite, Font("POP36"));
    // Wraps long before it could overflow; the swing repeats every 40 frames.
    genreArrowFrames = (genreArrowFrames + 1) % 40000;
  }
}

// Draws three neighbours on each side, then the selected song last, because a wide centre window
// covers the inner edges of the nearest jackets. Those nearest ones stay put, as step is 0 for k =
// 0; carouselGap spreads only the outer ones. With no song to show it returns before the frame
// count moves.
void SceneSelect::DrawSongCarousel() {
  const int n = static_cast<int>(GenreSongCount());
  if (n <= 0 || SelectedSong() < 0) return;
  const GenreSongList& list = songTable.genreSongLists[genreIndex];
  const int g = carouselGap;
  auto jacketOf = [&](int cursor) {
    // The list holds pairs whose second part indexes songInfos. An index out of range yields 0,
    // which leaves the window empty.
    const int song = list[cursor].second;
    return song >= 0 && song < static_cast<int>(songTable.songInfos.size())
               ? songTable.songInfos[song].jacketImage
               : 0;
  };

  int cursor = songCursor;
  for (int k = 0; k < 3; ++k) {
    cursor = cursor - 1 < 0 ? n - 1 : cursor - 1;
    const int step = (200 + g) * k;
    Picture(270 - step, 200, Image("jacketWindowSmall"));
    Stretched(285 - step, 215, 455 - step, 385, jacketOf(cursor));
  }
  cursor = songCursor;
  for (int k = 0; k < 3; ++k) {
    cursor = cursor + 1 > n - 1 ? 0 : cursor + 1;
    const int step = (200 + g) * k;
    Picture(810 + step, 200, Image("jacketWindowSmall"));
    Stretched(825 + step, 215, 995 + step, 385, jacketOf(cursor));
  }

  // The centre window starts square and widens to the jacket's shape over frames 11 to 20.
  double f = 0.0;
  if (carouselFrames >= 20) {
    f = 1.0;
  } else if (carouselFrames > 10) {
    f = (carouselFrames - 10) / 10.0;
  }
  const KitHandle jacket = jacketOf(songCursor);
  int w = 0, h = 0;
  double e = 0.0;
  if (jacket > 0 && KitGetImageSize(jacket, &w, &h) == 0 && w > 0 && h > 0) {
    // The jacket is scaled to a height of 250. One of 1920 by 1080 gives wide 444 and, at f = 1, e
    // = 97, so the window runs from 393 to 887; at frame 15 f is 0.5 and e is 48.5. A jacket
    // taller than wide makes e negative and narrows the window.
    const int wide = static_cast<int>(static_cast<double>(w) / h * 250);
    e = ((wide - 250) / 2) * f;
  }
  const int x1 = static_cast<int>(490 - e);
  const int x2 = static_cast<int>(790 + e);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
  Stretched(x1, 110, x2, 410, Image("thumbWindow"));
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, blinkAlpha);
  if (selectState == kSelectSong) Stretched(x1, 110, x2, 410, Image("thumbWindowFrame"));
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
  Stretched(x1 + 25, 135, x2 - 25, 385, jacket);
  // Counts on only while it still matters (the window is wide from frame 20 on).
  if (carouselFrames < 1000) ++carouselFrames;
}
