// Reply texts of the account service and what the pollers read out of them:
// the reply split, its code for a message detail, the ranking lists and the
// rating, body text by Content-Type and the maintenance page. No crash, and
// the splits keep their promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/StringUtil.h"
#include "online/CodePage.h"
#include "online/MaintenancePage.h"
#include "online/RankingData.h"
#include "online/RankingEntry.h"
#include "online/SaveData.h"
#include "online/ServerReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The empty and two-field texts end the game (tested on their own).
  const size_t fields = SplitReplyFields(text).size();
  if (!text.empty() && fields != 2) {
    ServerReply reply = ParseServerReply(text);
    if (reply.plain != (fields == 1 ? 1 : 0)) std::abort();
    if (reply.plain && reply.payload != text) std::abort();
    if (!reply.plain && fields != 4 && !reply.message.empty()) std::abort();
    const std::string shown = ReplyCodeForDetail(reply);
    for (char c : shown)
      if (reply.codeText.size() && (c < 0x20 || c == 0x7F)) std::abort();
  }

  std::vector<RankingEntry> list;
  if (ReadRankingList(text, &list)) {
    NumberRanks(&list);
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].rank < 1 || list[i].rank > static_cast<int32_t>(i) + 1) std::abort();
  } else if (!list.empty()) {
    std::abort();
  }
  RankingEntry line(text);
  (void)line;

  double rating = 0.0;
  SaveData::ReadRatingText(text, &rating);

  const std::string sjis = BodyToSjis(text, "text/plain; charset=utf-8");
  const std::string page = MaintenancePageText(text, "");
  for (char c : page) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\n') || u == 0x7F) std::abort();
  }
  (void)sjis;
  return 0;
}
