/*
 * Turns an unsettled play into line-based text and back, with one file per account. ToText writes
 * a header and 21 key=value lines in a fixed order, and FromText accepts exactly that layout, so
 * the two must change together. Free text travels as hex, which keeps line breaks in names or
 * tokens from splitting a line. Write and Read share one size limit, and Read also checks that the
 * file belongs to the account asked for.
 */
#include "online/PendingPlay.h"

#include <cstdlib>
#include <vector>

#include "app/Constants.h"
#include "app/Cryptography.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

// FromText compares this line in full. Changing it makes plays already on disk unreadable, and
// they are then left unsent.
constexpr const char* kHeader = "LumavalePendingPlay 1";

// Text "AB" becomes "4142". FromHex takes lower-case digits only, so the encoder has to produce
// those or nothing written here could be read back.
std::string Hex(const std::string& text) {
  return text.empty() ? std::string()
                      : Cryptography::HexEncode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Refuses an odd length, a capital digit or any other character, and leaves *out alone in that
// case.
bool FromHex(const std::string& hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const Cryptography::Bytes bytes = Cryptography::HexDecode(hex);
  // Two digits make one byte, so a decoder result of another size means that part of the text was
  // not converted.
  if (bytes.size() * 2 != hex.size()) return false;
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool ReadInt(const std::string& text, int32_t* out) {
  // Eleven characters are just enough for -2147483648, the longest 32-bit value in decimal.
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Parsing stops at the first character that is not part of the number, so "12x" leaves end at
  // the x and is refused.
  if (*end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

std::string GameFolder() { return KitGetAppDataFolder() + kAppDataFolder + "\\" + kGameFolderName; }

}  // namespace

// Hex keeps characters such as a backslash in the ID out of the path. It also gives "a" and "A"
// different names (61 and 41) where the file system ignores case.
std::string PendingPlay::PathFor(const std::string& accountId) {
  return GameFolder() + "\\pending_" + Hex(accountId) + ".play";
}

std::string PendingPlay::ToText() const {
  std::string t = std::string(kHeader) + "\n";
  auto line = [&t](const char* key, const std::string& value) {
    t += key;
    t += "=";
    t += value;
    t += "\n";
  };
  line("account", Hex(accountId));
  line("tries", ToString(tries));
  line("score", scorePending ? "1" : "0");
  line("folder", Hex(entry.songFolder));
  line("file", Hex(entry.songFile));
  line("points", ToString(entry.score));
  line("pfantastic", ToString(entry.pFantastic));
  line("fantastic", ToString(entry.fantastic));
  line("great", ToString(entry.great));
  line("bad", ToString(entry.bad));
  line("miss", ToString(entry.miss));
  line("clearstate", ToString(entry.clearState));
  line("barwidth", ToString(barWidth));
  line("restartcount", ToString(restartCount));
  // Unlike the integer lines, the level is decimal text wrapped in hex; FromText removes the hex
  // before it parses the number.
  line("level", Hex(ToString(entry.level)));
  line("touchmode", entry.touchMode ? "1" : "0");
  line("hispeedmode", entry.hiSpeed ? "1" : "0");
  line("verification", Hex(entry.replayData));
  line("playtoken", Hex(playToken));
  line("save", savePending ? "1" : "0");
  line("tutorial", tutorialDisplayed ? "1" : "0");
  return t;
}

std::optional<PendingPlay> PendingPlay::FromText(const std::string& text) {
  std::vector<std::string> lines = Split(text, '\n');
  // Each line ends with a line feed, so a complete text splits into a last piece that is empty. A
  // text cut off in mid-line lacks that piece and is refused.
  if (lines.size() < 2 || lines[0] != kHeader || !lines.back().empty()) return std::nullopt;
  lines.pop_back();
  PendingPlay p;
  const char* const keys[] = {"account",    "tries",     "score",      "folder",       "file",
                              "points",     "pfantastic", "fantastic", "great",        "bad",
                              "miss",       "clearstate", "barwidth",  "restartcount", "level",
                              "touchmode",  "hispeedmode", "verification", "playtoken", "save",
                              "tutorial"};
  constexpr size_t kKeys = sizeof(keys) / sizeof(keys[0]);
  // The 21 keys and the header make 22 lines; one missing or one too many refuses the whole text.
  if (lines.size() != kKeys + 1) return std::nullopt;
  std::string v[kKeys];
  for (size_t i = 0; i < kKeys; ++i) {
    const std::string& l = lines[i + 1];
    const std::string key = std::string(keys[i]) + "=";
    // The key has to stand at its own position. Including the '=' rules out a longer key that
    // merely starts the same way; "score=1" leaves "1".
    if (l.compare(0, key.size(), key) != 0) return std::nullopt;
    v[i] = l.substr(key.size());
  }
  auto flag = [](const std::string& s, bool* out) {
    if (s != "0" && s != "1") return false;
    *out = s == "1";
    return true;
  };
  std::string level;
  RankingEntry& e = p.entry;
  // The numbers are positions in keys, so a key inserted in the middle shifts the ones after it.
  // The chain stops at the first bad value, and the half-filled play is then dropped.
  const bool ok = FromHex(v[0], &p.accountId) && !p.accountId.empty() && ReadInt(v[1], &p.tries) &&
                  flag(v[2], &p.scorePending) && FromHex(v[3], &e.songFolder) &&
                  FromHex(v[4], &e.songFile) && ReadInt(v[5], &e.score) &&
                  ReadInt(v[6], &e.pFantastic) && ReadInt(v[7], &e.fantastic) &&
                  ReadInt(v[8], &e.great) && ReadInt(v[9], &e.bad) && ReadInt(v[10], &e.miss) &&
                  ReadInt(v[11], &e.clearState) && ReadInt(v[12], &p.barWidth) &&
                  ReadInt(v[13], &p.restartCount) && FromHex(v[14], &level) &&
                  flag(v[15], &e.touchMode) && flag(v[16], &e.hiSpeed) &&
                  FromHex(v[17], &e.replayData) && FromHex(v[18], &p.playToken) &&
                  flag(v[19], &p.savePending) && flag(v[20], &p.tutorialDisplayed);
  if (!ok) return std::nullopt;
  char* end = nullptr;
  e.level = std::strtod(level.c_str(), &end);
  // An empty level needs its own test: strtod would stop at once on the terminating zero and look
  // like a clean parse of 0.
  if (level.empty() || *end != '\0') return std::nullopt;
  return p;
}

bool PendingPlay::Write() const {
  const std::string text = ToText();
  // Tested before the disk is touched, so an oversized play does not replace an older file with
  // one that Read would refuse.
  if (static_cast<int64_t>(text.size()) > kMaxFileBytes) return false;
  // A fresh home may not have the data folder itself yet.
  KitMakeDirectoryPath(KitGetAppDataFolder().c_str());
  const std::string product = KitGetAppDataFolder() + kAppDataFolder;
  KitMakeDirectory(product.c_str());
  KitMakeDirectory(GameFolder().c_str());
  // It carries the play token and the score: the user's eyes only.
  return KitWriteFileAtomically(KitHostPath(PathFor(accountId)), text.data(), text.size(), 0600);
}

std::optional<PendingPlay> PendingPlay::Read(const std::string& accountId) {
  if (accountId.empty()) return std::nullopt;
  std::string text;
  const std::string path = PathFor(accountId);
  const KitReadResult read = KitFileReadAllUpTo(path.c_str(), kMaxFileBytes, text);
  if (read == KitReadResult::kCannotOpen) return std::nullopt;  // none kept
  std::optional<PendingPlay> play;
  if (read == KitReadResult::kRead) play = FromText(text);
  // The ID inside the file must match too, which catches a file renamed or copied from another
  // account. The file stays on disk, but a later Write for this account replaces it.
  if (!play || play->accountId != accountId) {
    KitLogAddFormat("The kept play %s cannot be read; it is left as it is.", path.c_str());
    return std::nullopt;
  }
  return play;
}

// Nothing is reported back, so a caller cannot tell whether a file was removed.
void PendingPlay::Remove(const std::string& accountId) {
  KitRemoveHostFile(KitHostPath(PathFor(accountId)));
}
