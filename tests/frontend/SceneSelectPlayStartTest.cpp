// Starting a play: the check with the service before a play chosen in Speed,
// Ranking or the tutorial offer, the hand-over to the play scene and the
// change to it, the player's own replays, and the way back to the song.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SceneSelectFixture.h"
#include "app/Constants.h"
#include "app/Cryptography.h"
#include "play/PlaySceneTransitions.h"
#include "play/replay/ReplayFile.h"

namespace {

using selecttest::SceneSelectFixture;
using testpeer::Json;
using S = SceneSelect;

// Drives the selection scene with simulated keys and touches, then checks what a start of play
// leaves in three places: the SceneGame singleton, the scene change held in system_, and the
// service peer's request log. The helpers walk from song to difficulty to Speed. From there a test
// presses Return, which fills SceneGame and enters kSelectPrePlay, and runs frames until
// system_->changing shows that the check was answered. Own replays skip that check and ask for the
// change straight from the difficulty. Cases that must end the game run in a child process, so the
// scene of the test itself lives on.
class SceneSelectPlayStart : public SceneSelectFixture {
 protected:
  // Song, difficulty `chart`.
  void GoToDifficulty(const std::string& folder, int chart) {
    // The state is forced, so the walk starts the same way whatever state the scene was entered
    // in. The chart index is written after SelectSong, so whatever the song move left there is
    // replaced before Return is pressed.
    scene_->selectState = kSelectSong;
    SelectSong(folder);
    scene_->chartIndex = chart;
    Tap(S::kKeyReturn);
    ASSERT_EQ(scene_->selectState, kSelectDifficulty);
    ASSERT_EQ(scene_->chartIndex, chart);
  }
  // And on to Speed.
  void GoToSpeed(const std::string& folder, int chart) {
    // A failed ASSERT returns from the helper it stands in and not from the caller. Without this
    // wrapper, Return would still be pressed in a state that was never reached.
    ASSERT_NO_FATAL_FAILURE(GoToDifficulty(folder, chart));
    Tap(S::kKeyReturn);
    ASSERT_EQ(scene_->selectState, kSelectSpeed);
  }
  std::string CheckSent(size_t index = 0) {
    std::vector<Json> sent = Requests("PlayBeforeCheck");
    // A request that was not sent gives an empty string instead of a read past the end. It cannot
    // pass for a match, since Expected never returns an empty text.
    if (sent.size() <= index) return "";
    return sent[index]["plaintext"].str();
  }
  // Builds the text the check must carry, as name?value pairs joined by '|'. For sample_five in
  // Auto at width 650 it ends in "songfile?3_Expert.bms|barwidth?650|score_SHA256?" and the
  // digest. The archive name is filled in even for a song kept as a plain folder, where the digest
  // is empty. The width is read from Config at the time of the call, so a test must set it before
  // the play starts and leave it alone until the comparison.
  std::string Expected(const std::string& mode, const std::string& folder,
                       const std::string& file, const std::string& digest) {
    return "Auth?" + kPlayBeforeCheckAuth + "|mode?" + mode + "|score_archivefile?score/" +
           folder + ".kpd|songfolder?" + folder + "|songfile?" + file + "|barwidth?" +
           std::to_string(Singleton<Config>::get()->barWidth) + "|score_SHA256?" + digest;
  }
  // Writes the player's own replay file of a chart.
  void WriteReplay(const std::string& name, const std::string& player, int score, int barWidth) {
    ReplayFrame frames[3] = {{100, {1, 0, 0, 0, 0}}, {200, {2, 0, 0, 0, 0}}, {300, {}}};
    auto fields = ReplayFile::Encrypt(frames, 3, ReplayFile::Summary{player, score, barWidth});
    ASSERT_TRUE(fields);
    // The stream does not create folders, so "Replay" must exist before this is called. It is
    // closed when the helper returns, so the file is complete by the next key press.
    std::ofstream out(std::filesystem::path("Replay") / name, std::ios::binary);
    out << ReplayFile::JoinLine(*fields);
  }
};

TEST_F(SceneSelectPlayStart, SpeedReturnHandsOverTheChartChecksItAndChangesToThePlay) {
  EnterScene();
  Config* config = Singleton<Config>::get();
  config->barWidth = 650;
  scene_->autoPlayOn = true;
  GoToSpeed("sample_five", 2);
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->selectState, kSelectPrePlay);
  EXPECT_EQ(scene_->playCheck.mode, "Auto");
  SceneGame* game = Singleton<SceneGame>::get();
  EXPECT_TRUE(game->autoPlay);
  EXPECT_EQ(game->songFolder, "sample_five");
  EXPECT_EQ(game->chartFile, "3_Expert.bms");
  EXPECT_FALSE(game->hiSpeedMode);
  EXPECT_TRUE(game->movieEnabled);
  EXPECT_FALSE(game->touchPlay);
  EXPECT_EQ(game->songInfo.folder, "sample_five");
  EXPECT_EQ(game->songInfo.title, "Long Note Lullaby");

