// INI files with the Windows profile semantics.
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit_core/CoreFixture.h"

namespace {

// Checks reading, listing and writing of INI files through the kit's profile-style calls, on real
// files in the test's temporary folder. Read tests write a whole file, then compare both the
// returned text or number and the returned length. Write tests compare the complete file bytes
// after a call, so a change to line ends, order or unrelated lines shows up. The later tests look
// at the file itself: its mode, links, inode, size and neighbours in the folder.
class Ini : public TempFolderTest {};

// Input shared by the string and integer tables below. It mixes quoting, blanks, comments, a line
// without '=', numbers out of range and names with two-byte characters, so a change here changes
// expected values in both.
const char* kSample =
    "; settings\r\n"
    "[Startup]\r\n"
    "window_mode = window  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "single='x'\r\n"
    "halfquote=\"x\r\n"
    "empty=\r\n"
    "  spaced key  =  v \r\n"
    "novalue\r\n"
    ";window_sizeX=99\r\n"
    "kana=\x83\x41\x83\x43\x83\x45\r\n"
    "[system]\r\n"
    "fpsmode=2\r\n"
    "neg=-15\r\n"
    "plus=+7\r\n"
    "junk=abc\r\n"
    "lead=  42xyz\r\n"
    "big=99999999999\r\n"
    "small=-99999999999\r\n"
    "[\x83\x41]\r\n"  // ア
    "k=a\r\n"
    "[\x83\x63]\r\n"  // ツ: differs from ア only in the case of its second byte
    "k=tsu\r\n"
    "[ dup ]\r\n"
    "a=1\r\n"
    "a=2\r\n"
    "[dup]\r\n"
    "a=3\r\n"
    "[bracket\x83\x5D]\r\n"  // a ']' as a second byte
    "b=ok\r\n";

TEST_F(Ini, ReadsLikeTheWindowsProfileFunctions) {
  // Written with a forward slash and read back with a backslash, so the reads also cover path
  // conversion.
  Write("config/system.ini", kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    // The size told to the function, terminator included; the real buffer below is larger.
    int size;
    std::string value;
  } cases[] = {
      {"startup", "window_mode", "d", 100, "window"},
      {"STARTUP", "WINDOW_MODE", "d", 100, "window"},
      {"startup", "quoted", "d", 100, "  spaced  "},
      {"startup", "single", "d", 100, "x"},
      {"startup", "halfquote", "d", 100, "\"x"},
      {"startup", "empty", "d", 100, ""},
      {"startup", "spaced key", "d", 100, "v"},
      {"startup", "novalue", "d", 100, "d"},
      {"startup", "window_sizeX", "d", 100, "d"},  // commented out
      {"startup", "fpsmode", "d", 100, "d"},       // other section
      {"nosuch", "window_mode", "dflt", 100, "dflt"},
      {"startup", "nosuch", "dflt  ", 100, "dflt"},  // default loses trailing blanks
      {"startup", "nosuch", nullptr, 100, ""},
      {"startup", "window_mode", "d", 4, "win"},    // size - 1 bytes
      {"startup", "window_mode", "d", 1, ""},
      {"startup", "nosuch", "default", 4, "def"},
      {"startup", "kana", "d", 5, "\x83\x41\x83\x43"},
      {"startup", "kana", "d", 4, "\x83\x41"},  // no half character
      {"\x83\x41", "K", "d", 100, "a"},
      {"\x83\x63", "k", "d", 100, "tsu"},
      {"dup", "a", "d", 100, "1"},
      {"bracket\x83\x5D", "b", "d", 100, "ok"},
  };
  for (const Case& c : cases) {
    char out[128];
    // With the buffer full of X, a missing terminator makes the comparison read on into them
    // instead of passing by luck.
    std::memset(out, 'X', sizeof(out));
    int n = KitIniGetString(c.section, c.key, c.def, out, c.size, "config\\system.ini");
    EXPECT_EQ(std::string(out), c.value) << c.section << "/" << c.key << " size " << c.size;
    // The result is the length without the terminator. For "window" with size 4 that is "win" and
    // 3. For kana with size 4 three bytes would fit, but the third is half a character, so the
    // result is 2.
    EXPECT_EQ(n, static_cast<int>(c.value.size())) << c.section << "/" << c.key;
  }
  char out[16];
  // A missing file acts like a missing key: the default is copied and its length, 4, returned.
  EXPECT_EQ(KitIniGetString("startup", "window_mode", "dflt", out, 16, "config\\none.ini"), 4);
  EXPECT_STREQ(out, "dflt");
  // With size 0 there is no room even for the terminator, and the result is 0.
  EXPECT_EQ(KitIniGetString("startup", "window_mode", "dflt", out, 0, "config\\system.ini"), 0);
}

TEST_F(Ini, ReadsLeadingIntegers) {
  Write("s.ini", kSample);
  struct Case {
    const char* key;
    // Chosen to differ from the expected value in most rows, so that a default returned by mistake
    // is noticed. "junk" has no leading digits and does give its default.
    int def;
    int value;
  } cases[] = {
      {"fpsmode", -1, 2}, {"neg", 0, -15},         {"plus", 0, 7},
      {"junk", -1, -1},   {"lead", 0, 42},         {"big", 0, INT_MAX},
      {"small", 0, INT_MIN}, {"missing", 77, 77},
  };
  // Reading stops at the first character that is no digit, so "42xyz" is 42. Numbers too big for
  // an int are clamped: 99999999999 becomes INT_MAX and its negative INT_MIN, with no wrapping.
  for (const Case& c : cases)
    EXPECT_EQ(KitIniGetInt("System", c.key, c.def, "s.ini"), c.value) << c.key;
  // A key that is there but empty counts as having no number and gives the default, not 0.
  EXPECT_EQ(KitIniGetInt("startup", "empty", 5, "s.ini"), 5);
  EXPECT_EQ(KitIniGetInt("system", "fpsmode", 9, "none.ini"), 9);
}

TEST_F(Ini, ANulByteEndsTheValue) {
  // The length of 14 is needed: built from the bare literal, the string would stop at the NUL and
  // the file would lose "cd".
  Write("s.ini", std::string("[a]\r\nx=ab\0cd\r\n", 14));
  char out[16];
  EXPECT_EQ(KitIniGetString("a", "x", "", out, sizeof(out), "s.ini"), 2);
  EXPECT_STREQ(out, "ab");
  // Opening a pipe for reading normally blocks until somebody writes to it. The read must give the
  // default "d", of length 1, instead of waiting.
  ASSERT_EQ(mkfifo("pipe.ini", 0600), 0);
  EXPECT_EQ(KitIniGetString("a", "x", "d", out, sizeof(out), "pipe.ini"), 1) << "no hang";
}

TEST_F(Ini, ListsSectionsAndKeys) {
  Write("s.ini", "[a]\r\nx=1\r\ny=2\r\n[bb]\r\n");
  char out[32];
  // A null section lists the section names, each ended by a NUL, with one more NUL closing the
  // list.
  int n = KitIniGetString(nullptr, nullptr, "", out, sizeof(out), "s.ini");
  EXPECT_EQ(std::string(out, 7), std::string("a\0bb\0\0", 6) + '\0');
  // "a" and "bb" with their own terminators are 2 + 3 bytes; the closing NUL is not counted.
  EXPECT_EQ(n, 5);
  // A section with a null key lists its key names in the same form: "x" and "y" take 2 bytes each,
  // so 4.
  n = KitIniGetString("A", nullptr, "", out, sizeof(out), "s.ini");
  EXPECT_EQ(std::string(out, 5), std::string("x\0y\0\0", 5));
  EXPECT_EQ(n, 4);
  // Two bytes are kept back for the double NUL at the end, so size 5 leaves room for 3: "a", its
  // NUL and the first b of "bb".
  n = KitIniGetString(nullptr, nullptr, "", out, 5, "s.ini");  // cut: size - 2
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::string(out, 5), std::string("a\0b\0\0", 5));
}

