// Tick order, tick <-> time conversions across tempo changes and freezes, and
// the grouping of simultaneous notes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "play/chart/CBmsPro.h"
#include "play/chart/ChartText.h"

namespace {

std::unique_ptr<CBmsPro> Chart(const std::string& text) {
  auto chart = std::make_unique<CBmsPro>();
  EXPECT_EQ(chart->LoadHeader(text), 1) << chart->errorText;
  EXPECT_EQ(chart->LoadData(text), 1) << chart->errorText;
  return chart;
}

std::vector<int> Values(const CBmsPro& chart, int channel) {
  std::vector<int> values;
  for (const BmsEvent& e : chart.events[channel]) values.push_back(e.value);
  return values;
}

TEST(ChartSort, ExchangeOrderOfEqualTicks) {
  struct Case {
    std::vector<std::pair<int, int>> added;  // tick, value
    std::vector<int> values;                 // values after the sort
  };
  const Case cases[] = {
      // Not a stable sort: equal ticks come out in the order the exchanges leave them.
      {{{5, 1}, {3, 2}, {3, 3}, {1, 4}}, {4, 3, 2, 1}},
      {{{2, 1}, {0, 2}, {1, 3}, {0, 4}, {1, 5}}, {2, 4, 3, 5, 1}},
      {{{0, 1}, {0, 2}, {0, 3}}, {1, 2, 3}},
      {{{9, 1}}, {1}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    CBmsPro chart;
    for (auto [tick, value] : c.added) chart.AddData(0x12, tick, value);
    EXPECT_EQ(chart.SortChannel(0x12), 1);
    EXPECT_EQ(Values(chart, 0x12), c.values);
  }
  CBmsPro chart;
  EXPECT_EQ(chart.SortChannel(-1), 0);
  EXPECT_EQ(chart.SortChannel(256), 0);
  EXPECT_EQ(chart.SortChannel(255), 1);
}

// The exchange sort the chart order was defined by, kept as the model.
void ExchangeSort(std::vector<BmsEvent>& list) {
  for (size_t i = 0; i + 1 < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j)
      if (list[j].tick < list[i].tick) std::swap(list[i], list[j]);
}

TEST(ChartSort, SameOrderAsTheExchangeSortOverManyChannels) {
  std::mt19937 rng(20261215);
  CBmsPro chart;
  int checked = 0;
  for (int round = 0; round < 12; ++round) {
    for (int channel = 1; channel < 256; ++channel) {
      if (channel == 0x02 || channel == 0x08) continue;  // a measure scale, an indexed tempo
      chart.events[channel].clear();
      // Few distinct ticks among many events: long runs of equal ticks.
      const int events = static_cast<int>(rng() % (round < 6 ? 40 : 400));
      const int ticks = 1 + static_cast<int>(rng() % (channel % 7 == 0 ? 3 : 60));
      for (int k = 0; k < events; ++k)
        chart.AddData(channel, static_cast<int>(rng() % ticks) * 48, 1 + k % 255);
      std::vector<BmsEvent> model = chart.events[channel];
      for (size_t k = 0; k < model.size(); ++k) model[k].reserved = static_cast<int32_t>(k);
      chart.events[channel] = model;
      ExchangeSort(model);
      ASSERT_EQ(chart.SortChannel(channel), 1);
      std::vector<int32_t> want, got;
      for (const BmsEvent& e : model) want.push_back(e.reserved);
      for (const BmsEvent& e : chart.events[channel]) got.push_back(e.reserved);
      ASSERT_EQ(got, want) << "channel " << channel << ", round " << round;
      ++checked;
    }
  }
  EXPECT_GT(checked, 3000);
}

TEST(ChartSort, DataTempoAtTickZeroOverridesTheHeader) {
  auto chart = Chart("#00103:78\n#00003:B4\n#BPM 120\n");
  EXPECT_EQ(Values(*chart, 3), (std::vector<int>{120, 180, 120}));
  EXPECT_DOUBLE_EQ(chart->GetTimeFromTick(2400), 60.0 / 180.0);
  auto indexed = Chart("#BPM 120\n#BPM01 150\n#00008:01\n");
  EXPECT_EQ(Values(*indexed, 3), (std::vector<int>{120, 150}));
  EXPECT_DOUBLE_EQ(indexed->GetTimeFromTick(2400), 60.0 / 150.0);
}

TEST(ChartTiming, TimeFromTick) {
  struct Case {
    const char* text;
    int tick;
    double seconds;
  };
  const Case cases[] = {
      {"", 2400, 60.0 / 130.0},
      {"", -1, 0.0},
      {"", 0, 0.0},
      {"#BPM 120\n#00103:F0\n", 19200, 3.0},
      {"#BPM 120\n#00103:F0\n", 9600, 2.0},
      {"#BPM 120\n#00103:F0\n", 4800, 1.0},
      {"#BPM 120\n#00103:F0\n", 14400, 2.5},
      // The first tempo event sets the tempo from the start, wherever it lies.
      {"#00103:F0\n", 9600, 1.0},
      // A tempo of 0 or less is no tempo: the one before it goes on.
      {"#BPM 120\n#BPM01 0\n#00108:01\n", 19200, 4.0},
      {"#BPM 120\n#BPM01 -60\n#00108:01\n", 19200, 4.0},
      {"#BPM -60\n", 2400, 60.0 / 130.0},
      {"#BPM 150.5\n", 2400, 60.0 / 150.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " tick " + std::to_string(c.tick));
    auto chart = Chart(c.text);
    EXPECT_NEAR(chart->GetTimeFromTick(c.tick), c.seconds, 1e-12);
  }
}

TEST(ChartTiming, TickFromTime) {
  struct Case {
    const char* text;
    double seconds;
    int tick;
    double bpm;
  };
  const Case cases[] = {
      {"", 60.0 / 130.0, 2400, 130.0},
      {"#BPM 120\n#00103:F0\n", 3.0, 19200, 240.0},
      {"#BPM 120\n#00103:F0\n", 1.0, 4800, 120.0},
      {"#BPM 120\n#00103:F0\n", 2.0, 9600, 240.0},
      {"#BPM 120\n#BPM01 0\n#00108:01\n", 4.0, 19200, 120.0},
      {"#BPM 120\n", 1e12, 2147483647, 120.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.seconds));
    auto chart = Chart(c.text);
    EXPECT_EQ(chart->GetTickFromTime(c.seconds), c.tick);
    EXPECT_DOUBLE_EQ(chart->currentBpm, c.bpm);
  }
}

TEST(ChartTiming, BeforeTheStartNothingChanges) {
  auto chart = Chart("#BPM 120\n");
  chart->currentBpm = 77.0;
  EXPECT_EQ(chart->GetTickFromTime(-0.5), 0);
  EXPECT_EQ(chart->GetTickFromTime(std::nan("")), 0);
  EXPECT_DOUBLE_EQ(chart->currentBpm, 77.0);
}

TEST(ChartTiming, RoundTripAcrossTempoChanges) {
  const char* texts[] = {
      "",
      "#BPM 120\n#00103:F0\n",
      "#BPM 145.5\n#BPM01 97.25\n#BPM02 300\n#00208:01\n#00408:0002\n#00503:5A\n",
      "#BPM 180\n#00102:0.75\n#00203:3C\n#00303:00C8\n",
  };
  for (const char* text : texts) {
    auto chart = Chart(text);
    for (int tick : {0, 1, 100, 2400, 9600, 12345, 19200, 33333, 50000, 96000}) {
      double seconds = chart->GetTimeFromTick(tick);
      int back = chart->GetTickFromTime(seconds);
      EXPECT_GE(back, tick - 1) << text << " tick " << tick;
      EXPECT_LE(back, tick) << text << " tick " << tick;
      if (tick > 0) {
        EXPECT_GT(seconds, chart->GetTimeFromTick(tick - 1)) << text << " tick " << tick;
      }
    }
  }
}

TEST(ChartTiming, FreezeStandsStillThenGoesOn) {
  // Tempo 120, a freeze of one measure (192/192) at tick 9600.
  auto chart = Chart("#BPM 120\n#STOP01 192\n#00109:01\n");
  struct Step {
    double seconds;
    int tick;
    int stopCursor;
    double stopSeconds;
  };
  const Step steps[] = {
      {0.0, 0, 0, 0.0},     {1.0, 4800, 0, 0.0},  {2.0, 9600, 0, 0.0},  {2.5, 9600, 0, 0.0},
      {3.99, 9600, 0, 0.0}, {4.0, 9600, 1, 2.0},  {4.5, 12000, 1, 2.0}, {6.0, 19200, 1, 2.0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.seconds);
    EXPECT_EQ(chart->GetTickFromTime(s.seconds), s.tick);
    EXPECT_EQ(chart->stopCursor, s.stopCursor);
    EXPECT_DOUBLE_EQ(chart->stopSeconds, s.stopSeconds);
  }
  chart->stopCursor = 0;  // what a restart does
  chart->stopSeconds = 0.0;
  EXPECT_EQ(chart->GetTickFromTime(3.0), 9600);
}

TEST(ChartTiming, FreezeLengths) {
  struct Case {
    const char* text;
    double seconds;
    int tick;
    int stopCursor;
    double stopSeconds;
  };
  const Case cases[] = {
      // Below 192 a freeze takes no time: it is passed as soon as the tick passes it.
      {"#BPM 120\n#STOP01 96\n#00109:01\n", 2.5, 12000, 1, 0.0},
      {"#BPM 120\n#STOP01 383\n#00109:01\n", 3.0, 9600, 0, 0.0},
      {"#BPM 120\n#STOP01 384\n#00109:01\n", 7.0, 14400, 1, 4.0},
      // The n-th freeze takes stopTable[n], whatever its own value says.
      {"#BPM 120\n#STOP01 192\n#STOP05 960\n#00109:05\n", 4.5, 12000, 1, 2.0},
      // Two freezes passed in one call are both taken.
      {"#BPM 120\n#STOP01 192\n#STOP02 192\n#00009:0001\n#00109:02\n", 7.0, 14400, 2, 4.0},
      // A negative length takes no time; a huge one stands still without overflowing.
      {"#BPM 120\n#STOP01 -1920\n#00109:01\n", 2.5, 12000, 1, 0.0},
      {"#BPM 120\n#STOP01 2147483647\n#00109:01\n", 1000.0, 9600, 0, 0.0},
      // A freeze at a tempo change lasts the time its ticks take at the tempi there.
      {"#BPM 120\n#STOP01 192\n#00109:01\n#00103:F0\n", 3.0, 9600, 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto chart = Chart(c.text);
    EXPECT_EQ(chart->GetTickFromTime(c.seconds), c.tick);
    EXPECT_EQ(chart->stopCursor, c.stopCursor);
    EXPECT_DOUBLE_EQ(chart->stopSeconds, c.stopSeconds);
  }
}

TEST(ChartTiming, FreezesPastTheTableTakeNoTime) {
  CBmsPro chart;
  for (int i = 1; i <= 300; ++i) chart.AddData(9, i, 1);
  chart.stopTable[255] = 192;  // the 255th freeze lasts a measure; 256th and later have no entry
  int tick = chart.GetTickFromTime(100.0);
  EXPECT_EQ(chart.stopCursor, 300);
  const double perTick = 60.0 / 130.0 / 2400.0;
  EXPECT_NEAR(chart.stopSeconds, 9600 * perTick, 1e-9);
  EXPECT_NEAR(tick, (100.0 - 9600 * perTick) / perTick, 1.0);
}

// The conversions as they were defined: every call walks the tempo events from
// the chart's start. Kept as the model; reads the chart, keeps its own state.
struct TempoWalkModel {
  const CBmsPro& chart;
  double currentBpm = 0.0;
  int32_t stopCursor = 0;
  double stopSeconds = 0.0;

  static bool Usable(float tempo) { return std::isfinite(tempo) && tempo > 0.0f; }
  double StartingTempo() const {
    for (const BmsEvent& e : chart.events[3])
      if (Usable(e.valueF)) return e.valueF;
    return 130.0;
  }
  double TimeFromTick(int tick) const {
    if (tick < 0) return 0.0;
    double tempo = StartingTempo();
    double seconds = 0.0;
    int previous = 0;
    for (const BmsEvent& e : chart.events[3]) {
      if (!Usable(e.valueF)) continue;
      if (tick < e.tick) break;
      seconds += static_cast<double>(e.tick - previous) / (tempo / 60.0) / 2400.0;
      tempo = e.valueF;
      previous = e.tick;
    }
    return seconds + static_cast<double>(tick - previous) / (tempo / 60.0) / 2400.0;
  }
  int TickFromTimeOnce(double t) {
    double tempo = StartingTempo();
    double accumulated = 0.0;
    int previous = 0;
    for (const BmsEvent& e : chart.events[3]) {
      if (!Usable(e.valueF)) continue;
      double at = static_cast<double>(e.tick - previous) / (tempo / 60.0) / 2400.0 + accumulated;
      if (at > t) break;
      tempo = e.valueF;
      previous = e.tick;
      accumulated = at;
    }
    currentBpm = tempo;
    int64_t tick = static_cast<int64_t>(previous) +
                   TruncateToInt32((t - accumulated) * 2400.0 * (tempo / 60.0));
    return TruncateToInt32(static_cast<double>(tick));
  }
  int TickFromTime(double seconds) {
    const std::vector<BmsEvent>& stops = chart.events[9];
    for (;;) {
      double t = seconds - stopSeconds;
      if (!(t >= 0.0)) return 0;
      int tick = TickFromTimeOnce(t);
      if (stopCursor < 0 || static_cast<size_t>(stopCursor) >= stops.size()) return tick;
      int start = stops[stopCursor].tick;
      if (tick <= start) return tick;
      int n = stopCursor + 1;
      int64_t measures = n < CBmsPro::kChannels ? chart.stopTable[n] / 192 : 0;
      if (measures < 0) measures = 0;
      int64_t end = static_cast<int64_t>(start) + measures * 9600;
      if (end > std::numeric_limits<int32_t>::max()) end = std::numeric_limits<int32_t>::max();
      if (tick < end) return start;
      stopSeconds += TimeFromTick(static_cast<int>(end)) - TimeFromTick(start);
      stopCursor += 1;
    }
  }
};

std::string Hex(int value) {
  char two[3];
  std::snprintf(two, sizeof two, "%02X", value & 0xFF);
  return two;
}

// A chart with tempo changes on channels 03 and 08 (some of them no usable
// tempo), freezes, measure lengths and notes, in lines of random order.
std::string RandomTimedChart(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* tempi[] = {"120", "150.5", "97.25", "0", "-60", "0.001", "333.3", "1e6", "61"};
  const char* scales[] = {"1", "0.75", "0.5", "1.5", "3", "0", "0.001", "0.3333", "16"};
  std::vector<std::string> lines;
  if (pick(5) != 0) lines.push_back(std::string("#BPM ") + tempi[pick(9)]);
  for (int i = 0, n = pick(8); i < n; ++i)
    lines.push_back("#BPM" + Hex(1 + pick(12)) + " " + tempi[pick(9)]);
  for (int i = 0, n = pick(6); i < n; ++i)
    lines.push_back("#STOP" + Hex(1 + pick(8)) + " " + std::to_string(pick(900) - 100));
  const int measures = 1 + pick(40);
  for (int m = 0; m < measures; ++m) {
    char head[8];
    auto data = [&](int channel, int pairs, int top) {
      std::snprintf(head, sizeof head, "#%03d%02X:", m, channel);
      std::string line = head;
      for (int k = 0; k < pairs; ++k) line += pick(3) == 0 ? Hex(1 + pick(top)) : "00";
      lines.push_back(line);
    };
    if (pick(4) == 0) {
      std::snprintf(head, sizeof head, "#%03d02:", m);
      lines.push_back(std::string(head) + scales[pick(9)]);
    }
    if (pick(3) == 0) data(0x03, 1 + pick(8), 255);
    if (pick(3) == 0) data(0x08, 1 + pick(8), 14);
    if (pick(4) == 0) data(0x09, 1 + pick(4), 255);
    if (pick(2) == 0) data(0x12, 1 + pick(16), 255);
  }
  std::shuffle(lines.begin(), lines.end(), rng);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

// The conversions keep a table made from channel 03 as it stood; sorting the
// channel again (same events, same length) must not leave them the old order.
TEST(ChartTiming, SortingTheTempoChannelAgainIsFollowed) {
  auto chart = Chart("#BPM 120\n#00103:F0\n");
  // A tempo of 60 from tick 4800, added behind the one at 9600.
  chart->events[3].push_back(BmsEvent{4800, 60, 60.0f, 1, 0, 0});
  // The walk over the list as it stands: 120 to 9600, 240 back to 4800, then 60.
  EXPECT_DOUBLE_EQ(chart->GetTimeFromTick(19200), 7.5);
  ASSERT_EQ(chart->SortChannel(3), 1);
  struct Case {
    int tick;
    double seconds;
    double bpm;
  };
  // 120 to 4800, 60 to 9600, then 240.
  const Case cases[] = {{4800, 1.0, 60.0}, {7200, 2.0, 60.0}, {9600, 3.0, 240.0}, {19200, 4.0, 240.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    EXPECT_DOUBLE_EQ(chart->GetTimeFromTick(c.tick), c.seconds);
    EXPECT_EQ(chart->GetTickFromTime(c.seconds), c.tick);
    EXPECT_DOUBLE_EQ(chart->currentBpm, c.bpm);
  }
}

TEST(ChartTiming, SameResultsAsTheWalkFromTheStartOverRandomCharts) {
  std::mt19937 rng(20261216);
  int times = 0, ticks = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = RandomTimedChart(rng);
    // Now and then a line that fails the data pass, leaving the channels unsorted.
    if (round % 9 == 4) text += "#00112:010\r\n";
    SCOPED_TRACE(text);
    CBmsPro chart;
    ASSERT_EQ(chart.LoadHeader(text), 1);
    chart.LoadData(text);
    chart.currentBpm = chart.BPM;
    TempoWalkModel model{chart, chart.BPM};
    const int end = chart.totalTicks;
    auto compareTimes = [&](int count) {
      for (int k = 0; k < count; ++k) {
        int tick = static_cast<int>(rng() % static_cast<unsigned>(end + 40000)) - 1000;
        if (k % 50 == 0) tick = std::numeric_limits<int32_t>::max();
        if (k % 7 == 0 && !chart.events[3].empty())
          tick = chart.events[3][rng() % chart.events[3].size()].tick + static_cast<int>(rng() % 3) - 1;
        ASSERT_EQ(Bits(chart.GetTimeFromTick(tick)), Bits(model.TimeFromTick(tick))) << tick;
        ++times;
      }
    };
    // Plays from before the start to past the end, restarted now and then.
    auto comparePlay = [&]() {
      const double last = std::min(model.TimeFromTick(end) + 5.0, 2000.0);
      for (int play = 0; play < 2; ++play) {
        chart.stopCursor = model.stopCursor = 0;
        chart.stopSeconds = model.stopSeconds = 0.0;
        double seconds = -0.25;
        while (seconds < last) {
          const int tick = chart.GetTickFromTime(seconds);
          ASSERT_EQ(tick, model.TickFromTime(seconds)) << seconds;
          ASSERT_EQ(Bits(chart.currentBpm), Bits(model.currentBpm)) << seconds;
          ASSERT_EQ(chart.stopCursor, model.stopCursor) << seconds;
          ASSERT_EQ(Bits(chart.stopSeconds), Bits(model.stopSeconds)) << seconds;
          ++ticks;
          // Frames of a sixtieth of a second, now and then a long jump, rarely a step back.
          const unsigned step = rng() % 100;
          seconds += step < 90 ? (1 + rng() % 32) / 1920.0 : step < 98 ? last / 10 : -0.3;
        }
      }
    };
    compareTimes(60);
    comparePlay();
    // The tempo channel changed after the conversions ran: they follow it.
    chart.AddData(round % 2 ? 0x03 : 0x08, static_cast<int>(rng() % (end + 1)), 1 + rng() % 14);
    compareTimes(20);
    if (round % 3 == 0) chart.SortChannel(3);
    chart.events[3].push_back(BmsEvent{static_cast<int>(rng() % (end + 1)), 200, 200.0f, 1, 0, 0});
    compareTimes(20);
    comparePlay();
  }
  EXPECT_GT(times, 30000);
  EXPECT_GT(ticks, 30000);
}

TEST(ChartGrouping, SimultaneousNotes) {
  struct Case {
    const char* text;
    std::vector<std::vector<int32_t>> groups;
  };
  const std::vector<Case> cases = {
      {"#00012:01\n#00014:01\n#00055:01000001\n#00013:00010000\n", {{0, 1, 3, 9}}},
      {"#00012:0101\n#00018:0101\n#00058:0001\n", {{0, 1, 5}, {4800, 1, 5, 10}}},
      // A second note on the same channel and tick is grouped only with what is left.
      {"#00012:01\n#00012:01\n#00013:01\n", {{0, 1, 2}}},
      {"#00012:01\n#00012:01\n#00013:01\n#00013:01\n", {{0, 1, 2}, {0, 1, 2}}},
      {"#00012:01\n#00013:0001\n", {}},
      // Only lane channels count.
      {"#00011:01\n#00016:01\n#00012:01\n", {}},
      {"#00052:0100\n#00053:0001\n#00054:0101\n", {{0, 6, 8}, {4800, 7, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto chart = Chart(c.text);
    EXPECT_EQ(chart->noteGroups, c.groups);
  }
  auto chart = Chart(cases[0].text);
  EXPECT_EQ(chart->events[0x12][0].simultaneous, 1);
  EXPECT_EQ(chart->events[0x14][0].simultaneous, 1);
  EXPECT_EQ(chart->events[0x55][0].simultaneous, 1);
  EXPECT_EQ(chart->events[0x55][1].simultaneous, 0);
  EXPECT_EQ(chart->events[0x13][0].simultaneous, 0);
  auto repeated = Chart(cases[2].text);
  EXPECT_EQ(repeated->events[0x12][0].simultaneous, 1);
  EXPECT_EQ(repeated->events[0x12][1].simultaneous, 0);
}

}  // namespace
