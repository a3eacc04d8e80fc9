// The change from a finished play to the result against the local service
// peer: the score registration sent until it is accepted, then the account
// save until it succeeds, and only then the result scene entered; auto plays
// and replays register nothing but still save what an earlier play left.
// A play whose answer ends the game is kept and sent after the next login.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "PlaySession.h"
#include "app/DialogHelper.h"
#include "online/PendingPlay.h"
#include "online/PlayBeforeCheckRequest.h"
#include "play/PlaySceneTransitions.h"
#include "play/replay/ReplayFile.h"
#include "support/ServicePeer.h"

namespace {

using testpeer::Json;
using testpeer::ServicePeer;

constexpr const char* kAccount = "result01";
constexpr const char* kSessionKey = "0123456789abcdef0123456789abcdef";
const std::string kSha(64, 'c');

class ResultPeer : public playtest::PlaySession {
 protected:
  void SetUp() override {
    PlaySession::SetUp();
    if (IsSkipped()) return;
    peer_ = ServicePeer::Get();
    if (!peer_) GTEST_SKIP() << "the service peer is not running";
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Seed(
        std::string("\"wipe\": true, \"accounts\": [{\"account_id\": \"") + kAccount +
        "\", \"password\": \"password01\", \"name\": \"tester\", "
        "\"agreed\": true, \"session_key\": \"" +
        kSessionKey + "\"}], \"charts\": [{\"folder\": \"sample_three\", \"sha256\": \"" + kSha +
        "\"}]"));
    ASSERT_TRUE(peer_->ClearLog());
    save_ = Singleton<SaveData>::get();
    save_->AccountID = kAccount;
    save_->MyKey = kSessionKey;
    save_->UserName = "tester";
    save_->Rating = 1.5;
    Singleton<Config>::get()->memorymode = 2;
  }

  // The play-before check of a play, which leaves its token with the account.
  void CheckBeforePlay() {
    PlayBeforeCheckRequest check;
    check.SetMode("Play");
    check.SendCheck("score/sample_three.kpd", "sample_three", "1_Easy.bms",
                    Singleton<Config>::get()->barWidth, kSha);
    for (int i = 0; i < 1000 && !check.IsDone(); ++i) {
      check.RecvCheck();
      KitHarnessWaitForWork();
    }
    ASSERT_TRUE(check.IsDone());
    ASSERT_FALSE(check.IsRefused());
    ASSERT_FALSE(save_->PlayToken.empty());
  }

  // What the end of a play hands to the result scene.
  void HandOver(bool autoPlay, bool replay, bool saveNeeded) {
    RankingEntry entry("tester", "sample_three", "1_Easy.bms", 912345, 1, 60, 20, 5, 2, 3, "", 4.0,
                       false, false);
    Singleton<SceneResult>::get()->SetPlayResult(entry, autoPlay, replay, "Triad Breeze", 0, "", 2,
                                                 1.5, "", 0);
    Singleton<SceneGame>::get()->saveNeeded = saveNeeded;
  }

  // Runs the loader as System does, one call a frame, until it reports the
  // change done; the states seen after each call.
  std::vector<int> RunLoader() {
    std::vector<int> states;
    bool done = GameToResultTransition(true);
    states.push_back(GameToResultState);
    for (int i = 0; i < 1000 && !done; ++i) {
      KitHarnessWaitForWork();  // the registration and the save, however slow the peer
      done = GameToResultTransition(false);
      if (states.back() != GameToResultState) states.push_back(GameToResultState);
    }
    resultEntered_ = done;
    EXPECT_TRUE(done) << "the result was not entered after 1000 calls";
    return states;
  }

