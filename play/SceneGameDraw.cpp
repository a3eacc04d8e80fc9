// The play screen, drawn once per frame into System's work screen: movie,
// windows, lanes, judge frames, combo, score, gauges, bar lines, effects,
// notes, judgement counts, the end-of-song darkening and the song card.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/GraphEx.h"
#include "app/GraphExpansion.h"
#include "app/Config.h"
#include "frontend/widgets/StringAutoScroll.h"
#include "kit/Kit.h"
#include "online/SaveData.h"
#include "play/SceneGame.h"
#include "play/ScoreWeights.h"

namespace {

// Positions on the lanes are kept as a distance d above this line, so the screen y is kJudgeY - d
// and a negative d lies below the line.
constexpr int kJudgeY = SceneGame::kJudgeLineY;
constexpr int kScreenW = 1280;
constexpr int kScreenH = 720;

// Gauge: an 80x500 image whose bottom part shows; a full fill is 434 pixels
// over a 33-pixel base that always shows.
constexpr int kGaugeWidth = 80;
constexpr int kGaugeHeight = 500;
constexpr double kGaugeFill = 434.0;
constexpr double kGaugeBase = 33.0;
constexpr int kGaugeTop = 133;
// The top edge of an empty fill, not the foot of the image: the 33 base pixels below it end at
// 633, which is also kGaugeTop + kGaugeHeight. Changing one of these numbers alone shifts the fill
// against its frame.
constexpr int kGaugeBottom = 600;
constexpr int kGaugeXs[] = {220, 980};
constexpr int kClearScore = 700000;
// The second, rainbow fill runs from 700000 to 970000 points.
constexpr int kRainbowSpan = 270000;

// Distances (pixels above the line) where the passes give up on a note.
constexpr int kPassedLimit = -200;
constexpr int kTapLimit = 800;
constexpr int kNoticeFrom = 650;
constexpr int kNoticeLimit = 900;
// Two pixels more than a line at 650 needs, so a bar line appears from just outside the top edge.
constexpr int kBarLimit = 652;

// Tap and long-note channels of the lane-channel numbers 1-10 of a note group.
constexpr int kGroupChannels[] = {0x12, 0x13, 0x14, 0x15, 0x18, 0x52, 0x53, 0x54, 0x55, 0x58};

// Side of a note's square at distance d: 130 on the judgement line, 55 at the
// top of the screen.
int NoteSize(int d) { return ((kJudgeY - d) * 75) / kJudgeY + 55; }

// Element `index` of an animation, wrapped into the list; -1 for an empty list.
KitHandle FrameOf(const std::vector<KitHandle>& frames, int index) {
  // This test must come first, since the wrap below divides by the list size.
  if (frames.empty()) return -1;
  const int n = static_cast<int>(frames.size());
  // In C++ the remainder of a negative index is negative, so n is added before the second
  // remainder: index -1 in a list of 4 gives 3.
  return frames[((index % n) + n) % n];
}

void DrawText(int x, int y, const char* text, KitColor colour, KitHandle font, KitColor edge) {
  KitDrawStringToFont(x, y, text, colour, font, edge);
}

// The note image stretched to the square of side `size` centred at (x, 650 - d).
void DrawNoteSquare(int x, int d, int size, KitHandle image) {
  const int half = size / 2;
  KitDrawImageStretched(x - half, kJudgeY - half - d, x + half, kJudgeY + half - d, image, 1);
}

// The notice of a coming note at the top of its lane.
void DrawNotice(int x, KitHandle image) {
  // Centred on y 0, so only the lower half of the 54-pixel square is on the screen.
  KitDrawImageStretched(x - 27, -27, x + 27, 27, image, 1);
}

}  // namespace

// ---- The frame ---------------------------------------------------------------------------

