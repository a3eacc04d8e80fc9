// Operating-system services in place of the Windows ones: folders, the
// per-user temporary folder, removing folder trees, opening web pages,
// running programs, the process's own id and program, telling a numeric
// address from a host name, and ending the process.
//
// Game paths use "\\" (or "/"); every function here maps both to "/". The
// folders this file hands out (KitGetAppDataFolder, KitGetTempPath) are
// written in that game form, so the game can join names with "\\" and pass
// the result back to any kit function.
#include <arpa/inet.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <thread>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitHarness.h"
#include "kit/core/CoreInternal.h"

extern char** environ;

namespace {

std::string HostToGame(const std::string& host) {
  std::string s = KitUtf8ToCp932(host);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// A folder that only we can use: a real directory (no link), ours, mode 0700.
bool PrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::string TempBase() {
  static std::mutex m;
  static std::string chosen;
  std::lock_guard<std::mutex> lock(m);
  if (!chosen.empty() && PrivateFolder(chosen)) return chosen;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && run[0] == '/') {
    struct stat st;
    std::string base = run;
    if (::lstat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        PrivateFolder(base + "/lumavale")) {
      return chosen = base + "/lumavale";
    }
  }
  // The system's temporary folder: TMPDIR when it names one, else /tmp.
  std::string system = "/tmp";
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') {
    struct stat st;
    if (::stat(t, &st) == 0 && S_ISDIR(st.st_mode)) system = t;
    while (system.size() > 1 && system.back() == '/') system.pop_back();
  }
  std::string tmp = system + "/lumavale-" + std::to_string(::getuid());
  if (PrivateFolder(tmp)) return chosen = tmp;
  // Someone else holds that name: a fresh folder of our own for this run.
  std::string pattern = tmp + "-XXXXXX";
  if (::mkdtemp(pattern.data())) return chosen = pattern;
  return {};
}

