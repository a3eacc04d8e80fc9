// A new state folder makes the service peer create a test CA and a server
// certificate, two RSA keys, a second of work at each of the hundreds of peer
// starts in a test run. The first peer's are kept in the build folder and
// handed to the later ones: the peer keeps certificates it finds still good.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#ifndef LUMAVALE_BINARY_DIR
#define LUMAVALE_BINARY_DIR "."
#endif

namespace peer_certificates {

inline const char* const kFiles[] = {"ca.pem", "ca.key", "server.pem", "server.key"};

inline std::filesystem::path KeptDir() {
  return std::filesystem::path(LUMAVALE_BINARY_DIR) / "peer-certificates";
}

// Copies the kept certificates into a peer's state folder before it starts.
inline void Seed(const std::filesystem::path& stateDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const char* name : kFiles)
    if (!fs::exists(KeptDir() / name, ec)) return;
  for (const char* name : kFiles)
    fs::copy_file(KeptDir() / name, stateDir / name, fs::copy_options::overwrite_existing, ec);
}

// Keeps a started peer's certificates when none are kept yet. The folder is
// filled aside and renamed into place, so a peer starting meanwhile in another
// test process sees all four files or none.
inline void Keep(const std::filesystem::path& stateDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(KeptDir() / kFiles[3], ec)) return;
  const fs::path aside = KeptDir().string() + "." + std::to_string(::getpid());
  fs::remove_all(aside, ec);
  if (!fs::create_directories(aside, ec)) return;
  fs::permissions(aside, fs::perms::owner_all, ec);
  bool copied = true;
  for (const char* name : kFiles)
    copied = copied && fs::copy_file(stateDir / name, aside / name, ec);
  if (!copied) {
    fs::remove_all(aside, ec);
    return;
  }
  fs::rename(aside, KeptDir(), ec);
  if (ec) fs::remove_all(aside, ec);  // another process kept its own first
}

}  // namespace peer_certificates
