// What a play still owes the account service when the game ends before the
// service took it: the score registration and the account save, kept in a
// file of their own in the application-data folder (one file per account,
// readable by the user only, written atomically) and sent after the next login
// of that account, before anything else.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "online/RankingEntry.h"

struct PendingPlay {
  // A pending play is given up after this many logins that sent it without
  // its being accepted: a play the service will never take must not end every
  // later login.
  static constexpr int32_t kMaxTries = 3;
  // The largest file read back, and so the largest written: a play whose
  // text is longer (its replay line goes in as hex, twice its length) is not
  // kept. Far above a play's own (100,000 frames pack into a few MiB).
  static constexpr int64_t kMaxFileBytes = int64_t{32} << 20;

  std::string accountId;
  int32_t tries = 0;  // logins that have sent it so far

  bool scorePending = false;  // the registration, exactly as the play sent it
  RankingEntry entry;         // songFolder .. hiSpeed, replayData
  int32_t restartCount = 0;
  int32_t barWidth = 0;
  std::string playToken;

  bool savePending = false;  // the record the play added, merged again before the save
  bool tutorialDisplayed = false;

  // Game path of the file of `accountId`: pending_<hex of the ID>.play in
  // <application data>\Lumavale\game.
  static std::string PathFor(const std::string& accountId);
  // The file's text, and back; nothing when the text is not one.
  std::string ToText() const;
  static std::optional<PendingPlay> FromText(const std::string& text);

  // Writes the file (folders made as needed). False, with the old file
  // untouched, when it cannot be written or would be too large to read back.
  bool Write() const;
  // The file of `accountId`; nothing without one (or when it is unreadable).
  static std::optional<PendingPlay> Read(const std::string& accountId);
  static void Remove(const std::string& accountId);
};
