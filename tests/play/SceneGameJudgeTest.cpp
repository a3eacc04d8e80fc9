// Judgement on its own: a play scene with a chart of hand-placed notes, the
// judge tick and the lane states set by the test, one JudgeFrame per pass.
// No kit is started: without loaded effects and sounds judgement touches
// only the scene's own state.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/InputManager.h"
#include "kit/KitCore.h"
#include "play/SceneGame.h"
#include "play/ScoreWeights.h"

namespace {

// Tap channels of the five lanes from left to right; the fifth lane is on 0x18, not 0x16. A long
// note sits 0x40 higher, so the first lane has 0x12 for taps and 0x52 for long notes.
constexpr int kTapChannels5[5] = {0x12, 0x13, 0x14, 0x15, 0x18};

// Each test places its notes, calls Ready, then steps time by hand with Pass and reads the scene's
// fields. The scene is new for each test, but laneHoldFrames and the ScoreWeights singleton
// outlive it, so SetUp has to reset both.
class Judge : public ::testing::Test {
 protected:
  // Some tests call this again halfway to drop the chart and start on an empty scene.
  void SetUp() override {
    game_ = std::make_unique<SceneGame>();
    laneHoldFrames.fill(0);
    Singleton<ScoreWeights>::get()->ResetPlay();
  }
  void TearDown() override { laneHoldFrames.fill(0); }

  // A chart header; notes are placed with Tap and Long before Ready.
  void Chart(const std::string& difficulty, int bpm, int lines = 5) {
    std::string text = "#BPM " + std::to_string(bpm) + "\n#DIFFICULT " + difficulty +
                       "\n#LINE " + std::to_string(lines) + "\n#WAV01 music.ogg\n";
    // ASSERT_EQ returns from the enclosing function, so a helper that uses it must return void.
    ASSERT_EQ(game_->chart.LoadHeader(text), 1);
  }
  void Tap(int channel, int tick) { Add(channel, tick); }
  // A long note is two events on the same channel, start then end. Each is counted and judged by
  // itself, so one long note adds 2 to longNoteCount and longJudged.
  void Long(int channel, int start, int end) {
    Add(channel + 0x40, start);
    Add(channel + 0x40, end);
  }
  // Keeps eventCount equal to the vector's size. Add the notes of a channel in rising tick order,
  // since judgement walks them with a cursor.
  void Add(int channel, int tick) {
    game_->chart.events[channel].push_back(BmsEvent{tick, 1, 1.0f, 1, 0, 0});
    game_->chart.eventCount[channel] = static_cast<int32_t>(game_->chart.events[channel].size());
  }
  // What Enter does once the chart is read.
  void Ready() {
    // SetUpLanes works from laneCount and may correct it, so it is set first. The note totals are
    // also taken there and unpaired long notes dropped, so notes have to be placed before Ready.
    game_->laneCount = game_->chart.LINE;
    game_->SetUpLanes();
    game_->judgeBpm = game_->chart.BPM;
  }
  // One pass at judge tick `tick` with the lanes held for the given passes.
  void Pass(int tick, std::vector<int> held) {
    // `held` goes by lane index, not channel, and lanes left out count as released. A value of 1
    // is a new press, a larger one a key still down, and 0 a key that is up.
    game_->judgeTick = tick;
    for (int lane = 0; lane < 5; ++lane)
      laneHoldFrames[lane] = lane < static_cast<int>(held.size()) ? held[lane] : 0;
    game_->JudgeFrame();
  }
  // The order matches PressCase::expected, so that number can be used as an index here; a Miss is
  // at index 4.
  std::vector<int> Counts() const {
    return {game_->countPFantastic, game_->countFantastic, game_->countGreat, game_->countBad,
            game_->countMiss};
  }
  double Accumulator() const { return Singleton<ScoreWeights>::get()->scoreAccumulator; }

