// The scan of score\ into the chart list: one song per sub-folder or archive,
// one entry per "*.bms" chart in it, header read.
#pragma once
#include <vector>

#include "play/chart/ChartEntry.h"

// Songs in the order the file search returns them, charts likewise. When no
// chart is found anywhere, message 8010 ends the game.
std::vector<std::vector<ChartEntry>> ScanScoreFolders();
