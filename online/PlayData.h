// One play record of the account: the best score and clear state of a chart.
#pragma once
#include <cstdint>
#include <string>

struct PlayData {
  int32_t HIScore = 0;
  int32_t ClearState = 0;   // -1 failed, 0 not played, 1 cleared, 2 full combo, 3 all fantastic
  uint8_t istouchMode = 0;  // the best score was played by touch
  std::string FilePath;     // chart file name
  std::string FloderPass;   // song folder name (the save document spells it so)
};

// What SaveData::GetPlayData hands out: all zeros for a chart without a record.
struct PlayDataInfo {
  uint8_t istouchMode = 0;
  int32_t ClearState = 0;
  int32_t HIScore = 0;
};