  std::unique_ptr<SceneGame> game_;
};

// ---- Windows ----------------------------------------------------------------------------------

struct PressCase {
  const char* difficulty;
  int bpm;
  int offset;  // judge tick minus note tick at the press
  int expected;  // Judgement, or -1 when the press reaches no note
};

// GoogleTest finds this overload by argument lookup and prints a failing case with it instead of
// dumping its bytes.
void PrintTo(const PressCase& c, std::ostream* os) {
  *os << c.difficulty << " bpm " << c.bpm << " offset " << c.offset;
}

class PressWindows : public Judge, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressWindows, PressAtOffsetGivesTheWindowsJudgement) {
  const PressCase& c = GetParam();
  Chart(c.difficulty, c.bpm);
  // Far enough from zero that the widest early offset tested, -1080, still gives a positive judge
  // tick.
  const int note = 96000;
  Tap(0x12, note);
  Ready();
  Pass(note + c.offset, {1});
  std::vector<int> expected(5, 0);
  // For -1 all five counts stay zero: a press that comes too early is not used up as a Miss, and
  // the note stays pending.
  if (c.expected >= 0) expected[c.expected] = 1;
  EXPECT_EQ(Counts(), expected) << c.difficulty << " " << c.bpm << " BPM, offset " << c.offset;
  EXPECT_EQ(game_->tapJudged, c.expected >= 0 ? 1 : 0);
}

// The first three bounds are inclusive and the Miss bound is exclusive: at 120 BPM on EXPERT, 460
// is still Great and 461 Bad, while 575 early is Bad and 576 early reaches nothing. Bounds grow
// with BPM / 120, which keeps them constant in time: 460 x 1.25 = 575 at 150 BPM.
INSTANTIATE_TEST_SUITE_P(
    Difficulties, PressWindows,
    ::testing::Values(
        // EXPERT at 120 BPM: 158 / 336 / 460 / 576 ticks, early and late alike.
        PressCase{"EXPERT", 120, 0, 0}, PressCase{"EXPERT", 120, 158, 0},
        PressCase{"EXPERT", 120, -158, 0}, PressCase{"EXPERT", 120, 159, 1},
        PressCase{"EXPERT", 120, -336, 1}, PressCase{"EXPERT", 120, 337, 2},
        PressCase{"EXPERT", 120, -460, 2}, PressCase{"EXPERT", 120, 461, 3},
        PressCase{"EXPERT", 120, -575, 3}, PressCase{"EXPERT", 120, -576, -1},
        // EXPERT at 150 BPM: 158 x 1.25 = 197.5 is cut to 197 ticks (32.8 ms).
        PressCase{"EXPERT", 150, 197, 0}, PressCase{"EXPERT", 150, -198, 1},
        PressCase{"EXPERT", 150, 420, 1}, PressCase{"EXPERT", 150, 421, 2},
        PressCase{"EXPERT", 150, 575, 2}, PressCase{"EXPERT", 150, 576, 3},
        PressCase{"EXPERT", 150, -719, 3}, PressCase{"EXPERT", 150, -720, -1},
        // ULTIMATE at 120 BPM: 134 / 336 / 460 / 960.
        PressCase{"ULTIMATE", 120, 134, 0}, PressCase{"ULTIMATE", 120, 135, 1},
        PressCase{"ULTIMATE", 120, -461, 3}, PressCase{"ULTIMATE", 120, -959, 3},
        PressCase{"ULTIMATE", 120, -960, -1},
        // EASY and STANDARD: 288 / 432 / 672 / 720; at 180 BPM P-Fantastic reaches 432.
        PressCase{"EASY", 120, 288, 0}, PressCase{"EASY", 120, 289, 1},
        PressCase{"STANDARD", 120, -672, 2}, PressCase{"STANDARD", 120, 673, 3},
        PressCase{"STANDARD", 120, -720, -1}, PressCase{"EASY", 180, 432, 0},
        PressCase{"EASY", 180, -433, 1}, PressCase{"EASY", 180, 1008, 2},
        PressCase{"EASY", 180, 1079, 3}, PressCase{"EASY", 180, -1080, -1}));

