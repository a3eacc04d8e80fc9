// Numbered message boxes, the orderly exit and the maintenance notice.
// A fieldless singleton: reach it through Singleton<DialogHelper>::get() (the
// operations are static, so they are safe to call even while the exit
// routine is taking the singletons down).
#pragma once
#include <functional>
#include <string>

#include "app/Singleton.h"

using MessageCode = int;

// What a code's box looks like and what its answer does.
enum class MessageKind {
  kContinueQuestion,  // Yes/No; No ends the game with 1, Yes goes on
  kResendQuestion,    // Yes/No; No ends the game with 1, Yes returns (the caller resends)
  kWarning,           // OK; goes on
  kHiddenCommand,     // Yes/No; the answer is returned
  kFatal,             // OK; ends the game with 1
  kSilent,            // code 9999 with a detail: nothing shown or logged
};

// One entry of a message table.
struct MessageEntry {
  MessageCode code;
  MessageKind kind;
  const char* text;  // CP932
};

class DialogHelper {
 public:
  // Code 9999 of ShowErrorWithDetail: nothing is shown.
  static constexpr MessageCode kSilentCode = 9999;
  // Byte limits of the texts (terminator included).
  static constexpr int kMessageBufferBytes = 1000;
  static constexpr int kFormattedLimitBytes = 1024;

  // Shows the message of `code` from the code-only table. True only for Yes
  // on a hidden command; fatal messages and a No on a question never return.
  static bool ShowMessageByCode(MessageCode code);
  // Shows the message of `code` from the detail table, with `detail` below it.
  // Fatal messages and a No on the resend question never return.
  static void ShowErrorWithDetail(MessageCode code, std::string detail);
  // Releases sounds, images and the kit, destroys every singleton, removes the
  // temporary folders and ends the process with `code`.
  [[noreturn]] static void GameExit(int code);
  // A warning that the game's end would lose something the player cannot
  // otherwise learn of: shown (and logged) by GameExit, after the message
  // that ended the game. An empty text takes it back.
  static void SetExitNotice(std::string text);
  static const std::string& ExitNotice();
  // Shows the service's maintenance page (fetched at most once per run), then
  // ends the game with 0. Called when the service answers 404 or 503.
  [[noreturn]] static void ShowMaintenanceNotice();

  // How the maintenance page is fetched: returns the page's bytes. The online
  // client installs its HTTP GET of kMaintenanceUrl here; until one is
  // installed, the notice reports that the page cannot be fetched.
  using MaintenanceFetcher = std::function<std::string()>;
  static void SetMaintenanceFetcher(MaintenanceFetcher fetcher);
  // Tests: lets the next notice fetch again.
  static void ResetMaintenanceNoticeForTest();

  // The table entry a code resolves to (the table's "any other" entry for a
  // code it does not hold).
  static const MessageEntry& LookupByCode(MessageCode code);
  static const MessageEntry& LookupWithDetail(MessageCode code);
};

// Removes a folder and what it holds; an empty path does nothing, and a folder
// that cannot be removed stays.
void DeleteFolder(std::string path);

// Cuts CP932 `text` to at most `maxBytes` bytes without splitting a
// double-byte character.
std::string CutCp932(const std::string& text, size_t maxBytes);
