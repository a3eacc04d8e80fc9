// Message boxes, the log, text conversion and the operating-system services.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitHarness.h"
#include "kit/internal/Subsystems.h"
#include "kit_core/CoreFixture.h"

namespace {

// Checks the kit's message boxes, log, text conversion and operating-system services against their
// visible results: recorded boxes, files on disk, exit codes and environment settings. Message box
// tests run with scripted answers and look at the records afterwards, while file and service tests
// work in a temporary folder. Much of the state here belongs to the process, such as the scripted
// setting, the log, the exit handler and the environment variables. Tests that change it put it
// back, using this function to learn which scripted setting the run started with.
bool EnvHeadless() {
  const char* v = std::getenv("LUMAVALE_HEADLESS");
  return v && std::string(v) == "1";
}

// Scripted boxes for the test, the process's own setting afterwards.
class Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();
  }
  // The backend goes first, so no later box reaches the fake one, and the scripted setting returns
  // to what the environment asks for.
  void TearDown() override {
    kit::core::SetMessageBoxBackend(nullptr);
    KitHarnessClearMessageBoxes();
    KitHarnessSetScriptedMessageBoxes(EnvHeadless());
  }
};

TEST_F(Boxes, ScriptedAnswersThenDefaultsAndEveryBoxIsLoggedAndRecorded) {
  // Answers are used in the order queued: No for the first box, OK for the second. The queue is
  // then empty and the other three get the default of their style.
  KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
  KitHarnessQueueMessageBoxAnswer(KIT_IDOK);
  struct Case {
    const char* text;
    const char* caption;
    unsigned style;
    int answer;
  } cases[] = {
      {"ゲームを継続しますか？", "Error", 0x14, KIT_IDNO},  // queued
      {"warn", "Warning", 0x30, KIT_IDOK},                  // queued
      {"q", "隠しコマンド", 0x44, KIT_IDYES},             // default of Yes/No
      {"info", "Information", 0x40, KIT_IDOK},              // default of OK
      {"oc", "c", KIT_MB_OKCANCEL, KIT_IDOK},
  };
  for (const Case& c : cases) EXPECT_EQ(KitMessageBox(nullptr, c.text, c.caption, c.style), c.answer);
  auto records = KitHarnessMessageBoxes();
  // Must hold before the loop, which uses the same index for the records and for the five cases.
  ASSERT_EQ(records.size(), 5u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].text, cases[i].text);
    EXPECT_EQ(records[i].caption, cases[i].caption);
    EXPECT_EQ(records[i].style, cases[i].style);
    EXPECT_EQ(records[i].answer, cases[i].answer);
  }
  auto lines = KitGetLogLines();
  // The log may already hold lines from elsewhere, so the five boxes are counted from its end:
  // size - 5 is the first box and size - 3 the third, answered Yes.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_NE(lines[lines.size() - 5].find("ゲームを継続しますか？"), std::string::npos);
  EXPECT_NE(lines[lines.size() - 5].find("Error"), std::string::npos);
  EXPECT_NE(lines[lines.size() - 5].find("No"), std::string::npos);
  EXPECT_NE(lines[lines.size() - 3].find("Yes"), std::string::npos);
}

std::string gBackendText, gBackendCaption;
// Answers No, which differs from the default Yes of a Yes/No box, so the caller can tell that the
// backend was asked.
int FakeBackend(void*, const char* text, const char* caption, unsigned) {
  gBackendText = text;
  gBackendCaption = caption;
  return KIT_IDNO;
}

TEST_F(Boxes, UnscriptedBoxesGoToTheBackendInUtf8) {
  KitHarnessSetScriptedMessageBoxes(false);
  // With scripting off there is no scripted answer, shown by 0, and the box goes on to the
  // backend.
  EXPECT_EQ(kit::core::ScriptedMessageBoxAnswer(KIT_MB_YESNO), 0);
  kit::core::SetMessageBoxBackend(FakeBackend);
  EXPECT_EQ(KitMessageBox(nullptr, "終了しますか？", "確認", KIT_MB_YESNO), KIT_IDNO);
  EXPECT_EQ(gBackendText, U8(u8"終了しますか？"));
  EXPECT_EQ(gBackendCaption, U8(u8"確認"));
  kit::core::SetMessageBoxBackend(nullptr);
  // No backend and no script: printed, answered with the default.
  EXPECT_EQ(KitMessageBox(nullptr, "x", "y", KIT_MB_YESNO), KIT_IDYES);
  // Boxes are recorded whoever answers them: the first by the backend, the second by default.
  auto records = KitHarnessMessageBoxes();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].answer, KIT_IDNO);
}