// The late side of the same bound: 575 ticks after the note it still waits, at 576 it is missed
// without any key.
TEST_F(Judge, PendingNoteBecomesMissWhenTheMissBoundHasPassed) {
  Chart("EXPERT", 120);
  Tap(0x12, 9600);
  Ready();
  Pass(9600 + 575, {});
  EXPECT_EQ(game_->countMiss, 0);
  Pass(9600 + 576, {});
  EXPECT_EQ(game_->countMiss, 1);
  EXPECT_EQ(game_->tapJudged, 1);
  EXPECT_EQ(game_->channelCursor[0x12], 1);
  // laneLastJudgement is numbered one lower than Counts: Great is 1, Bad 2 and Miss 3.
  EXPECT_EQ(game_->laneLastJudgement[0], 3);
}

TEST_F(Judge, OneMissPerLaneAndPass) {
  Chart("EXPERT", 120);
  Tap(0x12, 9600);
  Tap(0x12, 9700);
  Tap(0x13, 9600);
  Ready();
  // Both notes of the first lane are overdue by now (9700 + 576 = 10276), yet one pass takes only
  // the first; the second waits for the next pass.
  Pass(20000, {});
  EXPECT_EQ(game_->countMiss, 2);  // one on each lane
  Pass(20010, {});
  EXPECT_EQ(game_->countMiss, 3);
}

TEST_F(Judge, PressReachesOnlyTheFirstPendingNoteOfItsLane) {
  Chart("EXPERT", 120);
  Tap(0x12, 9600);
  Tap(0x12, 9800);
  Ready();
  Pass(9790, {1});  // nearer the second note, but the first still waits
  // The press is 190 ticks late for the first note, past 158 but within 336. Measured against the
  // second note it would have been 10 ticks early and a P-Fantastic.
  EXPECT_EQ(game_->countFantastic, 1);
  EXPECT_EQ(game_->chart.events[0x12][0].alive, 0);
  EXPECT_EQ(game_->chart.events[0x12][1].alive, 1);
  // Five ticks before the second note, so only the hold count of 2 keeps it from being hit.
  Pass(9795, {2});  // a held key is no new press
  EXPECT_EQ(game_->tapJudged, 1);
}

// ---- Score and combo ---------------------------------------------------------------------------

TEST_F(Judge, ScoreOfPFantasticAndGreatOnTwoTaps) {
  Chart("EXPERT", 120);
  Tap(0x12, 9600);
  Tap(0x13, 19200);
  Ready();
  Pass(9600, {1});
  Pass(19200 + 400, {0, 1});
  EXPECT_EQ(Counts(), (std::vector<int>{1, 0, 1, 0, 0}));
  // Two taps give a base of 500000 each. The P-Fantastic brings 1.01 x 500000 = 505000 and the
  // Great the other 475000, which is 0.95 of the base.
  EXPECT_EQ(Singleton<ScoreWeights>::get()->Score(), 980000);
  EXPECT_EQ(game_->combo, 2);
}

TEST_F(Judge, AllPFantasticOnHundredTapsAndFiftyLongNotesGivesTheMaximum) {
  Chart("EXPERT", 120);
  for (int i = 0; i < 100; ++i) Tap(kTapChannels5[i % 5], 9600 + i * 1200);
  for (int i = 0; i < 50; ++i) Long(kTapChannels5[i % 5], 200000 + i * 4800, 202400 + i * 4800);
  Ready();
  ASSERT_EQ(game_->tapNoteCount, 100);
  // Fifty long notes count as 100, one for each start and end. The base therefore divides by 100 x
  // 1.0 + 100 x 0.65 = 165.
  ASSERT_EQ(game_->longNoteCount, 100);
  const double base = ScoreWeights::Base(100, 100, 1.0, 0.65);
  EXPECT_DOUBLE_EQ(base, 1000000.0 / 165.0);
  EXPECT_NEAR(base * 1.01, 6121.21, 0.01);

  game_->autoPlay = true;
  // Every note tick is a multiple of 100, so auto play meets each one exactly at offset 0. The
  // last long note ends at 437600, well before the loop does.
  for (int tick = 0; tick < 500000; tick += 100) Pass(tick, {});
  EXPECT_EQ(game_->countPFantastic, 200);
  EXPECT_EQ(Singleton<ScoreWeights>::get()->Score(), 1010000);
  EXPECT_EQ(game_->combo, 200);
  EXPECT_TRUE(game_->AllNotesJudged());
}

