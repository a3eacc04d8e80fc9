/*
 * Drives the code dialogs, the orderly game exit and the maintenance notice against scripted
 * message boxes, then compares box, log, result and exit code. Under the harness an exit arrives
 * as a thrown ExitCalled, which RunCall turns into an Outcome, so a test can go on after a call
 * that ends the game. The exit tests register plain functions in the process-wide finalizer table
 * and read their order back through g_events. The maintenance tests build on the same fixture and
 * swap the process-wide fetcher. The death tests take no harness and look at the exit status of a
 * child process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/FontFiles.h"
#include "kit/KitFile.h"
#include "kit/KitFont.h"

namespace {

using apptest::ExitCalled;
using namespace std::string_literals;

// Either returned is true or exitCode is set, not both. result means something only when returned
// is true.
struct Outcome {
  bool returned = false;
  bool result = false;
  std::optional<int> exitCode;
};

template <class F>
Outcome RunCall(F&& call) {
  Outcome outcome;
  try {
    outcome.result = call();
    // Reached only if the call came back; an ExitCalled skips it and leaves returned false.
    outcome.returned = true;
  } catch (const ExitCalled& e) {
    outcome.exitCode = e.code;
  }
  return outcome;
}

const char kContinue[] = "\n\nゲームを継続しますか？";
const char kEnd[] = "\n\nゲームを終了します。";

struct BoxCase {
  const char* what;
  bool withDetail;
  // Code 77, a question, is shown padded as ErrorCode:0077, while the fatal code 4 is shown as
  // ErrorCode:4.
  int code;
  std::string detail;
  int answer;               // 0: none queued (OK boxes)
  // The suffix is kept apart because the box shows it and the log line does not.
  std::string logText;      // the text as logged (no suffix)
  const char* suffix;
  const char* caption;
  // The last hex digit goes with the buttons in these rows: 4 where a Yes or No is queued, 0 where
  // answer is 0.
  unsigned style;
  const char* logHeader;
  // Unset means the call has to return; result is then compared as well.
  std::optional<int> exitCode;
  bool result;
};

class DialogHelperBoxes : public ::testing::Test {
 protected:
  apptest::ScopedHarness harness_;
};

TEST_F(DialogHelperBoxes, EveryKindHasItsTextCaptionStyleLogAndResult) {
  // Text for a code without a message of its own. The same text ends differently by entry point:
  // 77 through ShowMessageByCode asks whether to continue, 1234 through ShowErrorWithDetail is
  // fatal.
  const std::string unknown =
      "エラーコードが設定されていません。\nエラーコードを間違えているかエラーメッセージが入力されてない可能性があります。";
  const std::string hidden =
      "INIファイルを初期化する隠しコマンドです。\n\"はい\"を選択すると、INIファイルを初期化した後、INIファイルの再読み込み・反映を行います。\n\"いいえ\"を選択した場合は、INIファイルは初期化せずコマンド実行をキャンセルします。\n[注意]INIファイルは閉じてから\"はい\"を押してください。初期化に失敗することがあります。";
  const std::string save = "セーブデータの送信に失敗しました。\n「はい」を押すと再送します。";
  // Only the hidden command answered with Yes gives true. Yes to a continue question returns false
  // and the game goes on; No exits with 1, the same code as a fatal box.
  const BoxCase cases[] = {
      {"hidden command, Yes", false, 1101, "", KIT_IDYES, "Hidden Code:1101\n" + hidden, "",
       "隠しコマンド", 0x44, "*** HiddenCode ***", std::nullopt, true},
      {"hidden command, No", false, 1101, "", KIT_IDNO, "Hidden Code:1101\n" + hidden, "",
       "隠しコマンド", 0x44, "*** HiddenCode ***", std::nullopt, false},
      {"continue question, Yes", false, 4001, "", KIT_IDYES,
       "ErrorCode:4001\n告知リンクが設定されていません。\n", kContinue, "Error", 0x14,
       "*** Error ***", std::nullopt, false},
      {"continue question, No", false, 4001, "", KIT_IDNO,
       "ErrorCode:4001\n告知リンクが設定されていません。\n", kContinue, "Error", 0x14,
       "*** Error ***", 1, false},
      {"network retry question", false, 6002, "", KIT_IDYES,
       "ErrorCode:6002\nネットワークエラーが発生しました。リトライしますか？", kContinue, "Error",
       0x14, "*** Error ***", std::nullopt, false},
      {"unknown code asks to continue", false, 77, "", KIT_IDYES, "ErrorCode:0077\n" + unknown,
       kContinue, "Error", 0x14, "*** Error ***", std::nullopt, false},
      {"warning", false, 2017, "", 0,
       "ErrorCode:2017\nリプレイデータがありません。\n未プレイ 又は アカウントID変更後プレイしていない譜面です。",
       "", "Warning", 0x30, "*** Warning ***", std::nullopt, false},
      {"fatal uses the plain number", false, 4, "", 0,
       "ErrorCode:4\nkpdファイルが見つかりませんでした。\nファイルが不足しているため、再インストールしてください。",
       kEnd, "Error", 0x10, "*** Error ***", 1, false},
      {"fatal 8010", false, 8010, "", 0,
       "ErrorCode:8010\n譜面ファイルが見つかりませんでした。\nscoreフォルダの中に決められた形式でデータを入れていください。",
       kEnd, "Error", 0x10, "*** Error ***", 1, false},
      {"resend question, Yes", true, 3005, "SaveData_Wait", KIT_IDYES,
       "ErrorCode:3005\n" + save + "\n\nSaveData_Wait", kContinue, "Error", 0x14,
       "*** ErrorMessage ***", std::nullopt, false},
      {"resend question, No", true, 3005, "SaveData_Wait", KIT_IDNO,
       "ErrorCode:3005\n" + save + "\n\nSaveData_Wait", kContinue, "Error", 0x14,
       "*** ErrorMessage ***", 1, false},
      {"detail warning", true, 9107, "NameCheck_Wait", 0,
       "ErrorCode:9107\n名前が短すぎます。\n\nNameCheck_Wait", "", "Warning", 0x30,
       "*** Warning ***", std::nullopt, false},
      {"detail fatal", true, 1001, "font\\GN-Kin-iro_SansSerif.ttf", 0,
       "ErrorCode:1001\nフォントの読み込みに失敗しました。\nフォントデータがあるか確認してください。\n\nfont\\GN-Kin-iro_SansSerif.ttf",
       kEnd, "Error", 0x10, "*** ErrorMessage ***", 1, false},
      {"ban reason follows its label", true, 9101, "cheating", 0,
       "ErrorCode:9101\nAccountがBanされています。\n\nBan事由\n\ncheating", kEnd, "Error", 0x10,
       "*** ErrorMessage ***", 1, false},
      {"unknown detail code is fatal", true, 1234, "X_Wait_5", 0,
       "ErrorCode:1234\n" + unknown + "\n\nX_Wait_5", kEnd, "Error", 0x10,
       "*** ErrorMessage ***", 1, false},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own harness inside the fixture's, since the checks below expect exactly
    // one box and search only this row's log.
    apptest::ScopedHarness local;
    if (c.answer) KitHarnessQueueMessageBoxAnswer(c.answer);
    Outcome outcome = RunCall([&] {
      if (c.withDetail) {
        DialogHelper::ShowErrorWithDetail(c.code, c.detail);
        // A detail call contributes no result to the comparison, so false is filled in to match
        // the detail rows.
        return false;
      }
      return DialogHelper::ShowMessageByCode(c.code);
    });
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    if (!c.exitCode) {
      EXPECT_TRUE(outcome.returned);
      EXPECT_EQ(outcome.result, c.result);
    }
    auto boxes = KitHarnessMessageBoxes();
    // ASSERT, because boxes[0] is read next; a failure here also ends the remaining rows.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.logText + c.suffix);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].style, c.style);
    const std::string expectedLog =
        std::string(c.logHeader) + "\n*** message : " + c.logText + " ***\n";
    // A substring search, so other output in the log does not disturb the row.
    EXPECT_NE(local.NewLog().find(expectedLog), std::string::npos) << local.NewLog();
  }
}

// The silent code must return to its caller with neither box nor log line, even when a detail text
// is passed along.
TEST_F(DialogHelperBoxes, SilentCodeShowsAndLogsNothing) {
  Outcome outcome = RunCall([] {
    DialogHelper::ShowErrorWithDetail(DialogHelper::kSilentCode, "リトライ回数が多すぎです!!!");
    return true;
  });
  EXPECT_TRUE(outcome.returned);
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  EXPECT_EQ(harness_.NewLog(), "");
}

TEST(DialogHelperText, CutNeverSplitsADoubleByteCharacter) {
  // Limits count CP932 bytes. "aあb" is 1 + 2 + 1 bytes, so a limit of 2 falls inside あ and gives
  // "a", while 3 gives "aあ". Half-width ｱ takes one byte. The second byte of 表 is 0x5C, the ASCII
  // backslash, so a trail byte cannot be told by its value alone.
  const std::pair<std::pair<std::string, size_t>, std::string> cases[] = {
      {{"abc", 5}, "abc"},   {{"abc", 2}, "ab"},     {{"aあb", 2}, "a"},  {{"aあb", 3}, "aあ"},
      {{"あ", 1}, ""},       {{"ｱｱ", 1}, "ｱ"},       {{"表示", 3}, "表"}, {{"", 0}, ""},
      // A lone lead byte at the very end stays one byte.
      {{"ab\x82", 3}, "ab\x82"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(CutCp932(input.first, input.second), expected) << input.first << " " << input.second;
  }
}

TEST_F(DialogHelperBoxes, LongTextsAreCutAtTheFormatterLimit) {
  std::string detail;
  // 1500 two-byte characters make 3000 bytes, well past the limit.
  for (int i = 0; i < 1500; ++i) detail += "あ";
  Outcome outcome = RunCall([&] {
    DialogHelper::ShowErrorWithDetail(9102, detail);
    return true;
  });
  ASSERT_TRUE(outcome.returned);
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string head =
      "ErrorCode:9102\nログイン制限中です。\n時間を空けて再度お試しください。\n\n";
  // The fixed text takes 70 bytes, which leaves 953; rounding down to whole two-byte characters
  // gives 952, so the box holds 1022 bytes. The odd byte left over is why the last check is "at
  // most 1023".
  const size_t room = (1023 - head.size()) / 2 * 2;
  EXPECT_EQ(boxes[0].text, head + detail.substr(0, room));
  EXPECT_LE(boxes[0].text.size(), 1023u);
}

// ---- Orderly exit --------------------------------------------------------------

std::vector<std::string>* g_events = nullptr;

// The name is appended without a separator, so the kit's temp path has to end in one.
std::string TempFolder(const std::string& name) { return KitGetTempPath() + name; }
bool Exists(const std::string& gamePath) { return std::filesystem::exists(KitHostPath(gamePath)); }

// Also notes whether the first temporary folder is still there, which shows that folders are
// removed after the destroyers have run.
void RecordA() {
  g_events->push_back(std::string("A") + (Exists(TempFolder(kTempFolderName1)) ? "+temp" : ""));
}
void RecordB() { g_events->push_back("B"); }
// Code 4 is a fatal message, so this destroyer starts a second exit while the first is still
// working through the table. B is recorded beforehand because the call does not come back.
void FatalInB() {
  g_events->push_back("B");
  DialogHelper::ShowMessageByCode(4);
}
void RecordC() { g_events->push_back("C"); }

class DialogHelperExit : public ::testing::Test {
 protected:
  void SetUp() override {
    // The finalizer table takes plain functions, which cannot capture the fixture, so they reach
    // its list through this pointer.
    g_events = &events_;
    KitMakeDirectory(TempFolder(kTempFolderName1).c_str());
    KitMakeDirectory(TempFolder(kTempFolderName2).c_str());
    // A subfolder makes the first folder non-empty, so removing it has to include its contents.
    KitMakeDirectory((TempFolder(kTempFolderName1) + "\\sub").c_str());
  }
  void TearDown() override {
    g_events = nullptr;
    // The table is process-wide; emptying it lets the next test start from a count of 0.
    SingletonFinalizer::finalize();
  }
  apptest::ScopedPrivateTemp temp_;
  // Fixture members are destroyed after TearDown, so the finalize call there still runs under the
  // harness and with the private temp path.
  apptest::ScopedHarness harness_;
  std::vector<std::string> events_;
};

TEST_F(DialogHelperExit, GameExitDestroysLastFirstThenRemovesTemporaryFolders) {
  SingletonFinalizer::addFinalizer(&RecordA);
  SingletonFinalizer::addFinalizer(&RecordB);
  SingletonFinalizer::addFinalizer(&RecordC);
  // The lambda names bool only to fit RunCall; GameExit does not return.
  Outcome outcome = RunCall([]() -> bool { DialogHelper::GameExit(0); });
  EXPECT_EQ(outcome.exitCode, 0);
  // Registered A, B, C and run C, B, A. A comes last and still sees the folder.
  EXPECT_EQ(events_, (std::vector<std::string>{"C", "B", "A+temp"}));
  EXPECT_EQ(SingletonFinalizer::count(), 0);
  EXPECT_FALSE(Exists(TempFolder(kTempFolderName1)));
  EXPECT_FALSE(Exists(TempFolder(kTempFolderName2)));
}

TEST_F(DialogHelperExit, GameExitTakesThePrivateFontsAwayAgain) {
  apptest::ScopedWorkFolder work;
  for (const char* path : kFontFiles) {
    const std::filesystem::path host = KitHostPath(path);
    // copy_file does not create missing folders, so the parents are made first.
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", host);
    // A result above 0 proves the font really was registered; otherwise the zero expected after
    // the exit would prove nothing.
    ASSERT_GT(KitAddFontResource(path), 0) << path;
  }
  Outcome outcome = RunCall([]() -> bool { DialogHelper::GameExit(0); });
  EXPECT_EQ(outcome.exitCode, 0);
  // Nothing is left registered: a second removal finds nothing.
  for (const char* path : kFontFiles) EXPECT_EQ(KitRemoveFontResource(path), 0) << path;
}

TEST_F(DialogHelperExit, FatalMessageInADestroyerRunsNoDestroyerTwice) {
  SingletonFinalizer::addFinalizer(&RecordA);
  SingletonFinalizer::addFinalizer(&FatalInB);
  SingletonFinalizer::addFinalizer(&RecordC);
  Outcome outcome = RunCall([]() -> bool { DialogHelper::GameExit(0); });
  EXPECT_EQ(outcome.exitCode, 1);  // the fatal message's exit
  // C runs, B opens the fatal box and its exit carries on with A alone. An entry therefore has to
  // leave the table before it is called, or B would run again.
  EXPECT_EQ(events_, (std::vector<std::string>{"C", "B", "A+temp"}));
  EXPECT_EQ(SingletonFinalizer::count(), 0);
  EXPECT_EQ(KitHarnessMessageBoxes().size(), 1u);
  EXPECT_FALSE(Exists(TempFolder(kTempFolderName1)));
}

TEST(DialogHelperDeath, RealExitCodes) {
  apptest::ScopedPrivateTemp temp;
  // EXPECT_EXIT runs the block in a child process, so the scripted boxes and the queued answer are
  // set up inside it. The empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        KitHarnessSetScriptedMessageBoxes(true);
        DialogHelper::ShowMessageByCode(9003);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        KitHarnessSetScriptedMessageBoxes(true);
        KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
        DialogHelper::ShowMessageByCode(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(DialogHelper::GameExit(0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        KitHarnessSetScriptedMessageBoxes(true);
        DialogHelper::ShowMaintenanceNotice();
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- Maintenance notice ------------------------------------------------------------

class MaintenanceNotice : public DialogHelperExit {
 protected:
  // A program that links the service client has the real fetcher from
  // before main() (this one too: its start-up hands System the game's
  // scenes): each case starts without one.
  void SetUp() override {
    DialogHelperExit::SetUp();
    DialogHelper::SetMaintenanceFetcher(nullptr);
  }
  void TearDown() override {
    // The test fetchers capture locals by reference, so they must be dropped before another test
    // can call them. The reset then forgets that a fetch has taken place.
    DialogHelper::SetMaintenanceFetcher(nullptr);
    DialogHelper::ResetMaintenanceNoticeForTest();
    DialogHelperExit::TearDown();
  }
};

// Expected in three situations: no fetcher set, a second notice after the page was shown, and a
// notice raised from within the fetch.
const char kCannotFetch[] = "ゲームデータ・メンテナンスページを取得できません。\n\nゲームを終了します。";

TEST_F(MaintenanceNotice, ShowsThePageOnceThenEnds) {
  int fetches = 0;
  DialogHelper::SetMaintenanceFetcher([&] {
    ++fetches;
    // The s suffix keeps the text after \0 in the string; the box must stop before "hidden".
    return "本日 10:00 まで\r\nメンテナンス中です。\0hidden"s;
  });
  Outcome first = RunCall([]() -> bool { DialogHelper::ShowMaintenanceNotice(); });
  EXPECT_EQ(first.exitCode, 0);
  // The second notice must not fetch again, and shows the cannot-fetch text instead of repeating
  // the page.
  Outcome second = RunCall([]() -> bool { DialogHelper::ShowMaintenanceNotice(); });
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(fetches, 1);
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "--- お知らせ ---\n\n本日 10:00 まで\r\nメンテナンス中です。");
  EXPECT_EQ(boxes[0].caption, "メンテナンス中");
  EXPECT_EQ(boxes[0].style, 0x40u);
  EXPECT_EQ(boxes[1].text, kCannotFetch);
  EXPECT_EQ(boxes[1].caption, "Error]");
  EXPECT_EQ(boxes[1].style, 0x40u);
}

TEST_F(MaintenanceNotice, PageThatIsItselfUnderMaintenance) {
  int fetches = 0;
  // The inner notice must already count the fetch as made, or it would call this fetcher again
  // without end. It shows its box and exits, so the outer call gets no page and shows no second
  // box.
  DialogHelper::SetMaintenanceFetcher([&]() -> std::string {
    ++fetches;
    DialogHelper::ShowMaintenanceNotice();  // what the HTTP client does on 404/503
  });
  Outcome outcome = RunCall([]() -> bool { DialogHelper::ShowMaintenanceNotice(); });
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(fetches, 1);
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kCannotFetch);
}

TEST_F(MaintenanceNotice, LongPageIsCutToTheBoxBuffer) {
  std::string page;
  for (int i = 0; i < 3000; ++i) page += "あ";
  DialogHelper::SetMaintenanceFetcher([&] { return page; });
  RunCall([]() -> bool { DialogHelper::ShowMaintenanceNotice(); });
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string head = "--- お知らせ ---\n\n";
  // The heading takes 18 of 999 bytes, leaving 981; whole two-byte characters fill 980, that is
  // 490 of the 3000.
  EXPECT_EQ(boxes[0].text, head + page.substr(0, (999 - head.size()) / 2 * 2));
}

// SetUp has cleared the fetcher. The notice still shows one box and ends with 0 rather than
// failing on the empty function.
TEST_F(MaintenanceNotice, WithoutAFetcherTheNoticeSaysSo) {
  Outcome outcome = RunCall([]() -> bool { DialogHelper::ShowMaintenanceNotice(); });
  EXPECT_EQ(outcome.exitCode, 0);
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kCannotFetch);
}

}  // namespace