  // The answer comes from another process and takes a varying number of frames, so the test waits
  // for the result and not for a fixed count.
  ASSERT_TRUE(FramesUntil([&] { return system_->changing; }));
  // Once the change is asked for, the scene is back in Speed with its step cleared, so
  // kSelectPrePlay lasts no longer than the check.
  EXPECT_EQ(scene_->selectState, kSelectSpeed);
  EXPECT_EQ(scene_->prePlayStep, 0);
  EXPECT_EQ(system_->nextState, kSceneGame);
  EXPECT_EQ(system_->loader, &SelectToGameTransition);
  // The song is kept as an archive: its digest goes with the check.
  char digest[65] = {};
  // The buffer holds 64 hex digits and the terminator. The digest is computed from the file
  // itself, so the test holds for any content of the sample archive.
  ASSERT_EQ(Cryptography::Sha256File("score/sample_five.kpd", digest), 0);
  EXPECT_EQ(CheckSent(), Expected("Auto", "sample_five", "3_Expert.bms", digest));
  EXPECT_EQ(Requests("PlayBeforeCheck").size(), 1u);
  EXPECT_FALSE(save_->PlayToken.empty());
  EXPECT_TRUE(MessageBoxTexts().empty());
}

TEST_F(SceneSelectPlayStart, APlainSongFolderIsCheckedWithAnEmptyDigest) {
  AcceptNextCheck();
  EnterScene();
  GoToSpeed("sample_three", 0);
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->playCheck.mode, "Play");
  ASSERT_TRUE(FramesUntil([&] { return system_->changing; }));
  EXPECT_EQ(CheckSent(), Expected("Play", "sample_three", "1_Easy.bms", ""));
}

TEST_F(SceneSelectPlayStart, ThePlayIsEnteredAndTheSongComesBackWithItsPreview) {
  AcceptNextCheck();
  EnterScene();
  GoToSpeed("sample_four", 1);
  Tap(S::kKeyReturn);
  ASSERT_TRUE(FramesUntil([&] { return system_->changing; }));
  // The change is asked for first and the state follows when the transition has done its work,
  // hence a second wait with its own limit of 600 frames.
  ASSERT_TRUE(FramesUntil([&] { return system_->state == kSceneGame; }, 600));
  gameEntered_ = true;
  SceneGame* game = Singleton<SceneGame>::get();
  EXPECT_TRUE(game->resourcesLoaded);
  EXPECT_EQ(game->chartFile, "2_Standard.bms");
  // Leaving: the preview and the touch areas are gone, the resources released (memory mode 1).
  EXPECT_TRUE(scene_->previewSoundTable.empty());
  EXPECT_FALSE(scene_->resourcesLoaded);
  EXPECT_EQ(system_->touchGuideImage, 0);

  // Esc of the play: back to the song, whose preview starts on the first frame.
  system_->ChangeScene(kSceneSelect, &GameToSelectTransition);
  gameEntered_ = false;
  ASSERT_TRUE(FramesUntil([&] { return system_->state == kSceneSelect; }, 600));
  EXPECT_TRUE(scene_->resourcesLoaded);
  EXPECT_EQ(scene_->selectState, kSelectSong);
  EXPECT_EQ(scene_->chartIndex, 1);
  EXPECT_EQ(scene_->SelectedInfo()->folder, "sample_four");
  EXPECT_EQ(scene_->previewPath, "score\\sample_four\\music.ogg");
  EXPECT_GT(scene_->PreviewSound(), 0);
}