TEST_F(Judge, BadResetsTheComboAndGreatKeepsIt) {
  Chart("EXPERT", 120);
  for (int i = 0; i < 4; ++i) Tap(0x12, 9600 * (i + 1));
  Ready();
  Pass(9600, {1});
  Pass(19200 + 400, {1});  // Great
  EXPECT_EQ(game_->combo, 2);
  EXPECT_EQ(game_->laneLastJudgement[0], 1);
  Pass(28800 + 500, {1});  // Bad
  EXPECT_EQ(game_->combo, 0);
  EXPECT_EQ(game_->laneLastJudgement[0], 2);
  const double afterBad = Accumulator();
  // The miss bound of the last note is 38400 + 576 = 38976, so it is overdue here.
  Pass(40000, {});  // the last note is missed: no points
  EXPECT_EQ(game_->countMiss, 1);
  EXPECT_DOUBLE_EQ(Accumulator(), afterBad);
}

// ---- Long notes -------------------------------------------------------------------------------

TEST_F(Judge, LongNoteStartHoldAndReleaseOnTime) {
  Chart("EXPERT", 120);
  Long(0x14, 9600, 14400);
  Ready();
  Pass(9600 - 100, {0, 0, 1});
  EXPECT_EQ(game_->countPFantastic, 1);
  EXPECT_TRUE(game_->laneHolding[2]);
  // Passes run up to tick 14300. Holding alone judges nothing, so longJudged stays at 1 for the
  // start until the key is released or held too long.
  for (int t = 9700, held = 2; t < 14400; t += 200, ++held) Pass(t, {0, 0, held});
  EXPECT_EQ(game_->longJudged, 1);
  Pass(14400 + 300, {0, 0, 0});  // released 300 ticks late: Fantastic
  EXPECT_EQ(Counts(), (std::vector<int>{1, 1, 0, 0, 0}));
  EXPECT_FALSE(game_->laneHolding[2]);
  EXPECT_EQ(game_->longJudged, 2);
  EXPECT_TRUE(game_->AllNotesJudged());
}

// A release is judged by its distance from the end, but has no Bad: from the Great bound up to the
// Miss bound it still gives Great. Letting go 576 ticks early or more is a Miss and breaks the
// combo.
TEST_F(Judge, ReleaseWithinTheMissBoundIsNeverBad) {
  Chart("EXPERT", 120);
  Long(0x12, 9600, 19200);
  Long(0x13, 9600, 19200);
  Ready();
  Pass(9600, {1, 1});
  Pass(19200 - 600, {2, 0});  // lane 1 let go beyond the Miss bound
  EXPECT_EQ(game_->countMiss, 1);
  EXPECT_EQ(game_->combo, 0);
  Pass(19200 - 500, {0, 0});  // lane 0 between Great 460 and Miss 576: still a Great
  EXPECT_EQ(Counts(), (std::vector<int>{2, 0, 1, 0, 1}));
  EXPECT_EQ(game_->combo, 1);
  EXPECT_TRUE(game_->AllNotesJudged());
}

TEST_F(Judge, HoldingPastTheEndGivesGreatAtTheFantasticBound) {
  Chart("EXPERT", 120);
  Long(0x12, 9600, 19200);
  Ready();
  Pass(9600, {1});
  // One tick below the Fantastic bound of 336 the end is still open, so a release here could still
  // earn a Fantastic. From 336 on, the note ends itself as a Great with the key still down.
  Pass(19200 + 335, {50});
  EXPECT_EQ(game_->longJudged, 1);
  Pass(19200 + 336, {51});
  EXPECT_EQ(Counts(), (std::vector<int>{1, 0, 1, 0, 0}));
  EXPECT_FALSE(game_->laneHolding[0]);
  EXPECT_EQ(game_->combo, 2);
}

// A Bad start costs the combo but not the note: the lane goes on holding, so the end can still be
// judged.
TEST_F(Judge, BadStartStillHoldsTheNote) {
  Chart("EXPERT", 120);
  Long(0x12, 9600, 19200);
  Ready();
  Pass(9600 - 500, {1});
  EXPECT_EQ(game_->countBad, 1);
  EXPECT_EQ(game_->combo, 0);
  EXPECT_TRUE(game_->laneHolding[0]);
}

