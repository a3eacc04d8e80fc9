// Fresh folders for tests under the temporary folder the run was given
// (TMPDIR, else /tmp): the test command points TMPDIR at a folder of its own
// and checks that the tests leave nothing there.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testtemp {

// A new folder "<temp>/<stem>XXXXXX", mode 0700; "" when none can be made.
inline std::string MakeFolder(const std::string& stem) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (stem + "XXXXXX")).string();
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace testtemp