  int Sent(const std::string& endpoint) const {
    const Json log = testpeer::ParseJson(peer_->Log());
    const std::vector<Json>& entries = log["entries"].items;
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const Json& e) {
      return e["endpoint"].str() == endpoint;
    }));
  }

  // The endpoints of the requests the peer received, in order.
  std::vector<std::string> Endpoints() const {
    std::vector<std::string> names;
    const Json log = testpeer::ParseJson(peer_->Log());
    for (const Json& e : log["entries"].items) names.push_back(e["endpoint"].str());
    return names;
  }

  size_t Rows(const std::string& table) const {
    return testpeer::ParseJson(peer_->State(table))["rows"].size();
  }

  // Logs the account in as the title does, polling once a frame.
  int32_t LogIn() {
    save_->Login(kAccount, "password01");
    int32_t answer = 0;
    for (int i = 0; i < 30000 && (answer = save_->Load_Wait()) == 0; ++i) ::usleep(1000);
    return answer;
  }

  static std::string KeptPlayFile() { return KitHostPath(PendingPlay::PathFor(kAccount)); }

  // The boxes shown, less the network retry question: a peer slow to answer
  // on a loaded machine may be asked for again (the scripted answer is yes).
  static std::vector<std::string> BoxesBesideRetries() {
    std::vector<std::string> texts;
    for (const KitMessageBoxRecord& box : KitHarnessMessageBoxes())
      if (box.text.rfind("ErrorCode:6002\n", 0) != 0) texts.push_back(KitCp932ToUtf8(box.text));
    return texts;
  }

  ServicePeer* peer_ = nullptr;
  SaveData* save_ = nullptr;
};