// A missed start takes its end along, even one not yet due: at 14976 the second start has just
// reached its bound, while its end at 16800 lies ahead. Unlike taps, several overdue long notes go
// in one pass, giving 2 x 2 = 4 misses.
TEST_F(Judge, MissedStartsTakeWholeLongNotesInOnePass) {
  Chart("EXPERT", 120);
  Long(0x12, 9600, 12000);
  Long(0x12, 14400, 16800);
  Long(0x12, 60000, 62400);
  Ready();
  Pass(14400 + 576, {});
  EXPECT_EQ(game_->countMiss, 4);
  EXPECT_EQ(game_->longJudged, 4);
  EXPECT_EQ(game_->channelCursor[0x52], 4);
  EXPECT_EQ(game_->laneLastJudgement[0], 3);
  // Index 4 is the start of the third long note at 60000, which must be left untouched.
  EXPECT_EQ(game_->chart.events[0x52][4].alive, 1);
}

TEST_F(Judge, TapPressBlocksTheLanesLongNoteInTheSamePass) {
  Chart("EXPERT", 120);
  Tap(0x12, 9600);
  Long(0x12, 9700, 14400);
  Ready();
  // The press is 50 ticks late for the tap and 50 early for the long note, so either could take
  // it. The tap wins, and one press never serves both.
  Pass(9650, {1});
  EXPECT_EQ(game_->tapJudged, 1);
  EXPECT_EQ(game_->longJudged, 0);
  EXPECT_FALSE(game_->laneHolding[0]);
}

TEST_F(Judge, AutoPlayHoldsAndReleasesLongNotesAtTheirTicks) {
  Chart("EXPERT", 120);
  Long(0x15, 9600, 19200);
  Ready();
  game_->autoPlay = true;
  // Auto play does not use the early window; one tick before the start nothing happens.
  Pass(9599, {});
  EXPECT_EQ(game_->longJudged, 0);
  Pass(9600, {});
  EXPECT_TRUE(game_->laneHolding[3]);
  Pass(15000, {});
  // While auto play holds a note, the lane also reports itself as hit and pressed, although no key
  // is down in laneHoldFrames.
  EXPECT_TRUE(game_->laneHit[3]);
  EXPECT_TRUE(game_->laneReplayPressed[3]);
  Pass(19200, {});
  EXPECT_EQ(game_->countPFantastic, 2);
  EXPECT_FALSE(game_->laneHolding[3]);
}

TEST_F(Judge, LongNoteWithoutEndIsDroppedAtLoad) {
  Chart("EXPERT", 120);
  Long(0x12, 9600, 12000);
  Add(0x52, 20000);  // a start with no end
  Ready();
  // Events are paired as start and end, so the odd third one is removed from the list, from
  // eventCount and from the note total alike. Otherwise AllNotesJudged would wait for a note that
  // cannot be completed.
  EXPECT_EQ(game_->chart.events[0x52].size(), 2u);
  EXPECT_EQ(game_->chart.eventCount[0x52], 2);
  EXPECT_EQ(game_->longNoteCount, 2);
  bool logged = false;
  for (const std::string& line : KitGetLogLines())
    logged = logged || line.find("has no end") != std::string::npos;
  EXPECT_TRUE(logged);
  Pass(9600, {1});
  Pass(30000, {0});
  EXPECT_TRUE(game_->AllNotesJudged());
}

// ---- Lanes --------------------------------------------------------------------------------------

TEST_F(Judge, ThreeLaneChartJudgesOnlyItsThreeLanes) {
  Chart("EXPERT", 120, 3);
  Tap(0x12, 9600);
  Tap(0x14, 9600);
  Tap(0x18, 9600);
  Tap(0x13, 9600);  // not a lane of three: never counted or judged
  Tap(0x11, 9600);
  Ready();
  EXPECT_EQ(game_->tapNoteCount, 3);
  EXPECT_EQ(game_->laneX, (std::array<int32_t, 5>{420, 640, 860, 0, 0}));
  // All five lanes are pressed, but the last two have no channel in a three-lane chart and must
  // judge nothing.
  Pass(9600, {1, 1, 1, 1, 1});
  EXPECT_EQ(game_->countPFantastic, 3);
  EXPECT_EQ(game_->chart.events[0x13][0].alive, 1);
  EXPECT_TRUE(game_->AllNotesJudged());
}

