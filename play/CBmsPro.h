// One parsed chart: the header fields and the events of its 256 channels,
// with the tick/time conversions a play runs on.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "play/BmsBar.h"
#include "play/BmsEvent.h"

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
  float bpmTable[kChannels];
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
  std::vector<BmsEvent> events[kChannels];
  int32_t eventCount[kChannels];
  int32_t stopTable[kChannels];  // in 1/192 measure
  // Sound and image file names by index (each at most kTableTextBytes - 1
  // bytes); strings rather than fixed buffers, since every chart header of
  // the song list is kept for the whole run.
  std::string wavTable[kChannels];
  std::string bmpTable[kChannels];
  BmsBar bars[kBars];
  char errorText[1024];

  double currentBpm;
  int32_t stopCursor;
  double stopSeconds;

 private:
  bool UsableTempo(float tempo) const;
  double StartingTempo() const;
  int TickFromTimeOnce(double seconds);
};
