// The whole road of a player, run on the real game program headless against
// the local service peer: the title and its account flows, the selection, a
// play, the result, a replay, the settings window and the ways out. Each test
// checks what the player is left with: the exit code, the files the game
// wrote (auto-login file, replays, settings), the peer's stored state and the
// game's log.
//
// Steps are placed by frame: on the virtual clock each frame waits for the
// work it started (the update check, the service requests, the background
// loads of a scene change), so a step lands on the same screen however busy
// the machine is. The gaps between steps are the screens' own fades and
// animations, with room to spare.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game/GameProcess.h"
#include "kit/KitCore.h"
#include "play/replay/ReplayFile.h"
#include "support/DataPack.h"

namespace fs = std::filesystem;

namespace {

using game_process::GameRun;
using game_process::Peer;
using game_process::ReadFile;
using game_process::RunGameProgram;

constexpr int kEnter = 28, kEsc = 1, kLeft = 203, kRight = 205, kA = 30, kN = 49;
constexpr int kF2 = 60, kF7 = 65, kG = 34;
constexpr int kLaneKeys[3] = {32, 57, 36};  // D, Space and J: the three lanes

// A harness script written as the player's steps.
class Script {
 public:
  Script& Press(int frame, int key) {
    Line(frame, "key " + std::to_string(key) + " down");
    return Line(frame + 3, "key " + std::to_string(key) + " up");
  }
  Script& Text(int frame, const std::string& text) { return Line(frame, "text " + text); }
  Script& Dump(int frame, const std::string& name) { return Line(frame, "dump " + name + ".png"); }
  Script& Click(int frame, int x, int y) {
    return Line(frame, "click " + std::to_string(x) + " " + std::to_string(y));
  }
  // Presses the left button at (x0, y) and lets it go at (x1, y), moving in steps.
  Script& Drag(int frame, int x0, int x1, int y) {
    Line(frame, "mouse " + std::to_string(x0) + " " + std::to_string(y));
    Line(frame + 1, "button left down");
    for (int k = 1; k <= 8; ++k)
      Line(frame + 1 + k, "mouse " + std::to_string(x0 + (x1 - x0) * k / 8) + " " +
                              std::to_string(y));
    return Line(frame + 12, "button left up");
  }
  Script& Answer(const std::string& answer) {
    answers_ += "answer " + answer + "\n";
    return *this;
  }
  Script& Line(int frame, const std::string& command) {
    lines_ += "at " + std::to_string(frame) + " " + command + "\n";
    return *this;
  }
  std::string Body() const { return answers_ + lines_; }

