// The songs of one genre: (priority, song index) pairs, lowest priority first,
// ties in scan order. The song index addresses songCharts and songInfos.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

using GenreSongList = std::vector<std::pair<int32_t, int32_t>>;