TEST_F(SceneSelectPlayStart, OwnReplaysStartWithoutACheckAndMissingOnesWarn) {
  EnterScene();
  ASSERT_NO_FATAL_FAILURE(GoToDifficulty("sample_four", 2));

  // No file yet: warning 2017, nothing else.
  Tap(S::kKeyN);
  ASSERT_EQ(MessageBoxTexts().size(), 1u);
  // rfind with position 0 can match at the start alone, so a result of 0 means the text begins
  // with this code.
  EXPECT_EQ(MessageBoxTexts()[0].rfind("ErrorCode:2017\n", 0), 0u) << MessageBoxTexts()[0];
  EXPECT_FALSE(system_->changing);
  // A damaged file is no replay either.
  std::filesystem::create_directories("Replay");
  {
    // Three fields stand where a replay line has four: frames, their IV, summary and its IV. The
    // inner block closes the stream, so the text is on disk before the key is pressed.
    std::ofstream out("Replay/sample_four_2_select01_hiscore.rep");
    out << "only,three,fields";
  }
  Tap(S::kKeyH);
  EXPECT_EQ(MessageBoxTexts().size(), 2u);
  EXPECT_FALSE(system_->changing);

  // The file name carries the difficulty number and the account ID.
  WriteReplay("sample_four_2_select01_newest.rep", "rival", 912345, 850);
  // The 2 in the file name is the zero-based chart index, not the number in "3_Expert.bms". N
  // reads the "newest" file and H the "hiscore" one.
  Tap(S::kKeyN);
  EXPECT_EQ(MessageBoxTexts().size(), 2u);
  ASSERT_TRUE(system_->changing);
  EXPECT_EQ(system_->nextState, kSceneGame);
  EXPECT_EQ(system_->loader, &SelectToGameTransition);
  EXPECT_EQ(scene_->selectState, kSelectDifficulty);
  SceneGame* game = Singleton<SceneGame>::get();
  EXPECT_TRUE(game->replayGiven);
  EXPECT_EQ(game->replayPlayerName, "rival");
  EXPECT_EQ(game->replayScore, 912345);
  EXPECT_EQ(game->replayBarWidth, 850);
  EXPECT_FALSE(game->autoPlay);
  EXPECT_EQ(game->chartFile, "3_Expert.bms");
  ReplayFrame frames[4];
  // The buffer has room for four frames, so a result of 3 is the number stored and not the
  // buffer's limit.
  EXPECT_EQ(ReplayFile::DecodeFrames(game->replayFramesText, game->replayFramesIv, frames, 4), 3);
  EXPECT_EQ(frames[1].tick, 200);
  // Gives a check that was wrongly started a few frames to reach the log before its absence is
  // tested.
  Frames(5);
  EXPECT_TRUE(Requests("PlayBeforeCheck").empty());
}

