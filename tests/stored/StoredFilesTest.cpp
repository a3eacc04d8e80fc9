// Files an earlier build wrote (tests/stored/files, made once by
// make/MakeStoredFiles.cpp): this build's readers must still read each as
// StoredValues.h says. A change of a format that leaves them unreadable
// fails here, however well the new writer and reader agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/Config.h"
#include "online/LoginKeyFile.h"
#include "online/PendingPlay.h"
#include "online/SaveData.h"
#include "play/replay/ReplayFile.h"
#include "play/SceneGame.h"
#include "stored/StoredValues.h"

namespace {

namespace fs = std::filesystem;

// A copy of the stored files made the working folder, the application-data
// folder below it: a reader that rewrote a file (the settings on a bad
// value) would change the copy, never the stored file.
class StoredFiles : public ::testing::Test {
 protected:
  // The copy comes first, so the tests open their files by relative paths such as "save.xml", and
  // XDG_DATA_HOME then names the appdata folder inside that same copy.
  void SetUp() override {
    fs::copy(fs::path(LUMAVALE_SOURCE_DIR) / "tests" / "stored" / "files", folder_.path(),
             fs::copy_options::recursive);
    // The old value goes into a string because the setenv below may invalidate the pointer getenv
    // returned. An empty optional stands for a variable that was not set, which differs from one
    // set to an empty string.
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) oldDataHome_ = old;
    setenv("XDG_DATA_HOME", (folder_.path() / stored::kAppData).c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset before the test is removed again, not left empty, so later tests
    // in the process see the environment they started with.
    if (oldDataHome_) setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  static std::string Read(const char* file) { return apptest::ReadFile(file); }

  // Members are destroyed in reverse order, so harness_ ends while folder_ still exists.
  apptest::ScopedWorkFolder folder_;
  apptest::ScopedHarness harness_;
  std::optional<std::string> oldDataHome_;
};

// Compares decoded frames with stored::Frame, computed anew for each index. Frame 4, for example,
// has tick 12 + 4 * 37 = 160, and only lane 2 is set, since (4 + 2) % 3 is 0, to 4 % 5 + 1 = 5.
void ExpectTheFrames(const ReplayFrame* frames, int count) {
  // The count is checked before the loop so that no frame past the decoded ones is read. A failed
  // ASSERT leaves only this helper, not the test, so both tests call it last.
  ASSERT_EQ(count, stored::kFrameCount);
  for (int i = 0; i < count; ++i) {
    const ReplayFrame want = stored::Frame(i);
    EXPECT_EQ(frames[i].tick, want.tick) << "frame " << i;
    for (int lane = 0; lane < 5; ++lane)
      EXPECT_EQ(frames[i].lane[lane], want.lane[lane]) << "frame " << i << " lane " << lane;
  }
}

TEST_F(StoredFiles, TheReplayReadsAsSelectionAndThePlayReadIt) {
  const std::string stem =
      ReplayFile::Stem(stored::kSongFolder, stored::kDifficulty, stored::kAccountId);
  // The stem is built with a backslash while the stored file lies under "Replay/", so the read
  // below succeeds only if the reader turns the separator into the system's.
  ASSERT_EQ(stem + ReplayFile::kNewestSuffix, "Replay\\stored_song_2_stored01_newest.rep");
  const std::optional<ReplayFile::Fields> fields = ReplayFile::Read(stem + ReplayFile::kNewestSuffix);
  ASSERT_TRUE(fields.has_value());
  // The summary has its own text and IV, apart from the frames. The player name holds a ',', so it
  // must come back whole and not be cut there.
  const std::optional<ReplayFile::Summary> summary =
      ReplayFile::DecryptSummary(fields->summaryText, fields->summaryIv);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->playerName, stored::kPlayerName);
  EXPECT_EQ(summary->score, stored::kScore);
  EXPECT_EQ(summary->barWidth, stored::kBarWidth);