// ---- Log --------------------------------------------------------------------------

class LogFile : public TempFolderTest {
 protected:
  // The log is taken off the folder before the base class tears that folder down.
  void TearDown() override {
    KitSetLogFolder(nullptr);
    TempFolderTest::TearDown();
  }
};

TEST_F(LogFile, LinesGoToTheFileInUtf8AndStayInMemory) {
  ASSERT_EQ(KitMakeDirectory("Log"), 0);
  // Kept in memory alone, as no folder is set. Its newline ends the line, without which the "abc"
  // below would be joined to it.
  KitLogAdd("before the folder\n");
  EXPECT_FALSE(std::filesystem::exists("Log/Log.txt")) << "created on the first line";
  KitSetLogFolder("Log");
  EXPECT_FALSE(std::filesystem::exists("Log/Log.txt"));
  // Without a newline the line stays open, and the next call completes it to "abcdef".
  KitLogAdd("abc");
  KitLogAdd("def\n");
  // The formatted call ends its line itself: the format has no newline, yet the next text starts a
  // new line.
  KitLogAddFormat("%dx%d %dbit %dHz", 1280, 720, 32, 60);
  KitLogAdd("********************利用可能のディスプレイ解像度********************\n");
  auto lines = KitGetLogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "abcdef");
  EXPECT_EQ(lines[lines.size() - 2], "1280x720 32bit 60Hz");
  EXPECT_EQ(lines.back(), "********************利用可能のディスプレイ解像度********************");
  EXPECT_EQ(Read("Log/Log.txt"),
            "abcdef\n1280x720 32bit 60Hz\n" +
                U8(u8"********************利用可能のディスプレイ解像度********************\n"));
}

TEST_F(LogFile, ThreadsDoNotMixTheirLines) {
  KitSetLogFolder(".");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Four threads with 200 lines each give the 800 counted below.
      for (int i = 0; i < 200; ++i) KitLogAddFormat("thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  std::string text = Read("Log.txt");
  std::istringstream in(text);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    int t, i;
    // Two numbers read means the line starts as a whole one. Text joined on behind would still
    // pass here, and is caught by the count instead.
    EXPECT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ++count;
  }
  EXPECT_EQ(count, 800);
}

TEST(Log, MemoryIsBounded) {
  // Goes 50 over the limit of 10000, so old lines have to be dropped while the newest stays.
  for (int i = 0; i < 10050; ++i) KitLogAddFormat("bulk %d", i);
  auto lines = KitGetLogLines();
  EXPECT_LE(lines.size(), 10000u);
  EXPECT_EQ(lines.back(), "bulk 10049");
}

// ---- Text -------------------------------------------------------------------------

TEST(Text, Cp932RoundTrips) {
  struct Case {
    std::string cp932;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"ABC", "ABC", u"ABC"},
      {"\x5C", "\\", u"\\"},                        // a backslash, not a yen sign
      {"\x81\x60", "\xEF\xBD\x9E", u"\uFF5E"},      // "～" is the fullwidth tilde
      {"ソ表示", U8(u8"ソ表示"), u"ソ表示"},
      {"ｱｲｳ", U8(u8"ｱｲｳ"), u"ｱｲｳ"},  // half-width kana
      {"\x87\x40", U8(u8"①"), u"①"},
      {"", "", u""},
  };
  // Each row is one text in three encodings and goes through the six conversions, so a row must
  // survive the way back as well as the way there.
  for (const Case& c : cases) {
    EXPECT_EQ(KitCp932ToUtf8(c.cp932), c.utf8);
    EXPECT_EQ(KitUtf8ToCp932(c.utf8), c.cp932);
    EXPECT_EQ(KitCp932ToUtf16(c.cp932), c.utf16);
    EXPECT_EQ(KitUtf16ToCp932(c.utf16), c.cp932);
    EXPECT_EQ(KitUtf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(KitUtf8ToUtf16(c.utf8), c.utf16);
  }
  // If the compiler encoded plain literals otherwise, the rows above written with real characters
  // would test the wrong bytes.
  EXPECT_EQ(std::string("～"), "\x81\x60") << "the test source's literals are CP932";
}