// A replay file as our writer leaves it after a play (a judge pass every 40
// ticks, lanes pressed and held now and then), each time changed in one byte:
// where the frames no longer read it is no replay (the play would show the
// summary's score over every lane released); a change the frames survive
// plays it as written.
TEST_F(SceneSelectPlayStart, AnOwnReplayWhoseFramesDoNotReadIsRefused) {
  std::vector<ReplayFrame> frames(2000);
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
    frames[i].tick = i * 40;
    for (int lane = 0; lane < 5; ++lane) {
      // Each lane runs through a cycle of 24 frames, shifted by 7 per lane, and is nonzero for
      // five of them with values 1 to 5. Frame 3, at tick 120, gives phases 3, 10, 17, 0 and 7, so
      // its lanes are {4, 0, 0, 1, 0}.
      const int phase = (i + lane * 7) % 24;
      frames[i].lane[lane] = phase < 5 ? phase + 1 : 0;
    }
  }
  const auto fields = ReplayFile::Encrypt(frames.data(), static_cast<int>(frames.size()),
                                          ReplayFile::Summary{"Aoi", 725000, 500});
  ASSERT_TRUE(fields);
  const std::string line = ReplayFile::JoinLine(*fields);
  // The offsets follow the order in which JoinLine writes the fields, with one separator after
  // each. If that order or the separator changes, the cases below hit other fields than they name.
  const size_t framesIvAt = fields->framesText.size() + 1;
  const size_t summaryAt = framesIvAt + fields->framesIv.size() + 1;
  const size_t summaryIvAt = summaryAt + fields->summaryText.size() + 1;
  // Fresh IVs hold a letter but once in millions of runs.
  const size_t framesLetter = fields->framesIv.find_first_of("abcdef");
  const size_t summaryLetter = fields->summaryIv.find_first_of("abcdef");
  // Without a letter the position would be npos, and the offsets built from it would point nowhere
  // useful.
  ASSERT_NE(framesLetter, std::string::npos);
  ASSERT_NE(summaryLetter, std::string::npos);
  // Picks a character that differs from the present one and is still valid Base64, so the case
  // tests changed data and not a foreign character. otherHex does the same for hex digits, while
  // upper keeps the digit's value and changes its case alone, which is why those cases still play.
  const auto otherBase64 = [&](size_t at) { return line[at] == 'A' ? 'B' : 'A'; };
  const auto otherHex = [&](size_t at) { return line[at] == '0' ? '1' : '0'; };
  const auto upper = [&](size_t at) { return static_cast<char>(line[at] - 'a' + 'A'); };
  struct Case {
    const char* what;
    size_t at;
    char to;
    bool plays;
  };
  // The frames' text ends two places before framesIvAt, so this is the eleventh character from its
  // end, clear of the '=' padding, of which Base64 has at most two.
  const size_t middle = framesIvAt / 2, lastBlock = framesIvAt - 12;
  const Case cases[] = {
      {"the first byte of the frames", 0, otherBase64(0), false},
      {"a byte in the middle of the frames", middle, otherBase64(middle), false},
      {"a byte of the frames' last block", lastBlock, otherBase64(lastBlock), false},
      {"a digit of the frames' IV", framesIvAt + 5, otherHex(framesIvAt + 5), false},
      {"a byte of the summary", summaryAt + 2, otherBase64(summaryAt + 2), false},
      {"a letter of the frames' IV in upper case", framesIvAt + framesLetter,
       upper(framesIvAt + framesLetter), true},
      {"a letter of the summary's IV in upper case", summaryIvAt + summaryLetter,
       upper(summaryIvAt + summaryLetter), true},
  };
  EnterScene();
  ASSERT_NO_FATAL_FAILURE(GoToDifficulty("sample_four", 2));
  std::filesystem::create_directories("Replay");
  SceneGame* game = Singleton<SceneGame>::get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the whole line, so a file carries one change and never those of
    // earlier cases.
    std::string damaged = line;
    ASSERT_NE(damaged[c.at], c.to);
    damaged[c.at] = c.to;
    // The stream is a temporary that closes at the end of this statement, before N is pressed.
    // Truncation removes the file of the case before.
    std::ofstream(std::filesystem::path("Replay") / "sample_four_2_select01_newest.rep",
                  std::ios::binary | std::ios::trunc)
        << damaged;
    game->replayGiven = false;
    // Boxes add up over the cases, so each one is judged by the growth from here.
    const size_t boxes = MessageBoxTexts().size();
    Tap(S::kKeyN);
    if (!c.plays) {
      ASSERT_EQ(MessageBoxTexts().size(), boxes + 1);
      EXPECT_EQ(MessageBoxTexts().back().rfind("ErrorCode:2017\n", 0), 0u);
      EXPECT_FALSE(system_->changing);
      EXPECT_FALSE(game->replayGiven);
      EXPECT_EQ(scene_->selectState, kSelectDifficulty);
      continue;
    }
    EXPECT_EQ(MessageBoxTexts().size(), boxes);
    EXPECT_TRUE(system_->changing);
    EXPECT_TRUE(game->replayGiven);
    EXPECT_EQ(game->replayScore, 725000);
    std::vector<ReplayFrame> back(frames.size());
    EXPECT_EQ(ReplayFile::DecodeFrames(game->replayFramesText, game->replayFramesIv, back.data(),
                                       static_cast<int>(back.size())),
              2000);
    // Back to the difficulty for the next file.
    ResetSystem();
    // A change left over from one playing case would let the next one pass without a start of its
    // own, so system and input are put back first.
    Singleton<InputManager>::get()->mode = kInputModeAll;
  }
  Frames(5);
  EXPECT_TRUE(Requests("PlayBeforeCheck").empty());
}

