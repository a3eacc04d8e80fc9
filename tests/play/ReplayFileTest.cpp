// The replay file on its own: the four fields and what they hold, the
// summary with commas in the name, damaged fields, the frame-table limits of
// recording and playback, the file names and the writes that never destroy
// an earlier replay.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Cryptography.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "play/replay/ReplayFile.h"
#include "play/ReplayScene.h"
#include "play/SceneGame.h"
#include "support/KnownTempNames.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::vector<ReplayFrame> SomeFrames(int n) {
  std::vector<ReplayFrame> frames(n);
  for (int i = 0; i < n; ++i) {
    frames[i].tick = i * 37 - 5;  // one negative tick too
    for (int lane = 0; lane < 5; ++lane) frames[i].lane[lane] = (i + lane) % 3 == 0 ? 0 : i + lane;
  }
  return frames;
}

bool SameFrames(const ReplayFrame* a, const ReplayFrame* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i].tick != b[i].tick) return false;
    for (int lane = 0; lane < 5; ++lane)
      if (a[i].lane[lane] != b[i].lane[lane]) return false;
  }
  return true;
}

// Field 0 for arbitrary plain bytes: compressed (or not) and encrypted.
std::string FramesField(const std::vector<unsigned char>& plain, bool compress, std::string* iv,
                        Cryptography::Bytes key = ReplayFile::Key()) {
  std::vector<unsigned char> data = plain;
  if (compress) {
    uLongf size = compressBound(plain.size());
    data.resize(size);
    EXPECT_EQ(compress2(data.data(), &size, plain.data(), plain.size(), 9), Z_OK);
    data.resize(size);
  }
  auto result = Cryptography::Encrypt_AllInOne(data.data(), data.size(), key);
  *iv = result->ivHex;
  return result->cipherBase64;
}

