/*
 * Turns recorded frames and a play's summary into one line of text and back. On the way out,
 * Encrypt takes the frames through PackFrames, zlib and the cipher, and JoinLine puts the four
 * texts on a line. On the way in, Read fetches that line, SplitLine cuts it, and DecodeFrames and
 * DecryptSummary each undo one pair of fields with the same Key(). Failures are reported as an
 * empty optional, 0 or false. Only PendingWrite holds state between calls.
 */
#include "play/replay/ReplayFile.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "BuildSettings.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace ReplayFile {

namespace {

// Shifts on the unsigned value fix the byte order whatever the host's is, and hold for negatives
// too: 300 (0x12C) becomes 2C 01 00 00 and -1 becomes four FF bytes.
void PutLe32(unsigned char* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

int32_t GetLe32(const unsigned char* p) {
  // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}

bool IsIvText(const std::string& text) {
  if (text.size() != 32) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

Cryptography::Bytes Key() { return Cryptography::Sha256(LUMAVALE_REPLAY_PASSPHRASE); }

std::vector<unsigned char> PackFrames(const ReplayFrame* frames, int count) {
  // A negative count gives an empty vector instead of a huge size, and the loop below then does
  // not run.
  std::vector<unsigned char> bytes(static_cast<size_t>(std::max(count, 0)) * kFrameBytes);
  for (int i = 0; i < count; ++i) {
    unsigned char* p = bytes.data() + static_cast<size_t>(i) * kFrameBytes;
    PutLe32(p, frames[i].tick);
    for (int lane = 0; lane < 5; ++lane) PutLe32(p + 4 + lane * 4, frames[i].lane[lane]);
  }
  return bytes;
}

int UnpackFrames(const unsigned char* bytes, size_t size, ReplayFrame* out, int capacity) {
  // The division drops an unfinished last frame: 50 bytes hold two frames, and the 2 bytes over
  // are ignored. The smaller count is picked as size_t before the cast, so a large size cannot
  // overflow the int.
  const size_t whole = size / kFrameBytes;
  const int count =
      static_cast<int>(std::min<size_t>(whole, static_cast<size_t>(std::max(capacity, 0))));
  for (int i = 0; i < count; ++i) {
    const unsigned char* p = bytes + static_cast<size_t>(i) * kFrameBytes;
    out[i].tick = GetLe32(p);
    for (int lane = 0; lane < 5; ++lane) out[i].lane[lane] = GetLe32(p + 4 + lane * 4);
  }
  return count;
}

std::string SummaryText(const std::string& playerName, int32_t score, int32_t barWidth) {
  return playerName + "," + ToString(score) + "," + ToString(barWidth);
}

std::optional<Summary> ParseSummary(const std::string& text) {
  const std::vector<std::string> fields = Split(text, ',');
  if (fields.size() < 3) return std::nullopt;
  Summary summary;
  const size_t n = fields.size();
  // Puts the commas of the name back: "a,b,900,500" has four fields, so fields 0 and 1 become
  // "a,b", 900 the score and 500 the speed.
  for (size_t i = 0; i + 2 < n; ++i) {
    if (i > 0) summary.playerName += ",";
    summary.playerName += fields[i];
  }
  summary.score = StringToInt(fields[n - 2]);
  summary.barWidth = std::clamp(StringToInt(fields[n - 1]), kMinBarWidth, kMaxBarWidth);
  return summary;
}

std::optional<Fields> Encrypt(const ReplayFrame* frames, int count, const Summary& summary) {
  const std::vector<unsigned char> plain = PackFrames(frames, count);
  // compressBound is the worst case for this input, so the buffer cannot be too small. compress2
  // then sets packedSize to the bytes really written, and only those are encrypted, not the whole
  // vector.
  uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, plain.data(), static_cast<uLong>(plain.size()), 9) !=
      Z_OK)
    return std::nullopt;

  const Cryptography::Bytes key = Key();
  auto framesCipher = Cryptography::Encrypt_AllInOne(packed.data(), packedSize, key);
  auto summaryCipher = Cryptography::Encrypt_AllInOne(
      SummaryText(summary.playerName, summary.score, summary.barWidth), key);
  if (!framesCipher || !summaryCipher) return std::nullopt;
  return Fields{framesCipher->cipherBase64, framesCipher->ivHex, summaryCipher->cipherBase64,
                summaryCipher->ivHex};
}

int DecodeFrames(const std::string& framesText, const std::string& framesIv, ReplayFrame* out,
                 int capacity) {
  // Checked before anything is decoded, so an oversized text costs no further memory.
  if (framesText.empty() || framesText.size() > kMaxLineBytes || !IsIvText(framesIv)) return 0;
  const Cryptography::Bytes iv = Cryptography::HexDecode(framesIv);
  const Cryptography::Bytes cipher = Cryptography::Base64Decode(framesText);
  if (iv.size() != 16 || cipher.empty()) return 0;

  // The cipher writes up to one block past its input.
  std::vector<unsigned char> packed(cipher.size() + 16);
  const Cryptography::Bytes key = Key();
  const int packedSize = Cryptography::AesCbcDecrypt(
      key.data(), iv.data(), cipher.data(), static_cast<int>(cipher.size()), packed.data());
  if (packedSize <= 0) return 0;

  // Written by the unpacker before it is read: no need to clear it first.
  auto plain = std::make_unique_for_overwrite<unsigned char[]>(kUnpackLimitBytes);
  uLongf plainSize = static_cast<uLongf>(kUnpackLimitBytes);
  // plainSize goes in as the room and comes out as the bytes written. A stream that would grow
  // past the room fails with Z_BUF_ERROR and yields no frames at all, so a small text cannot
  // unpack without bound.
  if (uncompress(plain.get(), &plainSize, packed.data(), static_cast<uLong>(packedSize)) != Z_OK)
    return 0;
  return UnpackFrames(plain.get(), plainSize, out, std::min(capacity, kMaxFrames));
}

std::optional<Summary> DecryptSummary(const std::string& summaryText,
                                      const std::string& summaryIv) {
  if (!IsIvText(summaryIv) || summaryText.size() > kMaxLineBytes) return std::nullopt;
  std::optional<std::string> plain = Cryptography::Decrypt(summaryText, Key(), summaryIv);
  if (!plain) return std::nullopt;
  return ParseSummary(*plain);
}

// Base64 and hex hold no comma, so SplitLine can cut the line without escapes.
std::string JoinLine(const Fields& fields) {
  return fields.framesText + "," + fields.framesIv + "," + fields.summaryText + "," +
         fields.summaryIv;
}

std::optional<Fields> SplitLine(const std::string& line) {
  std::vector<std::string> parts = Split(line, ',');
  if (parts.size() != 4) return std::nullopt;
  return Fields{std::move(parts[0]), std::move(parts[1]), std::move(parts[2]), std::move(parts[3])};
}

std::optional<Fields> Read(const std::string& gamePath) {
  const KitStreamId file = KitPlainStreamOpen(KitCp932ToUtf16(gamePath).c_str(), 0, 0, 0);
  if (file == 0) return std::nullopt;
  // In pieces up to the first line break: what follows the line is never
  // needed. A read that fails ends the line as the end of the file does.
  constexpr size_t kPiece = 64 * 1024;
  std::string line;
  size_t end = std::string::npos;
  // A file without a line break stops being read once the limit is passed, at most one piece
  // beyond it.
  while (end == std::string::npos && line.size() <= kMaxLineBytes) {
    const size_t at = line.size();
    line.resize(at + kPiece);
    const int64_t got = KitPlainStreamRead(line.data() + at, 1, kPiece, file);
    line.resize(at + static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got <= 0) break;
    // Earlier pieces are known to hold no line break, so the search starts at the new one.
    end = line.find('\n', at);
  }
  KitPlainStreamClose(file);
  if (end != std::string::npos) line.resize(end);
  if (line.size() > kMaxLineBytes) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return SplitLine(line);
}

bool IsSafeAccountId(const std::string& accountId) {
  return std::all_of(accountId.begin(), accountId.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

bool IsSafeFolderName(const std::string& folder) {
  if (folder.empty() || folder == "." || folder == "..") return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(folder[i]);
    if (KitIsCp932LeadByte(c)) {
      ++i;  // a trail byte may look like '\\' and is none
      continue;
    }
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  }
  return true;
}

std::string Stem(const std::string& songFolder, int32_t difficulty, const std::string& accountId) {
  if (!IsSafeFolderName(songFolder) || !IsSafeAccountId(accountId)) return "";
  return "Replay\\" + songFolder + "_" + ToString(difficulty) + "_" + accountId;
}

PendingWrite::PendingWrite(const std::string& gamePath) : file_(KitHostPath(gamePath)) {}

bool PendingWrite::Commit(const std::string& text) { return file_.Commit(text.data(), text.size()); }

}  // namespace ReplayFile