TEST_F(SceneSelectPlayStart, ARankingEntryIsReplayedAfterTheCheck) {
  ReplayFrame frames[2] = {{50, {1, 0, 0, 0, 0}}, {90, {}}};
  auto fields = ReplayFile::Encrypt(frames, 2, ReplayFile::Summary{"top", 999000, 700});
  ASSERT_TRUE(fields);
  // Both entries belong to the same chart, and the second has no replay data. The encrypted fields
  // are placed in the JSON as they are, because Base64 and hex hold nothing that needs escaping.
  ASSERT_TRUE(peer_->Seed(
      "\"rankings\": [{\"folder\": \"sample_four\", \"file\": \"2_Standard.bms\", \"score\": "
      "999000, \"name\": \"top\", \"clear_state\": 2, \"date\": \"2024/05/01 12:00\", "
      "\"pfantastic\": 400, \"fantastic\": 20, \"great\": 3, \"bad\": 0, \"miss\": 0, "
      "\"replay\": \"" + fields->framesText + "\", \"replay_iv\": \"" + fields->framesIv +
      "\", \"barwidth\": 700}, {\"folder\": \"sample_four\", \"file\": \"2_Standard.bms\", "
      "\"score\": 800000, \"name\": \"second\", \"barwidth\": 20}]"));
  AcceptNextCheck();
  EnterScene();
  ASSERT_NO_FATAL_FAILURE(GoToDifficulty("sample_four", 1));
  Tap(S::kKeyR);
  ASSERT_TRUE(FramesUntil([&] { return scene_->selectState == kSelectRanking; }));
  ASSERT_EQ(Singleton<RankingData>::get()->detailRankings.size(), 2u);

  // The second row: its speed comes from the service and is kept in range.
  Tap(S::kKeyDown);
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->selectState, kSelectPrePlay);
  SceneGame* game = Singleton<SceneGame>::get();
  EXPECT_EQ(game->replayPlayerName, "second");
  // The entry was seeded with 20, so the value was raised to the lower bound of 100.
  EXPECT_EQ(game->replayBarWidth, 100);

  // Back to the first row (the check of the second was never sent).
  scene_->selectState = kSelectRanking;
  Tap(S::kKeyUp);
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->selectState, kSelectPrePlay);
  EXPECT_EQ(scene_->playCheck.mode, "Replay");
  // SceneGame still held the second row's values, so these checks also prove that the new choice
  // replaced them, for instance width 100 by 700.
  EXPECT_TRUE(game->replayGiven);
  EXPECT_EQ(game->replayPlayerName, "top");
  EXPECT_EQ(game->replayScore, 999000);
  EXPECT_EQ(game->replayBarWidth, 700);
  EXPECT_EQ(game->replayFramesText, fields->framesText);
  EXPECT_EQ(game->replayFramesIv, fields->framesIv);
  EXPECT_FALSE(game->autoPlay);
  ASSERT_TRUE(FramesUntil([&] { return system_->changing; }));
  // The width expected here is the player's own from Config, not the 700 of the replayed entry.
  EXPECT_EQ(CheckSent(), Expected("Replay", "sample_four", "2_Standard.bms", ""));
}

TEST_F(SceneSelectPlayStart, TheTutorialOfferPlaysTheTutorialChart) {
  AcceptNextCheck();
  // Cleared before EnterScene, because the scene looks at the flag on entry to decide whether to
  // make the offer.
  save_->tutorialDisplayed = 0;
  EnterScene();
  ASSERT_EQ(scene_->selectState, kSelectTutorial);
  Tap(S::kKeyReturn);
  Tap(S::kKeyReturn);
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->tutorialStep, 3);
  EXPECT_TRUE(system_->message.empty());
  Tap(S::kKeyReturn);
  EXPECT_EQ(scene_->tutorialStep, 4);
  ASSERT_FALSE(system_->message.empty());
  EXPECT_EQ(system_->firstButtonText, "プレイ");
  EXPECT_EQ(system_->choice, System::kChoiceFirst);
  Tap(S::kKeyReturn);  // closes the dialog with its first button
  // The key press answers the dialog; the scene acts on the answer in the frame after.
  Frame();
  EXPECT_EQ(scene_->selectState, kSelectPrePlay);
  EXPECT_TRUE(save_->tutorialDisplayed);
  EXPECT_EQ(scene_->tutorialStep, 0);
  SceneGame* game = Singleton<SceneGame>::get();
  EXPECT_EQ(game->songFolder, kTutorialFolderKeys);
  EXPECT_EQ(game->chartFile, kTutorialChartFile);
  EXPECT_FALSE(game->touchPlay);
  // The check names the tutorial chart, not the one under the cursor.
  ASSERT_TRUE(FramesUntil([&] { return system_->changing; }));
  EXPECT_EQ(CheckSent(), Expected("Play", kTutorialFolderKeys, kTutorialChartFile, ""));
}