TEST(Text, BytesThatDoNotConvertBecomeQuestionMarks) {
  // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
  EXPECT_EQ(KitCp932ToUtf8("a\x80" "b"), "a?b");
  EXPECT_EQ(KitCp932ToUtf8("a\x81"), "a?") << "lead byte at the end";
  // Only the lead byte is replaced. The blank after it is read again as a character of its own.
  EXPECT_EQ(KitCp932ToUtf8("a\x81 b"), "a? b") << "no valid second byte";
  EXPECT_EQ(KitCp932ToUtf8("\xFF" "x"), "?x");
  EXPECT_EQ(KitUtf8ToCp932("a\xF0\x9F\x98\x80" "b"), "a?b") << "not in CP932";
  EXPECT_EQ(KitUtf8ToCp932("a\xC3"), "a?");
  // The two bytes of the unfinished sequence give one mark together, and the x after them is kept.
  EXPECT_EQ(KitUtf8ToCp932("\xE3\x81x"), "?x");
  // Here the two bytes give one mark each, as neither can be part of a valid sequence.
  EXPECT_EQ(KitUtf8ToUtf16("a\xC0\xAF" "b"), u"a??b") << "overlong";
  EXPECT_EQ(KitUtf8ToUtf16("\xED\xA0\x80"), u"?") << "encoded surrogate";
  EXPECT_EQ(KitUtf16ToUtf8(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");
  // A pair of surrogates is one character and becomes a single four-byte sequence, not two of
  // three bytes.
  EXPECT_EQ(KitUtf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(KitUtf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Text, LeadBytes) {
  for (int c = 0; c < 256; ++c) {
    // The two ranges leave out 0xA0 to 0xDF, where the single-byte half-width kana are.
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(KitIsCp932LeadByte(static_cast<unsigned char>(c)), lead) << c;
  }
}

TEST(Text, FormatStringHasNoLengthLimitAndIsPerThread) {
  std::string big(5000, 'x');
  // The pointer leads to storage of this thread, so it is compared again after another thread has
  // formatted its own text.
  const char* s = KitFormatString("%s-%d", big.c_str(), 42);
  EXPECT_EQ(std::string(s), big + "-42");
  std::thread([] { EXPECT_STREQ(KitFormatString("%s", "other"), "other"); }).join();
  EXPECT_EQ(std::string(s), big + "-42") << "another thread's call leaves ours alone";
  // The second byte of this character in CP932 is the same as a backslash, and must pass through
  // as plain data.
  EXPECT_STREQ(KitFormatString("score\\%s\\*.bms", "ソ"), "score\\ソ\\*.bms");
}

// ---- Services ---------------------------------------------------------------------

class Services : public TempFolderTest {};

TEST_F(Services, MakeDirectory) {
  EXPECT_EQ(KitMakeDirectory("a"), 0);
  EXPECT_EQ(KitMakeDirectory("a"), 0) << "existing is no error";
  // The parent is found as the "a" made above, so b appears inside it and no second folder "A" is
  // made.
  EXPECT_EQ(KitMakeDirectory("A\\b\\"), 0) << "case-insensitive parent, trailing separator";
  EXPECT_TRUE(std::filesystem::is_directory("a/b"));
  Write("file", "");
  // An existing folder is accepted, but a file of that name is not.
  EXPECT_EQ(KitMakeDirectory("file"), -1);
  EXPECT_EQ(KitMakeDirectory("x\\y"), -1) << "one level only";
  EXPECT_EQ(KitMakeDirectory(""), -1);
}

// A folder only the user may enter: made so, or taken over only when it is a
// real folder of the user's own.
TEST_F(Services, MakePrivateDirectory) {
  // Uses lstat so that a link is not followed. A failure gives 07777, which equals none of the
  // modes expected below.
  auto modeOf = [](const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 ? st.st_mode & 07777 : 07777;
  };
  EXPECT_EQ(KitMakePrivateDirectory("new\\"), 0);
  EXPECT_TRUE(std::filesystem::is_directory("new"));
  EXPECT_EQ(modeOf("new"), 0700u);
  ASSERT_TRUE(std::filesystem::create_directory("open"));
  // Set explicitly, since the mode a new folder gets depends on the umask.
  ASSERT_EQ(chmod("open", 0755), 0);
  EXPECT_EQ(KitMakePrivateDirectory("open"), 0) << "an earlier run's folder is taken over";
  EXPECT_EQ(modeOf("open"), 0700u);
  ASSERT_TRUE(std::filesystem::create_directory("target"));
  ASSERT_EQ(chmod("target", 0755), 0);
  ASSERT_EQ(symlink("target", "link"), 0);
  EXPECT_EQ(KitMakePrivateDirectory("link"), -1) << "a link is no folder of ours";
  // The unchanged mode shows that the call did not reach through the link to its target.
  EXPECT_EQ(modeOf("target"), 0755u);
  Write("file", "");
  EXPECT_EQ(KitMakePrivateDirectory("file"), -1);
  EXPECT_EQ(KitMakePrivateDirectory("x\\y"), -1) << "one level only";
  EXPECT_EQ(KitMakePrivateDirectory(""), -1);
  if (geteuid() == 0) {  // only the superuser can give a folder away
    ASSERT_TRUE(std::filesystem::create_directory("theirs"));
    // Given to another user, so even the superuser, who could change its mode, must get a refusal.
    ASSERT_EQ(chown("theirs", 4242, 4242), 0);
    ASSERT_EQ(chmod("theirs", 0755), 0);
    EXPECT_EQ(KitMakePrivateDirectory("theirs"), -1);
    EXPECT_EQ(modeOf("theirs"), 0755u);
  }
}

TEST_F(Services, ProcessIdAndProgram) {
  EXPECT_EQ(KitGetProcessId(), static_cast<int>(getpid()));
  EXPECT_TRUE(KitProcessRuns(getpid()));
  // An ordinary user may not signal this process, so being refused permission has to count as
  // running.
  EXPECT_TRUE(KitProcessRuns(1)) << "the first process, whoever runs it";
  // Above the highest id the system gives, and ids that are none.
  for (long pid : {4194304L, 0L, -1L, 0x80000000L}) EXPECT_FALSE(KitProcessRuns(pid)) << pid;
  const std::string program = KitGetProgramPath();
  EXPECT_EQ(program.front(), '/');
  EXPECT_TRUE(program.ends_with("/test_kit_core")) << program;
}

TEST(NumericAddress, OnlyWhatTheAddressParserReadsIsAnAddress) {
  // Plain IPv4, IPv6 and the mapped form that mixes the two.
  for (const char* address : {"127.0.0.1", "::1", "fe80::1", "10.0.0.255", "::ffff:1.2.3.4"})
    EXPECT_TRUE(KitIsNumericAddress(address)) << address;
  // Near misses are included: three parts instead of four, a part above 255, an address with a
  // zone and one with a leading blank.
  for (const char* name : {"localhost", "1.2.3.4.nip.io", "1.2.3", "256.1.1.1", "fe80::1%eth0",
                           " 127.0.0.1", "", "example.com"})
    EXPECT_FALSE(KitIsNumericAddress(name)) << name;
  EXPECT_FALSE(KitIsNumericAddress(nullptr));
}

TEST_F(Services, RemoveFolderTreeNeverFollowsLinks) {
  Write("outside/keep.txt", "keep");
  Write("outside/deep/keep2.txt", "keep");
  Write("tree/a/b/file.txt", "x");
  Write("tree/top.txt", "x");
  // A relative link is resolved from the folder it lies in, so this one needs one step up and the
  // one inside tree/a needs two.
  ASSERT_EQ(symlink("../outside", "tree/dirlink"), 0);
  ASSERT_EQ(symlink("../../outside/keep.txt", "tree/a/filelink"), 0);
  ASSERT_EQ(symlink("nowhere", "tree/a/dangling"), 0);
  // The name also differs in case from the folder on disk.
  EXPECT_EQ(KitRemoveFolderTree("TREE"), 0);
  // Asks about the name itself. A plain exists() follows links and would report a dangling link
  // left behind as gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("tree")));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
  EXPECT_EQ(Read("outside/deep/keep2.txt"), "keep");
  // A link in the folder's own place: the link goes, its target stays.
  ASSERT_EQ(symlink("outside", "toplink"), 0);
  // The trailing separator matters: with one, the system resolves a link to the folder it names,
  // so it has to be taken off first.
  EXPECT_EQ(KitRemoveFolderTree("toplink\\"), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("toplink")));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
  EXPECT_EQ(KitRemoveFolderTree("missing"), -1);
  EXPECT_EQ(KitRemoveFolderTree(""), -1);
  EXPECT_EQ(KitRemoveFolderTree("\\"), -1) << "never the root";
}

TEST_F(Services, TempFolderIsPrivate) {
  std::string temp = KitGetTempPath();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  // The kit's path uses backslashes; system calls need the host form.
  std::string host = KitHostPath(temp);
  struct stat st;
  // With lstat a link standing in the folder's place fails the next check instead of passing for
  // its target.
  ASSERT_EQ(lstat(host.c_str(), &st), 0) << host;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The game joins names with "\\" and hands the result back to the kit.
  std::string mine = temp + "kitcore-test-" + std::to_string(getpid());
  // The process id in the name keeps runs at the same time apart.
  EXPECT_EQ(KitMakeDirectory(mine.c_str()), 0);
  Write(KitHostPath(mine + "\\f.txt"), "x");
  KitFileInfo info;
  // The pattern is built by joining with backslashes, and the search must find the file written
  // through the host path.
  KitHandle s = KitFileFindFirst((mine + "\\*.txt").c_str(), &info);
  EXPECT_NE(s, -1);
  KitFileFindClose(s);
  EXPECT_EQ(KitRemoveFolderTree(mine.c_str()), 0);
}

TEST_F(Services, TempFolderIsMadeInTheSystemsTemporaryFolder) {
  // A fresh process: the kit keeps the folder it chose for the run.
  const std::string given = dir_ + "/given";
  // The expected name ends in one slash and holds the user's id. TMPDIR is given with a slash of
  // its own below, which must not be doubled.
  const std::string mine = given + "/lumavale-" + std::to_string(getuid()) + "/";
  ASSERT_TRUE(std::filesystem::create_directory(given));
  // The block runs in a child process, so its changes to the environment stay there and its exit
  // code brings back the verdict: 0 for the expected existing folder, 1 otherwise.
  EXPECT_EXIT(
      {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", (given + "/").c_str(), 1);
        const std::string temp = KitHostPath(KitGetTempPath());
        std::fprintf(stderr, "temporary folder %s\n", temp.c_str());
        std::exit(temp == mine && std::filesystem::is_directory(mine) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Services, AppDataFolderFollowsXdg) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer from getenv. The old pointer is used later
  // just to tell unset from empty.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (dir_ + "/xdg/").c_str(), 1);
  std::string game = dir_;
  std::replace(game.begin(), game.end(), '/', '\\');
  // The slash at the end of the setting is dropped and the rest turned into backslashes.
  EXPECT_EQ(KitGetAppDataFolder(), game + "\\xdg");
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // Without HOME there is no known fallback to compare with, so the check is skipped.
  if (!home.empty()) {
    std::replace(home.begin(), home.end(), '/', '\\');
    EXPECT_EQ(KitGetAppDataFolder(), home + "\\.local\\share");
  }
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST_F(Services, ShellOpenTakesWebAddressesOnly) {
  KitHarnessSetScriptedMessageBoxes(true);  // record instead of starting a browser
  // Besides other schemes these cover a missing slash, a missing host, a line break inside the
  // address and a scheme that merely contains "http".
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "", "-h", "http:/x",
                          "http://", "ftp://host/x", "/bin/sh", "Update.bat",
                          "https://host/a\nb", "xhttp://host"}) {
    EXPECT_EQ(KitShellOpen(bad), -1) << bad;
  }
  EXPECT_EQ(KitShellOpen(nullptr), -1);
  // Recorded opens can be left from earlier, so the new ones are found from this count on.
  size_t before = KitHarnessShellOpens().size();
  EXPECT_EQ(KitShellOpen("https://example.com/account_setting.html?token=a&b=$(id)"), 0);
  // The scheme is compared without regard to case.
  EXPECT_EQ(KitShellOpen("HTTP://example.com/"), 0);
  auto opens = KitHarnessShellOpens();
  ASSERT_EQ(opens.size(), before + 2);
  EXPECT_EQ(opens[before], "https://example.com/account_setting.html?token=a&b=$(id)");
  KitHarnessSetScriptedMessageBoxes(EnvHeadless());
}

// The program that opens pages can be named (LUMAVALE_OPEN_COMMAND), also in
// headless runs: an opener that cannot start or ends in failure is a failed
// open, one still running after a moment has the browser up.
TEST_F(Services, ShellOpenReportsWhatTheOpenerDid) {
  KitHarnessSetScriptedMessageBoxes(true);
  const char* old = std::getenv("LUMAVALE_OPEN_COMMAND");
  const std::string saved = old ? old : "";
  const std::string dir = std::filesystem::current_path().string();
  auto script = [&](const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // on disk before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  };
  // Writes the number of arguments and the first one, so the test can see how the address arrived.
  const std::string echo = script("opener-echo", "printf '%s|%s' \"$#\" \"$1\" > opened\n");
  // Sleeps longer than the call is expected to wait, and stands for an opener that keeps running.
  const std::string stays = script("opener-stays", "exec sleep 5\n");
  struct Case {
    std::string command;
    int result;
  };
  // A failed opener gives -2, apart from the -1 of a refused address. "false" starts and fails,
  // while the second does not start at all.
  for (const Case& c : {Case{"false", -2}, Case{"no-such-opener-kitcore", -2}, Case{"true", 0},
                        Case{echo, 0}, Case{stays, 0}}) {
    SCOPED_TRACE(c.command);
    setenv("LUMAVALE_OPEN_COMMAND", c.command.c_str(), 1);
    const size_t before = KitHarnessShellOpens().size();
    EXPECT_EQ(KitShellOpen("https://example.com/page.html?a=1&b=$(id)"), c.result);
    // The open is recorded even when the opener fails.
    EXPECT_EQ(KitHarnessShellOpens().size(), before + 1);
  }
  std::ifstream in(dir + "/opened");
  std::string got;
  std::getline(in, got);
  EXPECT_EQ(got, "1|https://example.com/page.html?a=1&b=$(id)") << "one argument, no shell";
  // Refused addresses never reach the opener.
  setenv("LUMAVALE_OPEN_COMMAND", "true", 1);
  // The opener set here would succeed, so -1 shows the address was turned away before it.
  EXPECT_EQ(KitShellOpen("file:///etc/passwd"), -1);
  if (old) setenv("LUMAVALE_OPEN_COMMAND", saved.c_str(), 1);
  else unsetenv("LUMAVALE_OPEN_COMMAND");
  KitHarnessSetScriptedMessageBoxes(EnvHeadless());
}

TEST_F(Services, RunProcessByArgv) {
  EXPECT_EQ(KitRunProcess({"true"}, true), 0);
  // When waiting, the result is the program's own exit code, while -1 below means there was none
  // to run.
  EXPECT_EQ(KitRunProcess({"false"}, true), 1);
  // Arguments are never read by a shell.
  EXPECT_EQ(KitRunProcess({"test", "a;b", "=", "a;b"}, true), 0);
  // One argument with blanks makes one file; split at the blanks it would make three.
  EXPECT_EQ(KitRunProcess({"touch", "made by argv"}, true), 0);
  EXPECT_TRUE(std::filesystem::exists("made by argv"));
  EXPECT_EQ(KitRunProcess({"no-such-program-kitcore"}, true), -1);
  EXPECT_EQ(KitRunProcess({}, true), -1);
  // Without waiting, 0 says that the program was started, not how it ended.
  EXPECT_EQ(KitRunProcess({"true"}, false), 0);
}

TEST(Services2, TabletModeSetting) {
  const char* old = std::getenv("LUMAVALE_TABLET_MODE");
  std::string saved = old ? old : "";
  setenv("LUMAVALE_TABLET_MODE", "1", 1);
  EXPECT_TRUE(KitIsTabletMode());
  setenv("LUMAVALE_TABLET_MODE", "0", 1);
  EXPECT_FALSE(KitIsTabletMode());
  if (old) setenv("LUMAVALE_TABLET_MODE", saved.c_str(), 1);
  else unsetenv("LUMAVALE_TABLET_MODE");
}

struct ExitCalled {
  int code;
};
// Throwing is how the test gets control back from KitExitProcess, and the exception carries the
// code to the catch below.
void ThrowingExit(int code) { throw ExitCalled{code}; }

TEST(Exit, HandlerSeesTheCodeOtherwiseTheProcessEnds) {
  KitSetExitHandler(ThrowingExit);
  try {
    KitExitProcess(3);
    ADD_FAILURE() << "returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 3);
  }
  // Taken out before the next check, whose child process would otherwise run the throwing handler
  // instead of ending with code 7.
  KitSetExitHandler(nullptr);
  EXPECT_EXIT(KitExitProcess(7), ::testing::ExitedWithCode(7), "");
}

}  // namespace
