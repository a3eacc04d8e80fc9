// The play records of an account looked up by chart in constant time, with
// SaveData::GetPlayData's answers: the first record of a chart, or all zeros.
// For a caller that looks up every chart of the library at once; the records
// must stay unchanged while the index is used.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "online/PlayData.h"

class PlayDataIndex {
 public:
  explicit PlayDataIndex(const std::vector<PlayData>& records);
  PlayDataInfo Get(std::string_view folder, std::string_view file) const;

 private:
  using Key = std::pair<std::string_view, std::string_view>;  // folder, file
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  std::unordered_map<Key, const PlayData*, KeyHash> first_;
};