 private:
  std::string answers_;
  std::string lines_;
};

class GameRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = CopyOfTestDataPack();
    home_ = fs::path(folder_).parent_path() / "appdata";
    fs::create_directories(home_);
    peer_ = std::make_unique<Peer>(fs::path(folder_).parent_path() / "peer");
    ASSERT_TRUE(peer_->ready()) << "the service peer did not start";
    ShortenSong("sample_three", 3);
  }
  void TearDown() override {
    peer_.reset();  // stopped before its state folder goes
    RemoveCopyOfTestDataPack(folder_);
  }

  // Keeps the first measures of every chart of a song kept as a folder, so that a
  // play of it takes seconds.
  void ShortenSong(const std::string& folder, int lastMeasure) {
    const std::regex measureLine("^#([0-9]{3})[0-9A-Za-z]{2}:");
    for (const auto& entry : fs::directory_iterator(fs::path(folder_) / "score" / folder)) {
      if (entry.path().extension() != ".bms") continue;
      std::istringstream in(ReadFile(entry.path()));
      std::string kept, line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (std::regex_search(line, m, measureLine) && std::stoi(m[1]) > lastMeasure) continue;
        kept += line + "\n";
      }
      std::ofstream(entry.path(), std::ios::binary) << kept;
    }
  }

  GameRun RunGame(const Script& script, const std::string& name) {
    fs::path scriptPath = fs::path(folder_).parent_path() / (name + ".txt");
    std::ofstream(scriptPath) << script.Body();
    return RunGameProgram(folder_, scriptPath,
                          "XDG_DATA_HOME='" + home_.string() + "' " + peer_->Environment(),
                          name + ".out");
  }

  // How many requests of one endpoint the peer received. Counted by each entry's
  // path: an entry of a request the peer dropped names the endpoint again in its rule.
  int Requests(const std::string& endpoint) const {
    const std::string log = peer_->Log();
    const std::string key = "\"path\": \"/api/game/" + endpoint + ".html\"";
    int n = 0;
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) ++n;
    return n;
  }

  // The account ID in the one row of the peer's accounts.
  std::string OnlyAccountId() const {
    std::smatch m;
    const std::string rows = peer_->Table("accounts");
    static const std::regex id("\"account_id\": \"([^\"]+)\"");
    if (!std::regex_search(rows, m, id)) return "";
    return m[1];
  }

  // The frames of a replay file: how many, and how many lane presses they hold.
  struct ReplayLook {
    int frames = 0;
    int pressedLanes = 0;
  };
  ReplayLook LookAtReplay(const fs::path& path) const {
    ReplayLook look;
    auto fields = ReplayFile::SplitLine(ReadFile(path));
    if (!fields) return look;
    std::vector<ReplayFrame> frames(ReplayFile::kMaxFrames);
    look.frames = ReplayFile::DecodeFrames(fields->framesText, fields->framesIv, frames.data(),
                                           ReplayFile::kMaxFrames);
    for (int i = 0; i < look.frames; ++i)
      for (int lane = 0; lane < 5; ++lane)
        if (frames[i].lane[lane] != 0) ++look.pressedLanes;
    return look;
  }

  // From the first title screen of a new player to the account menu.
  static void ToAccountMenu(Script& s) {
    s.Dump(300, "title").Press(400, kEnter);  // the update check
    s.Press(1100, kEnter);                    // START: no auto-login file
  }
  // Agrees to the terms (the dialog preselects "disagree").
  static void AgreeToTerms(Script& s, int frame) {
    s.Dump(frame, "terms").Press(frame, kLeft).Press(frame + 100, kEnter);
  }
  // A first visit of the selection offers the tutorial: read its pages, then skip it.
  static void SkipTutorial(Script& s, int frame) {
    s.Dump(frame, "tutorial");
    s.Press(frame, kEnter).Press(frame + 100, kEnter).Press(frame + 200, kEnter);
    s.Press(frame + 300, kEnter);                  // the offer to play it
    s.Press(frame + 400, kRight).Press(frame + 500, kEnter);  // skip
    s.Press(frame + 700, kEnter);                  // "GO!"
  }
  // From the genre screen: ALL Songs, its first song (the three-lane one), EASY,
  // the speed panel and the start of the play.
  static void StartTheThreeLaneSong(Script& s, int frame, bool autoPlay) {
    s.Dump(frame, "genres").Press(frame, kRight).Press(frame + 100, kEnter);
    if (autoPlay) s.Press(frame + 200, kA);
    s.Dump(frame + 290, "song").Press(frame + 300, kEnter);
    s.Dump(frame + 390, "difficulty").Press(frame + 400, kEnter);
    s.Dump(frame + 490, "speed").Press(frame + 500, kEnter);
  }

  std::string folder_;
  fs::path home_;
  std::unique_ptr<Peer> peer_;
};

