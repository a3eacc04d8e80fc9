// Helpers shared by the files of kit/core only.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "kit/KitTypes.h"

namespace kit::core {

// Serial number of the object a live handle names (0 for none). It changes
// whenever the handle's slot gets a new object, so a job can tell that "its"
// handle was deleted while it ran.
uint64_t HandleSerial(KitHandle handle);
// Removes the handle only while it still has this serial.
bool RemoveObjectIfSerial(KitHandle handle, uint64_t serial);

// Game path (CP932, "\\" or "/") -> host path (UTF-8, "/"), without the
// case-insensitive lookup.
std::string GamePathToHost(const char* gamePath);
// UTF-8 host path with the case-insensitive fallback: when the exact path is
// missing, each component is matched ignoring ASCII case; components that do
// not exist are kept as given (so the result also names files to create),
// and `missing`, when given, is set.
std::string ResolveHostPath(const std::string& hostPath, bool* missing = nullptr);

// Folder listings for those lookups are kept while the folder's stat is
// unchanged, unless the listing was made so soon after the folder's last
// change (`changed`, `statusChanged`: its stamps; `listedAt`: the real-time
// clock before its stat) that a later change could carry the same stamps.
// `kernelClock`: the folder's file system is one the kernel stamps from its
// own clock (a local one), whose tick is all the margin needed.
bool ListingMayMissChanges(const timespec& changed, const timespec& statusChanged,
                           const timespec& listedAt, bool kernelClock = false);
// How many folder listings those lookups have made so far.
uint64_t FolderListingsMade();

// ASCII case-insensitive equality of two byte strings.
bool AsciiIEqual(const std::string& a, const std::string& b);

// True when boxes and shell opens are scripted (headless or tests).
bool ScriptedRun();
// Forgets the shell opens recorded (KitHarnessShellOpens).
void ForgetShellOpens();

// Writes every log line so far to the disk (exit path).
void FlushLog();

}  // namespace kit::core
