// The replay of an auto play, watched: every sample chart and a dense chart
// of our own (64th notes at 240 BPM, taps inside held long notes, long notes
// shorter than a pass, back-to-back long notes, doubled taps, tempo changes
// and a freeze) played by the auto player, its newest replay read back and
// played through the player's judgement at other frame rates than it was
// recorded at. Every note must come out as the auto player judged it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "PlaySession.h"
#include "play/replay/ReplayFile.h"

namespace fs = std::filesystem;

namespace {

using playtest::PlayOutcome;

struct ChartCase {
  const char* folder;
  const char* chart;
  bool stalls;  // the recording's frame loop stalls now and then
};

void PrintTo(const ChartCase& c, std::ostream* os) {
  *os << c.folder << "/" << c.chart << (c.stalls ? " with stalls" : "");
}

// Every chart the sample data pack holds.
const ChartCase kSampleCharts[] = {
    {"sample_three", "1_Easy.bms", false},     {"sample_three", "2_Standard.bms", false},
    {"sample_three", "3_Expert.bms", false},   {"sample_four", "1_Easy.bms", false},
    {"sample_four", "2_Standard.bms", false},  {"sample_four", "3_Expert.bms", false},
    {"sample_four", "4_Ultimate.bms", false},  {"sample_five", "1_Easy.bms", false},
    {"sample_five", "2_Standard.bms", false},  {"sample_five", "3_Expert.bms", false},
    {"sample_five", "4_Ultimate.bms", false},  {"T000002", "1_Easy.bms", false},
    {"T000003", "1_Easy.bms", false},
};

constexpr const char* kDense = "dense_check";

// A data line of n pairs with "01" at the given slots.
std::string Line(int measure, const char* channel, int pairs, const std::vector<int>& slots) {
  std::string value(static_cast<size_t>(pairs) * 2, '0');
  for (int s : slots) value[static_cast<size_t>(s) * 2 + 1] = '1';
  char head[16];
  std::snprintf(head, sizeof head, "#%03d%s:", measure, channel);
  return head + value + "\n";
}

std::vector<int> Every(int pairs, int step, int from = 0) {
  std::vector<int> slots;
  for (int s = from; s < pairs; s += step) slots.push_back(s);
  return slots;
}

// EXPERT, 5 lanes. No tap follows a long note's start on its lane within a
// Miss window: there a press takes the tap, for a player as for a replay.
std::string DenseChart() {
  std::string t =
      "#PLAYER 1\n#TITLE Dense\n#ARTIST Tests\n#BPM 240\n#PLAYLEVEL 12\n#DIFFICULT EXPERT\n"
      "#LINE 5\n#WAV01 music.ogg\n#STOP01 96\n\n#00101:01\n";
  // 64ths on one lane, a 32nd stream beside them, chords on the beats.
  t += Line(2, "12", 64, Every(64, 1));
  t += Line(2, "18", 4, Every(4, 1));
  t += Line(3, "12", 64, Every(64, 1));
  t += Line(3, "13", 32, Every(32, 1));
  t += Line(3, "14", 4, Every(4, 1));
  t += Line(3, "15", 4, Every(4, 1));
  // A long note held a whole measure, tapped inside (up to 600 ticks before its end),
  // 64ths on another lane meanwhile.
  t += Line(4, "52", 1, {0});
  t += Line(5, "52", 1, {0});
  t += Line(4, "12", 16, {4, 6, 8, 10, 12, 14, 15});
  t += Line(4, "18", 64, Every(64, 1));
  // 180 BPM: long notes of a 128th (shorter than a pass), 64ths beside them.
  t += "#00503:B4\n";
  t += Line(5, "53", 128, {32, 33, 64, 65, 96, 97});
  t += Line(5, "14", 64, Every(64, 1));
  // A freeze of half a measure under a 64th stream; long notes end to end.
  t += Line(6, "09", 1, {0});
  t += Line(6, "15", 64, Every(64, 1));
  t += Line(6, "58", 4, {0, 1});
  t += Line(6, "58", 4, {1, 2});
  // 120 BPM: doubled taps, a long note tapped inside and on its end.
  t += "#00703:78\n";
  t += Line(7, "15", 4, Every(4, 1));
  t += Line(7, "15", 4, Every(4, 1));
  t += Line(7, "54", 16, {0, 8});
  t += Line(7, "14", 16, {4, 8});
  // Every lane at once, on a 64th stream.
  t += Line(8, "12", 64, Every(64, 1));
  for (const char* lane : {"13", "14", "15", "18"}) t += Line(8, lane, 1, {0});
  t += "#01011:00\n";
  return t;
}

class AutoPlayReplay : public playtest::PlaySession,
                       public ::testing::WithParamInterface<ChartCase> {
 protected:
  static SceneGame& Game() { return *Singleton<SceneGame>::get(); }
  static bool HandedOver() { return Game().endCounter == 999; }

  void AddDenseSong() {
    const fs::path folder = fs::path("score") / kDense;
    fs::create_directories(folder);
    std::ofstream(folder / "3_Expert.bms", std::ios::binary) << DenseChart();
    std::ofstream(folder / "info.data", std::ios::binary)
        << "#TITLE Dense\n#ARTIST Tests\n#TIMING 0\n#UseLocal\n";
    fs::copy_file(fs::path("score") / "sample_three" / "music.ogg", folder / "music.ogg");
  }

  // Runs the play to the hand-over; a stall of 0.3 s every 97 frames when asked.
  void PlayToHandOver(bool stalls) {
    for (int frame = 0; frame < 6000 && !HandedOver(); ++frame) {
      if (stalls && frame % 97 == 50) KitHarnessAdvanceClock(300000);
      Frame();
    }
    ASSERT_TRUE(HandedOver());
  }
};

TEST_P(AutoPlayReplay, WatchedReplayJudgesEveryNoteAsTheAutoPlayDid) {
  const ChartCase& c = GetParam();
  if (std::string(c.folder) == kDense) AddDenseSong();
  StartPlay(c.folder, c.chart, true);
  SceneGame& game = Game();
  const int notes = game.tapNoteCount + game.longNoteCount;
  ASSERT_GT(notes, 0);
  const std::string newest = "Replay\\" + std::string(c.folder) + "_" +
                             std::to_string(game.chart.DIFFICULT) + "_tester01_newest.rep";
  PlayToHandOver(c.stalls);
  const PlayOutcome recorded = Outcome();
  ASSERT_EQ(recorded.counts, (std::vector<int>{notes, 0, 0, 0, 0}));

  const std::optional<ReplayFile::Fields> file = ReplayFile::Read(newest);
  ASSERT_TRUE(file.has_value());
  const std::optional<ReplayFile::Summary> who =
      ReplayFile::DecryptSummary(file->summaryText, file->summaryIv);
  ASSERT_TRUE(who.has_value());
  // Watched at 60 frames a second, and at rates whose passes fall between the recorded ones.
  for (int64_t frameMicros : {int64_t{16667}, int64_t{11111}, int64_t{21277}}) {
    SCOPED_TRACE(::testing::Message() << "watched with frames of " << frameMicros << " us");
    frameMicros_ = frameMicros;
    StartPlay(c.folder, c.chart, false, [&](SceneGame& g) {
      g.SetReplayParams(file->framesText, file->framesIv, who->playerName, who->score,
                        who->barWidth);
    });
    ASSERT_EQ(game.replayMode, 2);
    PlayToHandOver(false);
    EXPECT_EQ(Outcome(), recorded);
  }
}

INSTANTIATE_TEST_SUITE_P(SampleCharts, AutoPlayReplay, ::testing::ValuesIn(kSampleCharts));
INSTANTIATE_TEST_SUITE_P(DenseChart, AutoPlayReplay,
                         ::testing::Values(ChartCase{kDense, "3_Expert.bms", false},
                                           ChartCase{kDense, "3_Expert.bms", true}));

// The list above is the data pack's: a chart added to the pack is checked
// too. A song packed in an archive is listed by its folder.
TEST(AutoPlayReplayCharts, EverySampleChartIsListed) {
  std::set<std::string> listed;
  std::set<std::string> listedSongs;
  for (const ChartCase& c : kSampleCharts) {
    listed.insert(std::string(c.folder) + "/" + c.chart);
    listedSongs.insert(c.folder);
  }
  std::set<std::string> inPack;
  for (const auto& song : fs::directory_iterator(fs::path(TestDataPack()) / "score")) {
    if (song.is_directory()) {
      for (const auto& file : fs::directory_iterator(song.path()))
        if (file.path().extension() == ".bms")
          inPack.insert(song.path().filename().string() + "/" + file.path().filename().string());
    } else if (song.path().extension() == ".kpd") {
      const std::string folder = song.path().stem().string();
      EXPECT_TRUE(listedSongs.count(folder)) << folder;
      for (const std::string& chart : listed)
        if (chart.rfind(folder + "/", 0) == 0) inPack.insert(chart);
    }
  }
  EXPECT_EQ(listed, inPack);
}

}  // namespace
