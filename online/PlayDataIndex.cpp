/*
 * Builds a hash map from folder and file name to the record once, then answers each lookup with a
 * single find. Keys are views into the records' own strings and values point at the records, so
 * the vector must outlive the index and must not grow or be edited meanwhile.
 */
#include "online/PlayDataIndex.h"

#include <functional>

PlayDataIndex::PlayDataIndex(const std::vector<PlayData>& records) {
  first_.reserve(records.size());
  for (const PlayData& record : records)
    first_.try_emplace(Key{record.FloderPass, record.FilePath}, &record);  // a later twin loses
}

// A bare XOR would give 0 for each chart whose folder and file names are equal; the addition and
// shifts spread such pairs out.
size_t PlayDataIndex::KeyHash::operator()(const Key& key) const {
  const size_t folder = std::hash<std::string_view>()(key.first);
  const size_t file = std::hash<std::string_view>()(key.second);
  return folder ^ (file + 0x9e3779b97f4a7c15ULL + (folder << 6) + (folder >> 2));
}

PlayDataInfo PlayDataIndex::Get(std::string_view folder, std::string_view file) const {
  const auto found = first_.find(Key{folder, file});
  if (found == first_.end()) return PlayDataInfo{};
  const PlayData& record = *found->second;
  return PlayDataInfo{record.istouchMode, record.ClearState, record.HIScore};
}