void SceneGame::Draw() {
  // Background movie: the song's own movie dimmed (a tutorial at full
  // brightness), the skin movie a little less dimmed.
  if (moviePresent) {
    if (!songInfo.tutorial) KitSetDrawBright(120, 120, 120);
  } else {
    KitSetDrawBright(190, 190, 190);
  }
  KitDrawImageStretched(0, 0, kScreenW, kScreenH, FindHandle(movies, "drawMoive"), 0);
  // Brightness is a drawing state that lasts, so it goes back to full here; otherwise the windows
  // and lanes would be dimmed as well.
  KitSetDrawBright(255, 255, 255);

  DrawSongWindow();

  const int lanes = std::clamp(laneCount, 0, kLanes);
  // The lanes share 600 pixels: four lanes get 150 each, so 75 to either side of the centre. The
  // max keeps a lane count of 0 from dividing by zero.
  const int halfLane = (600 / std::max(1, lanes)) / 2;
  for (int i = 0; i < lanes; ++i) {
    if (laneBacklightAlpha[i] == 0) continue;
    KitSetDrawBlendMode(KIT_BLEND_ALPHA, std::clamp(laneBacklightAlpha[i], 0, 255));
    KitDrawImageStretched(laneX[i] - halfLane, 0, laneX[i] + halfLane, kScreenH,
                          laneBacklightImage[i], 1);
    KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
  }

  KitSetDrawBlendMode(KIT_BLEND_ALPHA, 170);
  // Only four and five lanes have a key picture; a three-lane chart draws none here.
  if (laneCount == 4) KitDrawImage(270, 500, FindHandle(images, "4LineKey"), 1);
  if (laneCount == 5) KitDrawImage(270, 500, FindHandle(images, "5LineKey"), 1);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);

  // The same animation goes to all five lane slots, and scale 1.0 gives frames of 150 by 150.
  DrawJudgeFrames(judgeFrameEffect, judgeFrameEffect, judgeFrameEffect, judgeFrameEffect,
                  judgeFrameEffect, 1.0);
  KitDrawImage(35, 600, FindHandle(images, "KeyInfo"), 1);
  DrawCombo();

  const KitColor white = KitGetColor(255, 255, 255);
  const KitColor black = KitGetColor(0, 0, 0);
  if (autoPlay) DrawText(580, 430, "Auto Play", white, FindHandle(fonts, "POP17"), black);
  if (replayMode == 2) DrawText(600, 430, "Replay", white, FindHandle(fonts, "POP17"), black);

  ScoreWeights& score = *Singleton<ScoreWeights>::get();
  // This also moves the displayed score one step towards the real one, so the speed of the roll
  // depends on Draw running once per frame.
  DrawRollingScore(score, scoreDigits, FindHandle(images, "score"));
  DrawClearGauge();

  // Bar lines from the first one not yet passed.
  const double now = chart.GetTimeFromTick(currentTick);
  const int lastBar = std::min(chart.maxMeasure, CBmsPro::kBars - 1);
  // Slot 0 of channelCursor serves as the bar cursor here: it holds the first bar that has not
  // crossed the line.
  for (int b = std::max(0, channelCursor[0]); b <= lastBar; ++b) {
    // Chart times are in seconds, so barWidth acts as pixels per second: at 600, a bar half a
    // second ahead stands 300 pixels above the line.
    const int d = static_cast<int>((chart.GetTimeFromTick(chart.bars[b].startTick) - now) *
                                   barWidth);
    if (d < 0) {
      // The cursor only moves forward in this loop, so a bar that has crossed is not drawn again
      // when SyncToBgm pulls currentTick back a little.
      channelCursor[0] = b + 1;
      continue;
    }
    // Stopping here relies on the bars being in time order.
    if (d > kBarLimit) break;
    KitDrawLine(140, kJudgeY - d, 1140, kJudgeY - d, white, 1);
  }

  // Effects 0 and 1 and the lane graphs go under the notes; effects 2 and 3 are drawn after the
  // darkening so that it does not dim them.
  if (effects) {
    effects->DrawEffect(0);
    effects->DrawEffect(1);
    for (int slot = 0; slot < kLanes; ++slot) effects->DrawMyGraph(slot);
  }

  DrawNotes();
  DrawJudgeCounts();

  // The darkening behind the end-of-song banner (nothing to draw at alpha 0).
  if (fadeAlpha > 0) {
    KitSetDrawBlendMode(KIT_BLEND_ALPHA, std::min(fadeAlpha, 255));
    KitDrawImage(0, 0, FindHandle(images, "blackScreen"), 1);
    KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
  }

  if (effects) {
    effects->DrawEffect(2);
    effects->DrawEffect(3);
  }

  // Drawn last, so its backdrop covers the rest of the play screen. PollInputAndJudge returns at
  // once while the card is visible.
  if (songCardVisible) {
    DrawSongCard(score, titleText, artistText, chart.PLAYLEVEL, titleFont,
                 FindHandle(fonts, "kiniro36"), FindHandle(fonts, "POP36"),
                 FindHandle(images, "blackScreen"));
  }
}

