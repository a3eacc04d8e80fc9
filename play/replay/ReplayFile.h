// Replay files: one line of four ','-separated fields, the compressed and
// encrypted frames with their IV and the encrypted summary (player name,
// score, scroll speed) with its IV. Written under Replay\ by the end of a
// play, read back by song selection and by the play scene's playback.
//
// Everything read here comes from outside (a file or a ranking line):
// damaged input gives "no replay", never more frames than fit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Cryptography.h"
#include "kit/KitFile.h"
#include "play/replay/ReplayFrame.h"

namespace ReplayFile {

inline constexpr int kFrameBytes = 24;
inline constexpr int kMaxFrames = 100000;
// What one unpack may produce: the reach of 400,000 frames; only the first
// kMaxFrames are ever taken.
inline constexpr size_t kUnpackLimitBytes = 9600000;
// A longer line cannot come from our writer (100,000 frames pack far smaller).
inline constexpr size_t kMaxLineBytes = 16u << 20;
// The scroll-speed setting's range; a summary's speed is kept inside it.
inline constexpr int32_t kMinBarWidth = 100;
inline constexpr int32_t kMaxBarWidth = 3000;

inline constexpr const char* kNewestSuffix = "_newest.rep";
inline constexpr const char* kHiscoreSuffix = "_hiscore.rep";

// The four fields of a file line.
struct Fields {
  std::string framesText;   // base64 of the encrypted zlib stream of the frames
  std::string framesIv;     // 32 lower-case hex digits
  std::string summaryText;  // base64 of the encrypted summary
  std::string summaryIv;
};

// The summary: who played, the score and the scroll speed.
struct Summary {
  std::string playerName;
  int32_t score = 0;
  int32_t barWidth = 0;
};

// SHA-256 of the replay pass phrase: the key of every replay field.
Cryptography::Bytes Key();

// Frames as their on-disk bytes (six little-endian int32 each) and back.
// Unpack stores at most `capacity` whole frames and returns how many.
std::vector<unsigned char> PackFrames(const ReplayFrame* frames, int count);
int UnpackFrames(const unsigned char* bytes, size_t size, ReplayFrame* out, int capacity);

// "name,score,speed".
std::string SummaryText(const std::string& playerName, int32_t score, int32_t barWidth);
// The last two fields are the numbers and everything before them the name
// (a name may hold commas); the speed is clamped to the setting's range.
// Nothing for a text of fewer than three fields.
std::optional<Summary> ParseSummary(const std::string& text);

// Compresses (zlib level 9) and encrypts the frames, and encrypts the
// summary, each under a fresh IV. Nothing when compression or encryption fails.
std::optional<Fields> Encrypt(const ReplayFrame* frames, int count, const Summary& summary);

// Decrypts and unpacks fields 0 and 1 into `out`: the number of frames
// stored, at most `capacity`; 0 for anything damaged (bad base64, an IV that
// is not 16 bytes, a wrong key or padding, a stream that does not unpack).
int DecodeFrames(const std::string& framesText, const std::string& framesIv, ReplayFrame* out,
                 int capacity);
std::optional<Summary> DecryptSummary(const std::string& summaryText, const std::string& summaryIv);

// The file line, and its fields (exactly four, else nothing).
std::string JoinLine(const Fields& fields);
std::optional<Fields> SplitLine(const std::string& line);
// The first line of a replay file (a game path); nothing when it cannot be
// opened, is too long or does not hold four fields.
std::optional<Fields> Read(const std::string& gamePath);

// An account ID or song folder becomes part of a file name: an ID may hold
// only ASCII letters, digits, '_' and '-'; a folder must be one path component.
bool IsSafeAccountId(const std::string& accountId);
bool IsSafeFolderName(const std::string& folder);
// "Replay\\<folder>_<difficulty>_<account ID>", or "" when the folder or the
// ID could not safely be part of a file name.
std::string Stem(const std::string& songFolder, int32_t difficulty, const std::string& accountId);

// A file written beside its final name and renamed over it once complete, so
// a failed write leaves the earlier file as it was.
class PendingWrite {
 public:
  explicit PendingWrite(const std::string& gamePath);

  // The temporary file could be created.
  bool IsOpen() const { return file_.IsOpen(); }
  // Writes the text (no line end), closes and renames. False, with the
  // temporary file removed and the final file untouched, on any failure.
  bool Commit(const std::string& text);

 private:
  KitAtomicFile file_;
};

}  // namespace ReplayFile
