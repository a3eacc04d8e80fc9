// The auto-login file (login.key) as the title screen reads it: two lines,
// IV and ciphertext, decrypted and split into account ID and password.
//
// Input, by its first byte:
//   'Z' - the rest is the decrypted text: sealed here under the file's key,
//         so the split is reached without guessing a key;
//   anything else - the whole input is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Constants.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "online/ApiEnvelope.h"
#include "online/LoginKeyFile.h"

namespace {

std::string& HostFile() {
  static std::string path;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The file lives in the user's data folder: a private one for this run.
  static std::string folder =
      (std::filesystem::temp_directory_path() / "fuzz_online_loginkey-XXXXXX").string();
  if (!mkdtemp(folder.data())) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
  HostFile() = KitHostPath(LoginKeyPath());
  std::filesystem::create_directories(std::filesystem::path(HostFile()).parent_path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] == 'Z') {
    auto sealed = ApiEnvelope::Seal(file.substr(1), kLoginKeyPassphrase);
    if (!sealed) return 0;
    file = sealed->ivHex + "\r\n" + sealed->cipherBase64;
  }
  if (FILE* f = std::fopen(HostFile().c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  const std::vector<std::string> fields = ReadLoginKey();
  // Credentials are an ID and a password at least, the ID never empty.
  if (!fields.empty() && (fields.size() < 2 || fields[0].empty())) std::abort();
  return 0;
}
