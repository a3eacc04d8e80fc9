#include "app/DebugLog.h"

// std::mutex is constant-initialised, so the lock works even for calls made
// while other objects are still being built before main().
CDbgCritialSection g_dbgCriticalSection;

namespace {
constexpr bool kDbgLogEnabled = false;
}

void DbgLog(const char* format, ...) {
  g_dbgCriticalSection.Enter();
  if (kDbgLogEnabled) {
    // Nothing is written while logging is off.
  }
  g_dbgCriticalSection.Leave();
}

void DebugPrintf(const char* format, ...) {}