// Removes what the folder `dirFd` holds; closes `dirFd`. Never follows a link:
// entries are examined with AT_SYMLINK_NOFOLLOW and opened with O_NOFOLLOW.
bool RemoveContents(int dirFd, int depth) {
  DIR* d = ::fdopendir(dirFd);
  if (!d) {
    ::close(dirFd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  }
  int fd = ::dirfd(d);
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = depth < 256 ? ::openat(fd, name.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : -1;
      if (sub < 0 || !RemoveContents(sub, depth + 1)) ok = false;
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(fd, name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  ::closedir(d);
  return ok;
}

bool EnvIs(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

bool IsWebAddress(const std::string& t) {
  auto startsWith = [&t](const char* prefix) {
    size_t n = std::strlen(prefix);
    return t.size() > n && kit::core::AsciiIEqual(t.substr(0, n), prefix);
  };
  if (!startsWith("http://") && !startsWith("https://")) return false;
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7F) return false;  // no control characters in an address
  return true;
}

// Starts argv[0] (looked up in PATH) with `argv`; the child's pid or -1.
pid_t Spawn(const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child we do not wait for is reaped in the background.
void Reap(pid_t pid) { std::thread([pid] { WaitFor(pid); }).detach(); }

std::mutex& ShellMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& ShellOpens() {
  static auto* v = new std::vector<std::string>();
  return *v;
}

std::atomic<KitExitHandler> gExitHandler{nullptr};

// How long an opener may take to say it found no browser.
constexpr int kOpenerGraceMs = 2000;

}  // namespace

int KitMakeDirectory(const char* path) {
  if (!path || !*path) return -1;
  std::string host = kit::core::ResolveHostPath(kit::core::GamePathToHost(path));
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (::mkdir(host.c_str(), 0755) == 0) return 0;
  struct stat st;
  if (errno == EEXIST && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return -1;
}

int KitMakeDirectoryPath(const char* path) {
  if (!path || !*path) return -1;
  std::string host = kit::core::ResolveHostPath(kit::core::GamePathToHost(path));
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  auto isFolder = [](const std::string& folder) {
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  for (size_t end = host.find('/', 1);; end = host.find('/', end + 1)) {
    const std::string folder = host.substr(0, end);
    // Folders above ours may be closed to writing: they are only looked at.
    if (!isFolder(folder) && ::mkdir(folder.c_str(), 0700) != 0 &&
        !(errno == EEXIST && isFolder(folder)))
      return -1;
    if (end == std::string::npos) return 0;
  }
}

int KitMakePrivateDirectory(const char* path) {
  if (!path || !*path) return -1;
  std::string host = kit::core::ResolveHostPath(kit::core::GamePathToHost(path));
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return PrivateFolder(host) ? 0 : -1;
}

std::string KitGetAppDataFolder() {
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    base = x;
  } else {
    base = HomeFolder() + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return HostToGame(base);
}

std::string KitGetTempPath() {
  std::string base = TempBase();
  if (base.empty()) return {};
  return HostToGame(base) + "\\";
}

int KitRemoveFolderTree(const char* path) {
  if (!path || !*path) return -1;
  std::string host = kit::core::ResolveHostPath(kit::core::GamePathToHost(path));
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (host.empty() || host == "/" || host == "." || host == "..") return -1;
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return -1;
  // A link in the folder's place is removed itself; what it names stays.
  if (!S_ISDIR(st.st_mode)) return ::unlink(host.c_str()) == 0 ? 0 : -1;
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  bool ok = RemoveContents(fd, 0);
  if (::rmdir(host.c_str()) != 0) ok = false;
  return ok ? 0 : -1;
}

int KitShellOpen(const char* target) {
  if (!target) return -1;
  std::string t = target;
  if (!IsWebAddress(t)) {
    KitLogAddFormat("kit: shell open refused: %s", t.c_str());
    return -1;
  }
  const char* named = std::getenv("LUMAVALE_OPEN_COMMAND");
  const bool opener = named && *named;
  if (kit::core::ScriptedRun()) {
    std::lock_guard<std::mutex> lock(ShellMutex());
    ShellOpens().push_back(t);
    if (!opener) return 0;  // no browser is started in scripted runs unless one is named
  }
  pid_t pid = Spawn({opener ? named : "xdg-open", KitCp932ToUtf8(t)});
  if (pid < 0) return -2;
  // The opener ends at once when no browser can be found; one still running
  // after a moment is the browser itself (xdg-open may wait for it).
  for (int waited = 0; waited < kOpenerGraceMs; waited += 10) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -2;
    if (done < 0 && errno != EINTR) return -2;
    ::usleep(10000);
  }
  Reap(pid);
  return 0;
}

void kit::core::ForgetShellOpens() {
  std::lock_guard<std::mutex> lock(ShellMutex());
  ShellOpens().clear();
}

std::vector<std::string> KitHarnessShellOpens() {
  std::lock_guard<std::mutex> lock(ShellMutex());
  return ShellOpens();
}

int KitRunProcess(const std::vector<std::string>& argv, bool wait) {
  std::vector<std::string> args;
  for (const std::string& a : argv) args.push_back(KitCp932ToUtf8(a));
  pid_t pid = Spawn(args);
  if (pid < 0) return -1;
  if (!wait) {
    Reap(pid);
    return 0;
  }
  return WaitFor(pid);
}

int KitGetProcessId() { return static_cast<int>(::getpid()); }

bool KitProcessRuns(long pid) {
  if (pid <= 0 || pid > 0x7fffffffL) return false;
  // EPERM: it runs, as another user's.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string KitGetProgramPath() {
  char path[PATH_MAX + 1] = {};
  const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) return {};
  return KitUtf8ToCp932(std::string(path, static_cast<size_t>(n)));
}

bool KitIsNumericAddress(const char* host) {
  if (!host) return false;
  in6_addr address;
  return ::inet_pton(AF_INET, host, &address) == 1 || ::inet_pton(AF_INET6, host, &address) == 1;
}

bool KitIsTabletMode() { return EnvIs("LUMAVALE_TABLET_MODE", "1"); }

void KitSetExitHandler(KitExitHandler handler) { gExitHandler = handler; }

void KitExitProcess(int code) {
  kit::core::FlushLog();
  if (KitExitHandler h = gExitHandler.load()) h(code);  // a test handler throws
  std::fflush(nullptr);
  ::_exit(code);
}
