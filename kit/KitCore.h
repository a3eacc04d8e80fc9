// Handles, asynchronous loading, time, log, text conversion and the
// operating-system services the game uses (message boxes, folders, shell,
// processes, exit). Implemented in kit/core.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/KitTypes.h"

// ---- Handles ---------------------------------------------------------------

// Deletes any kit object (image, screen, movie, sound, font, file, text entry).
// 0, -1 and unknown handles are refused harmlessly with -1. A handle whose
// background load is still pending is gone at once (later calls refuse it);
// its object is released when the load ends.
int KitDeleteHandle(KitHandle handle);

// Kind of a handle (KitHandleType), or 0 for none/unknown.
int KitGetHandleType(KitHandle handle);

// ---- Asynchronous loading ---------------------------------------------------

// While the flag is set, image, sound, movie and font-data loads return their
// handle at once and load on the kit's worker threads.
int KitSetASyncLoadFlag(int flag);
int KitGetASyncLoadFlag();
// Number of background loads still pending, over all handles.
int KitGetASyncLoadCount();
// 1 while the handle's load is pending, 0 when loaded, -1 for a bad handle or a failed load.
int KitCheckHandleASyncLoad(KitHandle handle);
// Queues a background load for a handle: its pending count is raised now and
// lowered when `body` has run. When `body` returns false the handle is deleted.
// Returns 0, or -1 when the handle is bad.
int KitQueueASyncLoad(KitHandle handle, std::function<bool()> body);
// Waits until no background load is pending (used by the exit path and tests).
void KitWaitASyncLoadAll();

// ---- Memory -----------------------------------------------------------------

// Gives the allocator's free pages back to the system, on a thread of its own
// (it takes a few milliseconds). The libraries under the kit (TLS, the
// decoders, the renderer) make and free their pieces on threads of their own,
// and what they free stays resident in the allocator's arenas: called once as
// each scene change ends, a long session holds flat.
void KitReturnFreedMemory();
// From a scene change's first load (on) to its end (off): the large blocks
// freed meanwhile (a left scene's movie frames, decoder planes, samples) keep
// their pages, and the large blocks made meanwhile are made of those pages,
// already resident, before fresh ones that fault in page by page. Off gives
// back what was not taken.
void KitKeepFreedMemory(int on);
// While the keep is on: what it holds past `bytes` goes back (the oldest
// first, on the thread of KitReturnFreedMemory), and it holds no more than
// that until it ends.
void KitBoundKeptFreedMemory(int64_t bytes);

// ---- Time -------------------------------------------------------------------

// Monotonic time since the kit's start. On the virtual clock (tests) time
// moves only through KitWait, and sound positions follow it.
int64_t KitGetNowMicroseconds();
int KitGetNowMilliseconds();
// Waits `ms` milliseconds: 1 ms sleeps, then a spin on the monotonic clock.
int KitWait(int ms);
// A random integer from 0 to `max` inclusive.
int KitGetRand(int max);
int KitSRand(int seed);

// ---- Log --------------------------------------------------------------------

// Log lines go to <folder>/Log.txt (UTF-8, created on first line).
int KitSetLogFolder(const char* folder);
// Appends the text as it is (the caller adds "\n" where it wants one).
int KitLogAdd(const char* text);
// Formats like printf and appends the text followed by a line break.
int KitLogAddFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every log line written since the start (tests).
std::vector<std::string> KitGetLogLines();

// ---- Text -------------------------------------------------------------------

// printf into a kit buffer (per thread, valid until the next call on that thread).
const char* KitFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// CP932 <-> UTF-8 / UTF-16. Bytes that do not convert become '?'.
std::string KitCp932ToUtf8(const std::string& text);
std::string KitUtf8ToCp932(const std::string& text);
std::u16string KitCp932ToUtf16(const std::string& text);
std::string KitUtf16ToCp932(const std::u16string& text);
std::string KitUtf16ToUtf8(const std::u16string& text);
std::u16string KitUtf8ToUtf16(const std::string& text);
// True when byte `c` starts a double-byte CP932 character.
bool KitIsCp932LeadByte(unsigned char c);
// Bytes of the CP932 character at `at` of `text`: 2 for a lead byte followed by
// its trail byte, else 1. A trail byte can equal an ASCII byte ('|', '_', ...),
// so texts are walked a character at a time with it.
size_t KitCp932CharBytes(const std::string& text, size_t at);

// ---- Message boxes ----------------------------------------------------------

// A native message box (texts CP932). `style` uses the Windows numbers
// (KIT_MB_*); returns KIT_IDOK/KIT_IDYES/KIT_IDNO/KIT_IDCANCEL. The owner is
// the main window when `owner` is not null. Every box is written to the log
// with its answer. In headless runs the answer comes from the harness script
// (default: OK for OK boxes, Yes for Yes/No boxes).
int KitMessageBox(void* owner, const char* text, const char* caption, unsigned style);
// Called with 1 before each box opens and with 0 after it closes, on the
// thread that shows it (the game uses it to hold its clocks). Null: none.
using KitMessageBoxHook = void (*)(int opening, void* user);
void KitSetMessageBoxHook(KitMessageBoxHook hook, void* user);

// ---- Operating-system services ----------------------------------------------

// Creates one folder (path CP932, "\\" or "/"); an existing folder is no error (0).
int KitMakeDirectory(const char* path);
// Creates a folder and every missing folder above it, each for the user alone
// (0700); existing folders are no error (0), -1 when one cannot be made.
int KitMakeDirectoryPath(const char* path);
// Creates a folder for the user alone (0700). One already there is taken over,
// and made 0700, only when it is a real folder (not a link) of the user's own.
// 0 ok, -1 otherwise.
int KitMakePrivateDirectory(const char* path);
// Per-user application-data folder (XDG data home), CP932, no trailing separator.
std::string KitGetAppDataFolder();
// Per-user temporary folder with a trailing "\\" (created 0700, owned by the user).
std::string KitGetTempPath();
// Removes a folder and what it holds without following symbolic links. 0 ok, -1 failure.
int KitRemoveFolderTree(const char* path);
// Opens an http(s) address in the desktop's browser: xdg-open, or the program
// LUMAVALE_OPEN_COMMAND names, with the address as its one argument (no shell).
// 0 when the browser came up (or the opener is still running after a moment);
// -1 for anything but an http(s) address (nothing is started); -2 when the
// opener cannot be started or ends in failure. Headless runs record the address
// (KitHarnessShellOpens) and start a program only when one is named.
int KitShellOpen(const char* target);
// Runs a program by argv (no shell; arguments CP932). When `wait` is set, waits and returns its
// exit code; otherwise returns 0 once started. -1 when it could not be started.
int KitRunProcess(const std::vector<std::string>& argv, bool wait);
// This process's id.
int KitGetProcessId();
// True while a process of that id runs (one of another user's too).
bool KitProcessRuns(long pid);
// The running program's own file (absolute, CP932); "" when it cannot be told.
std::string KitGetProgramPath();
// True when `host` is a numeric IPv4 (dotted quad) or IPv6 address, as the
// system's address parser reads one; false for a name.
bool KitIsNumericAddress(const char* host);
// True when the desktop is in tablet mode (setting LUMAVALE_TABLET_MODE=1).
bool KitIsTabletMode();

// Ends the process with `code`. Tests may install a handler that throws
// instead, so a whole run can be checked in-process.
[[noreturn]] void KitExitProcess(int code);
using KitExitHandler = void (*)(int code);
void KitSetExitHandler(KitExitHandler handler);