// ---- Song and user windows ---------------------------------------------------------------

void SceneGame::DrawSongWindow() {
  // Indexed by chart.DIFFICULT, in the same order SetUpLanes uses for the judge windows: 2 is
  // Expert and 3 is Ultimate.
  static const char* const kWindows[] = {"SongWindow_Easy", "SongWindow_Standard",
                                         "SongWindow_Expert", "SongWindow_Ultimate"};
  // A difficulty outside 0 to 3 would index past the table; such a chart gets no window picture,
  // but the rest is still drawn.
  if (chart.DIFFICULT >= 0 && chart.DIFFICULT < 4)
    KitDrawImage(7, 6, FindHandle(images, kWindows[chart.DIFFICULT]), 1);
  KitDrawImageStretched(18, 18, 90, 90, FindHandle(movies, "jacket"), 1);

  // Auto play is tested before replay, here and in the text below, so it wins if both are set.
  const char* icon = autoPlay ? "AutoIcon" : (replayMode == 2 ? "ReplayIcon" : "icon");
  KitDrawImageStretched(1017, 22, 1102, 107, FindHandle(images, icon), 1);
  KitDrawImage(1000, 6, FindHandle(images, "UserWindow"), 1);

  const KitColor black = KitGetColor(0, 0, 0);
  const KitHandle pop17 = FindHandle(fonts, "POP17_noEdge");
  const KitHandle pop19 = FindHandle(fonts, "POP19_noEdge");
  const double level = chart.PLAYLEVEL;
  // A two-digit level starts 7 pixels further left. The cast drops the fraction, so 10.7 shows as
  // "Lv 10", while the song card shows the decimal.
  KitDrawFormatStringToFont(level >= 10.0 ? 163 : 170, 46, black, pop19, "Lv %d",
                            static_cast<int>(level));

  if (artistStrip) artistStrip->Draw();
  if (titleStrip) titleStrip->Draw();

  // A barWidth of 850 reads as "08.5".
  KitDrawFormatStringToFont(1127, 46, black, pop17, "NoteSpeed %04.1lf", barWidth / 100.0);

  // The name is centred by its width in the default font.
  const int nameWidth = KitGetStringWidth(playerName.c_str(), static_cast<int>(playerName.size()));
  if (autoPlay) {
    KitDrawFormatStringToFont(1114, 20, black, pop17, "%s", "HISCORE：--------");
    KitDrawFormatStringToFont(1097, 110, black, pop19, "%s", "Auto Mode");
  } else if (replayMode == 2) {
    KitDrawFormatStringToFont(1115, 20, black, pop17, "SCORE：%07d", replayScore);
    KitDrawFormatStringToFont(1150, 74, black, pop17, "%s", "RePlay Mode");
    KitDrawFormatStringToFont(1130 - nameWidth / 2, 110, black, pop19, "%s", playerName.c_str());
  } else {
    KitDrawFormatStringToFont(1114, 20, black, pop17, "HISCORE %07d", highScore);
    KitDrawFormatStringToFont(1148, 74, black, pop17, "Rating %05.2lf",
                              Singleton<SaveData>::get()->Rating);
    // The name is passed as an argument and not as the format, so a '%' in it is printed as it is.
    KitDrawFormatStringToFont(1130 - nameWidth / 2, 110, black, pop19, "%s", playerName.c_str());
  }
}

