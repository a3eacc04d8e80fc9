// The kit's file layer: every game file open, read, seek and search goes
// through one installed stream table (the archive layer installs its own,
// which falls back to the plain-file operations below). Paths are CP932 with
// "\\" or "/" separators, relative to the working folder. Implemented in
// kit/core (the archive settings in kit/formats).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kit/KitTypes.h"

struct KitDate {
  int year, mon, day, hour, min, sec;
};

struct KitFileInfo {
  char name[260];       // CP932
  int isDirectory;
  int64_t size;
  KitDate creationTime;
  KitDate lastWriteTime;
};

struct KitFileInfoW {
  char16_t name[260];   // UTF-16
  int isDirectory;
  int64_t size;
  KitDate creationTime;
  KitDate lastWriteTime;
};

// ---- Game-facing file operations ---------------------------------------------

// Opens a file for reading; returns a file handle, 0 on failure.
KitHandle KitFileOpen(const char* path, int async);
// Size of the file at `path`, -1 when it does not exist.
int64_t KitFileSize(const char* path);
// Reads up to `size` bytes; returns the bytes read, -1 for a bad handle or
// when the file's bytes cannot be read (a failing disk, archived bytes that do
// not decode). A failure ends the reading: later reads fail too, and
// KitFileEof reports the end, until a seek.
int64_t KitFileRead(void* buffer, int64_t size, KitHandle file);
// Reads one line of at most num-1 bytes, without its line break (CR LF or LF),
// and terminates it. Returns the bytes stored, -1 at the end of the file (or
// where its reading failed).
int KitFileGets(char* buffer, int num, KitHandle file);
// origin: 0 start, 1 current, 2 end. 0 ok, -1 failure.
int KitFileSeek(KitHandle file, int64_t offset, int origin);
int64_t KitFileTell(KitHandle file);
// Non-zero once a read has reached the end.
int KitFileEof(KitHandle file);
// Same as KitDeleteHandle on a file handle.
int KitFileClose(KitHandle file);
// Starts a search with a pattern such as "score\\*" or "score\\a\\*.bms".
// Returns a search handle and fills `info` with the first match, -1 when nothing matches.
KitHandle KitFileFindFirst(const char* pattern, KitFileInfo* info);
// 0 and the next match, -1 when there is no more.
int KitFileFindNext(KitHandle search, KitFileInfo* info);
int KitFileFindClose(KitHandle search);
// Reads a whole file through the layer; false, with `out` empty, when it
// cannot be opened or read.
bool KitFileReadAll(const char* path, std::string& out);
// The same for a file already open, from its start (where it stands, if it
// cannot seek); the handle stays open.
bool KitFileReadWhole(KitHandle file, std::string& out);

// Reads a whole file of outside text through the layer when it holds at most
// `maxBytes`: a larger one is refused and logged, from its size before
// anything is read (a huge or sparse file costs neither memory nor time), or
// once more than that has been read (a file that grows); a read that fails is
// kCannotRead, never a shorter file. `out` is empty unless the whole file was
// read.
enum class KitReadResult { kRead, kCannotOpen, kTooLarge, kCannotRead };
KitReadResult KitFileReadAllUpTo(const char* path, int64_t maxBytes, std::string& out);

// ---- Stream table ---------------------------------------------------------------

using KitStreamId = uintptr_t;   // 0 = failure
using KitSearchId = intptr_t;    // -1 = nothing

struct KitStreamTable {
  KitStreamId (*open)(const char16_t* path, int cacheFlag, int blockReadFlag, int asyncFlag);
  int (*close)(KitStreamId stream);
  int64_t (*tell)(KitStreamId stream);
  int (*seek)(KitStreamId stream, int64_t offset, int origin);
  int64_t (*read)(void* buffer, size_t elementSize, size_t count, KitStreamId stream);  // whole elements
  int (*eof)(KitStreamId stream);          // -1 at the end, else 0
  int (*idleCheck)(KitStreamId stream);    // 1 idle, 0 busy
  int (*isInArchive)(KitStreamId stream);
  int (*changeDir)(const char16_t* path);
  int (*getDir)(char16_t* buffer);
  int (*getDirWithSize)(char16_t* buffer, size_t bufferUnits);
  KitSearchId (*findFirst)(const char16_t* pattern, KitFileInfoW* info);
  int (*findNext)(KitSearchId search, KitFileInfoW* info);
  int (*findClose)(KitSearchId search);
};