TEST_F(Ini, WritesWithWindowsSemantics) {
  // Writing makes no folder of its own, so this one has to exist first.
  std::filesystem::create_directory("config");
  const char* f = "config\\system.ini";
  // The steps build on each other: each starts from the file the one before it left, and its last
  // field is the complete file afterwards. Moving, adding or removing a step changes the expected
  // text of those after it.
  struct Step {
    const char* section;
    const char* key;
    const char* value;
    int ok;
    std::string after;
  } steps[] = {
      {"startup", "window_mode", "window", 1, "[startup]\r\nwindow_mode=window\r\n"},
      {"startup", "window_sizeX", "1280", 1,
       "[startup]\r\nwindow_mode=window\r\nwindow_sizeX=1280\r\n"},
      {"system", "fpsmode", "2", 1,
       "[startup]\r\nwindow_mode=window\r\nwindow_sizeX=1280\r\n[system]\r\nfpsmode=2\r\n"},
      {"STARTUP", "WINDOW_MODE", "fullscreen", 1,  // in place, keeps the order
       "[startup]\r\nWINDOW_MODE=fullscreen\r\nwindow_sizeX=1280\r\n[system]\r\nfpsmode=2\r\n"},
      {"startup", "window_sizeY", "720", 1,
       "[startup]\r\nWINDOW_MODE=fullscreen\r\nwindow_sizeX=1280\r\nwindow_sizeY=720\r\n"
       "[system]\r\nfpsmode=2\r\n"},
      {"startup", "window_sizeX", nullptr, 1,  // null value removes the key
       "[startup]\r\nWINDOW_MODE=fullscreen\r\nwindow_sizeY=720\r\n[system]\r\nfpsmode=2\r\n"},
      {"startup", "nosuch", nullptr, 1,
       "[startup]\r\nWINDOW_MODE=fullscreen\r\nwindow_sizeY=720\r\n[system]\r\nfpsmode=2\r\n"},
      {"Startup", nullptr, nullptr, 1, "[system]\r\nfpsmode=2\r\n"},  // null key: the section
      {"system", "name", "\x96\xBC\x91\x4F", 1,  // CP932 bytes pass through
       "[system]\r\nfpsmode=2\r\nname=\x96\xBC\x91\x4F\r\n"},
      {"system", "bad", "a\r\n[x]", 0, "[system]\r\nfpsmode=2\r\nname=\x96\xBC\x91\x4F\r\n"},
      {"system", "k=v", "1", 0, "[system]\r\nfpsmode=2\r\nname=\x96\xBC\x91\x4F\r\n"},
      {"sys]tem", "k", "1", 0, "[system]\r\nfpsmode=2\r\nname=\x96\xBC\x91\x4F\r\n"},
      {nullptr, "k", "1", 0, "[system]\r\nfpsmode=2\r\nname=\x96\xBC\x91\x4F\r\n"},
  };
  for (const Step& s : steps) {
    // Compared as true or false, since success is a nonzero result and not a particular number.
    EXPECT_EQ(KitIniWriteString(s.section, s.key, s.value, f) != 0, s.ok != 0)
        << (s.section ? s.section : "(null)") << "/" << (s.key ? s.key : "(null)");
    // Also checked after a refused step, where the text must equal that of the step before.
    EXPECT_EQ(Read("config/system.ini"), s.after)
        << (s.section ? s.section : "(null)") << "/" << (s.key ? s.key : "(null)");
  }
  char out[16];
  KitIniGetString("system", "name", "", out, sizeof(out), f);
  EXPECT_STREQ(out, "\x96\xBC\x91\x4F");
}