// ---- Judge frames, combo, counts ------------------------------------------------------------

void SceneGame::DrawJudgeFrames(std::vector<KitHandle> lane0, std::vector<KitHandle> lane1,
                                std::vector<KitHandle> lane2, std::vector<KitHandle> lane3,
                                std::vector<KitHandle> lane4, double scale) {
  const std::vector<KitHandle>* frames[kLanes] = {&lane0, &lane1, &lane2, &lane3, &lane4};
  // Thirty frames a beat, half a beat early; the index wraps into each list.
  const int frame = ((currentTick + 1200) % 2400) / 80;
  const int lanes = std::clamp(laneCount, 0, kLanes);
  for (int i = 0; i < lanes; ++i) {
    // At tick 0 the frame is 1200 / 80 = 15, and at tick 1200 it is 0. Before tick -1200 the index
    // is negative, which FrameOf wraps.
    const KitHandle image = FrameOf(*frames[i], frame);
    if (image == -1) continue;
    const int x = laneX[i];
    // The left and top edges are fixed and scale moves only the right and bottom ones. At 1.0 the
    // frame is centred on the lane and spans y 575 to 725.
    KitDrawImageStretched(x - 75, 575, static_cast<int>(x + 75 * scale),
                          static_cast<int>(150 * scale + 575), image, 1);
  }
}

void SceneGame::DrawCombo() {
  if (combo == 0) return;
  // A changed combo flashes at 230. The step at the end of this method takes 3 off per frame, so
  // it settles at 180 after 17 frames.
  if (combo != shownCombo) comboBrightness = 230;
  shownCombo = combo;

  int er, eg, eb;
  if (combo < 20) {
    er = 0, eg = 50, eb = 255;
  } else if (combo < 50) {
    er = 0, eg = 120, eb = 255;
  } else if (combo < 100) {
    er = 0, eg = 170, eb = 255;
  } else if (combo < 200) {
    er = 0, eg = 180, eb = 65;
  } else if (combo < 300) {
    er = 255, eg = 150, eb = 0;
  } else if (combo < 500) {
    er = 255, eg = 140, eb = 220;
  } else {
    er = 255, eg = 80, eb = 80;
  }
  // True while the P-Fantastic count equals the number of notes judged so far; one lesser
  // judgement turns the text from pale yellow to white. The edge colour depends on the combo
  // length alone.
  const bool allPFantastic = countPFantastic == tapJudged + longJudged;
  const KitColor colour = allPFantastic ? KitGetColor(255, 255, 150) : KitGetColor(255, 255, 255);

  char text[32];
  std::snprintf(text, sizeof text, "%d COMBO", combo);
  const KitHandle font = FindHandle(fonts, "kiniro36");
  const int w = KitGetStringWidthToFont(text, -1, font);
  KitSetDrawBright(comboBrightness, comboBrightness, comboBrightness);
  DrawText(640 - w / 2, 300, text, colour, font, KitGetColor(er, eg, eb));
  KitSetDrawBright(255, 255, 255);

  // Lowered after the text is drawn, so the first frame of a new combo gets the full 230.
  comboBrightness = std::max(comboBrightness - 3, 180);
}