TEST_F(SceneSelectPlayStart, ATouchOnTheOfferChoosesTheTouchTutorial) {
  save_->tutorialDisplayed = 0;
  EnterScene();
  scene_->tutorialStep = 3;
  // The touch takes the place of Return at step 3 and decides which tutorial is offered. The
  // dialog is then confirmed by key, and the touch chart is still the one played.
  Touch(640, 700);
  EXPECT_TRUE(tutorialByTouch);
  ASSERT_EQ(scene_->tutorialStep, 4);
  Tap(S::kKeyReturn);
  Frame();
  EXPECT_EQ(Singleton<SceneGame>::get()->songFolder, kTutorialFolderTouch);
  EXPECT_TRUE(Singleton<SceneGame>::get()->touchPlay);
}

TEST_F(SceneSelectPlayStart, SkippingTheTutorialSetsTheFlagAndShowsTheGenres) {
  save_->tutorialDisplayed = 0;
  EnterScene();
  scene_->tutorialStep = 3;
  Tap(S::kKeyReturn);
  ASSERT_EQ(scene_->tutorialStep, 4);
  Tap(S::kKeyRight);
  EXPECT_EQ(system_->choice, System::kChoiceSecond);
  Tap(S::kKeyReturn);
  Frame();
  EXPECT_EQ(scene_->tutorialStep, 5);
  EXPECT_EQ(system_->firstButtonText, "GO!");
  EXPECT_TRUE(system_->secondButtonText.empty());
  // The flag stays clear while the closing dialog is open and is set when that dialog is answered.
  EXPECT_FALSE(save_->tutorialDisplayed);
  Tap(S::kKeyReturn);
  Frame();
  EXPECT_EQ(scene_->selectState, kSelectGenre);
  EXPECT_EQ(scene_->tutorialStep, 0);
  EXPECT_TRUE(save_->tutorialDisplayed);
  // Once set, the next entry keeps the state.
  scene_->Enter();
  EXPECT_EQ(scene_->selectState, kSelectGenre);
}

TEST_F(SceneSelectPlayStart, ARefusedCheckEndsTheGameOnceItsDialogCloses) {
  // The seeded digest is 64 times 'c', which the real archive does not have, so the service
  // refuses the chart.
  ASSERT_TRUE(peer_->Seed(
      "\"charts\": [{\"folder\": \"sample_five\", \"sha256\": \"" + std::string(64, 'c') +
      "\"}]"));
  EnterScene();
  GoToSpeed("sample_five", 0);
  // The child never reaches TearDown, so it removes its copy of the files itself. The code tells
  // which step failed: 98 no dialog, 97 another text, 96 a wrong step or a change begun, 95 the
  // game still running after the dialog closed.
  auto fail = [](int code) {
    selecttest::RemoveCopy();
    std::exit(code);
  };
  // The block runs in a child process, so the exit handler and the ended game do not touch this
  // one.
  EXPECT_EXIT(
      {
        KitSetExitHandler(&selecttest::CleanExit);
        Tap(S::kKeyReturn);
        if (!FramesUntil([&] { return !system_->message.empty(); })) fail(98);
        if (system_->message.find("譜面データが破損している可能性があります。") != 0) fail(97);
        if (scene_->prePlayStep != 3 || system_->changing) fail(96);
        Frames(3);
        Tap(S::kKeyReturn);
        Frames(3);
        fail(95);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SceneSelectPlayStart, AMissingTutorialSongEndsTheGame) {
  save_->tutorialDisplayed = 0;
  EnterScene();
  scene_->tutorialStep = 3;
  const int song = SongIndex(kTutorialFolderKeys);
  // Guards the index used in the child below, since a song that is not found has no place in the
  // table.
  ASSERT_GE(song, 0);
  // The folder is renamed in the child's memory alone. The first Return opens the dialog and the
  // second chooses to play. Exit code 99 means that the game went on. In the pattern a dot matches
  // any character, so it fits either path separator after T000002.
  EXPECT_EXIT(
      {
        KitSetExitHandler(&selecttest::CleanExit);
        scene_->songTable.songInfos[song].folder = "gone";
        Tap(S::kKeyReturn);
        Tap(S::kKeyReturn);
        Frames(2);
        selecttest::RemoveCopy();
        std::exit(99);
      },
      ::testing::ExitedWithCode(1), "ErrorCode:2012 .*T000002.1_Easy.bms");
}

}  // namespace
