// One line of an online ranking, and with the same fields the score of the
// player's own play (built at the end of a song, shown by the result,
// registered with the service).
#pragma once
#include <cstdint>
#include <string>

struct RankingEntry {
  // A ranking line has at least this many ','-separated fields; a detailed
  // line has exactly kDetailedFieldCount.
  static constexpr int kMinimumFieldCount = 7;
  static constexpr int kDetailedFieldCount = 15;

  std::string playerName;
  std::string songFolder;
  std::string songFile;
  std::string date;  // as the service sends it
  int32_t score = 0;
  int32_t clearState = 0;  // -1 failed, 0 none, 1 clear, 2 full combo, 3 all fantastic
  int32_t rank = 0;        // numbered by the client, 1 = best
  int32_t pFantastic = 0;
  int32_t fantastic = 0;
  int32_t great = 0;
  int32_t bad = 0;
  int32_t miss = 0;
  int32_t barWidth = 0;
  // Own score: the replay frames' ciphertext and IV joined by ","; detailed
  // ranking line: the frames' ciphertext alone, with its IV in replayIv.
  std::string replayData;
  std::string replayIv;
  double level = 0.0;
  bool touchMode = false;
  bool hiSpeed = false;

  RankingEntry() = default;
  // From a ranking line of the service. A line of fewer than seven fields
  // fills what it has; RankingData skips such lines.
  explicit RankingEntry(const std::string& line);
  // The player's own score at the end of a song.
  RankingEntry(std::string playerName, std::string songFolder, std::string songFile, int32_t score,
               int32_t clearState, int32_t pFantastic, int32_t fantastic, int32_t great,
               int32_t bad, int32_t miss, std::string replayData, double level, bool touchMode,
               bool hiSpeed);

  // True when `line` has enough fields to be a ranking line.
  static bool IsRankingLine(const std::string& line);
};