TEST_F(GameRoadTest, ANewPlayerMakesAnAccountPlaysOnAutoWatchesTheReplayAndComesBack) {
  Script s;
  ToAccountMenu(s);
  s.Dump(1390, "account_menu").Press(1400, kEnter);  // NEW ACCOUNT: the name entry
  s.Text(1600, "Rinka").Dump(1650, "name").Press(1700, kEnter);
  s.Dump(1990, "create").Press(2000, kEnter);  // "アカウント作成"
  s.Dump(2590, "created").Press(2600, kEnter);  // "OK"
  AgreeToTerms(s, 2800);
  SkipTutorial(s, 3900);
  StartTheThreeLaneSong(s, 4800, true);
  s.Dump(6000, "auto_play");
  s.Dump(7300, "result").Press(7400, kEnter).Press(7800, kEnter);  // both result pages
  s.Dump(8290, "back_to_select").Press(8300, kEnter).Press(8500, kN);  // the newest replay
  s.Dump(9300, "replay").Dump(10700, "replay_result").Line(10800, "quit");
  GameRun first = RunGame(s, "first");
  ASSERT_EQ(first.exitCode, 0) << first.log;
  EXPECT_EQ(first.log.find("ErrorCode"), std::string::npos) << first.log;
  EXPECT_NE(first.log.find("DataUpdate exitcode 0"), std::string::npos) << first.log;

  // The account is the service's, agreed to its terms, and its login is kept.
  const std::string accounts = peer_->Table("accounts");
  EXPECT_NE(accounts.find("\"name\": \"Rinka\""), std::string::npos) << accounts;
  EXPECT_NE(accounts.find("\"agreed\": 1"), std::string::npos) << accounts;
  const std::string id = OnlyAccountId();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(fs::exists(home_ / "Lumavale" / "game" / "login.key"));
  EXPECT_EQ(Requests("NameValidity"), 1);
  EXPECT_EQ(Requests("AccountCreate"), 1);
  EXPECT_EQ(Requests("UsageAgreement"), 1);

  // The auto play was checked before it started (the player's own replay is not);
  // neither registered a score.
  EXPECT_EQ(Requests("PlayBeforeCheck"), 1);
  EXPECT_EQ(Requests("ScoreRegister"), 0);
  const fs::path stem = fs::path(folder_) / "Replay" / ("sample_three_0_" + id);
  ASSERT_TRUE(fs::exists(stem.string() + "_newest.rep"));
  EXPECT_FALSE(fs::exists(stem.string() + "_hiscore.rep"));  // not the player's own best
  // The auto play's replay holds the auto player's presses, so watching it
  // shows the play again rather than a run of misses.
  ReplayLook look = LookAtReplay(stem.string() + "_newest.rep");
  EXPECT_GT(look.frames, 200);
  EXPECT_GE(look.pressedLanes, 3);  // the shortened chart's notes, each pressed
  for (const char* frame : {"title", "account_menu", "name", "terms", "tutorial", "genres",
                            "difficulty", "speed", "auto_play", "result", "replay"})
    EXPECT_TRUE(fs::exists(fs::path(folder_) / (std::string(frame) + ".png"))) << frame;

  // The next start logs in by itself; the window's close button ends the game.
  Script again;
  again.Press(400, kEnter).Press(1100, kEnter);
  again.Dump(2300, "second_select").Answer("yes").Line(2400, "close");
  ASSERT_TRUE(peer_->ClearLog());
  GameRun second = RunGame(again, "second");
  EXPECT_EQ(second.exitCode, 0) << second.log;
  EXPECT_NE(second.log.find("終了しますか？"), std::string::npos) << second.log;
  EXPECT_EQ(Requests("AccountLogin"), 1);  // this run's peer log: the automatic login only
  EXPECT_EQ(Requests("AccountCreate"), 0);
  EXPECT_EQ(Requests("RankingGet"), 1);    // the selection was reached
}

TEST_F(GameRoadTest, AGuestPlaysWithKeysChangesTheSettingsAndEndsWithF10) {
  fs::path ini = fs::path(folder_) / "config" / "system.ini";
  std::string settings = ReadFile(ini);
  size_t system = settings.find("[system]\r\n");
  ASSERT_NE(system, std::string::npos);
  settings.insert(system + 10, "GuestMode=GuestModeEnable\r\n");
  std::ofstream(ini, std::ios::binary) << settings;

  Script s;
  ToAccountMenu(s);
  s.Press(1400, kF7).Text(1600, "gst01").Press(1700, kEnter);  // register a guest ID
  s.Dump(2190, "guest_issued").Press(2200, kEnter);             // the issued ID and password
  s.Press(2400, kG).Text(2600, "gst01").Press(2700, kEnter);    // name the guest
  s.Text(2900, "Kuro").Press(3000, kEnter);
  s.Dump(3290, "guest_name").Press(3300, kEnter);  // "登録"
  AgreeToTerms(s, 3800);
  SkipTutorial(s, 4900);
  StartTheThreeLaneSong(s, 5800, false);
  // The lanes, struck in turn through the play.
  for (int frame = 6500, k = 0; frame < 8100; frame += 8, ++k) s.Press(frame, kLaneKeys[k % 3]);
  s.Dump(7200, "key_play");
  s.Dump(8600, "key_result").Press(8700, kEnter).Press(9100, kEnter);
  // The settings window: the music louder, the second tap sound, closed again.
  s.Press(9600, kF2).Dump(9800, "settings");
  s.Drag(9900, 688, 800, 231).Click(10000, 592, 487).Dump(10050, "settings_changed");
  s.Press(10100, kEsc).Line(10400, "quit");
  GameRun run = RunGame(s, "guest");
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.log.find("ErrorCode"), std::string::npos) << run.log;

  // The guest has its ID and name at the service, and agreed to the terms.
  const std::string accounts = peer_->Table("accounts");
  EXPECT_NE(accounts.find("\"guest_id\": \"gst01\""), std::string::npos) << accounts;
  EXPECT_NE(accounts.find("\"name\": \"Kuro\""), std::string::npos) << accounts;
  EXPECT_NE(accounts.find("\"agreed\": 1"), std::string::npos) << accounts;
  EXPECT_EQ(Requests("GuestAccountCreate"), 1);
  EXPECT_EQ(Requests("GuestAccountNameRegist"), 1);

  // The play was registered with the judgements the keys earned, and saved.
  EXPECT_EQ(Requests("ScoreRegister"), 1);
  EXPECT_GE(Requests("AccountSave"), 1);
  const std::string scores = peer_->Table("score_log");
  EXPECT_NE(scores.find("\"folder\": \"sample_three\""), std::string::npos) << scores;
  std::smatch m;
  int judged = 0;
  for (const char* kind : {"pfantastic", "fantastic", "great", "bad"}) {
    if (std::regex_search(scores, m, std::regex(std::string("\"") + kind + "\": ([0-9]+)")))
      judged += std::stoi(m[1]);
  }
  EXPECT_GT(judged, 0) << scores;
  const fs::path stem = fs::path(folder_) / "Replay" / ("sample_three_0_" + OnlyAccountId());
  EXPECT_TRUE(fs::exists(stem.string() + "_newest.rep"));
  EXPECT_TRUE(fs::exists(stem.string() + "_hiscore.rep"));
  EXPECT_GT(LookAtReplay(stem.string() + "_newest.rep").pressedLanes, 0);

  // The settings file keeps what the window changed.
  settings = ReadFile(ini);
  EXPECT_NE(settings.find("seNo=2"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("bgm=50\r\n"), std::string::npos) << settings;
  EXPECT_TRUE(std::regex_search(settings, m, std::regex("bgm=([0-9]+)")) &&
              std::stoi(m[1]) > 50)
      << settings;
}