// Installs the table the file layer calls (null puts back the plain table).
void KitSetStreamTable(const KitStreamTable* table);
const KitStreamTable* KitGetStreamTable();
const KitStreamTable* KitGetPlainStreamTable();

// ---- Plain-file twins (UTF-16 paths; "\\" and "/" both separate) ------------------
// Opening falls back to a case-insensitive match of each path component when
// the exact name is missing (the data was made on a case-insensitive system).

KitStreamId KitPlainStreamOpen(const char16_t* path, int cacheFlag, int blockReadFlag, int asyncFlag);
int KitPlainStreamClose(KitStreamId stream);
int64_t KitPlainStreamTell(KitStreamId stream);
int KitPlainStreamSeek(KitStreamId stream, int64_t offset, int origin);
int64_t KitPlainStreamRead(void* buffer, size_t elementSize, size_t count, KitStreamId stream);
int KitPlainStreamEof(KitStreamId stream);
int KitPlainStreamIdleCheck(KitStreamId stream);
// Positional read that does not move the stream (one descriptor shared by readers).
int64_t KitPlainStreamReadAt(KitStreamId stream, void* buffer, size_t size, int64_t offset);
int64_t KitPlainStreamSize(KitStreamId stream);
KitSearchId KitPlainFindFirst(const char16_t* pattern, KitFileInfoW* info);
int KitPlainFindNext(KitSearchId search, KitFileInfoW* info);
int KitPlainFindClose(KitSearchId search);
int KitPlainChangeDir(const char16_t* path);
int KitPlainGetDir(char16_t* buffer);
int KitPlainGetDirWithSize(char16_t* buffer, size_t bufferUnits);

// What one status call tells of a host folder: two equal stamps mean that no
// entry was made, renamed or removed in it in between, when the first was
// `settled` (the folder had not changed for a while when it was taken: a
// change made in the same tick of the file system's clock as the last one
// would leave the stamp as it was).
struct KitFolderStamp {
  uint64_t device = 0, inode = 0, size = 0, links = 0;
  int64_t changedNs = 0, statusChangedNs = 0;
  bool settled = false;
  bool operator==(const KitFolderStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && links == o.links &&
           changedNs == o.changedNs && statusChangedNs == o.statusChangedNs;
  }
};
// The stamp of the folder at `folder` (UTF-16, absolute, "/" or "\\"; its
// names matched ignoring case where they are not found as written). False
// when there is no such folder.
bool KitGetFolderStamp(const char16_t* folder, KitFolderStamp* stamp);

// Absolute form of `path` ("." and ".." resolved, "\\" and "/" understood,
// separators written as "/"), into `out` of `outBytes` bytes. 0 ok, -1 when it does not fit.
int KitMakeFullPath(const char16_t* path, char16_t* out, size_t outBytes);

// Maps a game path (CP932, "\\" separators) to the host path (UTF-8, "/"),
// with the case-insensitive fallback. Used where the game hands its own files
// to the host-path calls below.
std::string KitHostPath(const std::string& gamePath);

// ---- Host files ------------------------------------------------------------------------

// 1 when something stands at a host path (a file, a folder, what a link
// names), 0 when nothing does (or a part of the path is no folder), -1 when it
// cannot be told, with errno telling why (a folder that may not be searched).
int KitHostPathExists(const std::string& hostPath);
// Removes the file at a host path as remove(3) does: a link goes itself, not
// what it names, and so does an empty folder. kMissing when nothing had that
// name; kFailed, with errno telling why, for any other failure.
enum class KitRemoveResult { kRemoved, kMissing, kFailed };
KitRemoveResult KitRemoveHostFile(const std::string& hostPath);
// True when the file at a host path (what a link names) is marked read-only
// (no one may write it) or may not be written by this process: a write that
// would replace it must leave it as it is.
bool KitHostFileIsReadOnly(const std::string& hostPath);