TEST_F(Judge, LineOutsideThreeToFiveIsPlayedOnFiveLanes) {
  for (int lines : {0, 2, 6, 99}) {
    // A new scene for each value; otherwise the taps of earlier rounds would stay in the chart and
    // tapNoteCount would grow.
    SetUp();
    Chart("EXPERT", 120, lines);
    Tap(0x18, 9600);
    Ready();
    EXPECT_EQ(game_->laneCount, 5) << lines;
    // The correction is written back to the chart as well, not only to laneCount.
    EXPECT_EQ(game_->chart.LINE, 5);
    EXPECT_EQ(game_->laneX, (std::array<int32_t, 5>{370, 505, 640, 775, 910}));
    EXPECT_EQ(game_->laneKeyRow, (std::array<int32_t, 5>{0, 1, 2, 3, 4}));
    EXPECT_EQ(game_->tapNoteCount, 1);
  }
}

TEST_F(Judge, LaneLayoutsAndWindowsByChart) {
  Chart("ULTIMATE", 120, 4);
  Ready();
  // laneChannel holds the offset from 0x11, so 1, 2, 4, 7 mean tap channels 0x12, 0x13, 0x15 and
  // 0x18. Unused lanes have 0 here and -1 as key row.
  EXPECT_EQ(game_->laneChannel, (std::array<int32_t, 5>{1, 2, 4, 7, 0}));
  EXPECT_EQ(game_->laneKeyRow, (std::array<int32_t, 5>{0, 1, 3, 4, -1}));
  EXPECT_EQ(game_->laneX, (std::array<int32_t, 5>{390, 560, 720, 890, 0}));
  EXPECT_EQ(game_->judgeWindows, (std::array<int32_t, 4>{134, 336, 460, 960}));
  SetUp();
  Chart("STANDARD", 120, 3);
  Ready();
  EXPECT_EQ(game_->laneChannel, (std::array<int32_t, 5>{1, 3, 7, 0, 0}));
  // With three lanes the outer ones use key rows 5 and 6 instead of 0 and 4.
  EXPECT_EQ(game_->laneKeyRow, (std::array<int32_t, 5>{5, 2, 6, -1, -1}));
  EXPECT_EQ(game_->judgeWindows, (std::array<int32_t, 4>{288, 432, 672, 720}));
}

TEST_F(Judge, TempoBeyondReasonKeepsTheWindowsOpenAtTheirLimit) {
  Chart("EXPERT", 120);
  Tap(0x12, 96000);
  Ready();
  // Set after Ready, which would overwrite it with the chart's BPM. The Miss bound would be 576 x
  // 1e12 / 120 = 4.8e12 ticks, beyond int32, so it is held at INT32_MAX; a bound wrapped to a
  // negative number could make notes far ahead look overdue.
  game_->judgeBpm = 1e12;  // what a chart's "#BPM 1e12" gives
  EXPECT_EQ(game_->WindowBound(3), INT32_MAX);
  Pass(0, {});
  EXPECT_EQ(game_->countMiss, 0) << "a note far ahead is not missed";
  Pass(10, {1});
  // The P-Fantastic bound is held at the same limit, so a press almost 96000 ticks early still
  // gets the best judgement.
  EXPECT_EQ(game_->countPFantastic, 1);
}