  // The play scene's playback: the frames, the player and the speed.
  auto game = std::make_unique<SceneGame>();
  // The frames are handed over still encoded, with their IV, while the summary's values are
  // already decrypted. LoadReplay decodes what is set here, so this call has to come before it.
  game->SetReplayParams(fields->framesText, fields->framesIv, summary->playerName, summary->score,
                        summary->barWidth);
  game->LoadReplay();
  EXPECT_EQ(game->replayMode, 2);
  EXPECT_EQ(game->playerName, stored::kPlayerName);
  EXPECT_EQ(game->barWidth, stored::kBarWidth);
  ExpectTheFrames(game->replayFrames.data(), game->replayFramesLoaded);
}

TEST_F(StoredFiles, TheSettingsLoadWithEveryValue) {
  Config config;
  try {
    config.Load();
  } catch (const apptest::ExitCalled& e) {
    // FAIL returns from the test, so the checks below never run on half-loaded settings. The
    // file's text is printed as it stands after the load.
    FAIL() << "the settings were refused (exit " << e.code << "):\n" << Read(stored::kSettingsFile);
  }
  // A message box would show that the load complained about a value even though it did not exit.
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  // The stored values differ from the defaults, so a key the reader skipped shows up as a mismatch
  // here.
  EXPECT_EQ(config.window_mode, stored::kWindowMode);
  EXPECT_EQ(config.window_sizeX, stored::kWindowWidth);
  EXPECT_EQ(config.window_sizeY, stored::kWindowHeight);
  EXPECT_DOUBLE_EQ(config.delaytiming, stored::kDelayTiming);
  EXPECT_EQ(config.bgm, stored::kBgm);
  EXPECT_EQ(config.se, stored::kSe);
  EXPECT_EQ(config.barWidth, stored::kBarWidth);
  EXPECT_EQ(config.skin, stored::kSkin);
  EXPECT_EQ(config.seNo, stored::kSeNo);
  EXPECT_EQ(config.SePfFChange, stored::kSePfFChange);
  EXPECT_EQ(config.noticeNote, stored::kNoticeNote);
  EXPECT_EQ(config.SystemInfomation, stored::kSystemInformation);
  // The keys only the rewrite writes, at their defaults.
  const Config defaults;
  // The comparison is with a Config that was never loaded, so it follows the defaults when they
  // change.
  EXPECT_EQ(config.fpsmode, defaults.fpsmode);
  EXPECT_EQ(config.memorymode, defaults.memorymode);
  EXPECT_EQ(config.videoQuality, defaults.videoQuality);
  EXPECT_FALSE(config.GuestMode);
}

TEST_F(StoredFiles, TheAutoLoginFileGivesTheAccount) {
  // Checked first, so a missing or moved file is told apart from one that can't be decoded.
  ASSERT_TRUE(fs::is_regular_file(stored::kLoginKeyFile));
  // The password's ',' splits it: the callers join what follows the ID.
  EXPECT_EQ(ReadLoginKey(), (std::vector<std::string>{stored::kAccountId, "pass", "word9"}));
}

TEST_F(StoredFiles, TheKeptPlayGivesItsRegistrationAndSave) {
  ASSERT_TRUE(fs::is_regular_file(stored::kKeptPlayFile));
  // The reader finds the file from the account ID alone: "stored01" in hex is 73746f7265643031,
  // the name checked above.
  const std::optional<PendingPlay> play = PendingPlay::Read(stored::kAccountId);
  ASSERT_TRUE(play.has_value());
  EXPECT_EQ(play->accountId, stored::kAccountId);
  // The play was kept and never sent, so no try is counted and its score still waits.
  EXPECT_EQ(play->tries, 0);
  EXPECT_TRUE(play->scorePending);
  EXPECT_EQ(play->entry.songFolder, stored::kSongFolder);
  EXPECT_EQ(play->entry.songFile, stored::kChartFile);
  EXPECT_EQ(play->entry.score, stored::kScore);
  EXPECT_EQ(play->entry.clearState, stored::kClearState);
  EXPECT_EQ(play->entry.pFantastic, stored::kPFantastic);
  EXPECT_EQ(play->entry.fantastic, stored::kFantastic);
  EXPECT_EQ(play->entry.great, stored::kGreat);
  EXPECT_EQ(play->entry.bad, stored::kBad);
  EXPECT_EQ(play->entry.miss, stored::kMiss);
  EXPECT_DOUBLE_EQ(play->entry.level, stored::kLevel);
  EXPECT_EQ(play->entry.touchMode, stored::kTouchMode);
  EXPECT_EQ(play->entry.hiSpeed, stored::kHiSpeed);
  EXPECT_EQ(play->restartCount, stored::kRestartCount);
  EXPECT_EQ(play->barWidth, stored::kBarWidth);
  // The token and the tutorial flag were set on the SaveData that kept the play, not on its
  // RankingEntry.
  EXPECT_EQ(play->playToken, stored::kPlayToken);
  EXPECT_EQ(play->savePending, stored::kSavePending);
  EXPECT_EQ(play->tutorialDisplayed, stored::kTutorialDisplayed);

  // Its verification is the replay's frames ("<text>,<IV>"), still readable.
  const std::string& data = play->entry.replayData;
  const size_t comma = data.find(',');
  // Without a comma the split would go wrong unnoticed: npos + 1 wraps to 0, and both substr calls
  // would give the whole text.
  ASSERT_NE(comma, std::string::npos) << data;
  // One place more than the 64 frames expected, so a surplus frame can show as a count of 65
  // instead of being hidden by a full buffer.
  std::vector<ReplayFrame> frames(stored::kFrameCount + 1);
  const int count = ReplayFile::DecodeFrames(data.substr(0, comma), data.substr(comma + 1),
                                             frames.data(), static_cast<int>(frames.size()));
  ExpectTheFrames(frames.data(), count);
}

TEST_F(StoredFiles, TheSaveDocumentGivesTheAccountsRecords) {
  const std::string text = Read(stored::kSaveDocumentFile);
  ASSERT_TRUE(SaveData::IsReadableSaveDataXml(text)) << text;
  EXPECT_EQ(SaveData::SaveDataXmlUserId(text), stored::kAccountId);
  SaveData save;
  // The caller supplies the user name, and save.UserName must come out equal to it.
  ASSERT_TRUE(save.ParseSaveDataXml(text, stored::kUserName));
  EXPECT_EQ(save.UserName, stored::kUserName);
  // The rating has six decimals and the comparison allows only a few units in the last place, so a
  // document that rounded it to 1234.57 would fail.
  EXPECT_DOUBLE_EQ(save.Rating, stored::kRating);
  EXPECT_EQ(save.tutorialDisplayed != 0, stored::kTutorialDisplayed);
  // Two songs were recorded, so a lost or doubled record fails before the lookups.
  ASSERT_EQ(save.playData.size(), 2u);
  const PlayDataInfo played = save.GetPlayData(stored::kSongFolder, stored::kChartFile);
  EXPECT_EQ(played.HIScore, stored::kScore);
  EXPECT_EQ(played.ClearState, stored::kClearState);
  EXPECT_EQ(played.istouchMode, stored::kTouchMode ? 1 : 0);
  // This record differs from the first in score, clear state and touch mode, so a lookup that
  // returned the wrong one fails. Its clear state of -1 also shows that the sign is kept.
  const PlayDataInfo other = save.GetPlayData(stored::kOtherFolder, stored::kOtherChart);
  EXPECT_EQ(other.HIScore, stored::kOtherScore);
  EXPECT_EQ(other.ClearState, stored::kOtherClearState);
  EXPECT_EQ(other.istouchMode, 0);
}

}  // namespace