// ---- Atomic writes -------------------------------------------------------------------

// A file written atomically is first written beside its final name, as
// <name> + kKitAtomicTempInfix + six random letters or digits, then renamed:
// the one temporary name of every file the game writes. Where that would be
// longer than a file name may be (kKitMaxNameBytes), the name's front is cut
// off, at a character's start, until it fits. The writer holds an advisory
// lock (flock) on its temporary from its making to the rename.
inline constexpr const char* kKitAtomicTempInfix = ".tmp-";
inline constexpr size_t kKitMaxNameBytes = 255;
// The shortest end of a name that a cut temporary keeps: room for the
// infix, the six characters and the bytes of a character cut through.
inline constexpr size_t kKitAtomicCutNameMinBytes = kKitMaxNameBytes - 5 - 6 - 3;
// Writes `size` bytes to the host path in one step: a reader (or the next start
// after a crash) sees the old file or the whole new one. `mode` is the new
// file's permission bits (-1: 0666 less the umask). False, with the old file
// untouched, no temporary file left and errno telling why, when any step fails.
bool KitWriteFileAtomically(const std::string& hostPath, const void* data, size_t size,
                            int mode = -1);

// The same write in two steps, for a writer that must know the file can be
// made before it makes the bytes: the temporary file is made with the object,
// Commit writes it and puts it in place, and one never committed goes with
// the object.
class KitAtomicFile {
 public:
  explicit KitAtomicFile(const std::string& hostPath, int mode = -1);
  ~KitAtomicFile();
  KitAtomicFile(const KitAtomicFile&) = delete;
  KitAtomicFile& operator=(const KitAtomicFile&) = delete;

  // The temporary file was made and nothing was committed yet.
  bool IsOpen() const { return fd_ >= 0; }
  // As KitWriteFileAtomically; once (later calls fail).
  bool Commit(const void* data, size_t size);

 private:
  std::string hostPath_;
  std::string tempPath_;
  int fd_ = -1;
  int lockFd_ = -1;  // the same open file: its lock outlives fd_ until the rename
};

// Removes, in one host folder, the temporary files that atomic writes left
// behind when the process died (regular files named <file> +
// kKitAtomicTempInfix + six letters or digits), of the files whose names
// `ours` accepts (for a cut temporary, the end of the name it kept). One
// that a live writer holds, in this process or another, stays. Returns how
// many were removed.
int KitRemoveAtomicTempFiles(const std::string& hostFolder,
                             const std::function<bool(const std::string& file)>& ours);
// Removes the regular files of a host folder whose names `ours` accepts and
// that no writer holds locked (one that cannot be locked without waiting
// stays), each logged; gives how many went.
int KitRemoveFilesNamed(const std::string& hostFolder,
                        const std::function<bool(const std::string& name)>& ours);

// Reads a whole host file that the user may run as a program of their own: a
// regular file (a link is refused, not followed) that the user owns and may
// execute, checked on the descriptor it is read through. False, with `out`
// empty, otherwise.
bool KitReadOwnProgram(const std::string& hostPath, std::string& out);

// ---- Archive settings (implemented by the archive layer in kit/formats) ------------

int KitSetArchiveExtension(const char* extension);
int KitSetArchiveKeyString(const char* keyString);

// ---- INI files, with the Windows profile semantics ------------------------------
// Sections and keys compare case-insensitively; a missing file, section or key
// gives the default; values are cut to the buffer size (size - 1 bytes and a
// terminator); writing creates the file and the section and replaces the file
// atomically. Paths are game paths.

// A file larger than this is not read (logged): reads give the defaults, as
// for a missing file, and writes fail and leave it as it is.
inline constexpr int64_t kKitIniMaxBytes = int64_t{1} << 20;

// Returns the number of bytes stored (without the terminator).
int KitIniGetString(const char* section, const char* key, const char* defaultValue,
                    char* out, int outSize, const char* file);
int KitIniGetInt(const char* section, const char* key, int defaultValue, const char* file);
// A null value removes the key; a null key removes the section. Non-zero on success.
int KitIniWriteString(const char* section, const char* key, const char* value, const char* file);