TEST_F(Ini, NewKeyGoesAfterTheSectionsLastLineAndOtherLinesStay) {
  // LF line ends, a blank line between the sections and no newline at the very end, to see what a
  // write does with each.
  Write("s.ini", "; top\n[a]\nx = 1 ; not a comment\n\n[b]\ny=2");
  // The new key follows x, the last line with text in [a], and stays above the blank line. The
  // unfinished last line y=2 gains its newline.
  EXPECT_NE(KitIniWriteString("a", "z", "3", "s.ini"), 0);
  EXPECT_EQ(Read("s.ini"), "; top\n[a]\nx = 1 ; not a comment\nz=3\n\n[b]\ny=2\n")
      << "LF file stays LF";
  // The section is now the last in the file, so the key goes at the end.
  EXPECT_NE(KitIniWriteString("b", "w", "4", "s.ini"), 0);
  EXPECT_EQ(Read("s.ini"), "; top\n[a]\nx = 1 ; not a comment\nz=3\n\n[b]\ny=2\nw=4\n");
  char out[32];
  // A semicolon starts a comment only at the start of a line; further on it is part of the value.
  KitIniGetString("a", "x", "", out, sizeof(out), "s.ini");
  EXPECT_STREQ(out, "1 ; not a comment");
}

TEST_F(Ini, RemovingFromAMissingFileCreatesNothing) {
  // Removing what is not there counts as success, for a key as for a whole section.
  EXPECT_NE(KitIniWriteString("a", "x", nullptr, "none.ini"), 0);
  EXPECT_NE(KitIniWriteString("a", nullptr, nullptr, "none.ini"), 0);
  EXPECT_FALSE(std::filesystem::exists("none.ini"));
  EXPECT_EQ(KitIniWriteString("a", "x", "1", "nofolder\\s.ini"), 0) << "the folder must exist";
  EXPECT_FALSE(std::filesystem::exists("nofolder"));
}