// The title plays a movie behind it: a frame loop held up ten seconds, and a
// message box left open ten seconds, must not take the game down.
TEST_F(GameRoadTest, TenSecondStallsOnTheTitleMovieLeaveTheGameRunning) {
  Script s;
  s.Line(300, "stall 10000").Dump(350, "stall_title");
  s.Answer("no after 10000").Line(400, "close").Dump(450, "stall_after_box").Line(500, "quit");
  GameRun run = RunGame(s, "stalls");
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("終了しますか？"), std::string::npos) << run.log;
  for (const char* frame : {"stall_title", "stall_after_box"})
    EXPECT_TRUE(fs::exists(fs::path(folder_) / (std::string(frame) + ".png"))) << frame;
}

// Boxes held open ten seconds, and a frame loop held up as long, on screens
// with a movie behind them: the name-too-short warning on the title, the
// selection's quit question (answered No), the network error's retry
// question (6002) before a play, and the change from the result back to the
// selection. The game goes on each time and ends normally.
TEST_F(GameRoadTest, TenSecondStallsOnTheScreensWithAMovieLeaveTheGameRunning) {
  ASSERT_TRUE(peer_->Control(R"({"endpoint": "PlayBeforeCheck", "action": "drop", "times": 1})"));
  Script s;
  ToAccountMenu(s);
  s.Press(1400, kEnter);                                  // NEW ACCOUNT: the name entry
  s.Answer("ok after 10000");                             // "2文字以上で入力してください。"
  s.Text(1600, "R").Press(1700, kEnter).Dump(1750, "stall_too_short");
  s.Text(1900, "Rinka").Press(2000, kEnter);
  s.Press(2300, kEnter);                                  // "アカウント作成"
  s.Press(2900, kEnter);                                  // "OK"
  AgreeToTerms(s, 3100);
  SkipTutorial(s, 4200);
  s.Answer("no after 10000").Line(5300, "close").Dump(5350, "stall_quit_question");
  s.Answer("yes after 10000");                            // 6002: the dropped check is sent again
  StartTheThreeLaneSong(s, 5600, true);
  s.Dump(6800, "stall_auto_play");
  s.Dump(8100, "stall_result").Press(8200, kEnter).Press(8600, kEnter);  // back to the selection
  s.Line(8610, "stall 10000").Dump(9100, "stall_back_to_select").Line(9300, "quit");
  GameRun run = RunGame(s, "stalls_everywhere");
  ASSERT_EQ(run.exitCode, 0) << run.log;

  // The boxes, in the order they came up.
  const char* boxes[] = {"2文字以上で入力してください。", "終了しますか？", "ErrorCode:6002"};
  size_t at = 0;
  for (const char* box : boxes) {
    at = run.log.find(box, at);
    EXPECT_NE(at, std::string::npos) << box << "\n" << run.log;
    if (at == std::string::npos) break;
  }
  EXPECT_NE(peer_->Table("accounts").find("\"name\": \"Rinka\""), std::string::npos);
  EXPECT_EQ(Requests("PlayBeforeCheck"), 2);  // dropped once, then answered
  EXPECT_EQ(Requests("RankingGet"), 2);       // the selection, entered twice
  for (const char* frame : {"stall_too_short", "stall_quit_question", "stall_auto_play",
                            "stall_result", "stall_back_to_select"})
    EXPECT_TRUE(fs::exists(fs::path(folder_) / (std::string(frame) + ".png"))) << frame;
}

}  // namespace