void SceneGame::DrawJudgeCounts() {
  struct Row {
    const char* label;
    int x, y;
    int r, g, b;
    int32_t count;
  };
  const Row rows[] = {
      {"P-Fantastic", 1040, 605, 255, 50, 0, countPFantastic},
      {"Fantastic", 1045, 623, 255, 100, 0, countFantastic},
      {"Great", 1070, 641, 0, 200, 255, countGreat},
      {"Bad", 1080, 659, 0, 100, 255, countBad},
      {"Miss", 1075, 677, 150, 150, 150, countMiss},
  };
  const KitHandle font = FindHandle(fonts, "POP17");
  const KitColor edge = KitGetColor(255, 255, 255);
  for (const Row& row : rows) {
    const KitColor colour = KitGetColor(row.r, row.g, row.b);
    DrawText(row.x, row.y, row.label, colour, font, edge);
    char count[32];
    // Three digits is a minimum width: 7 prints as "007", and 1000 takes four digits and runs
    // further right.
    std::snprintf(count, sizeof count, ":  %03d", row.count);
    DrawText(1190, row.y, count, colour, font, edge);
  }
}

// ---- Clear gauge -----------------------------------------------------------------------------

void SceneGame::DrawClearGauge() {
  const int s = static_cast<int>(Singleton<ScoreWeights>::get()->scoreAccumulator);
  const double fillA = s >= kClearScore ? 1.0 : s / static_cast<double>(kClearScore);
  double fillB = 1.0;
  // The rainbow fill stays at 0 until the first fill is full, then grows over the next 270000
  // points: a score of 835000 gives 135000 / 270000 = 0.5. Above 970000 it keeps the initial 1.0.
  if (s <= kClearScore) {
    fillB = 0.0;
  } else if (s <= kClearScore + kRainbowSpan) {
    fillB = (s - kClearScore) / static_cast<double>(kRainbowSpan);
  }
  // The colour changes at exactly 700000, the score at which fillA reaches 1.0.
  const bool cleared = s >= kClearScore;
  const KitHandle fillImage = FindHandle(images, cleared ? "clearGauge_orange" : "clearGauge_blue");
  const KitHandle fillStar = FrameOf(cleared ? gaugeOrangeStar : gaugeBlueStar, starFrame);
  const KitHandle rainbowImage = FindHandle(images, "clearGauge_rainbow");
  const KitHandle rainbowStar = FrameOf(gaugeRainbowStar, starFrame);

  // The bottom part of the image that a fill shows, and where it stands.
  struct Cut {
    KitHandle fill, star;
    int y;
  };
  // A score of 350000 gives fill 0.5 and h 217: the cut starts at row 500 - 217 - 33 = 250, is 250
  // high and stands at y 383. Its foot is at 633, as for other fills, so the gauge grows upwards.
  // At fill 0 the 33 base rows are still cut and drawn.
  auto cut = [](double fill, KitHandle image, KitHandle star) {
    const double h = fill * kGaugeFill;
    const int top = static_cast<int>(kGaugeHeight - h - kGaugeBase);
    const int height = static_cast<int>(h + kGaugeBase);
    return Cut{KitDeriveImage(0, top, kGaugeWidth, height, image),
               KitDeriveImage(0, top, kGaugeWidth, height, star),
               static_cast<int>(kGaugeBottom - h)};
  };
  const Cut a = cut(fillA, fillImage, fillStar);
  const Cut b = cut(fillB, rainbowImage, rainbowStar);

  const KitHandle back = FindHandle(images, "clearGauge_back");
  const KitHandle front = FindHandle(images, "clearGauge_front");
  // Both gauges show the same score, so one set of cuts serves the two positions. The order
  // matters: back, first fill, rainbow over it, and the front frame on top.
  for (int x : kGaugeXs) {
    KitDrawImage(x, kGaugeTop, back, 1);
    KitDrawImage(x, a.y, a.fill, 1);
    KitDrawImage(x, a.y, a.star, 1);
    KitDrawImage(x, b.y, b.fill, 1);
    KitDrawImage(x, b.y, b.star, 1);
    KitDrawImage(x, kGaugeTop, front, 1);
  }
  // The cuts are new handles made in each call, so they are deleted once both gauges are drawn;
  // keeping them would add four handles per frame.
  for (KitHandle h : {a.fill, a.star, b.fill, b.star}) KitDeleteHandle(h);

  ++starFrame;
  // The blue star list sets the length of the cycle for all three star animations. FrameOf wraps
  // the index for a shorter list, but frames of a longer one beyond this length are not shown.
  if (starFrame >= static_cast<int>(gaugeBlueStar.size())) starFrame = 0;
}