TEST_F(ResultPeer, RefusedRegistrationAndSaveAreSentAgainBeforeTheResult) {
  CheckBeforePlay();
  HandOver(false, false, true);
  ASSERT_TRUE(peer_->Code("ScoreRegister", 999, 3));
  ASSERT_TRUE(peer_->Code("AccountSave", 999, 1));
  const std::vector<int> states = RunLoader();

  // Three refusals, each sent again on the next frame, then the save, sent
  // again once; the registration is not repeated for the save's refusal.
  EXPECT_EQ(states, (std::vector<int>{1, 99, 1, 99, 1, 99, 1, 2, 3, 2, 3}));
  EXPECT_EQ(Sent("ScoreRegister"), 4);
  EXPECT_EQ(Sent("AccountSave"), 2);
  EXPECT_FALSE(Singleton<SceneGame>::get()->saveNeeded);
  // Each refusal asked whether to send again (the scripted answer is yes).
  const std::vector<KitMessageBoxRecord> boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  for (const KitMessageBoxRecord& box : boxes)
    EXPECT_EQ(box.text.rfind("ErrorCode:3005\n", 0), 0u) << KitCp932ToUtf8(box.text);
  KitHarnessClearMessageBoxes();

  // The accepted score is on the service and the rating came back with it.
  EXPECT_NE(save_->Rating, 1.5);
  SceneResult* result = Singleton<SceneResult>::get();
  EXPECT_EQ(result->phase, 1);
  EXPECT_DOUBLE_EQ(result->previousRating, 1.5);
  const Json rows = testpeer::ParseJson(peer_->State("rankings"))["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["score"].integer(), 912345);
}

TEST_F(ResultPeer, AutoPlayAndReplaySaveOnlyWhatIsPending) {
  for (bool autoPlay : {true, false}) {
    SCOPED_TRACE(autoPlay ? "auto play" : "replay");
    ASSERT_TRUE(peer_->ClearLog());
    // A record an earlier play left unsaved still goes out; nothing is registered.
    HandOver(autoPlay, !autoPlay, true);
    EXPECT_EQ(RunLoader(), (std::vector<int>{2, 3}));
    EXPECT_EQ(Sent("ScoreRegister"), 0);
    EXPECT_EQ(Sent("AccountSave"), 1);
    EXPECT_FALSE(Singleton<SceneGame>::get()->saveNeeded);
    EXPECT_DOUBLE_EQ(save_->Rating, 1.5);
    Singleton<SceneResult>::get()->Exit();
    resultEntered_ = false;
  }
  EXPECT_EQ(BoxesBesideRetries(), std::vector<std::string>{});
}

// Whole plays, ended by the play scene and handed to the result through the
// frame loop: the play record and the save mark, and what reaches the
// service, follow one rule. Every play but auto play and playback is kept,
// registered and saved, whatever its chart read like; the local best and the
// online ranking then agree.
TEST_F(ResultPeer, EveryPlayButAutoPlayAndPlaybackIsRecordedRegisteredAndSaved) {
  const std::string chartPath = "score/sample_three/1_Easy.bms";
  std::string chart;
  {
    std::ifstream in(chartPath, std::ios::binary);
    chart.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(chart.empty());
  std::string header = chart.substr(0, chart.find("#00101:"));
  const ReplayFrame frames[2] = {{0, {0, 0, 0, 0, 0}}, {100, {0, 0, 0, 0, 0}}};
  const std::optional<ReplayFile::Fields> replay = ReplayFile::Encrypt(frames, 2, {"A", 1, 500});
  ASSERT_TRUE(replay.has_value());

  struct Case {
    const char* what;
    bool autoPlay;
    bool playback;
    std::string chartText;
    bool kept;
  };
  const Case cases[] = {
      {"a play", false, false, chart, true},
      {"a chart with one bad data line", false, false, chart + "#04012:0\r\n", true},
      {"a chart without notes", false, false, header + "#00101:01\r\n", true},
      {"auto play", true, false, chart, false},
      {"playback", false, true, chart, false},
  };
  SceneGame* game = Singleton<SceneGame>::get();
  System* system = Singleton<System>::get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(chartPath, std::ios::binary | std::ios::trunc) << c.chartText;
    Singleton<TextFileCache>::get()->Clear();
    save_->playData.clear();
    if (c.kept) CheckBeforePlay();
    ASSERT_TRUE(peer_->ClearLog());
    StartPlay("sample_three", "1_Easy.bms", c.autoPlay, [&](SceneGame& g) {
      if (c.playback)
        g.SetReplayParams(replay->framesText, replay->framesIv, "A", 1, 500);
    });
    EXPECT_EQ(game->chart.errorText[0] != '\0', c.chartText.find("#04012") != std::string::npos);
    RunUntil([&] { return system->state == kSceneResult && !system->changing; }, 8000);
    ASSERT_EQ(system->state, kSceneResult);
    entered_ = false;  // the loader left the play scene
    resultEntered_ = true;

    EXPECT_EQ(save_->playData.size(), c.kept ? 1u : 0u);
    std::vector<std::string> sent;
    if (c.kept) sent = {"ScoreRegister", "AccountSave"};
    EXPECT_EQ(Endpoints(), sent);
    EXPECT_FALSE(game->saveNeeded);
    Singleton<SceneResult>::get()->Exit();
    resultEntered_ = false;
  }
  EXPECT_EQ(BoxesBesideRetries(), std::vector<std::string>{});
}

// A private application-data folder that a death test's child (a new run of
// this program) shares with its parent through the environment.
void UseSharedAppDataFolder() {
  const char* kName = "LUMAVALE_TEST_SHARED_APPDATA";
  std::string folder;
  if (const char* given = std::getenv(kName)) {
    folder = given;
  } else {
    folder = (std::filesystem::temp_directory_path() /
              ("lumavale-kept-" + std::to_string(::getpid())))
                 .string();
    setenv(kName, folder.c_str(), 1);
  }
  std::filesystem::create_directories(folder);
  setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

// One answer of the service that ends the game after a play; `fault` sets
// it up on the peer. `registered`: the registration was taken before it;
// `answered`: and the game heard so.
struct EndingAnswer {
  const char* name;
  std::function<bool(ServicePeer*)> fault;
  bool registered;
  bool answered;
};

class ResultPeerKept : public ResultPeer {
 protected:
  void SetUp() override {
    UseSharedAppDataFolder();
    ResultPeer::SetUp();
  }
  void TearDown() override {
    ResultPeer::TearDown();
    if (const char* folder = std::getenv("LUMAVALE_TEST_SHARED_APPDATA")) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
    unsetenv("LUMAVALE_TEST_SHARED_APPDATA");
    unsetenv("XDG_DATA_HOME");
  }

  static bool Logged(const std::string& part) {
    const std::vector<std::string> lines = KitGetLogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  // A kept play of `accountId` as the change to the result writes it.
  static PendingPlay KeptPlay(const std::string& accountId, int32_t tries) {
    PendingPlay play;
    play.accountId = accountId;
    play.tries = tries;
    play.scorePending = true;
    play.entry = RankingEntry("tester", "sample_three", "1_Easy.bms", 912345, 1, 60, 20, 5, 2, 3,
                              "", 4.0, false, false);
    play.barWidth = 500;
    play.playToken = "0123456789abcdef0123456789abcdef";
    play.savePending = true;
    return play;
  }
};

class ResultPeerKeptPlay : public ResultPeerKept,
                           public ::testing::WithParamInterface<EndingAnswer> {};

TEST_F(ResultPeerKept, APlayThatCannotBeKeptIsStillSentAndTheResultEntered) {
  // The game's application-data folder cannot be made: a file has its name.
  const std::string appData = std::getenv("XDG_DATA_HOME");
  std::filesystem::create_directories(appData);
  { std::ofstream(appData + "/Lumavale") << "in the way"; }
  CheckBeforePlay();
  ASSERT_TRUE(peer_->ClearLog());
  HandOver(false, false, true);
  EXPECT_EQ(RunLoader(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Endpoints(), (std::vector<std::string>{"ScoreRegister", "AccountSave"}));
  EXPECT_EQ(Rows("score_log"), 1u);
  EXPECT_TRUE(Logged("could not be kept"));
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  // Taken by the service: a later end of the game has nothing to tell of it.
  EXPECT_EQ(DialogHelper::ExitNotice(), "");
}

// The game ends on the play's answer, and the play could not be kept: the
// player is told that it is gone, after the message that ended the game.
void PrintBoxesOnExit(int) {
  for (const KitMessageBoxRecord& box : KitHarnessMessageBoxes()) {
    std::string text = KitCp932ToUtf8(box.text);
    for (char& ch : text)
      if (ch == '\n') ch = ' ';
    std::fprintf(stderr, "[box %s] %s\n", KitCp932ToUtf8(box.caption).c_str(), text.c_str());
  }
  std::fflush(stderr);
}

TEST_F(ResultPeerKept, APlayThatCannotBeKeptIsToldAboutWhenTheGameEndsOnItsAnswer) {
  const std::string appData = std::getenv("XDG_DATA_HOME");
  std::filesystem::create_directories(appData);
  { std::ofstream(appData + "/Lumavale") << "in the way"; }
  const std::string told =
      "ErrorCode:9100 .*\\[box Warning\\] " +
      std::string(reinterpret_cast<const char*>(u8"プレイ結果を保存できませんでした"));
  EXPECT_EXIT(
      {
        KitSetExitHandler(&PrintBoxesOnExit);
        CheckBeforePlay();
        HandOver(false, false, true);
        if (!peer_->Code("ScoreRegister", 201)) std::exit(90);
        RunLoader();
        std::exit(91);  // the game went on to the result
      },
      ::testing::ExitedWithCode(1), told);
}

// The service refuses a kept registration (its play token is spent, or it
// answers nothing it can take): the registration is given up at once, the
// kept save still goes out and the login goes on.
TEST_F(ResultPeerKept, ARefusedKeptRegistrationIsGivenUpAndItsSaveStillGoesOut) {
  struct Refusal {
    const char* what;
    std::function<bool(ServicePeer*)> rule;
  };
  const Refusal refusals[] = {
      {"a play token the service does not know (201)", [](ServicePeer*) { return true; }},
      {"a database error it calls fatal (998)",
       [](ServicePeer* p) { return p->Code("ScoreRegister", 998); }},
      {"an answer that is no rating",
       [](ServicePeer* p) { return p->Raw("ScoreRegister", "oops"); }},
      {"two fields", [](ServicePeer* p) { return p->Raw("ScoreRegister", "a_b"); }},
      {"HTTP 500 without a body", [](ServicePeer* p) { return p->Http("ScoreRegister", 500); }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(KeptPlay(kAccount, 0).Write());
    ASSERT_TRUE(r.rule(peer_));
    ASSERT_TRUE(peer_->ClearLog());
    const size_t logStart = KitGetLogLines().size();
    EXPECT_EQ(LogIn(), 1);
    EXPECT_EQ(Endpoints(),
              (std::vector<std::string>{"AccountLogin", "ScoreRegister", "AccountSave"}));
    EXPECT_FALSE(std::filesystem::exists(KeptPlayFile()));
    const std::vector<std::string> log = KitGetLogLines();
    EXPECT_TRUE(std::any_of(log.begin() + static_cast<std::ptrdiff_t>(logStart), log.end(),
                            [](const std::string& l) {
                              return l.find("given up") != std::string::npos;
                            }));
    EXPECT_EQ(Rows("score_log"), 0u);
    const Json accounts = testpeer::ParseJson(peer_->State("accounts"))["rows"];
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_NE(accounts[0]["savedata_text"].str().find("912345"), std::string::npos);
    EXPECT_EQ(BoxesBesideRetries(), std::vector<std::string>{});
    KitHarnessClearMessageBoxes();
    ASSERT_TRUE(peer_->Reset());
  }
}

// A database error is the service's "try again": the kept registration is
// sent again at once (after the question), not given up, and the save follows.
TEST_F(ResultPeerKept, AKeptRegistrationMeetingADatabaseErrorIsSentAgain) {
  CheckBeforePlay();
  PendingPlay play = KeptPlay(kAccount, 0);
  play.playToken = save_->PlayToken;
  ASSERT_TRUE(play.Write());
  ASSERT_TRUE(peer_->Code("ScoreRegister", 999, 1));
  ASSERT_TRUE(peer_->ClearLog());
  const size_t logStart = KitGetLogLines().size();
  EXPECT_EQ(LogIn(), 1);
  EXPECT_EQ(Endpoints(), (std::vector<std::string>{"AccountLogin", "ScoreRegister",
                                                   "ScoreRegister", "AccountSave"}));
  EXPECT_EQ(Rows("score_log"), 1u);
  const std::vector<std::string> log = KitGetLogLines();
  EXPECT_TRUE(std::none_of(log.begin() + static_cast<std::ptrdiff_t>(logStart), log.end(),
                           [](const std::string& l) {
                             return l.find("given up") != std::string::npos;
                           }));
  EXPECT_FALSE(std::filesystem::exists(KeptPlayFile()));
  const std::vector<std::string> boxes = BoxesBesideRetries();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("ErrorCode:3005\n", 0), 0u) << boxes[0];
  KitHarnessClearMessageBoxes();
}

TEST_F(ResultPeerKept, AKeptPlayIsSentOnlyForItsOwnAccountAndGivenUpAfterThreeLogins) {
  ASSERT_TRUE(KeptPlay("other01", 0).Write());
  ASSERT_TRUE(KeptPlay(kAccount, PendingPlay::kMaxTries).Write());
  EXPECT_EQ(LogIn(), 1);
  EXPECT_EQ(Endpoints(), std::vector<std::string>{"AccountLogin"});
  EXPECT_FALSE(std::filesystem::exists(KeptPlayFile()));
  EXPECT_TRUE(Logged("given up"));
  EXPECT_TRUE(std::filesystem::exists(KitHostPath(PendingPlay::PathFor("other01"))));
}

TEST_F(ResultPeerKept, AKeptPlayWhoseReadFailsIsLeftAsItIsAndSaidSo) {
  ASSERT_TRUE(KeptPlay(kAccount, 0).Write());
  const KitStreamTable* previous = KitGetStreamTable();
  KitStreamTable failing = *previous;
  failing.read = [](void*, size_t, size_t, KitStreamId) -> int64_t { return -1; };
  KitSetStreamTable(&failing);
  const bool read = PendingPlay::Read(kAccount).has_value();
  KitSetStreamTable(previous);
  EXPECT_FALSE(read);
  EXPECT_TRUE(Logged("cannot be read"));
  EXPECT_TRUE(std::filesystem::exists(KeptPlayFile()));
}

// The file holds what the registration sends, byte for byte, after a round trip.
TEST(PendingPlayText, ReadsBackWhatItWroteAndRefusesAnythingElse) {
  PendingPlay play;
  play.accountId = "acc_01";
  play.tries = 2;
  play.scorePending = true;
  play.entry = RankingEntry("", "\x83\x5C\x83\x93\x83\x4F", "2_Hard.bms", 1010000, 3, 1, 0,
                            0, 0, 0, "QUJD+/=,0123456789abcdef0123456789abcdef", 12.5, true, true);
  play.restartCount = 4;
  play.barWidth = 3000;
  play.playToken = "";
  play.savePending = false;
  play.tutorialDisplayed = true;
  const std::string text = play.ToText();
  const std::optional<PendingPlay> back = PendingPlay::FromText(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->ToText(), text);
  EXPECT_EQ(back->entry.songFolder, play.entry.songFolder);
  EXPECT_EQ(back->entry.replayData, play.entry.replayData);
  EXPECT_DOUBLE_EQ(back->entry.level, 12.5);
  for (const std::string& bad :
       {std::string(), text.substr(0, text.size() - 1), text.substr(0, text.size() / 2),
        "X" + text, text + "extra=1\n"}) {
    EXPECT_FALSE(PendingPlay::FromText(bad).has_value()) << bad;
  }
}

// The kept plays of "acc_01", in an application-data folder of the test's own.
class PendingPlayFile : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSharedAppDataFolder();
    save_.AccountID = "acc_01";
    save_.PlayToken = "0123456789abcdef0123456789abcdef";
  }
  void TearDown() override {
    DialogHelper::SetExitNotice("");
    std::error_code ec;
    if (const char* folder = std::getenv("LUMAVALE_TEST_SHARED_APPDATA"))
      std::filesystem::remove_all(folder, ec);
    unsetenv("LUMAVALE_TEST_SHARED_APPDATA");
    unsetenv("XDG_DATA_HOME");
  }
  static RankingEntry Entry() {
    return RankingEntry("tester", "song", "1_Easy.bms", 1000, 1, 1, 0, 0, 0, 0, "", 1.0, false,
                        false);
  }

  SaveData save_;
};

// A kept-play file far larger than any (a hole after a good head: nothing of
// its size is written) is not read, and is left where it is.
TEST_F(PendingPlayFile, AFileLargerThanTheBoundIsLeftUnread) {
  PendingPlay play;
  play.accountId = "acc_01";
  play.scorePending = true;
  play.entry = Entry();
  ASSERT_TRUE(play.Write());
  ASSERT_TRUE(PendingPlay::Read("acc_01").has_value());
  const std::string file = KitHostPath(PendingPlay::PathFor("acc_01"));
  std::filesystem::resize_file(file, PendingPlay::kMaxFileBytes + 1);
  EXPECT_FALSE(PendingPlay::Read("acc_01").has_value());
  const std::vector<std::string> lines = KitGetLogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(".play is larger than") != std::string::npos;
  }));
  EXPECT_EQ(std::filesystem::file_size(file),
            static_cast<uintmax_t>(PendingPlay::kMaxFileBytes + 1));
}

