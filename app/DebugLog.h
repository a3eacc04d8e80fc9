// Diagnostic prints of the chart reader, the play scene and the HTTP client.
// Logging is off for the whole run: nothing is formatted or written.
#pragma once
#include <mutex>

// The lock of DbgLog; one program-wide object that lives from before main()
// until after exit.
class CDbgCritialSection {
 public:
  CDbgCritialSection() = default;
  virtual ~CDbgCritialSection() = default;
  CDbgCritialSection(const CDbgCritialSection&) = delete;
  CDbgCritialSection& operator=(const CDbgCritialSection&) = delete;
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

extern CDbgCritialSection g_dbgCriticalSection;

// Takes the lock, finds logging off, leaves it. Safe from any thread.
void DbgLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Does nothing.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