// ---- Notes -------------------------------------------------------------------------------------

void SceneGame::DrawNotes() {
  const double now = chart.GetTimeFromTick(currentTick);
  // Pixels above the judgement line, cut to a whole number; the same scale as the bar lines, so
  // notes and bars scroll together.
  auto distance = [&](int tick) {
    return static_cast<int>((chart.GetTimeFromTick(tick) - now) * barWidth);
  };
  const bool notice = Singleton<Config>::get()->noticeNote;
  const int lanes = std::clamp(laneCount, 0, kLanes);
  const KitHandle blue = FindHandle(images, "notesBlue");
  const KitHandle red = FindHandle(images, "notesRed");

  // Pass 1: a bar joining the lanes of notes that fall at the same tick.
  const KitColor connector = KitGetColor(255, 255, 220);
  const int groups = static_cast<int>(chart.noteGroups.size());
  // firstGroup plays the part of a cursor: groups more than 200 pixels below the line are skipped
  // for good, which keeps the scan short late in a song.
  for (int g = std::max(0, firstGroup); g < groups; ++g) {
    const std::vector<int32_t>& group = chart.noteGroups[g];
    if (group.empty()) continue;
    // Element 0 of a group is its tick; the lane-channel numbers follow from element 1.
    const int32_t tick = group[0];
    const float D = static_cast<float>(chart.GetTimeFromTick(tick) - now) *
                    static_cast<float>(barWidth);
    if (D < kPassedLimit) {
      firstGroup = g + 1;
      continue;
    }
    if (D > kTapLimit) break;
    if (group.size() < 2) continue;
    int lo = 99, hi = -1;
    for (size_t k = 1; k < group.size(); ++k) {
      const int n = group[k];
      // Numbers outside 1 to 10 would index past kGroupChannels.
      if (n < 1 || n > 10) continue;
      const int channel = kGroupChannels[n - 1];
      const std::vector<BmsEvent>& list = chart.events[channel];
      for (size_t e = std::max(0, channelCursor[channel]); e < list.size(); ++e) {
        // The note must still be alive: once one of a pair has been judged, the bar no longer
        // reaches to its lane.
        if (list[e].tick == tick && list[e].alive) {
          // Numbers 6 to 10 are the long-note channels of the same five columns, so 8 folds onto
          // 3.
          int lane = n <= 5 ? n : n - 5;
          // Four lanes leave out column 3, so columns 4 and 5 become lanes 3 and 4.
          if (lane >= 4 && chart.LINE == 4) {
            lane -= 1;
          } else if (lane == 3 && chart.LINE == 3) {
            // Three lanes use columns 1, 3 and 5, which become lanes 1, 2 and 3.
            lane = 2;
          } else if (lane == 5 && chart.LINE == 3) {
            lane = 3;
          }
          // A note on a channel this layout does not play has no lane to join.
          if (lane <= lanes) {
            lo = std::min(lo, lane);
            hi = std::max(hi, lane);
          }
          break;
        }
        // The events are in tick order, so once one lies beyond the group's distance the tick
        // cannot turn up later in this list.
        if (distance(list[e].tick) > D) break;
      }
    }
    // lo is still 99 when no living note was found, and equals hi when just one lane is involved;
    // neither case has anything to join. Lanes are counted from 1 here, hence the - 1 below: lanes
    // 1 and 4 of a four-lane chart give a bar from x 390 to 890.
    if (lo != 99 && lo != hi) {
      KitDrawBoxAA(static_cast<float>(laneX[lo - 1]), kJudgeY - D - 3.5f,
                   static_cast<float>(laneX[hi - 1]), kJudgeY - D + 3.5f, connector, 1, 0.5f);
    }
  }

  // Pass 2: tap notes, with the notice of the next note at the top of the lane.
  for (int i = 0; i < lanes; ++i) {
    const int x = laneX[i];
    const int channel = kTapChannelBase + laneChannel[i];
    // The channel number comes from the lane table and is checked before it indexes chart.events.
    if (channel < 0 || channel >= CBmsPro::kChannels) continue;
    const std::vector<BmsEvent>& list = chart.events[channel];
    for (size_t e = std::max(0, channelCursor[channel]); e < list.size(); ++e) {
      const int d = distance(list[e].tick);
      // Passed or judged notes are skipped rather than ending the loop, as living ones may follow.
      // This pass reads the channel cursor but does not move it.
      if (d < kPassedLimit || list[e].alive == 0) continue;
      if (notice) {
        // With notices on, the first living note beyond 650 ends the lane. It gets a notice only
        // when nearer than 900, so a lane shows at most one for its tap notes.
        if (d > kNoticeFrom) {
          if (d < kNoticeLimit) DrawNotice(x, blue);
          break;
        }
      } else if (d > kTapLimit) {
        break;
      }
      DrawNoteSquare(x, d, NoteSize(d), blue);
    }
  }

  // Pass 3: long notes, start and end in turn; a held lane starts with the
  // end of the note being held, whose body then starts at the judgement line.
  const KitColor body = KitGetColor(255, 255, 255);
  for (int i = 0; i < lanes; ++i) {
    const int x = laneX[i];
    const int channel = kLongChannelBase + laneChannel[i];
    if (channel < 0 || channel >= CBmsPro::kChannels) continue;
    const std::vector<BmsEvent>& list = chart.events[channel];
    // For a held lane the first event from the cursor is taken as an end, so the pairing starts
    // half a pair later. If the flag and the cursor disagreed, starts and ends would be swapped
    // for the whole lane.
    bool held = laneHolding[i] != 0;
    bool expectStart = !held;
    int dS = 0;
    for (size_t e = std::max(0, channelCursor[channel]); e < list.size(); ++e) {
      const int d = distance(list[e].tick);
      if (expectStart) {
        // Distances 651 to 899, the same range as for tap notes.
        if (notice && d >= kNoticeFrom + 1 && d <= kNoticeLimit - 1) DrawNotice(x, red);
        dS = d;
        expectStart = false;
        // A start is only remembered here and drawn when its end comes up, because the body needs
        // both distances. DropUnmatchedLongNotes has already removed a start without an end.
        continue;
      }
      const int dE = d;
      const int sizeE = NoteSize(dE);
      if (held) {
        // 130 at distance 0 is what NoteSize(0) gives, so the body of a held note meets the line
        // at the width of a note arriving there.
        DrawLongNoteBody(x, 130, 0, sizeE, dE, body);
      } else {
        const int sizeS = NoteSize(dS);
        DrawLongNoteBody(x, sizeS, dS, sizeE, dE, body);
        // Drawn after the body so that the square covers the body's end.
        DrawNoteSquare(x, dS, sizeS, red);
      }
      DrawNoteSquare(x, dE, sizeE, red);
      // Only the first note of a lane can be held; the ones after it are full start and end pairs.
      held = false;
      expectStart = true;
    }
  }
}

