/*
 * Fetches two kinds of ranking, each with its own request, IV and pending flag, so both can run at
 * once. A sending method sets the flag, and its _Wait partner is polled until it returns something
 * other than 0. A good answer is opened with the account key and the stored IV, then cut at ';'
 * into entries. QueryRanking sends nothing: it filters, sorts and numbers the list already held.
 */
#include "online/RankingData.h"

#include <algorithm>
#include <utility>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "online/ApiEnvelope.h"
#include "online/ReplyPoll.h"
#include "online/SaveData.h"
#include "online/ServerReply.h"

namespace {

namespace env = ApiEnvelope;

constexpr int kNoRanking = 9111;
constexpr int kDbRetryLater = 9197;

// Sends one ranking request for the logged-in account; false when it could
// not be sent (the request is then finished, refused).
bool Send(HttpRequest& request, const std::string& url, const env::Plaintext& plain,
          std::string* iv) {
  SaveData* save = Singleton<SaveData>::get();
  auto sealed = plain.Fits() && env::FitsFormField(save->AccountID)
                    ? env::Seal(plain.Text(), save->MyKey)
                    : nullptr;
  // A request that cannot be built still ends as finished, so the _Wait methods meet it like any
  // other failed one.
  if (!sealed) {
    iv->clear();
    request.RefuseBeforeSending();
    return false;
  }
  *iv = sealed->ivHex;
  ShowConnectingAnimation(true);
  request.PostForm(url, env::AccountNamedBody(save->AccountID, *sealed));
  return true;
}

// A status answer of either ranking request: always -1 (or the end of the game).
int32_t AnswerRankingStatus(const ServerReply& reply, const std::string& detail) {
  return AnswerStatus(reply, detail, {{201, kNoRanking, -1}, {999, kDbRetryLater, -1}});
}

// Text that does not open becomes an empty string. That holds no ';', so ReadRankingList refuses
// it and callers have one failure path for both cases.
std::string OpenList(const ServerReply& reply, const std::string& iv) {
  return env::Open(reply.payload, Singleton<SaveData>::get()->MyKey, iv).value_or(std::string());
}

}  // namespace

bool ReadRankingList(const std::string& plain, std::vector<RankingEntry>* out) {
  const std::vector<std::string> pieces = Split(plain, ';');
  if (pieces.size() < 2) return false;
  // "A;B;" splits into A, B and an empty piece, and the last piece is skipped whatever it holds. A
  // lone ";" therefore succeeds with no entries, which is how an empty ranking differs from a bad
  // answer.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (RankingEntry::IsRankingLine(pieces[i])) out->emplace_back(pieces[i]);
  }
  return true;
}

// Equal scores must stand next to each other. For 900, 800, 800, 700 the index sets ranks 1 and 2,
// the second 800 keeps 2, and index 3 gives 4. A leading score of 0 equals the starting value and
// correctly keeps rank 1.
void NumberRanks(std::vector<RankingEntry>* entries) {
  int32_t rank = 1;
  int32_t previous = 0;
  for (size_t i = 0; i < entries->size(); ++i) {
    RankingEntry& entry = (*entries)[i];
    if (entry.score != previous) {
      rank = static_cast<int32_t>(i) + 1;
      previous = entry.score;
    }
    entry.rank = rank;
  }
}

// Only iterators and references are kept, so the list and both strings must outlive the query; a
// temporary string as argument would dangle.
RankingQuery::RankingQuery(const std::vector<RankingEntry>& source, const std::string& folder,
                           const std::string& file)
    : first(source.begin()),
      end(source.end()),
      position(source.begin()),
      songFolder(folder),
      songFile(file) {}

bool RankingQuery::Next(RankingEntry* out) {
  if (readPosition < 0) {
    // First pull: take every entry of the chart, then order them.
    for (position = first; position != end; ++position) {
      if (position->songFolder == songFolder && position->songFile == songFile) {
        buffer.push_back(*position);
        firstStep = false;
      }
    }
    // The sort is not stable, so entries with equal scores may come out in any order; they share a
    // rank anyway.
    std::sort(buffer.begin(), buffer.end(), [this](const RankingEntry& a, const RankingEntry& b) {
      return ascending ? a.score < b.score : a.score > b.score;
    });
    // Marks the buffer as built. Later calls only step through it, and a chart without entries
    // gives false each time.
    readPosition = 0;
  }
  if (static_cast<size_t>(readPosition) >= buffer.size()) return false;
  *out = buffer[static_cast<size_t>(readPosition++)];
  return true;
}

RankingData::RankingData() = default;
RankingData::~RankingData() = default;

void RankingData::Update() {
  env::Plaintext plain(kRankingGetAuth);
  // The result can be ignored: an unsent request is already finished, and setting the flag lets
  // Update_Wait report it.
  Send(listRequest, kRankingGetUrl, plain, &listIv);
  listPending = true;
}

int RankingData::Update_Wait() {
  const std::string detail = "RankingData::Update_Wait";
  if (!listPending) return -1;
  ServerReply reply;
  const int polled = PollReply(listRequest, 0, detail, &reply);
  if (polled == 0) return 0;
  // Cleared before the answer is judged, so each answer is handled once and a further call gives
  // -1 even after a failure.
  listPending = false;
  if (polled != 1) return polled;
  if (!reply.plain) return AnswerRankingStatus(reply, detail);
  std::vector<RankingEntry> list;
  // Parsed into a local list first, so a failed refresh leaves the earlier rankings in place.
  if (!ReadRankingList(OpenList(reply, listIv), &list)) return -1;
  rankings = std::move(list);
  return 1;
}

void RankingData::DetailScoreDataUpdate(std::string songFolder, std::string songFile) {
  env::Plaintext plain(kRankingGetAuth);
  plain.Add("Songfolder", songFolder).Add("Songfile", songFile);
  Send(detailRequest, kRankingGetDetailUrl, plain, &detailIv);
  detailPending = true;
}

int RankingData::DetailScoreDataUpdate_Wait() {
  const std::string detail = "RankingData::DetailScoreDataUpdate_Wait";
  if (!detailPending) return -1;
  ServerReply reply;
  const int polled = PollReply(detailRequest, kNoRanking, detail, &reply);
  if (polled == 0) return 0;
  detailPending = false;
  // Unlike the full list, the old detail goes as soon as the request ends; otherwise a failure
  // would leave another chart's ranking on show. ReadRankingList also appends, so it needs an
  // empty list.
  detailRankings.clear();
  if (polled != 1) return polled;
  if (!reply.plain) return AnswerRankingStatus(reply, detail);
  const std::string plain = OpenList(reply, detailIv);
  if (!ReadRankingList(plain, &detailRankings)) {
    DialogHelper::ShowErrorWithDetail(kNoRanking, plain);
    return -1;
  }
  // The entries are numbered in the order received; nothing sorts them here.
  NumberRanks(&detailRankings);
  return 1;
}

std::vector<RankingEntry> RankingData::QueryRanking(std::string songFolder,
                                                    std::string songFile) const {
  std::vector<RankingEntry> result;
  result.reserve(16);
  // The query refers to the two parameters and to rankings, all of which live until this method
  // returns.
  RankingQuery query(rankings, songFolder, songFile);
  RankingEntry entry;
  while (query.Next(&entry)) result.push_back(std::move(entry));
  // Next has delivered the highest score first, which puts equal scores side by side as the
  // numbering needs.
  NumberRanks(&result);
  return result;
}
