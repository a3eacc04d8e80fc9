// The settings window's layout lines: cut as the kit's line reader cuts them,
// up to the first empty line, each parsed into a rectangle.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/SettingLayoutFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t keep = static_cast<size_t>(SettingLayoutFile::kLineBufferBytes - 1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = line.substr(0, line.find('\0')).substr(0, keep);
    if (line.empty()) break;
    SettingLayoutRect rect;
    const bool parsed = SettingLayoutFile::ParseLine(line, &rect);
    size_t commas = 0;
    for (char c : line) commas += c == ',';
    // Exactly four fields make a rectangle, whatever the fields hold.
    if (parsed != (commas == 3)) std::abort();
  }
  return 0;
}
