// One chart of a song in the chart list, with the player's best result on it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "play/chart/CBmsPro.h"

struct ChartEntry {
  int32_t hiScore = 0;
  // ClearState: -1 failed, 0 not played, 1 cleared, 2 full combo, 3 all fantastic.
  int32_t clearState = 0;
  bool touchMode = false;
  bool isPlaceholder = false;  // made for a difficulty the song has no chart of
  std::string chartFile;       // file name inside the song folder
  std::string songFolder;      // folder under score\ (an archive's name without ".kpd")
  // The chart with its header read; copies of an entry share it.
  std::shared_ptr<CBmsPro> chartHeader;
};