// A lane takes the largest hold count among its keys. Pressing a second key while the first is
// down therefore never brings the count back to 1, which would be read as a new press.
TEST_F(Judge, KeyRowAnswersItsLongestHeldKey) {
  InputManager input;
  input.mode = kInputModeKeyPlay;
  input.keyHold[34] = 10;  // G
  input.keyHold[33] = 3;   // F
  EXPECT_EQ(game_->KeyRowHoldFrames(game_->keyRows[1], input), 10);
  input.keyHold.fill(0);
  EXPECT_EQ(game_->KeyRowHoldFrames(game_->keyRows[1], input), 0);
  // Three lanes, left lane (row 5): one key held 10 passes, one just pressed: no new press.
  input.keyHold[45] = 10;
  input.keyHold[33] = 1;
  EXPECT_EQ(game_->KeyRowHoldFrames(game_->keyRows[5], input), 10);
  SceneGame::KeyRow empty{};
  // -1 ends a row, so a row starting with it has no keys and answers 0.
  empty[0] = -1;
  EXPECT_EQ(game_->KeyRowHoldFrames(empty, input), 0);
}

// The rows exist once the scene is constructed, before any chart. Keys come first, then -1 as the
// end mark, and the rest stays 0: row 2 has one key, row 0 has 17 and row 4 has 20.
TEST_F(Judge, KeyRowsAsBuilt) {
  EXPECT_EQ(game_->keyRows[2][0], 57);
  EXPECT_EQ(game_->keyRows[2][1], -1);
  EXPECT_EQ(game_->keyRows[2][2], 0);
  EXPECT_EQ(game_->keyRows[4][4], 145);
  EXPECT_EQ(game_->keyRows[4][20], -1);
  EXPECT_EQ(game_->keyRows[0][16], 29);
  EXPECT_EQ(game_->keyRows[0][17], -1);
  EXPECT_EQ(game_->shownSkin, -1);
  EXPECT_FALSE(game_->resourcesLoaded);
}

// ---- Restart ------------------------------------------------------------------------------------

TEST_F(Judge, RestartStartsTheJudgementAndConversionsAfresh) {
  Chart("EXPERT", 140);
  Tap(0x12, 9600);
  Long(0x13, 9600, 19200);
  Ready();
  Pass(9600, {1, 1});
  // Leaves the state a tempo change and passed stops would leave in mid-song. The restart has to
  // bring both tempos back to the header's 140, or the windows would keep the scale of 200 BPM.
  game_->chart.currentBpm = 200.0;
  game_->judgeBpm = 200.0;
  game_->chart.stopCursor = 3;
  game_->restartCount = 1;
  game_->RestartPlay();
  EXPECT_EQ(game_->chart.events[0x12][0].alive, 1);
  EXPECT_EQ(game_->chart.events[0x53][0].alive, 1);
  EXPECT_EQ(game_->channelCursor[0x12], 0);
  EXPECT_EQ(game_->chart.stopCursor, 0);
  EXPECT_DOUBLE_EQ(game_->chart.currentBpm, 140.0);
  EXPECT_DOUBLE_EQ(game_->judgeBpm, 140.0);
  EXPECT_EQ(laneHoldFrames, (std::array<int32_t, 5>{}));
  EXPECT_FALSE(game_->laneHolding[1]);
  EXPECT_EQ(Counts(), (std::vector<int>(5, 0)));
  EXPECT_EQ(game_->combo, 0);
  // RestartPlay neither raises nor clears restartCount, so the count survives the restart.
  EXPECT_EQ(game_->restartCount, 1);
  // A fresh accumulator starts at half a point, not at zero.
  EXPECT_DOUBLE_EQ(Accumulator(), 0.5);
  EXPECT_EQ(game_->tapNoteCount, 1);
}

TEST_F(Judge, HiSpeedRestartsAddATenthUpToFive) {
  game_->hiSpeedMode = true;
  game_->playSpeed = 1.1;
  game_->RestartPlay();
  EXPECT_DOUBLE_EQ(game_->playSpeed, 1.1 + 0.1);
  // Sixty more steps from 1.2 would reach 7.2. The exact comparison with 5.0 shows that the speed
  // is set to the limit rather than stopping near it through rounding.
  for (int i = 0; i < 60; ++i) game_->RestartPlay();
  EXPECT_EQ(game_->playSpeed, 5.0);
  game_->hiSpeedMode = false;
  game_->playSpeed = 1.0;
  // Without hi-speed mode a restart leaves the speed alone.
  game_->RestartPlay();
  EXPECT_EQ(game_->playSpeed, 1.0);
}

}  // namespace
