// One parsed chart: the header fields and the events of its 256 channels,
// with the tick/time conversions a play runs on.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "play/chart/BmsBar.h"
#include "play/chart/BmsEvent.h"
#include "play/chart/ChartTable.h"

namespace chart_defaults {
inline const float& TableTempo() {
  static const float tempo = 120.0f;  // an indexed tempo the header never sets
  return tempo;
}
inline const BmsBar& Bar() {
  static const BmsBar bar{1.0f, 0, 0};
  return bar;
}
template <class T>
const T& Empty() {
  static const T value{};
  return value;
}
}  // namespace chart_defaults

class CBmsPro {
 public:
  static constexpr int kChannels = 256;
  static constexpr int kBars = 1001;
  static constexpr int kTicksPerMeasure = 9600;
  static constexpr int kTicksPerBeat = 2400;
  static constexpr int kLineBytes = 1024;
  static constexpr int kTableTextBytes = 260;

  CBmsPro();
  virtual ~CBmsPro();
  CBmsPro(const CBmsPro&) = default;
  CBmsPro& operator=(const CBmsPro&) = default;

  // Back to the defaults: 130 BPM, no events, scale 1.0 for every measure.
  void Clear();
  // Clear, then read the header commands and the bar table. 1 ok, 0 failure
  // (errorText says why; what was read so far stays).
  int LoadHeader(const std::string& text);
  // Places the data lines of the same text; needs the bar table of LoadHeader.
  int LoadData(const std::string& text);
  // 0..22 for a header command, -1 for a data line, -2 for anything else.
  int GetCommand(std::string_view line);
  // 1 stored or ignored, 0 rejected (channel outside 0..255, or 02).
  int AddData(int channel, int tick, int value);

  // Orders one channel by tick. 1, or 0 for a channel outside 0..255.
  int SortChannel(int channel);
  // Seconds from the chart start at `tick` (tempo changes only).
  double GetTimeFromTick(int tick);
  // Tick at `seconds` of play; stands still through freezes. Sets currentBpm,
  // and stopCursor/stopSeconds as freezes end. Times must not go backwards.
  int GetTickFromTime(double seconds);
  // Flags and groups notes that share a tick across lane channels.
  void GroupSimultaneousNotes();

  // Header fields (named after their commands).
  int32_t PLAYER;
  std::vector<std::string> GENRE;
  char TITLE[256];
  char ARTIST[256];
  float BPM;
  char MIDIFILE[260];
  double PLAYLEVEL;
  int32_t RANK;
  int32_t VOLWAV;
  int32_t TOTAL;
  int32_t DIFFICULT;  // Difficulty: 0 EASY, 1 STANDARD, 2 EXPERT, 3 ULTIMATE
  char StageFile[260];
  ChartTable<float, kChannels, 16, chart_defaults::TableTempo> bpmTable;
  char BG[260];
  char MOVIE[260];
  int32_t TIMING;
  int32_t LINE;
  std::vector<std::vector<int32_t>> noteGroups;  // [tick, lane channel, lane channel...]
  std::string DETALI;
  std::string DESIGNER;
  std::string TITLEFONT;

  int32_t maxMeasure;
  int32_t totalTicks;
  // The tables below are indexed like arrays of kChannels (kBars) entries but
  // hold only the blocks written: every chart header of the song list is kept
  // for the whole run. Read through a const chart, an entry never written
  // gives its default without making anything. The tick/time conversions
  // follow the tempo events of channel 03 as this object changes them or as
  // their list changes its length; a list edited in place must be set again
  // with a length change (or Clear) before the conversions see the edit.
  ChartTable<std::vector<BmsEvent>, kChannels, 16, chart_defaults::Empty<std::vector<BmsEvent>>>
      events;
  ChartTable<int32_t, kChannels, 16, chart_defaults::Empty<int32_t>> eventCount;
  ChartTable<int32_t, kChannels, 16, chart_defaults::Empty<int32_t>> stopTable;  // in 1/192 measure
  // Sound and image file names by index, each at most kTableTextBytes - 1 bytes.
  ChartTable<std::string, kChannels, 16, chart_defaults::Empty<std::string>> wavTable;
  ChartTable<std::string, kChannels, 16, chart_defaults::Empty<std::string>> bmpTable;
  // Laid out when first looked at; a const read may make its blocks.
  ChartBarTable<kBars, kTicksPerMeasure, chart_defaults::Bar> bars;
  char errorText[1024];

  double currentBpm;
  int32_t stopCursor;
  double stopSeconds;

 private:
  // The walk over the usable tempo events from the chart's start as it stands
  // before taking event k (entry k; the last entry: after taking them all),
  // with the highest tick and time among events 0..k, which tell where a walk
  // to a given tick or time stops (at the first event past it).
  struct TempoStep {
    double seconds;       // time at the event taken last (0 at the start)
    double tempo;         // tempo from there on
    int32_t previous;     // tick of the event taken last (0 at the start)
    int32_t reachTick;    // highest tick among events 0..k
    double reachSeconds;  // highest time among events 0..k (NaN times left out)
  };
  // The steps and the channel-03 list they were made from; a copied chart
  // makes its own.
  struct TempoSteps {
    TempoSteps() = default;
    TempoSteps(const TempoSteps&) {}
    TempoSteps& operator=(const TempoSteps&) {
      Forget();
      return *this;
    }
    void Forget() { count = kNone; }
    static constexpr size_t kNone = ~size_t{0};
    std::vector<TempoStep> steps;
    const BmsEvent* from = nullptr;
    size_t count = kNone;
  };

  bool UsableTempo(float tempo) const;
  double StartingTempo() const;
  int TickFromTimeOnce(double seconds);
  const std::vector<TempoStep>& Steps();
  void ForgetTempoSteps() { tempoSteps_.Forget(); }
  void ReleaseEvents();

  TempoSteps tempoSteps_;
};
