// A scripted play of the sample data recorded on the virtual clock, its
// replay files written at the hand-over and read back, and the replay played
// back through the ordinary judgement: the same judgements, score, combo and
// clear state. Then the damaged replays and the limits of the frame table.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PlaySession.h"
#include "app/Cryptography.h"
#include "app/StringUtil.h"
#include "play/replay/ReplayFile.h"

namespace {

using playtest::kFrameMicros;
using playtest::PlayOutcome;

constexpr const char* kSong = "sample_five";
constexpr const char* kChart = "3_Expert.bms";  // 5 lanes with long notes, 150 BPM
constexpr const char* kNewest = "Replay\\sample_five_2_tester01_newest.rep";
constexpr const char* kHiscore = "Replay\\sample_five_2_tester01_hiscore.rep";

std::string FileText(const std::string& gamePath) {
  std::string text;
  std::ifstream in(KitHostPath(gamePath), std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class ReplayPlayback : public playtest::PlaySession {
 protected:
  // Presses for every note, misses, late and early presses, holds released
  // on time, early and never: a player with good and bad moments.
  std::vector<KeyEvent> Script(SceneGame& game) {
    std::vector<KeyEvent> events;
    auto at = [&](int tick, int64_t offsetMicros) { return PlayTime(game, tick, offsetMicros); };
    struct Hit {
      int tick;
      int lane;
      int endTick;  // -1 for a tap
    };
    std::vector<Hit> hits;
    for (int lane = 0; lane < game.laneCount; ++lane) {
      for (const BmsEvent& e : game.chart.events[0x11 + game.laneChannel[lane]])
        hits.push_back({e.tick, lane, -1});
      const auto& longs = game.chart.events[0x51 + game.laneChannel[lane]];
      for (size_t i = 0; i + 1 < longs.size(); i += 2)
        hits.push_back({longs[i].tick, lane, longs[i + 1].tick});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
      return a.tick < b.tick || (a.tick == b.tick && a.lane < b.lane);
    });
    int taps = 0;
    int holds = 0;
    for (const Hit& h : hits) {
      if (h.endTick < 0) {
        const int kind = taps++ % 9;
        if (kind == 4) continue;  // left alone: a Miss
        const int64_t offset = kind == 7 ? 80000 : kind == 2 ? 45000 : kind == 5 ? -100000 : -4000;
        events.push_back({at(h.tick, offset), h.lane, true});
        events.push_back({at(h.tick, offset) + 3 * kFrameMicros, h.lane, false});
      } else {
        const int kind = holds++ % 3;
        if (kind == 2) continue;  // never held: start and end missed
        events.push_back({at(h.tick, -4000), h.lane, true});
        events.push_back({at(h.endTick, kind == 0 ? 0 : -60000), h.lane, false});
      }
    }
    return events;
  }

  SceneGame& Game() { return *Singleton<SceneGame>::get(); }
  bool HandedOver() { return Game().endCounter == 999; }
};

TEST_F(ReplayPlayback, ScriptedPlayRecordedWrittenAndPlayedBackGivesTheSameResult) {
  StartPlay(kSong, kChart, false);
  SceneGame& game = Game();
  ASSERT_GT(game.longNoteCount, 0);
  ASSERT_EQ(game.replayMode, 1);
  RunUntil([&] { return game.playStarted; }, 400);
  ASSERT_TRUE(game.playStarted);
  Schedule(game, Script(game));
  RunUntil([&] { return HandedOver(); }, 4000);
  ASSERT_TRUE(HandedOver());

  const PlayOutcome recorded = Outcome();
  SCOPED_TRACE(::testing::Message() << "recorded: " << recorded);
  EXPECT_GT(recorded.counts[0], 0);
  EXPECT_GT(recorded.counts[2], 0);  // Greats
  EXPECT_GT(recorded.counts[4], 0);  // Misses
  EXPECT_EQ(recorded.tapJudged + recorded.longJudged, game.tapNoteCount + game.longNoteCount);
  EXPECT_EQ(recorded.clearState, recorded.score >= 700000 ? 1 : -1);
  const int recordedFrames = game.replayFrameIndex;
  EXPECT_GT(recordedFrames, 3000);  // two passes a frame while the notes fall

  // The files: one line of four fields, fresh IVs, the frames behind field 0.
  const std::string line = FileText(kNewest);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(FileText(kHiscore), line);  // the score beats the previous best of 0
  const std::vector<std::string> fields = Split(line, ',');
  ASSERT_EQ(fields.size(), 4u);
  for (int i : {1, 3}) {
    EXPECT_EQ(fields[i].size(), 32u);
    EXPECT_EQ(fields[i].find_first_not_of("0123456789abcdef"), std::string::npos) << fields[i];
  }
  EXPECT_NE(fields[1], fields[3]);
  const Cryptography::Bytes key = ReplayFile::Key();
  const Cryptography::Bytes cipher = Cryptography::Base64Decode(fields[0]);
  const Cryptography::Bytes iv = Cryptography::HexDecode(fields[1]);
  std::vector<unsigned char> packed(cipher.size() + 16);
  const int packedSize = Cryptography::AesCbcDecrypt(
      key.data(), iv.data(), cipher.data(), static_cast<int>(cipher.size()), packed.data());
  ASSERT_GT(packedSize, 0);
  std::vector<unsigned char> plain(static_cast<size_t>(recordedFrames) * 24 + 1024);
  uLongf plainSize = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &plainSize, packed.data(), packedSize), Z_OK);
  EXPECT_EQ(plainSize, static_cast<uLongf>(recordedFrames) * 24);
  const std::optional<std::string> summary = Cryptography::Decrypt(fields[2], key, fields[3]);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(*summary, "Tester," + std::to_string(recorded.score) + ",500");
  // The score entry carries the frames for the registration.
  const RankingEntry entry = Singleton<SceneResult>::get()->GetScoreEntry();
  EXPECT_EQ(entry.replayData, fields[0] + "," + fields[1]);
  EXPECT_EQ(entry.score, recorded.score);
  EXPECT_TRUE(game.saveNeeded);
  EXPECT_EQ(Singleton<SaveData>::get()->GetPlayData(kSong, kChart).HIScore, recorded.score);

