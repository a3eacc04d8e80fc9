// The kit's log: <folder>/Log.txt in UTF-8, one fresh file per run, written
// line by line with write(2) so that a crash keeps everything logged so far.
// The lines also stay in memory (CP932, the last 10,000) for tests.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

#include "kit/KitCore.h"
#include "kit/core/CoreInternal.h"

namespace {

// Counts finished lines only; an unfinished one is held apart, so a snapshot can have 10,001
// entries.
constexpr size_t kMaxLines = 10000;

struct Log {
  std::mutex mutex;
  std::string folder;       // host path; empty: no file
  // This, not a non-empty folder, turns file writing on: set with an empty folder, the file is
  // Log.txt in the working directory.
  bool folderSet = false;
  int fd = -1;
  bool openFailed = false;  // reported once, then lines stay in memory
  std::deque<std::string> lines;
  std::string partial;      // text after the last line break
};

Log& L() {
  static Log* log = new Log();  // exit paths log after static destruction
  return *log;
}

// A write may take only part of the text, so this loops until all is out; an error other than
// EINTR drops the rest silently.
void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// The caller holds log.mutex. Text need not end at a line break: "ab\r\ncd" finishes the line "ab"
// and leaves "cd" in partial for the next call to continue.
void AppendLocked(Log& log, const char* text) {
  std::string s = text ? text : "";
  if (s.empty()) return;
  for (char ch : s) {
    if (ch == '\n') {
      if (!log.partial.empty() && log.partial.back() == '\r') log.partial.pop_back();
      log.lines.push_back(std::move(log.partial));
      log.partial.clear();
      if (log.lines.size() > kMaxLines) log.lines.pop_front();
    } else {
      log.partial.push_back(ch);
    }
  }
  // Text added before a folder is set stays in memory only; it is not written out later.
  if (!log.folderSet || log.openFailed) return;
  if (log.fd < 0) {
    std::string path = log.folder.empty() ? "Log.txt" : log.folder + "/Log.txt";
    log.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (log.fd < 0) {
      log.openFailed = true;
      std::fprintf(stderr, "kit: cannot write the log %s\n", path.c_str());
      return;
    }
  }
  WriteAll(log.fd, KitCp932ToUtf8(s));
}

}  // namespace

int KitSetLogFolder(const char* folder) {
  Log& log = L();
  std::string host;
  if (folder && *folder) host = kit::core::ResolveHostPath(kit::core::GamePathToHost(folder));
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::lock_guard<std::mutex> lock(log.mutex);
  // Setting the same folder again keeps the descriptor, since reopening would truncate the file. A
  // descriptor left open while writing was off is closed even if the folder matches.
  if (log.fd >= 0 && (!log.folderSet || host != log.folder)) {
    ::close(log.fd);
    log.fd = -1;
  }
  log.folder = host;
  log.folderSet = folder != nullptr;
  log.openFailed = false;
  return 0;
}

int KitLogAdd(const char* text) {
  Log& log = L();
  std::lock_guard<std::mutex> lock(log.mutex);
  AppendLocked(log, text);
  return 0;
}

int KitLogAddFormat(const char* format, ...) {
  if (!format) return -1;
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the second
  // pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // One extra byte holds the terminator vsnprintf writes: "abc" needs 4, then is cut back to 3
  // before the line break. A formatting error logs an empty line.
  std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  text.push_back('\n');
  Log& log = L();
  std::lock_guard<std::mutex> lock(log.mutex);
  AppendLocked(log, text.c_str());
  return 0;
}

std::vector<std::string> KitGetLogLines() {
  Log& log = L();
  std::lock_guard<std::mutex> lock(log.mutex);
  std::vector<std::string> out(log.lines.begin(), log.lines.end());
  if (!log.partial.empty()) out.push_back(log.partial);
  return out;
}

namespace kit::core {
void FlushLog() {
  Log& log = L();
  std::lock_guard<std::mutex> lock(log.mutex);
  // write(2) only hands the text to the kernel; fsync waits for it to reach storage.
  if (log.fd >= 0) ::fsync(log.fd);
}
}  // namespace kit::core
