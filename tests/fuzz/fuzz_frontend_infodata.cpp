// info.data texts and the genre files' line reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/songs/SongInfo.h"
#include "frontend/songs/SongTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  SongInfo info;
  SongTable::ApplyInfoData(text, info);
  for (const std::string& line : SongTable::TextLines(text))
    if (line.size() > static_cast<size_t>(SongTable::kLineBytes)) std::abort();
  // Every key with the whole text as its value.
  for (int key = -1; key <= 20; ++key) SongTable::ApplyInfoKey(key, text, info);
  return 0;
}