// ---- Free pieces -----------------------------------------------------------------------------

void DrawRollingScore(ScoreWeights& score, std::vector<KitHandle> digits, KitHandle label) {
  const int s = static_cast<int>(score.scoreAccumulator);
  int v = score.displayedScore;
  if (s != v) {
    double gap = score.scoreAccumulator - v;
    if (gap < 0) {
      // A display ahead of the score (never in a play) would climb for ever.
      v = s;
    } else {
      // A gap of 40000 first adds 7537, leaving 32463, and then 3537 in the chain below, so large
      // gains close by 11074 per frame.
      if (gap > 30000) v += 7537;
      gap = score.scoreAccumulator - v;
      // Each step is smaller than the gap its branch requires, so the display cannot overshoot the
      // score. The last 10 points go one per frame.
      if (gap > 10000) {
        v += 3537;
      } else if (gap > 5000) {
        v += 867;
      } else if (gap > 1000) {
        v += 483;
      } else if (gap > 300) {
        v += 277;
      } else if (gap > 100) {
        v += 77;
      } else if (gap > 10) {
        v += 7;
      } else {
        v += 1;
      }
    }
    // Kept in the shared ScoreWeights, since the next frame continues the roll from this value.
    score.displayedScore = v;
  }
  KitDrawImage(1048, 142, label, 1);
  GraphEx::DrawNumber(1138, 140, std::move(digits), "%07d", score.displayedScore);
}

