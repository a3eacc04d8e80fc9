/*
 * Checks how ranking lines become RankingEntry objects, how ranks are numbered, and how
 * RankingData fetches and serves them. The first tests work on text and entries alone; the
 * RankingPeer tests send requests to the service peer. RankingData has two separate paths, the
 * full list (Update, then Update_Wait) and one chart's detail (DetailScoreDataUpdate, then its
 * wait). Each wait gives 0 while the reply is under way, 1 when new entries are in, and -1 when
 * there are none to take.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OnlineTestSupport.h"
#include "app/Constants.h"
#include "app/System.h"
#include "online/RankingData.h"
#include "online/RankingEntry.h"

namespace {

using onlinetest::PeerTest;

// 32 hex digits, the form an entry requires before it keeps a replay.
const std::string kIv = "00112233445566778899aabbccddeeff";

// The number of fields decides how much of a line is read. Exactly fifteen fill the judgement
// counts, replay and bar width; with fourteen or sixteen just the first seven count.
TEST(RankingLine, FieldsByCount) {
  const std::string fifteen =
      "name,folder,file,900,2,2025/01/02,1,10,20,30,4,5,REPLAY," + kIv + ",450";
  RankingEntry full(fifteen);
  EXPECT_EQ(full.playerName, "name");
  EXPECT_EQ(full.songFolder, "folder");
  EXPECT_EQ(full.songFile, "file");
  EXPECT_EQ(full.score, 900);
  EXPECT_EQ(full.clearState, 2);
  EXPECT_EQ(full.date, "2025/01/02");
  EXPECT_TRUE(full.touchMode);
  EXPECT_EQ(full.pFantastic, 10);
  EXPECT_EQ(full.fantastic, 20);
  EXPECT_EQ(full.great, 30);
  EXPECT_EQ(full.bad, 4);
  EXPECT_EQ(full.miss, 5);
  EXPECT_EQ(full.replayData, "REPLAY");
  EXPECT_EQ(full.replayIv, kIv);
  EXPECT_EQ(full.barWidth, 450);
  // Rank, level and hi-speed are not part of a line, so they keep their defaults.
  EXPECT_EQ(full.rank, 0);
  EXPECT_EQ(full.level, 0.0);
  EXPECT_FALSE(full.hiSpeed);

  // The first line loses ",450" and has 14 fields, the second gains one and has 16. Both still
  // give the score and touch flag, but the later values stay empty.
  for (const std::string& line : {fifteen.substr(0, fifteen.rfind(',')), fifteen + ",extra"}) {
    SCOPED_TRACE(line);
    RankingEntry e(line);
    EXPECT_EQ(e.score, 900);
    EXPECT_TRUE(e.touchMode);
    EXPECT_EQ(e.pFantastic, 0);
    EXPECT_EQ(e.replayData, "");
    EXPECT_EQ(e.barWidth, 0);
  }
  // The touch flag is exactly 1; empty numbers are 0.
  for (const char* flag : {"0", "", "2"})
    EXPECT_FALSE(RankingEntry(std::string("n,f,p,,,d,") + flag).touchMode);
  EXPECT_EQ(RankingEntry("n,f,p,,,d,1").score, 0);
  // A replay whose IV is not 32 hex digits is no replay.
  RankingEntry badIv("name,folder,file,900,2,d,1,1,2,3,4,5,REPLAY,xyz,450");
  EXPECT_EQ(badIv.replayData, "");
  EXPECT_EQ(badIv.replayIv, "");
  EXPECT_EQ(badIv.barWidth, 450);
  // Six fields are too few and seven are enough, which is the limit for skipping short lines in a
  // received list.
  EXPECT_FALSE(RankingEntry::IsRankingLine("a,b,c,d,e,f"));
  EXPECT_TRUE(RankingEntry::IsRankingLine("a,b,c,d,e,f,g"));
}

// An entry for the player's own score keeps the replay text whole, "cipher," and IV together, and
// leaves replayIv empty. A received line has the two split into separate fields.
TEST(RankingLine, OwnScoreConstructor) {
  RankingEntry own("me", "folder", "file", 1000, 3, 1, 2, 3, 4, 5, "cipher," + kIv, 12.5, true,
                   false);
  EXPECT_EQ(own.score, 1000);
  EXPECT_EQ(own.clearState, 3);
  EXPECT_EQ(own.miss, 5);
  EXPECT_EQ(own.replayData, "cipher," + kIv);
  EXPECT_EQ(own.date, "");
  EXPECT_EQ(own.replayIv, "");
  EXPECT_EQ(own.rank, 0);
  EXPECT_EQ(own.barWidth, 0);
  EXPECT_TRUE(own.touchMode);
}

// Builds entries that hold nothing but a score, numbers them, and returns the ranks in the same
// positions. The scores are given highest first.
std::vector<int> Ranks(std::vector<int> scores) {
  std::vector<RankingEntry> entries;
  for (int s : scores) {
    RankingEntry e;
    e.score = s;
    entries.push_back(e);
  }
  NumberRanks(&entries);
  std::vector<int> ranks;
  for (const RankingEntry& e : entries) ranks.push_back(e.rank);
  return ranks;
}

TEST(RankingNumbers, EqualScoresShareARank) {
  // Tied scores share a rank and the next lower one skips ahead: after 900 and two 800s, 700 has
  // three entries above it and becomes 4.
  EXPECT_EQ(Ranks({900, 800, 800, 700}), (std::vector<int>{1, 2, 2, 4}));
  EXPECT_EQ(Ranks({1000, 1000, 990}), (std::vector<int>{1, 1, 3}));
  EXPECT_EQ(Ranks({0, 0}), (std::vector<int>{1, 1}));
  EXPECT_EQ(Ranks({}), (std::vector<int>{}));
}

// Six lines go in, of which a, b, e and f belong to song/x.bms. The query must sort them to 900,
// 800, 800, 700 and number them within that chart only, so the 990 and 950 of other charts do not
// shift the ranks.
TEST(RankingQuery, OneChartHighestFirst) {
  RankingData data;
  for (const char* line :
       {"a,song,x.bms,700,1,d,0", "b,song,x.bms,900,1,d,0", "c,other,x.bms,990,1,d,0",
        "d,song,y.bms,950,1,d,0", "e,song,x.bms,800,1,d,0", "f,song,x.bms,800,1,d,0"})
    data.rankings.emplace_back(line);
  std::vector<RankingEntry> chart = data.QueryRanking("song", "x.bms");
  ASSERT_EQ(chart.size(), 4u);
  EXPECT_EQ(chart[0].playerName, "b");
  EXPECT_EQ(chart[3].playerName, "a");
  std::vector<int> ranks;
  for (const RankingEntry& e : chart) ranks.push_back(e.rank);
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 2, 4}));
  EXPECT_TRUE(data.QueryRanking("song", "z.bms").empty());
  // Folder names are compared with case.
  EXPECT_TRUE(data.QueryRanking("SONG", "x.bms").empty());
  EXPECT_EQ(data.Update_Wait(), -1);  // nothing pending: the lists stay
  EXPECT_EQ(data.DetailScoreDataUpdate_Wait(), -1);
  EXPECT_EQ(data.rankings.size(), 6u);
}

// ---- Against the peer ----------------------------------------------------------------------

class RankingPeer : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    if (IsSkipped()) return;
    SeedSession("ranker01", Singleton<SaveData>::get());
    // Seeded after SeedSession because of its wipe. The rows are deliberately not in score order,
    // and only p1 carries a replay.
    ASSERT_TRUE(peer_->Seed(
        "\"rankings\": ["
        "{\"folder\": \"rk\", \"file\": \"a.bms\", \"score\": 700, \"name\": \"p4\"},"
        "{\"folder\": \"rk\", \"file\": \"a.bms\", \"score\": 900, \"name\": \"p1\", "
        "\"pfantastic\": 11, \"replay\": \"UkVQTEFZ\", \"replay_iv\": \"" +
        kIv +
        "\", \"barwidth\": 450},"
        "{\"folder\": \"rk\", \"file\": \"a.bms\", \"score\": 800, \"name\": \"p2\"},"
        "{\"folder\": \"rk\", \"file\": \"a.bms\", \"score\": 800, \"name\": \"p3\"},"
        "{\"folder\": \"rk\", \"file\": \"b.bms\", \"score\": 100, \"name\": \"p5\"}]"));
  }
};

TEST_F(RankingPeer, ListAndQuery) {
  RankingData data;
  data.Update();
  // Update only starts the request; the flag stays up until Update_Wait has taken the reply.
  EXPECT_TRUE(data.listPending);
  EXPECT_EQ(PollUntilAnswered([&] { return data.Update_Wait(); }), 1);
  EXPECT_FALSE(data.listPending);
  std::vector<RankingEntry> chart = data.QueryRanking("rk", "a.bms");
  ASSERT_EQ(chart.size(), 4u);
  std::vector<int> scores, ranks;
  for (const RankingEntry& e : chart) {
    scores.push_back(e.score);
    ranks.push_back(e.rank);
  }
  EXPECT_EQ(scores, (std::vector<int>{900, 800, 800, 700}));
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 2, 4}));
  EXPECT_EQ(data.QueryRanking("rk", "b.bms").size(), 1u);
  // The request named the account and carried the auth string alone.
  auto sent = Requests("RankingGet");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["account_id"].str(), "ranker01");
  EXPECT_EQ(sent[0]["plaintext"].str(), "Auth?" + kRankingGetAuth);
  EXPECT_EQ(sent[0]["iv"].str(), data.listIv);
  EXPECT_FALSE(Singleton<System>::get()->connecting);
}

TEST_F(RankingPeer, DetailIsNumberedInTheOrderReceived) {
  RankingData data;
  data.DetailScoreDataUpdate("rk", "a.bms");
  EXPECT_TRUE(data.IsDetailPending());
  EXPECT_TRUE(Singleton<System>::get()->connecting);
  EXPECT_EQ(PollUntilAnswered([&] { return data.DetailScoreDataUpdate_Wait(); }), 1);
  EXPECT_FALSE(Singleton<System>::get()->connecting);
  std::vector<RankingEntry> detail = data.GetDetailRankings();
  ASSERT_EQ(detail.size(), 4u);
  std::vector<int> ranks;
  for (const RankingEntry& e : detail) ranks.push_back(e.rank);
  // Here nothing is queried or sorted by the test: the detail entries already carry their ranks
  // when the wait returns 1.
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 2, 4}));
  // p1 was seeded second but has the highest score. Its line is the one with a replay, so the
  // replay fields are checked on it.
  EXPECT_EQ(detail[0].playerName, "p1");
  EXPECT_EQ(detail[0].pFantastic, 11);
  EXPECT_EQ(detail[0].replayData, "UkVQTEFZ");
  EXPECT_EQ(detail[0].replayIv, kIv);
  EXPECT_EQ(detail[0].barWidth, 450);
  auto sent = Requests("RankingGetDetail");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["plaintext"].str(),
            "Auth?" + kRankingGetAuth + "|Songfolder?rk|Songfile?a.bms");
}

// Shows what each outcome leaves behind. A failed list update keeps the old entries, while a
// failed detail update empties the detail list.
TEST_F(RankingPeer, WarningsAndListShapes) {
  struct Case {
    const char* what;
    bool detail;
    int code;          // 0: a payload rule instead
    std::string text;  // payload plaintext
    int result;
    std::string box;  // start of the one box, "" for none
    size_t entries;
  };
  // Lines end with ';'. In "a...;b..." only a is complete, so one entry remains, and a list with
  // no ';' counts as a failure without a box. A detail reply with no ';' does show a box, with the
  // received text in it.
  const Case cases[] = {
      {"list 201", false, 201, "", -1, "ErrorCode:9111\n", 6},
      {"list 999", false, 999, "", -1, "ErrorCode:9197\n", 6},
      {"list without ';'", false, 0, "a,rk,a.bms,1,1,d,0", -1, "", 6},
      {"list, the piece after the last ';' dropped", false, 0,
       "a,rk,a.bms,1,1,d,0;b,rk,a.bms,2,1,d,0", 1, "", 1},
      {"list, short lines skipped", false, 0, "a,rk;b,rk,a.bms,2,1,d,0;", 1, "", 1},
      {"detail 201", true, 201, "", -1, "ErrorCode:9111\n", 0},
      {"detail 999", true, 999, "", -1, "ErrorCode:9197\n", 0},
      {"detail without ';'", true, 0, "nothing here", -1, "ErrorCode:9111\n", 0},
      {"detail, two lines", true, 0, "a,rk,a.bms,5,1,d,0;b,rk,a.bms,5,1,d,0;", 1, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitHarnessClearMessageBoxes();
    RankingData data;
    // Six filler entries in both lists make the outcomes distinguishable: 6 means kept, 0 emptied,
    // and 1 or 2 replaced.
    for (int i = 0; i < 6; ++i) data.rankings.emplace_back("x,y,z,1,1,d,0");
    data.detailRankings = data.rankings;
    const char* endpoint = c.detail ? "RankingGetDetail" : "RankingGet";
    if (c.code)
      ASSERT_TRUE(peer_->Code(endpoint, c.code));
    else
      ASSERT_TRUE(peer_->Payload(endpoint, c.text));
    int result;
    if (c.detail) {
      data.DetailScoreDataUpdate("rk", "a.bms");
      result = PollUntilAnswered([&] { return data.DetailScoreDataUpdate_Wait(); });
    } else {
      data.Update();
      result = PollUntilAnswered([&] { return data.Update_Wait(); });
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(c.detail ? data.detailRankings.size() : data.rankings.size(), c.entries);
    std::vector<std::string> boxes = BoxTexts();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
      // A warning caused by a code names the method that met it; the other warning quotes the
      // payload instead.
      if (c.code) {
        EXPECT_NE(boxes[0].find(c.detail ? "\n\nRankingData::DetailScoreDataUpdate_Wait"
                                         : "\n\nRankingData::Update_Wait"),
                  std::string::npos);
      } else {
        EXPECT_NE(boxes[0].find("\n\nnothing here"), std::string::npos);
      }
    }
  }
}

// Code 0 is no success for a ranking reply, and a code field that is not a number is reported as
// its text. The loops go on while the wait gives 0, so the child ends inside the wait that reads
// the reply.
TEST_F(RankingPeer, UnknownCodesEndTheGame) {
  EXPECT_GAME_END(
      {
        peer_->Code("RankingGet", 0);
        RankingData data;
        data.Update();
        while (data.Update_Wait() == 0) ::usleep(1000);
      },
      1, "ErrorCode:9195 .*RankingData::Update_Wait_0");
  EXPECT_GAME_END(
      {
        peer_->Raw("RankingGetDetail", "x_y_two");
        RankingData data;
        data.DetailScoreDataUpdate("rk", "a.bms");
        while (data.DetailScoreDataUpdate_Wait() == 0) ::usleep(1000);
      },
      1, "ErrorCode:9195 .*RankingData::DetailScoreDataUpdate_Wait_two");
}

// A '|' in the folder would break the plaintext into wrong items, so no request is made. The first
// wait already gives -1 and shows the same 9111 box as a refused request.
TEST_F(RankingPeer, ChartNamesThatCannotTravelGetNoDetail) {
  RankingData data;
  data.DetailScoreDataUpdate("rk|x", "a.bms");
  EXPECT_EQ(data.DetailScoreDataUpdate_Wait(), -1);
  EXPECT_TRUE(Requests("RankingGetDetail").empty());
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind("ErrorCode:9111\n", 0), 0u);
}

}  // namespace