  // Played back, at the recorded speed whatever the setting says now.
  Singleton<Config>::get()->barWidth = 1200;
  const std::optional<ReplayFile::Fields> file = ReplayFile::Read(kNewest);
  ASSERT_TRUE(file.has_value());
  const std::optional<ReplayFile::Summary> who =
      ReplayFile::DecryptSummary(file->summaryText, file->summaryIv);
  ASSERT_TRUE(who.has_value());
  EXPECT_EQ(who->playerName, "Tester");
  EXPECT_EQ(who->score, recorded.score);
  game.saveNeeded = false;
  StartPlay(kSong, kChart, false, [&](SceneGame& g) {
    g.SetReplayParams(file->framesText, file->framesIv, who->playerName, who->score, who->barWidth);
  });
  ASSERT_EQ(game.replayMode, 2);
  EXPECT_EQ(game.replayFramesLoaded, recordedFrames);
  EXPECT_EQ(game.barWidth, 500);
  RunUntil([&] { return HandedOver(); }, 4000);
  ASSERT_TRUE(HandedOver());
  EXPECT_EQ(Outcome(), recorded);
  // A playback writes no file, stores no record and marks nothing to save.
  EXPECT_EQ(FileText(kNewest), line);
  EXPECT_FALSE(game.saveNeeded);
  EXPECT_TRUE(Singleton<SceneResult>::get()->IsReplay());
  EXPECT_EQ(Singleton<SceneResult>::get()->GetScoreEntry().replayData, "");
}

TEST_F(ReplayPlayback, DamagedFramesPlayBackWithEveryLaneReleased) {
  const ReplayFrame frames[2] = {{0, {1, 0, 0, 0, 0}}, {100, {2, 0, 0, 0, 0}}};
  const std::optional<ReplayFile::Fields> good = ReplayFile::Encrypt(frames, 2, {"A", 1, 500});
  ASSERT_TRUE(good.has_value());
  // Field 0 cut short, and an IV of 15 bytes: either is no replay, never a crash.
  for (const auto& [text, iv] : std::vector<std::pair<std::string, std::string>>{
           {good->framesText.substr(0, 8), good->framesIv},
           {good->framesText, good->framesIv.substr(0, 30)}}) {
    StartPlay(kSong, kChart, false,
              [&](SceneGame& g) { g.SetReplayParams(text, iv, "A", 1, 90000); });
    SceneGame& game = Game();
    EXPECT_EQ(game.replayMode, 2);
    EXPECT_EQ(game.replayFramesLoaded, 0);
    EXPECT_EQ(game.barWidth, ReplayFile::kMaxBarWidth);  // the summary's speed is kept in range
    RunUntil([&] { return HandedOver(); }, 4000);
    ASSERT_TRUE(HandedOver());
    // Nobody pressed anything: every note is a Miss.
    EXPECT_EQ(game.countMiss, game.tapNoteCount + game.longNoteCount);
    EXPECT_EQ(game.clearState, -1);
  }
}

}  // namespace