// What is kept must read back: the largest play whose file fits the bound
// is kept and read; one byte more is not kept (the file stays as it was),
// and the player would be told so if the game ended before the service took
// the play.
TEST_F(PendingPlayFile, TheLargestPlayThatReadsBackIsKeptAndOneByteMoreIsNot) {
  RankingEntry entry = Entry();
  const std::string file = KitHostPath(PendingPlay::PathFor("acc_01"));
  ASSERT_TRUE(save_.KeepPlay(entry, 1, true));
  // The replay line goes in as hex, two characters a byte; a restart count
  // of one digit more makes the text one byte longer.
  int64_t bare = static_cast<int64_t>(std::filesystem::file_size(file));
  int32_t restarts = 1;
  if ((PendingPlay::kMaxFileBytes - bare) % 2 != 0) {
    restarts = 10;
    ++bare;
  }
  entry.replayData.assign(static_cast<size_t>((PendingPlay::kMaxFileBytes - bare) / 2), 'R');
  struct Case {
    const char* what;
    int32_t restartCount;
    bool kept;
  };
  const Case cases[] = {{"as large as the bound", restarts, true},
                        {"a byte larger", restarts * 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(save_.KeepPlay(entry, c.restartCount, true), c.kept);
    EXPECT_EQ(DialogHelper::ExitNotice().empty(), c.kept);
    EXPECT_EQ(std::filesystem::file_size(file), static_cast<uintmax_t>(PendingPlay::kMaxFileBytes));
    const std::optional<PendingPlay> back = PendingPlay::Read("acc_01");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->restartCount, restarts);
    EXPECT_EQ(back->entry.replayData, entry.replayData);
  }
}