TEST_F(Ini, ReplacesTheFileAtomically) {
  Write("s.ini", "[a]\r\nx=1\r\n");
  // A mode narrower than files usually get, so a replacement made with default rights would be
  // noticed.
  chmod("s.ini", 0600);
  // A second name for the old file: an in-place rewrite would change it too.
  ASSERT_EQ(link("s.ini", "old.ini"), 0);
  EXPECT_NE(KitIniWriteString("a", "x", "2", "s.ini"), 0);
  EXPECT_EQ(Read("s.ini"), "[a]\r\nx=2\r\n");
  EXPECT_EQ(Read("old.ini"), "[a]\r\nx=1\r\n");
  struct stat st;
  ASSERT_EQ(stat("s.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "mode kept";
  // The two names left are s.ini and old.ini; a third would be a leftover of the write.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2) << "no temporary file left";
}

// A file the user marked read-only is kept as it is and the write fails, as
// the profile functions fail on it; a link is written through to what it
// names, and so is kept when that is read-only.
TEST_F(Ini, AReadOnlyFileIsKeptAndALinkIsWrittenThrough) {
  struct Case {
    const char* what;
    mode_t mode;       // of the file
    bool link;         // s.ini is a link to the file
    bool written;
  } cases[] = {
      {"read-only", 0444, false, false},
      {"read-only for its owner alone", 0400, false, false},
      {"writable", 0644, false, true},
      {"link to a read-only file", 0444, true, false},
      {"link to a writable file", 0644, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes go to s.ini in all cases. In the link cases that is a link, and the text and mode
    // under test are those of real.ini.
    const char* file = c.link ? "real.ini" : "s.ini";
    Write(file, "[a]\r\nx=1\r\n");
    ASSERT_EQ(chmod(file, c.mode), 0);
    if (c.link) {
      ASSERT_EQ(symlink("real.ini", "s.ini"), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(file, &before), 0);
    EXPECT_EQ(KitIniWriteString("a", "x", "2", "s.ini") != 0, c.written);
    EXPECT_EQ(Read(file), c.written ? "[a]\r\nx=2\r\n" : "[a]\r\nx=1\r\n");
    struct stat after;
    ASSERT_EQ(stat(file, &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    if (!c.written) {
      // Looked at only for refused writes, as a successful one may put a new file with another
      // inode in place.
      EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a new one";
    }
    // A replacement put at the link's own name would turn s.ini into a plain file and leave
    // real.ini old.
    EXPECT_EQ(std::filesystem::is_symlink("s.ini"), c.link);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(".")) (void)e, ++files;
    EXPECT_EQ(files, c.link ? 2 : 1) << "no temporary file left";
    // Both names go before the next case, whose symlink() would fail on an existing s.ini.
    // Removing a name that does not exist is no error here.
    std::filesystem::remove("s.ini");
    std::filesystem::remove("real.ini");
  }
}

// Searches the lines the log holds in memory, including those from before the current test, so the
// text looked for should name something particular to it.
bool Logged(const std::string& part) {
  for (const std::string& line : KitGetLogLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// A file far larger than any settings file (a hole after its head: nothing
// of its size is written) is not read: it gives the defaults, as a missing
// one does, and a write leaves it as it is instead of replacing it.
TEST_F(Ini, AFileLargerThanTheBoundIsNeitherReadNorReplaced) {
  const std::string head = "[a]\r\nx=5\r\n";
  Write("big.ini", head);
  // One byte over the bound, the smallest size refused. The head still holds a valid x=5, so the
  // default -1 below shows that it was not read.
  std::filesystem::resize_file("big.ini", kKitIniMaxBytes + 1);
  char out[16] = "?";
  EXPECT_EQ(KitIniGetInt("a", "x", -1, "big.ini"), -1);
  EXPECT_EQ(KitIniGetString("a", "x", "none", out, sizeof out, "big.ini"), 4);
  EXPECT_STREQ(out, "none");
  // With a null default the refused file gives an empty list, of length 0.
  EXPECT_EQ(KitIniGetString(nullptr, nullptr, nullptr, out, sizeof out, "big.ini"), 0);
  EXPECT_TRUE(Logged("big.ini is larger than"));
  EXPECT_EQ(KitIniWriteString("a", "x", "6", "big.ini"), 0);
  EXPECT_EQ(std::filesystem::file_size("big.ini"), static_cast<uintmax_t>(kKitIniMaxBytes + 1));
  EXPECT_EQ(Read("big.ini").substr(0, head.size()), head);

  // At the bound it is read and written like any other.
  std::filesystem::resize_file("big.ini", kKitIniMaxBytes);
  EXPECT_EQ(KitIniGetInt("a", "x", -1, "big.ini"), 5);
  EXPECT_NE(KitIniWriteString("a", "x", "6", "big.ini"), 0);
  // The old and new values have the same length, so the changed head can be compared over
  // head.size() bytes.
  EXPECT_EQ(Read("big.ini").substr(0, head.size()), "[a]\r\nx=6\r\n");
}

TEST_F(Ini, CaseInsensitiveFileName) {
  Write("Config/System.ini", "[a]\r\nx=5\r\n");
  EXPECT_EQ(KitIniGetInt("a", "x", 0, "config\\system.ini"), 5);
  // The write has to find the existing file too; a new one under the upper-case name would leave
  // Config/System.ini at 5.
  EXPECT_NE(KitIniWriteString("a", "x", "6", "CONFIG\\SYSTEM.INI"), 0);
  EXPECT_EQ(Read("Config/System.ini"), "[a]\r\nx=6\r\n");
}

}  // namespace
