// The online rankings: the list of all charts (RankingGet, fetched when the
// selection scene is entered) and the detailed ranking of one chart
// (RankingGetDetail, with judgement counts and replays). Reach it through
// Singleton<RankingData>::get(). Game thread only.
#pragma once
#include <string>
#include <vector>

#include "app/Singleton.h"
#include "online/HttpRequest.h"
#include "online/RankingEntry.h"

// The two steps QueryRanking runs over the list: the lines of one chart,
// then ordered by score, highest first.
struct RankingQuery {
  std::vector<RankingEntry>::const_iterator first;
  std::vector<RankingEntry>::const_iterator end;
  bool firstStep = true;
  std::vector<RankingEntry>::const_iterator position;
  const std::string& songFolder;
  const std::string& songFile;
  bool ascending = false;
  int readPosition = -1;
  std::vector<RankingEntry> buffer;

  RankingQuery(const std::vector<RankingEntry>& source, const std::string& folder,
               const std::string& file);
  // The next entry of the chart, in order; false when there is none.
  bool Next(RankingEntry* out);
};

// The ranking lines of a decrypted list answer: every ';'-piece before the
// last one that has at least seven fields, appended in order. False (nothing
// appended) when the text holds no ';'.
bool ReadRankingList(const std::string& plain, std::vector<RankingEntry>* out);

// Ranks in the given order: equal scores share a rank, the next score takes
// its position (900, 800, 800, 700 -> 1, 2, 2, 4).
void NumberRanks(std::vector<RankingEntry>* entries);

class RankingData {
 public:
  RankingData();
  ~RankingData();
  RankingData(const RankingData&) = delete;
  RankingData& operator=(const RankingData&) = delete;

  bool listPending = false;
  bool detailPending = false;
  HttpRequest listRequest;
  HttpRequest detailRequest;
  std::vector<RankingEntry> rankings;        // all charts, as last received
  std::vector<RankingEntry> detailRankings;  // one chart, ranks numbered
  std::string listIv;
  std::string detailIv;

  // Sends RankingGet.
  void Update();
  // -1 nothing pending or failed, 0 running, 1 `rankings` replaced.
  int Update_Wait();
  // Sends RankingGetDetail for one chart.
  void DetailScoreDataUpdate(std::string songFolder, std::string songFile);
  // -1 nothing pending or failed, 0 running, 1 `detailRankings` filled.
  int DetailScoreDataUpdate_Wait();
  // The chart's entries of `rankings`, highest score first, ranks numbered.
  std::vector<RankingEntry> QueryRanking(std::string songFolder, std::string songFile) const;
  std::vector<RankingEntry> GetDetailRankings() const { return detailRankings; }
  bool IsDetailPending() const { return detailPending; }
};