// A play with a replay line of 12 MiB (a file of some 24 MiB: over 16 MiB,
// under 32 MiB) is kept and reads back whole.
TEST_F(PendingPlayFile, APlayWithATwelveMiBReplayIsKeptAndReadBack) {
  RankingEntry entry = Entry();
  entry.replayData.assign(size_t{12} << 20, 'R');
  EXPECT_TRUE(save_.KeepPlay(entry, 1, true));
  EXPECT_TRUE(DialogHelper::ExitNotice().empty());
  std::error_code ec;
  const uintmax_t size =
      std::filesystem::file_size(KitHostPath(PendingPlay::PathFor("acc_01")), ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_GT(size, uintmax_t{16} << 20);
  EXPECT_LT(size, uintmax_t{32} << 20);
  const std::optional<PendingPlay> back = PendingPlay::Read("acc_01");
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->entry.replayData == entry.replayData);  // 12 MiB: not printed
}

bool ExitedAtAll(int status) { return WIFEXITED(status); }

TEST_P(ResultPeerKeptPlay, IsRegisteredAndSavedOnceAfterTheNextLogin) {
  const EndingAnswer& answer = GetParam();
  // The first run: the play's answer ends the game inside the change to the result.
  EXPECT_EXIT(
      {
        KitSetExitHandler(nullptr);
        CheckBeforePlay();
        HandOver(false, false, true);
        if (!answer.fault(peer_)) std::exit(90);
        RunLoader();
        std::exit(91);  // the game went on to the result
      },
      ExitedAtAll, "");
  ASSERT_TRUE(peer_->Reset());
  EXPECT_EQ(Rows("score_log"), answer.registered ? 1u : 0u);

  // The play is kept, readable by the player alone.
  struct stat st {};
  ASSERT_EQ(::stat(KeptPlayFile().c_str(), &st), 0) << "the play was not kept";
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next run: the login sends what is owed before it reports success.
  ASSERT_TRUE(peer_->ClearLog());
  EXPECT_EQ(LogIn(), 1);
  const std::vector<std::string> expected =
      answer.answered ? std::vector<std::string>{"AccountLogin", "AccountSave"}
                      : std::vector<std::string>{"AccountLogin", "ScoreRegister", "AccountSave"};
  EXPECT_EQ(Endpoints(), expected);
  // Taken once: a registration sent again after it was taken is refused, and given up.
  EXPECT_EQ(Rows("score_log"), 1u);
  if (answer.registered && !answer.answered) {
    EXPECT_TRUE(Logged("given up"));
  }
  const Json rankings = testpeer::ParseJson(peer_->State("rankings"))["rows"];
  ASSERT_EQ(rankings.size(), 1u);
  EXPECT_EQ(rankings[0]["score"].integer(), 912345);
  const Json accounts = testpeer::ParseJson(peer_->State("accounts"))["rows"];
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_NE(accounts[0]["savedata_text"].str().find("912345"), std::string::npos)
      << accounts[0]["savedata_text"].str();
  EXPECT_FALSE(std::filesystem::exists(KeptPlayFile()));

  // Accepted once, sent once: a later login sends nothing more.
  ASSERT_TRUE(peer_->ClearLog());
  EXPECT_EQ(LogIn(), 1);
  EXPECT_EQ(Endpoints(), std::vector<std::string>{"AccountLogin"});
  KitHarnessClearMessageBoxes();
}