TEST(ReplayFile, FramesRoundTripLittleEndian) {
  const std::vector<ReplayFrame> frames = SomeFrames(3);
  const std::vector<unsigned char> bytes = ReplayFile::PackFrames(frames.data(), 3);
  ASSERT_EQ(bytes.size(), 72u);
  // Frame 0: tick -5, lanes 0, 1, 2, 0, 4.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
            (std::vector<unsigned char>{0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(bytes[8], 1);
  ReplayFrame back[3];
  EXPECT_EQ(ReplayFile::UnpackFrames(bytes.data(), bytes.size(), back, 3), 3);
  EXPECT_TRUE(SameFrames(frames.data(), back, 3));
  // A trailing part of a frame is not a frame; the capacity is never passed.
  EXPECT_EQ(ReplayFile::UnpackFrames(bytes.data(), 47, back, 3), 1);
  EXPECT_EQ(ReplayFile::UnpackFrames(bytes.data(), bytes.size(), back, 2), 2);
}

TEST(ReplayFile, EncryptedFieldsDecodeToTheFramesAndTheSummary) {
  const std::vector<ReplayFrame> frames = SomeFrames(500);
  const auto fields = ReplayFile::Encrypt(frames.data(), 500, {"Player One", 987654, 750});
  ASSERT_TRUE(fields.has_value());
  const std::string line = ReplayFile::JoinLine(*fields);
  EXPECT_EQ(Split(line, ',').size(), 4u);
  for (const std::string* iv : {&fields->framesIv, &fields->summaryIv}) {
    EXPECT_EQ(iv->size(), 32u);
    EXPECT_EQ(iv->find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_NE(fields->framesIv, fields->summaryIv);  // every encryption draws its own IV

  const auto split = ReplayFile::SplitLine(line);
  ASSERT_TRUE(split.has_value());
  std::vector<ReplayFrame> back(1000);
  EXPECT_EQ(ReplayFile::DecodeFrames(split->framesText, split->framesIv, back.data(), 1000), 500);
  EXPECT_TRUE(SameFrames(frames.data(), back.data(), 500));
  const auto summary = ReplayFile::DecryptSummary(split->summaryText, split->summaryIv);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->playerName, "Player One");
  EXPECT_EQ(summary->score, 987654);
  EXPECT_EQ(summary->barWidth, 750);
  // The plain summary is the name and the two numbers in decimal.
  EXPECT_EQ(Cryptography::Decrypt(fields->summaryText, ReplayFile::Key(), fields->summaryIv),
            std::optional<std::string>("Player One,987654,750"));
}

TEST(ReplayFile, NoFramesIsAnEmptyReplay) {
  const auto fields = ReplayFile::Encrypt(nullptr, 0, {"A", 0, 500});
  ASSERT_TRUE(fields.has_value());
  ReplayFrame out[1];
  EXPECT_EQ(ReplayFile::DecodeFrames(fields->framesText, fields->framesIv, out, 1), 0);
}

struct SummaryCase {
  const char* text;
  bool ok;
  const char* name;
  int score;
  int barWidth;
};

TEST(ReplayFile, SummaryTakesTheLastTwoFieldsAsNumbers) {
  const SummaryCase cases[] = {
      {"Tester,1000000,500", true, "Tester", 1000000, 500},
      {"a,b,,c,912345,640", true, "a,b,,c", 912345, 640},  // commas in the name
      {",5,300", true, "", 5, 300},
      {"x,1,99", true, "x", 1, 100},  // the speed stays within the setting's range
      {"x,1,99999", true, "x", 1, 3000},
      {"x,abc,", true, "x", 0, 100},
      {"x,1", false, "", 0, 0},
      {"", false, "", 0, 0},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto s = ReplayFile::ParseSummary(c.text);
    ASSERT_EQ(s.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(s->playerName, c.name);
    EXPECT_EQ(s->score, c.score);
    EXPECT_EQ(s->barWidth, c.barWidth);
  }
}

TEST(ReplayFile, DamagedFramesAreNoReplay) {
  const std::vector<ReplayFrame> frames = SomeFrames(10);
  const auto good = ReplayFile::Encrypt(frames.data(), 10, {"A", 1, 500});
  ASSERT_TRUE(good.has_value());
  std::string otherIv;
  const std::string wrongKey = FramesField(ReplayFile::PackFrames(frames.data(), 10), true,
                                           &otherIv, Cryptography::Sha256("another key"));
  std::string rawIv;
  const std::string notZlib = FramesField(std::vector<unsigned char>(240, 7), false, &rawIv);
  // An unpacked stream longer than the unpack limit.
  std::string hugeIv;
  const std::string huge =
      FramesField(std::vector<unsigned char>(ReplayFile::kUnpackLimitBytes + 24, 0), true, &hugeIv);
  std::string truncatedText = good->framesText;
  truncatedText.resize(truncatedText.size() - 24);
  std::string flipped = good->framesText;
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';

  const std::pair<std::string, std::string> cases[] = {
      {"", good->framesIv},
      {"not base64!", good->framesIv},
      {good->framesText, ""},
      {good->framesText, good->framesIv.substr(0, 30)},  // 15 bytes
      {good->framesText, good->framesIv + "00"},         // 17 bytes
      {good->framesText, std::string(32, 'g')},          // no hex
      {good->framesText.substr(0, 20), good->framesIv},  // not whole blocks
      {truncatedText, good->framesIv},
      {flipped, good->framesIv},
      {wrongKey, otherIv},
      {notZlib, rawIv},
      {huge, hugeIv},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::vector<ReplayFrame> out(20);
    EXPECT_EQ(ReplayFile::DecodeFrames(cases[i].first, cases[i].second, out.data(), 20), 0);
  }
  EXPECT_FALSE(ReplayFile::DecryptSummary(good->summaryText, "1234").has_value());
  EXPECT_FALSE(ReplayFile::DecryptSummary("????", good->summaryIv).has_value());
}

TEST(ReplayFile, LoadingTakesAtMostTheFrameTable) {
  const int n = ReplayFile::kMaxFrames + 10;
  const std::vector<ReplayFrame> frames = SomeFrames(n);
  const auto fields = ReplayFile::Encrypt(frames.data(), n, {"A", 1, 500});
  ASSERT_TRUE(fields.has_value());
  std::vector<ReplayFrame> out(n);
  EXPECT_EQ(ReplayFile::DecodeFrames(fields->framesText, fields->framesIv, out.data(), n),
            ReplayFile::kMaxFrames);
  EXPECT_EQ(ReplayFile::DecodeFrames(fields->framesText, fields->framesIv, out.data(), 7), 7);
}

TEST(ReplayFile, LineMustHoldFourFields) {
  EXPECT_TRUE(ReplayFile::SplitLine("a,b,c,d").has_value());
  EXPECT_FALSE(ReplayFile::SplitLine("a,b,c").has_value());
  EXPECT_FALSE(ReplayFile::SplitLine("a,b,c,d,e").has_value());
  EXPECT_FALSE(ReplayFile::SplitLine("").has_value());
}

TEST(ReplayFile, NamesKeepAccountIdsAndFoldersInsideTheReplayFolder) {
  EXPECT_EQ(ReplayFile::Stem("A", 2, "12345"), "Replay\\A_2_12345");
  EXPECT_EQ(ReplayFile::Stem("sample_five", 0, "ab-C_9"), "Replay\\sample_five_0_ab-C_9");
  for (const char* id : {"../x", "a/b", "a\\b", "a b", "id.", "名前"})
    EXPECT_EQ(ReplayFile::Stem("A", 2, id), "") << id;
  for (const char* folder : {"", ".", "..", "a/b", "a\\b", "c:x"})
    EXPECT_EQ(ReplayFile::Stem(folder, 2, "1"), "") << folder;
  // A double-byte character whose second byte is 0x5C is no separator.
  EXPECT_EQ(ReplayFile::Stem("\x95\x5C", 1, "1"), std::string("Replay\\\x95\x5C_1_1"));
}

// ---- Writing ---------------------------------------------------------------------------------

class ReplayWriting : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testtemp::MakeFolder("lumavale_replay_");
    old_ = fs::current_path();
    fs::current_path(root_);
    fs::create_directory(root_ / "Replay");
    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();
    game_ = std::make_unique<SceneGame>();
    game_->songFolder = "song";
    game_->chart.DIFFICULT = 2;
    game_->playerName = "Tester";
    game_->barWidth = 500;
    game_->replayMode = 1;
    game_->replayFrameIndex = 40;
    for (int i = 0; i < 40; ++i) game_->replayFrames[i] = {i * 10, {i % 2, 0, 0, 0, 0}};
  }
  void TearDown() override {
    KitHarnessClearMessageBoxes();
    KitHarnessSetScriptedMessageBoxes(false);
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  fs::path Newest() const { return root_ / "Replay" / "song_2_7_newest.rep"; }
  fs::path Hiscore() const { return root_ / "Replay" / "song_2_7_hiscore.rep"; }
  int FilesInReplay() const {
    return static_cast<int>(std::distance(fs::directory_iterator(root_ / "Replay"), {}));
  }

  fs::path root_;
  fs::path old_;
  std::unique_ptr<SceneGame> game_;
};

TEST_F(ReplayWriting, ScoreAtTheBestWritesBothFilesALowerOneOnlyTheNewest) {
  game_->highScore = 800000;
  const std::string text = WritePlayReplay(*game_, "7", 800000);
  const std::string line = Read(Newest());
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(Read(Hiscore()), line);
  const auto fields = ReplayFile::SplitLine(line);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(text, fields->framesText + "," + fields->framesIv);
  std::vector<ReplayFrame> out(100);
  EXPECT_EQ(ReplayFile::DecodeFrames(fields->framesText, fields->framesIv, out.data(), 100), 40);
  EXPECT_EQ(ReplayFile::DecryptSummary(fields->summaryText, fields->summaryIv)->score, 800000);

  const std::string best = Read(Hiscore());
  WritePlayReplay(*game_, "7", 799999);
  EXPECT_NE(Read(Newest()), line);
  EXPECT_EQ(Read(Hiscore()), best);
  EXPECT_EQ(FilesInReplay(), 2);  // no temporary file is left behind
}

TEST_F(ReplayWriting, AutoPlayNeverReplacesTheBestReplay) {
  std::ofstream(Hiscore()) << "the player's best";
  game_->autoPlay = true;
  game_->highScore = 0;
  EXPECT_FALSE(WritePlayReplay(*game_, "7", 1010000).empty());
  EXPECT_FALSE(Read(Newest()).empty());
  EXPECT_EQ(Read(Hiscore()), "the player's best");
}

TEST_F(ReplayWriting, NewestThatCannotBeCreatedWritesNothing) {
  // Every name the newest's temporary file could take is taken: it cannot be made.
  const testsupport::KnownTempNames names({"TAKEN0"});
  fs::create_directory(root_ / "Replay" / "song_2_7_newest.rep.tmp-TAKEN0");
  std::ofstream(Hiscore()) << "earlier best";
  ASSERT_EQ(Read(Hiscore()), "earlier best");
  EXPECT_EQ(WritePlayReplay(*game_, "7", 1000000), "");
  EXPECT_FALSE(fs::exists(Newest()));
  EXPECT_EQ(Read(Hiscore()), "earlier best");
  EXPECT_EQ(FilesInReplay(), 2);
}

// A song folder of 230 to 239 bytes (seventy-five Japanese characters and a
// few more): replay names of 245 to 255 bytes, which a folder entry still
// takes, and both files are written.
TEST_F(ReplayWriting, ReplaysWhoseNamesJustFitAreWritten) {
  std::string kanji;  // 225 bytes as a file name
  for (int i = 0; i < 75; ++i) kanji += "曲";
  const std::string kanjiName = KitCp932ToUtf8(kanji);
  ASSERT_EQ(kanjiName.size(), 225u);
  for (size_t folderBytes : {230u, 235u, 239u}) {
    SCOPED_TRACE(folderBytes);
    const std::string padding(folderBytes - kanjiName.size(), 's');
    game_->songFolder = kanji + padding;
    const fs::path newest = root_ / "Replay" / (kanjiName + padding + "_2_7_newest.rep");
    const fs::path hiscore = root_ / "Replay" / (kanjiName + padding + "_2_7_hiscore.rep");
    game_->highScore = 0;
    EXPECT_FALSE(WritePlayReplay(*game_, "7", 900000).empty());
    const std::string line = Read(newest);
    EXPECT_TRUE(ReplayFile::SplitLine(line).has_value());
    EXPECT_EQ(Read(hiscore), line);
    EXPECT_EQ(FilesInReplay(), 2);  // and no temporary left
    EXPECT_TRUE(KitHarnessMessageBoxes().empty());
    fs::remove(newest);
    fs::remove(hiscore);
  }
}

TEST_F(ReplayWriting, FailedRenameLeavesTheEarlierFile) {
  fs::create_directories(Hiscore() / "in-use");  // the best replay's name cannot be replaced
  ReplayFile::PendingWrite write("Replay\\song_2_7_hiscore.rep");
  ASSERT_TRUE(write.IsOpen());
  EXPECT_FALSE(write.Commit("new"));
  EXPECT_TRUE(fs::is_directory(Hiscore() / "in-use"));
  EXPECT_EQ(FilesInReplay(), 1);
}

TEST_F(ReplayWriting, UnfinishedWriteLeavesTheEarlierFileAndNoTemporary) {
  std::ofstream(Hiscore()) << "earlier best";
  {
    ReplayFile::PendingWrite write("Replay\\song_2_7_hiscore.rep");
    ASSERT_TRUE(write.IsOpen());
  }
  EXPECT_EQ(Read(Hiscore()), "earlier best");
  EXPECT_EQ(FilesInReplay(), 1);
}

// A folder that takes no files (here a file in its place) and a best replay
// that cannot be replaced: each play says so once, in the log and to the
// player, and what was there stays.
TEST_F(ReplayWriting, AReplayThatCannotBeWrittenIsLoggedAndShownOnce) {
  const char kShown[] = "リプレイデータを保存できませんでした。";
  struct Case {
    const char* name;
    std::function<void()> block;
    bool framesText;  // the newest was written, so the score carries its frames
    const char* kept;
  } cases[] = {
      {"no Replay folder",
       [this] {
         fs::remove_all(root_ / "Replay");
         std::ofstream(root_ / "Replay") << "in the way";
       },
       false, "in the way"},
      {"best cannot be replaced",
       [this] { fs::create_directories(Hiscore() / "in-use"); }, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitHarnessClearMessageBoxes();
    c.block();
    const size_t logged = KitGetLogLines().size();
    game_->highScore = 0;
    EXPECT_EQ(WritePlayReplay(*game_, "7", 900000).empty(), !c.framesText);
    const std::vector<KitMessageBoxRecord> boxes = KitHarnessMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.find(kShown), 0u) << KitCp932ToUtf8(boxes[0].text);
    const std::vector<std::string> lines = KitGetLogLines();
    EXPECT_TRUE(std::any_of(lines.begin() + static_cast<long>(logged), lines.end(),
                            [](const std::string& l) { return l.rfind("replay: ", 0) == 0; }));
    if (c.kept) {
      EXPECT_EQ(Read(root_ / "Replay"), c.kept);
    }
    if (c.framesText) {
      EXPECT_TRUE(fs::is_directory(Hiscore() / "in-use"));
    }
    fs::remove_all(root_ / "Replay");
    fs::create_directory(root_ / "Replay");
  }
}

TEST_F(ReplayWriting, UnsafeAccountIdWritesNoFile) {
  EXPECT_EQ(WritePlayReplay(*game_, "../../outside", 1000), "");
  EXPECT_EQ(FilesInReplay(), 0);
  EXPECT_FALSE(fs::exists(root_ / "outside_newest.rep"));
}

TEST_F(ReplayWriting, ReadTakesTheFirstLineOfAFile) {
  std::ofstream(root_ / "Replay" / "r.rep") << "a,b,c,d\r\nmore";
  const auto fields = ReplayFile::Read("Replay\\r.rep");
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->summaryIv, "d");
  EXPECT_FALSE(ReplayFile::Read("Replay\\missing.rep").has_value());
}

// The first line is read in pieces up to its line break; its bound holds
// wherever the break falls.
TEST_F(ReplayWriting, ReadTakesAFirstLineUpToTheBoundAndNoLonger) {
  const size_t max = ReplayFile::kMaxLineBytes;
  const std::string head = "a,b,c,";  // the fourth field fills the line
  struct Case {
    const char* what;
    size_t lineBytes;
    std::string after;
    bool read;
  } cases[] = {
      {"at the bound, then a break", max, "\nmore", true},
      {"at the bound, the end of the file", max, "", true},
      {"at the bound with its CR", max - 1, "\r\nmore", true},  // the CR counts
      {"over the bound by its CR", max, "\r\nmore", false},
      {"one byte over, then a break", max + 1, "\n", false},
      {"one byte over, the end of the file", max + 1, "", false},
      {"a break where a piece of 64 KiB ends", 65535, "\n" + std::string(70000, 'x'), true},
      {"a break where the next piece starts", 65536, "\n", true},
      {"an empty file", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line =
        c.lineBytes == 0 ? "" : head + std::string(c.lineBytes - head.size(), 'd');
    std::ofstream(root_ / "Replay" / "r.rep", std::ios::binary) << line << c.after;
    const auto fields = ReplayFile::Read("Replay\\r.rep");
    ASSERT_EQ(fields.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(fields->summaryIv.size(), c.lineBytes - head.size());
    }
  }
}

// ---- The frame table in the play scene ------------------------------------------------------

TEST(ReplayFrames, RecordingStopsAtTheEndOfTheTable) {
  auto game = std::make_unique<SceneGame>();
  game->replayFrameIndex = SceneGame::kReplayFrameCapacity - 1;
  for (int pass = 0; pass < 3; ++pass) {
    game->judgeTick = 1000 + pass;
    laneHoldFrames = {pass + 1, 0, 0, 0, 0};
    game->StoreReplayFrame();
    game->AdvanceReplayFrame();
  }
  EXPECT_EQ(game->replayFrameIndex, SceneGame::kReplayFrameCapacity);
  // The table keeps the first frames; later passes are not recorded.
  EXPECT_EQ(game->replayFrames.back().tick, 1000);
  EXPECT_EQ(game->replayFrames.back().lane[0], 1);
  laneHoldFrames.fill(0);
}

TEST(ReplayFrames, LoadedReplayOfTooManyFramesFillsTheTableOnly) {
  const int n = ReplayFile::kMaxFrames + 10;
  std::vector<ReplayFrame> frames(n);
  for (int i = 0; i < n; ++i) frames[i].tick = i;
  const auto fields = ReplayFile::Encrypt(frames.data(), n, {"A", 1, 500});
  ASSERT_TRUE(fields.has_value());
  auto game = std::make_unique<SceneGame>();
  game->SetReplayParams(fields->framesText, fields->framesIv, "Replayer", 1, 40);
  game->LoadReplay();
  EXPECT_EQ(game->replayMode, 2);
  EXPECT_EQ(game->replayFramesLoaded, ReplayFile::kMaxFrames);
  EXPECT_EQ(game->playerName, "Replayer");
  EXPECT_EQ(game->barWidth, ReplayFile::kMinBarWidth);

  // A judge tick past every frame: the walk ends at the last loaded frame.
  game->laneCount = 0;
  game->replayFrameIndex = ReplayFile::kMaxFrames - 5;
  game->judgeTick = 50000000;
  game->PlayBackReplay();
  EXPECT_EQ(game->replayFrameIndex, ReplayFile::kMaxFrames);
  EXPECT_EQ(game->judgeTick, ReplayFile::kMaxFrames - 1);
  laneHoldFrames = {3, 3, 3, 3, 3};
  game->PlayBackReplay();  // nothing left: every lane released
  EXPECT_EQ(game->replayFrameIndex, ReplayFile::kMaxFrames);
  for (int lane = 0; lane < 5; ++lane) EXPECT_EQ(laneHoldFrames[lane], 0);
}

TEST(ReplayFrames, DamagedReplayLoadsNoFrames) {
  auto game = std::make_unique<SceneGame>();
  game->SetReplayParams("AAAA", "00", "x", 0, 500);
  game->LoadReplay();
  EXPECT_EQ(game->replayMode, 2);
  EXPECT_EQ(game->replayFramesLoaded, 0);
  // Without SetReplayParams a play records.
  auto other = std::make_unique<SceneGame>();
  other->LoadReplay();
  EXPECT_EQ(other->replayMode, 1);
}

// While the judge tick stands at a recorded tick, that frame is replayed at
// every pass and a held lane counts up, so no second press is seen; when
// the tick moves on, the frames up to it are replayed in order.
TEST(ReplayFrames, PlaybackFollowsTheJudgeTick) {
  auto game = std::make_unique<SceneGame>();
  game->laneCount = 0;
  // The lane as recorded: pressed, then held for two passes, then released.
  for (int i = 0; i < 4; ++i) game->replayFrames[i] = {i < 2 ? 0 : 100, {i + 1, 0, 0, 0, 0}};
  game->replayFrames[3].lane[0] = 0;
  game->replayFramesLoaded = 4;
  laneHoldFrames.fill(0);
  game->judgeTick = 0;
  game->PlayBackReplay();
  EXPECT_EQ(laneHoldFrames[0], 1);
  EXPECT_EQ(game->replayFrameIndex, 0);
  game->PlayBackReplay();
  EXPECT_EQ(laneHoldFrames[0], 2);
  game->judgeTick = 100;
  game->PlayBackReplay();  // frames 0 and 1 (tick 0) replayed, index at frame 2
  EXPECT_EQ(game->replayFrameIndex, 2);
  EXPECT_EQ(laneHoldFrames[0], 4);
  EXPECT_EQ(game->judgeTick, 0);
  game->judgeTick = 100;
  game->PlayBackReplay();  // frame 2 stays: replayed once more
  EXPECT_EQ(laneHoldFrames[0], 5);
  // A tick past the last frame replays what is left.
  game->judgeTick = 160;
  game->PlayBackReplay();
  EXPECT_EQ(game->replayFrameIndex, 4);
  EXPECT_EQ(laneHoldFrames[0], 0);  // frame 3 released the lane
  laneHoldFrames.fill(0);
}

// A lane recorded as just pressed (1) is a press when its frame is first
// replayed, even where the lane was down before (the play saw a press
// there: another key of the row, or the auto player's tap inside its long
// note). A frame replayed again, also after the judge tick stepped back,
// presses and releases nothing; past the last frame every lane is up.
TEST(ReplayFrames, PlaybackPressesWhereTheRecordingPressed) {
  struct Case {
    const char* what;
    int32_t heldBefore;
    int32_t values[3];      // lane 0 of the frames at ticks 0, 100 and 200
    int32_t judgeTicks[5];  // of the passes
    int32_t held[5];        // laneHoldFrames[0] after each pass
  };
  // At ticks 0 to 300 the passes replay frame 0, frame 0 again, frame 1, frame 2.
  const Case cases[] = {
      {"pressed, held, released", 0, {1, 2, 0}, {0, 100, 200, 300, 400}, {1, 2, 3, 0, 0}},
      {"held, pressed again without a release", 0, {1, 5, 1}, {0, 100, 200, 300, 400},
       {1, 2, 3, 1, 0}},
      {"released, then pressed", 0, {3, 0, 1}, {0, 100, 200, 300, 400}, {1, 2, 0, 1, 0}},
      {"a press on a held lane, replayed again", 4, {1, 2, 2}, {0, 100, 200, 300, 400},
       {1, 2, 3, 4, 0}},
      // The last pass steps back to frame 0 and replays it once more.
      {"a press replayed again after the tick stepped back", 0, {1, 0, 0}, {0, 150, 10, 10, 10},
       {1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto game = std::make_unique<SceneGame>();
    game->laneCount = 0;
    for (int i = 0; i < 3; ++i) game->replayFrames[i] = {100 * i, {c.values[i], 0, 0, 0, 0}};
    game->replayFramesLoaded = 3;
    laneHoldFrames = {c.heldBefore, 0, 0, 0, 0};
    for (int pass = 0; pass < 5; ++pass) {
      game->judgeTick = c.judgeTicks[pass];
      game->PlayBackReplay();
      EXPECT_EQ(laneHoldFrames[0], c.held[pass]) << "pass " << pass;
    }
    if (std::string(c.what).find("stepped") != std::string::npos) {
      EXPECT_EQ(game->replayFrameIndex, 0);
    }
  }
  laneHoldFrames.fill(0);
}

}  // namespace
