/*
 * Turns one comma-separated ranking line into a RankingEntry, or builds one from the results of
 * the player's own play. IsRankingLine asks for at least seven fields, while the parsing
 * constructor takes a shorter line too and leaves the defaults in whatever it cannot fill.
 */
#include "online/RankingEntry.h"

#include <utility>
#include <vector>

#include "app/StringUtil.h"
#include "online/ApiEnvelope.h"

RankingEntry::RankingEntry(const std::string& line) {
  const std::vector<std::string> f = Split(line, ',');
  const size_t n = f.size();
  if (n > 0) playerName = f[0];
  if (n > 1) songFolder = f[1];
  if (n > 2) songFile = f[2];
  if (n > 3) score = StringToInt(f[3]);
  if (n > 4) clearState = StringToInt(f[4]);
  if (n > 5) date = f[5];
  if (n > 6) touchMode = StringToInt(f[6]) == 1;
  // Judgement counts, replay and bar width are read from a line of exactly 15 fields, so the
  // indexes up to f[14] stay in range. A line of 12 or 16 fields keeps just its first seven.
  if (n != static_cast<size_t>(kDetailedFieldCount)) return;
  pFantastic = StringToInt(f[7]);
  fantastic = StringToInt(f[8]);
  great = StringToInt(f[9]);
  bad = StringToInt(f[10]);
  miss = StringToInt(f[11]);
  // A replay can only be opened with a whole IV; anything else is no replay.
  if (ApiEnvelope::IsIvHex(f[13])) {
    replayData = f[12];
    replayIv = f[13];
  }
  barWidth = StringToInt(f[14]);
}

// date, rank, barWidth and replayIv keep their defaults here.
RankingEntry::RankingEntry(std::string playerName, std::string songFolder, std::string songFile,
                           int32_t score, int32_t clearState, int32_t pFantastic, int32_t fantastic,
                           int32_t great, int32_t bad, int32_t miss, std::string replayData,
                           double level, bool touchMode, bool hiSpeed)
    : playerName(std::move(playerName)),
      songFolder(std::move(songFolder)),
      songFile(std::move(songFile)),
      score(score),
      clearState(clearState),
      pFantastic(pFantastic),
      fantastic(fantastic),
      great(great),
      bad(bad),
      miss(miss),
      replayData(std::move(replayData)),
      level(level),
      touchMode(touchMode),
      hiSpeed(hiSpeed) {}

bool RankingEntry::IsRankingLine(const std::string& line) {
  return Split(line, ',').size() >= static_cast<size_t>(kMinimumFieldCount);
}