INSTANTIATE_TEST_SUITE_P(
    EndingAnswers, ResultPeerKeptPlay,
    ::testing::Values(
        EndingAnswer{"GarbageBody",
                     [](ServicePeer* p) { return p->Raw("ScoreRegister", "<html>oops</html>"); },
                     false, false},
        EndingAnswer{"Http500", [](ServicePeer* p) { return p->Http("ScoreRegister", 500); },
                     false, false},
        EndingAnswer{"Code201", [](ServicePeer* p) { return p->Code("ScoreRegister", 201); },
                     false, false},
        EndingAnswer{"Maintenance503",
                     [](ServicePeer* p) { return p->Http("ScoreRegister", 503); }, false, false},
        EndingAnswer{"TenDroppedConnections",
                     [](ServicePeer* p) { return p->Drop("ScoreRegister", 10); }, false, false},
        // Registered, but each answer is lost on the way: the game never hears it.
        EndingAnswer{"RegisteredTenAnswersLost",
                     [](ServicePeer* p) { return p->Drop("ScoreRegister", 10, true); }, true,
                     false},
        EndingAnswer{"SaveGarbageBody",
                     [](ServicePeer* p) { return p->Raw("AccountSave", "<html>oops</html>"); },
                     true, true},
        EndingAnswer{"SaveCode201", [](ServicePeer* p) { return p->Code("AccountSave", 201); },
                     true, true},
        EndingAnswer{"SaveTenDroppedConnections",
                     [](ServicePeer* p) { return p->Drop("AccountSave", 10); }, true, true}),
    [](const ::testing::TestParamInfo<EndingAnswer>& info) { return info.param.name; });

}  // namespace
