// Asks the service, before a play starts, whether the chosen chart may be
// played. An accepted check leaves the play token in SaveData for the score
// registration; a refused one leaves it empty. Owned by the selection scene.
#pragma once
#include <cstdint>
#include <string>

#include "online/HttpRequest.h"

class PlayBeforeCheckRequest {
 public:
  std::string mode;      // "Play", "Auto" or "Replay"
  bool done = false;     // the answer has arrived and has been handled
  bool refused = false;  // the service refused the play
  HttpRequest request;
  std::string requestIv;

  void SetMode(std::string newMode) { mode = std::move(newMode); }
  // `sha256` is the archive's digest as 64 lower-case hex characters.
  void SendCheck(std::string archivePath, std::string songFolder, std::string songFile,
                 int32_t barWidth, std::string sha256);
  // Once per frame after SendCheck; handles the answer when it is there.
  void RecvCheck();
  bool IsDone() const { return done; }
  bool IsRefused() const { return refused; }
};
