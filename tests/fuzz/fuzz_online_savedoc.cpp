// The save-data document reader on any text: no crash; a document it takes
// prints again and reads back to the same records.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/SaveData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SaveData save;
  const bool readable = SaveData::IsReadableSaveDataXml(text);
  if (save.ParseSaveDataXml(text, "name") != readable) std::abort();
  if (!readable) {
    if (!save.playData.empty() || !save.UserName.empty()) std::abort();
    return 0;
  }
  SaveData again;
  if (!again.ParseSaveDataXml(save.BuildSaveDataXml(), "name")) std::abort();
  if (again.playData.size() != save.playData.size()) std::abort();
  for (size_t i = 0; i < save.playData.size(); ++i) {
    if (again.playData[i].HIScore != save.playData[i].HIScore ||
        again.playData[i].ClearState != save.playData[i].ClearState ||
        again.playData[i].istouchMode != save.playData[i].istouchMode)
      std::abort();
  }
  return 0;
}