void DrawLongNoteBody(int x, int startSize, int startDistance, int endSize, int endDistance,
                      KitColor colour) {
  const int hS = startSize / 2;
  // NoteSize falls below zero for ends far above the screen: at distance 1300 it is -20. The floor
  // of 5 keeps the far edge from turning inside out and leaves it about 4 pixels wide.
  const int hE = std::max(endSize / 2, 5);
  const double wS = hS * 0.4;
  const double wE = hE * 0.42;
  const float yS = static_cast<float>(kJudgeY - startDistance);
  const float yE = static_cast<float>(kJudgeY - endDistance);
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, 150);
  // The corners go round the outline: end left, end right, start right, start left. Swapping two
  // neighbours would make the sides cross.
  KitDrawQuadrangleAA(static_cast<float>(x - wE), yE, static_cast<float>(x + wE), yE,
                      static_cast<float>(x + wS), yS, static_cast<float>(x - wS), yS, colour, 1,
                      1.0f);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
}

void DrawSongCard(const ScoreWeights& card, std::string title, std::string artist, double level,
                  KitHandle titleFont, KitHandle levelFont, KitHandle artistFont,
                  KitHandle backdrop) {
  // Backdrop and text have separate alphas, so they can fade at different times. The clamp keeps
  // values that run past either end within 0 to 255.
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, std::clamp(card.cardBackAlpha, 0, 255));
  KitDrawImage(0, 0, backdrop, 1);
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, std::clamp(card.cardTextAlpha, 0, 255));

  // Title and artist are plain text: a '%' in them shows as it is.
  const int titleWidth = KitGetStringWidthToFont(title.c_str(), static_cast<int>(title.size()),
                                                 titleFont);
  DrawText(640 - titleWidth / 2, 200, title.c_str(), KitGetColor(255, 255, 255), titleFont,
           KitGetColor(0, 160, 100));

  char levelText[64];
  std::snprintf(levelText, sizeof levelText, "Lv%3.1lf", level);
  DrawText(600, 290, levelText, KitGetColor(255, 100, 0), levelFont, KitGetColor(255, 255, 255));

  const std::string artistLine = "Artist : " + artist;
  const int artistWidth = KitGetStringWidthToFont(
      artistLine.c_str(), static_cast<int>(artistLine.size()), artistFont);
  DrawText(640 - artistWidth / 2, 390, artistLine.c_str(), KitGetColor(255, 255, 255), artistFont,
           KitGetColor(170, 0, 0));
  // Blending is switched off again so that the text alpha does not carry over into whatever is
  // drawn next.
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
}
