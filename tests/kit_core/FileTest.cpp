// The file layer: reading lines and bytes, searches, the case-insensitive
// fallback, CP932 names, path mapping and the stream table; host files
// looked up and removed.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/internal/WholeFile.h"
#include "kit_core/CoreFixture.h"
#include "support/OwnMapping.h"

namespace {

// Runs the kit's file calls against real files in a per-test folder and compares return values,
// positions and bytes with expected ones. Paths go in as CP932 text with either separator, while
// files are made and checked under UTF-8 host names, so both sides of the conversion are covered.
// Some tests copy the plain stream table, swap in a function that counts or fails, and install the
// copy; the table is shared by the whole process and has to be reset with a null before the copy
// goes out of scope. The two helpers that collect lines and search results also check the
// end-of-data rules on the way. The last tests look up and remove host files, where errno is part
// of the result.
class FileLayer : public TempFolderTest {};

// Reads the file through a buffer of exactly num bytes until KitFileGets gives -1, checking on the
// way that each returned count equals the length of the text. An empty line counts 0, so only -1
// may end the loop.
std::vector<std::string> AllLines(const char* path, int num) {
  std::vector<std::string> out;
  KitHandle h = KitFileOpen(path, 0);
  EXPECT_NE(h, 0) << path;
  if (h == 0) return out;
  std::vector<char> buf(static_cast<size_t>(num));
  int n;
  while ((n = KitFileGets(buf.data(), num, h)) != -1) {
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data()));
    out.emplace_back(buf.data());
    // Keeps a reader that never reports the end from hanging the test; the checks after the loop
    // then fail instead.
    if (out.size() > 100) break;
  }
  EXPECT_NE(KitFileEof(h), 0);
  KitDeleteHandle(h);
  return out;
}

// num includes the terminating zero: with num 5 a line keeps at most 4 bytes, so "abcdefghij"
// becomes "abcd" and the next call starts at "xy", not at "efgh". With num 4 there is room for 3
// bytes, but the third would be the first half of a two-byte character, so only 2 are kept. With
// num 1 each line still counts as read, as an empty string.
TEST_F(FileLayer, GetsSplitsLinesAndCutsLongOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    int num;
    std::vector<std::string> lines;
  } cases[] = {
      {"crlf", "a\r\nbb\r\nccc\r\n", 100, {"a", "bb", "ccc"}},
      {"lf", "a\nbb\nccc\n", 100, {"a", "bb", "ccc"}},
      {"no final break", "a\r\nlast", 100, {"a", "last"}},
      {"empty lines", "\n\r\n\nx", 100, {"", "", "", "x"}},
      {"lone cr stays", "a\rb\r\n", 100, {"a\rb"}},
      {"cut, rest of the line skipped", "abcdefghij\r\nxy\n", 5, {"abcd", "xy"}},
      {"exact fit before crlf", "abcd\r\nz", 5, {"abcd", "z"}},
      {"cut never halves a character", "\x83\x41\x83\x43x\n\x83\x41\n", 4, {"\x83\x41", "\x83\x41"}},
      {"buffer of one", "abc\ndef\n", 1, {"", ""}},
      {"empty file", "", 10, {}},
      {"long line over the read buffer", std::string(10000, 'q') + "\nend", 6, {"qqqqq", "end"}},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same file, which works because AllLines has deleted its handle by
    // then.
    Write("t.txt", c.bytes);
    EXPECT_EQ(AllLines("t.txt", c.num), c.lines) << c.name;
  }
}

TEST_F(FileLayer, EofOnlyOnceAReadReachedTheEnd) {
  Write("t.txt", "ab\ncd\n");
  KitHandle h = KitFileOpen("t.txt", 0);
  char buf[16];
  // The count leaves out the line break, while the position includes it: "ab" gives 2 here and
  // tell gives 3 below.
  ASSERT_EQ(KitFileGets(buf, 16, h), 2);
  EXPECT_EQ(KitFileTell(h), 3) << "tell counts what the caller read, not the buffer";
  ASSERT_EQ(KitFileGets(buf, 16, h), 2);
  EXPECT_EQ(KitFileEof(h), 0) << "the last line break was read, not past it";
  EXPECT_EQ(KitFileGets(buf, 16, h), -1);
  EXPECT_NE(KitFileEof(h), 0);
  KitDeleteHandle(h);
}

// The third argument of KitFileSeek picks the origin: 0 the start, 1 the current position, 2 the
// end. The expected positions follow from the 10 bytes of the file: 4 + 2 = 6 from the current
// position, 10 - 3 = 7 from the end.
TEST_F(FileLayer, ReadSeekTell) {
  Write("d.bin", "0123456789");
  KitHandle h = KitFileOpen("d.bin", 0);
  ASSERT_NE(h, 0);
  EXPECT_EQ(KitGetHandleType(h), KIT_HANDLE_FILE);
  char buf[32] = {};
  EXPECT_EQ(KitFileRead(buf, 4, h), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(KitFileTell(h), 4);
  EXPECT_EQ(KitFileSeek(h, 2, 1), 0);
  EXPECT_EQ(KitFileTell(h), 6);
  // Ten bytes are asked for at position 6 and four are left, so the read is short and runs past
  // the end, which sets the end flag.
  EXPECT_EQ(KitFileRead(buf, 10, h), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_NE(KitFileEof(h), 0);
  EXPECT_EQ(KitFileSeek(h, 0, 0), 0);
  EXPECT_EQ(KitFileEof(h), 0) << "a seek clears the end";
  EXPECT_EQ(KitFileSeek(h, -3, 2), 0);
  EXPECT_EQ(KitFileTell(h), 7);
  // Exactly the three bytes left are read here. The end flag stays clear until the next read finds
  // nothing.
  EXPECT_EQ(KitFileRead(buf, 3, h), 3);
  EXPECT_EQ(KitFileEof(h), 0) << "reading up to the end is not past it";
  EXPECT_EQ(KitFileRead(buf, 1, h), 0);
  EXPECT_NE(KitFileEof(h), 0);
  // A target before the start and an unknown origin are both refused with -1.
  EXPECT_EQ(KitFileSeek(h, -1, 0), -1);
  EXPECT_EQ(KitFileSeek(h, 0, 7), -1);
  // Asking for no bytes gives 0, which differs from the -1 of a closed handle below.
  EXPECT_EQ(KitFileRead(buf, 0, h), 0);
  EXPECT_EQ(KitFileClose(h), 0);
  EXPECT_EQ(KitFileRead(buf, 1, h), -1) << "closed";
  EXPECT_EQ(KitFileTell(h), -1);
  EXPECT_EQ(KitFileClose(h), -1);
  EXPECT_EQ(KitFileRead(buf, 1, -1), -1);
}

TEST_F(FileLayer, OpenSizeAndReadAll) {
  // The length is given because the data starts with a zero byte, at which a plain literal would
  // end.
  Write("x/data.bin", std::string("\0\1\2\3\4", 5));
  EXPECT_EQ(KitFileSize("x\\data.bin"), 5);
  EXPECT_EQ(KitFileSize("x/data.bin"), 5);
  EXPECT_EQ(KitFileSize("x\\missing.bin"), -1);
  EXPECT_EQ(KitFileSize("x"), -1) << "a folder is no file";
  EXPECT_EQ(KitFileOpen("x", 0), 0);
  EXPECT_EQ(KitFileOpen("x\\missing.bin", 0), 0);
  EXPECT_EQ(KitFileOpen("", 0), 0);
  EXPECT_EQ(KitFileOpen(nullptr, 0), 0);
  std::string all;
  EXPECT_TRUE(KitFileReadAll("x\\data.bin", all));
  EXPECT_EQ(all, std::string("\0\1\2\3\4", 5));
  std::string big(300000, 'z');
  // One odd byte in the middle makes a lost, repeated or shifted block show up in the comparison,
  // which equal bytes alone would hide.
  big[123456] = 'A';
  Write("big.bin", big);
  EXPECT_TRUE(KitFileReadAll("big.bin", all));
  EXPECT_EQ(all, big);
  EXPECT_FALSE(KitFileReadAll("none.bin", all));
  // An open file read whole: from its start, however far it was read, and still open.
  KitHandle h = KitFileOpen("big.bin", 0);
  ASSERT_NE(h, 0);
  char head[200];
  ASSERT_EQ(KitFileRead(head, sizeof head, h), 200);
  EXPECT_TRUE(KitFileReadWhole(h, all));
  EXPECT_EQ(all, big);
  // Reading the whole file must leave the handle usable, so it is moved to the marked byte and
  // read again.
  EXPECT_EQ(KitFileSeek(h, 123456, 0), 0);
  EXPECT_EQ(KitFileRead(head, 1, h), 1);
  EXPECT_EQ(head[0], 'A');
  EXPECT_EQ(KitFileClose(h), 0);
  EXPECT_FALSE(KitFileReadWhole(h, all)) << "closed";
  // The string still held the big file before the failed call, so a failure has to empty it.
  EXPECT_TRUE(all.empty());
  // Opening a FIFO for reading normally blocks until a writer comes, and there is none here.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_EQ(KitFileOpen("pipe", 0), 0) << "only regular files, and no hang on a FIFO";
  EXPECT_EQ(KitFileSize("pipe"), -1);
}

// The kit's loaders read whole files on their threads and free them on
// others: a large one lives in a mapping of its own, given back whole when freed.
TEST_F(FileLayer, LargeWholeReadsLiveInAMappingOfTheirOwn) {
  std::string big(1 << 20, 'z');
  // The last byte differs, so a read that stops short or leaves the tail unfilled is noticed.
  big.back() = 'A';
  Write("big.bin", big);
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "an open file" : "by path");
    // Held by pointer so that reset() below frees the bytes at a chosen moment, between the two
    // mapping checks.
    auto bytes = std::make_unique<kit::LargeBytes>();
    if (open) {
      KitHandle h = KitFileOpen("big.bin", 0);
      ASSERT_NE(h, 0);
      EXPECT_TRUE(kit::ReadWholeLarge(h, *bytes));
      KitFileClose(h);
    } else {
      EXPECT_TRUE(kit::ReadAllLarge("big.bin", *bytes));
    }
    ASSERT_EQ(bytes->size(), big.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of a megabyte each.
    EXPECT_TRUE(std::string_view(*bytes) == big);
    // Address and size are taken while the bytes exist. After reset() the pointer is only an
    // address to ask about and must not be read through.
    const char* data = bytes->data();
    const size_t room = bytes->capacity() + 1;  // and its terminating zero
    EXPECT_TRUE(ownmapping::EndsAtAGuardPage(data, room));
    bytes.reset();
    EXPECT_TRUE(ownmapping::GivenBack(data, room));
  }
}

// Looks for the text in any log line. The log is not emptied between cases, so the text searched
// for has to name the case's own file.
bool Logged(const std::string& part) {
  for (const std::string& line : KitGetLogLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Files larger than the bound are holes past a short head: nothing of their
// size is written, and a reader that took them whole would read zeros.
TEST_F(FileLayer, ReadAllUpToTakesAFileWithinTheBoundAndRefusesALargerOneUnread) {
  Write("small.txt", "head\n");
  Write("hole.txt", "head\n");
  // Growing a file this way fills it with zeros that need not be stored. The 64-bit constant is
  // needed because 4 << 30 does not fit an int.
  std::filesystem::resize_file("hole.txt", int64_t{4} << 30);
  Write("bound.txt", "head\n");
  // Exactly the bound of 100 bytes, which is still accepted: 5 bytes of text and 95 zeros. One
  // byte more, as in past.txt, is refused.
  std::filesystem::resize_file("bound.txt", 100);
  Write("past.txt", "head\n");
  std::filesystem::resize_file("past.txt", 101);
  struct Case {
    const char* path;
    KitReadResult result;
    std::string text;
  };
  const Case cases[] = {
      {"small.txt", KitReadResult::kRead, "head\n"},
      {"bound.txt", KitReadResult::kRead, "head\n" + std::string(95, '\0')},
      {"past.txt", KitReadResult::kTooLarge, ""},
      {"hole.txt", KitReadResult::kTooLarge, ""},
      {"none.txt", KitReadResult::kCannotOpen, ""},
  };
  for (const Case& c : cases) {
    // Text left in the string shows that refused and missing files clear it as well.
    std::string out = "left over";
    EXPECT_EQ(KitFileReadAllUpTo(c.path, 100, out), c.result) << c.path;
    EXPECT_EQ(out, c.text) << c.path;
    // The log line must appear for files over the bound and must be absent for the others, a
    // missing file included.
    EXPECT_EQ(Logged(std::string(c.path) + " is larger than 100 bytes"),
              c.result == KitReadResult::kTooLarge)
        << c.path;
  }
}

// A stream that cannot tell its size is read only one byte past the bound.
int64_t gBytesRead = 0;
// Refuses each seek, so the end of the stream cannot be found by moving to it.
int NoSeek(KitStreamId, int64_t, int) { return -1; }
int64_t CountingRead(void* buffer, size_t size, size_t count, KitStreamId s) {
  const int64_t n = KitPlainStreamRead(buffer, size, count, s);
  // The read gives a number of elements, so it is multiplied by their size to get bytes. A failure
  // gives -1 and must not lower the total.
  if (n > 0) gBytesRead += n * static_cast<int64_t>(size);
  return n;
}

TEST_F(FileLayer, ReadAllUpToStopsReadingAStreamOfUnknownSizeAtTheBound) {
  Write("long.txt", std::string(300000, 'x'));
  Write("short.txt", std::string(1000, 'y'));
  // Starts from a copy of the plain table, so the functions not replaced below keep working on
  // real files.
  KitStreamTable t = *KitGetPlainStreamTable();
  t.seek = NoSeek;
  t.read = CountingRead;
  KitSetStreamTable(&t);
  std::string out;
  gBytesRead = 0;
  EXPECT_EQ(KitFileReadAllUpTo("long.txt", 1000, out), KitReadResult::kTooLarge);
  EXPECT_TRUE(out.empty());
  // At most the bound, one byte to see that there is more, and one buffer of read-ahead: 5097
  // bytes of a file of 300000.
  EXPECT_LE(gBytesRead, 1001 + 4096) << "the layer's own buffer may read ahead";
  EXPECT_EQ(KitFileReadAllUpTo("short.txt", 1000, out), KitReadResult::kRead);
  EXPECT_EQ(out, std::string(1000, 'y'));
  // The table is held by address and t is a local, so it has to be taken out before the test
  // returns. A null puts the plain table back.
  KitSetStreamTable(nullptr);
}

// Counts the entries of the process's descriptor folder on Linux. The total includes ".", ".." and
// the descriptor opened for the listing itself, so only the difference between two calls means
// anything.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Deletes the handles without calling KitFileClose first, and closes searches after their first
// match. A descriptor leaked per round would raise the count by up to 250.
TEST_F(FileLayer, DeletingAFileHandleClosesItsStream) {
  Write("f.txt", "hello");
  int before = OpenDescriptors();
  for (int i = 0; i < 200; ++i) {
    KitHandle h = KitFileOpen("f.txt", 0);
    ASSERT_NE(h, 0);
    ASSERT_EQ(KitDeleteHandle(h), 0);
  }
  for (int i = 0; i < 50; ++i) {
    KitFileInfo info;
    KitHandle s = KitFileFindFirst("*", &info);
    ASSERT_NE(s, -1);
    ASSERT_EQ(KitFileFindClose(s), 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// Collects the names a pattern finds, in the order given; infos, when passed, receives the
// matching entries at the same indexes. A search that cannot start gives an empty list, which is
// how the tests express "nothing matches".
std::vector<std::string> Find(const char* pattern, std::vector<KitFileInfo>* infos = nullptr) {
  std::vector<std::string> names;
  KitFileInfo info;
  KitHandle s = KitFileFindFirst(pattern, &info);
  if (s == -1) return names;
  EXPECT_EQ(KitGetHandleType(s), KIT_HANDLE_SEARCH);
  // KitFileFindFirst has already filled in the first match, so it is stored before the next one is
  // asked for. The limit of 100 stops a search that never ends.
  do {
    names.push_back(info.name);
    if (infos) infos->push_back(info);
  } while (KitFileFindNext(s, &info) == 0 && names.size() < 100);
  // Asking again after the end must give -1 again and not start over.
  EXPECT_EQ(KitFileFindNext(s, &info), -1);
  EXPECT_EQ(KitFileFindClose(s), 0);
  EXPECT_EQ(KitFileFindNext(s, &info), -1) << "closed";
  return names;
}

TEST_F(FileLayer, SearchesMatchWildcardsInAFixedOrder) {
  Write("score/b.bms", "12345");
  Write("score/A.bms", "1");
  Write("score/c.txt", "");
  Write("score/noext", "");
  Write("score/a.bmsx", "");
  std::filesystem::create_directory("score/Sub");
  using V = std::vector<std::string>;
  // "." and ".." come first, then the names with case ignored: "Sub" follows "noext", although by
  // byte value a capital S would come before every lower-case letter. Files and folders are mixed.
  EXPECT_EQ(Find("score\\*"), (V{".", "..", "A.bms", "a.bmsx", "b.bms", "c.txt", "noext", "Sub"}));
  EXPECT_EQ(Find("score\\*.*"), Find("score\\*")) << "*.* matches names without a dot";
  EXPECT_EQ(Find("score\\*.BMS"), (V{"A.bms", "b.bms"}));
  EXPECT_EQ(Find("score/?.bms"), (V{"A.bms", "b.bms"}));
  EXPECT_EQ(Find("score\\a*"), (V{"A.bms", "a.bmsx"}));
  EXPECT_EQ(Find("score\\c.txt"), (V{"c.txt"}));
  EXPECT_EQ(Find("SCORE\\SUB"), (V{"Sub"}));
  EXPECT_EQ(Find("score\\zz*"), V{});
  EXPECT_EQ(Find("missing\\*"), V{});
  // A pattern that ends in a separator has no name to match, so it finds nothing, not even the
  // folder.
  EXPECT_EQ(Find("score\\"), V{});
  std::vector<KitFileInfo> infos;
  Find("score\\*", &infos);
  ASSERT_EQ(infos.size(), 8u);
  EXPECT_EQ(infos[0].isDirectory, 1);  // "."
  EXPECT_EQ(infos[1].isDirectory, 1);  // ".."
  EXPECT_EQ(infos[4].isDirectory, 0);
  EXPECT_EQ(infos[4].size, 5);         // b.bms
  EXPECT_EQ(infos[7].isDirectory, 1);  // Sub
  EXPECT_GE(infos[4].lastWriteTime.year, 2020);
  EXPECT_GE(infos[4].creationTime.year, 2020);
  // Months run from 1 to 12, not from 0 as in struct tm, and years are full years.
  EXPECT_GE(infos[4].lastWriteTime.mon, 1);
  EXPECT_LE(infos[4].lastWriteTime.mon, 12);
}

TEST_F(FileLayer, CaseInsensitiveFallback) {
  Write("Data/Image/Title.PNG", "png!");
  // The files differ in length, 4 bytes here and 5 for the one written later, so the size tells
  // which one was found.
  EXPECT_EQ(KitFileSize("data\\image\\title.png"), 4);
  EXPECT_EQ(KitFileSize("DATA\\IMAGE\\TITLE.PNG"), 4);
  KitHandle h = KitFileOpen("data/IMAGE/title.png", 0);
  EXPECT_NE(h, 0);
  KitDeleteHandle(h);
  EXPECT_EQ(Find("data\\image\\*.png"), std::vector<std::string>{"Title.PNG"});
  // The exact name wins over a case-folded one.
  Write("Data/Image/title.png", "exact");
  EXPECT_EQ(KitFileSize("Data\\Image\\title.png"), 5);
  EXPECT_EQ(KitHostPath("DATA\\image\\new.txt"), "Data/Image/new.txt") << "missing name kept";
  // The lookup corrects the case of "Data", which exists; from the first missing folder on, the
  // names stay as asked.
  EXPECT_EQ(KitHostPath("data\\nothing\\x.png"), "Data/nothing/x.png");
}

TEST_F(FileLayer, Cp932NamesWithABackslashSecondByte) {
  // "ソ" is 0x83 0x5C in CP932: its second byte is a backslash.
  ASSERT_EQ(std::string("ソ"), "\x83\x5C");
  // The file is made under its UTF-8 name on the host, while the calls below ask for it in CP932.
  Write(U8(u8"ソース/表示.txt"), "so");
  EXPECT_EQ(KitFileSize("ソース\\表示.txt"), 2);
  EXPECT_EQ(KitFileSize("ソース/表示.txt"), 2);
  // Names found are given back in CP932, so they can be passed straight to another call.
  EXPECT_EQ(Find("ソース\\*.txt"), std::vector<std::string>{"表示.txt"});
  EXPECT_EQ(Find("*"), (std::vector<std::string>{".", "..", "ソース"}));
  EXPECT_EQ(KitHostPath("ソース\\表示.txt"), U8(u8"ソース/表示.txt"));
  // This path ends in the byte 0x5C as half of a character, which must not be dropped as a
  // trailing separator. The stat below checks the name on the host without going through the kit.
  EXPECT_EQ(KitMakeDirectory("ソース\\ソ"), 0);
  struct stat st;
  EXPECT_EQ(stat(U8(u8"ソース/ソ").c_str(), &st), 0);
}

// Both separators become "/", "." and doubled separators vanish, and ".." removes the folder
// before it but never goes above the root: "/../../.." gives "/". A trailing separator stays, and
// an empty path gives the current folder.
TEST_F(FileLayer, FullPaths) {
  std::u16string cwd = KitUtf8ToUtf16(std::filesystem::current_path().string());
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"a\\b\\..\\c", cwd + u"/a/c"},
      {u"./x/./y", cwd + u"/x/y"},
      {u"/x/./y/../z", u"/x/z"},
      {u"\\x\\y", u"/x/y"},
      {u"/../../..", u"/"},
      {u"/a//b", u"/a/b"},
      {u"/a/b/", u"/a/b/"},
      {u"", cwd},
  };
  for (const Case& c : cases) {
    char16_t out[1024];
    ASSERT_EQ(KitMakeFullPath(c.in.c_str(), out, sizeof(out)), 0);
    EXPECT_EQ(std::u16string(out), c.out) << KitUtf16ToUtf8(c.in);
  }
  char16_t small[4];
  // The size is passed in bytes: small holds 4 units, or 8 bytes, while "/abc" needs 5 units with
  // its terminating zero. "/ab" needs exactly 4 and fits.
  EXPECT_EQ(KitMakeFullPath(u"/abc", small, sizeof(small)), -1) << "5 units do not fit in 4";
  EXPECT_EQ(KitMakeFullPath(u"/ab", small, sizeof(small)), 0);
  EXPECT_EQ(std::u16string(small), u"/ab");
}

TEST_F(FileLayer, CurrentFolder) {
  std::filesystem::create_directory("Sub");
  char16_t buf[1024];
  ASSERT_EQ(KitPlainGetDir(buf), 0);
  // The starting folder is asked from the kit itself, so later answers are compared in the same
  // form.
  std::u16string start = buf;
  EXPECT_EQ(KitPlainChangeDir(u"sub"), 0) << "case-insensitive too";
  // This size counts char16_t units, not bytes as for KitMakeFullPath: buf has 1024 units.
  ASSERT_EQ(KitPlainGetDirWithSize(buf, 1024), 0);
  EXPECT_EQ(std::u16string(buf), start + u"/Sub");
  EXPECT_EQ(KitPlainGetDirWithSize(buf, 3), -1);
  EXPECT_EQ(KitPlainChangeDir(u".."), 0);
  // A failed change must leave the folder as it was, which the last comparison confirms.
  EXPECT_EQ(KitPlainChangeDir(u"missing"), -1);
  ASSERT_EQ(KitPlainGetDir(buf), 0);
  EXPECT_EQ(std::u16string(buf), start);
}

TEST_F(FileLayer, PlainTwins) {
  Write("p.bin", "abcdefghij");
  KitStreamId s = KitPlainStreamOpen(u"P.BIN", 0, 1, 0);
  ASSERT_NE(s, 0u);
  char buf[16] = {};
  EXPECT_EQ(KitPlainStreamSize(s), 10);
  // Three bytes from offset 5 of "abcdefghij" are "fgh". Near the end the read is cut short: from
  // offset 8 only 2 bytes are left.
  EXPECT_EQ(KitPlainStreamReadAt(s, buf, 3, 5), 3);
  EXPECT_EQ(std::string(buf, 3), "fgh");
  EXPECT_EQ(KitPlainStreamTell(s), 0) << "positional reads leave the stream alone";
  EXPECT_EQ(KitPlainStreamReadAt(s, buf, 16, 8), 2);
  // Three elements of 4 bytes ask for 12 bytes and the file has 10, so 2 whole elements are
  // counted. The 2 bytes left over are consumed too, which is why tell gives 10.
  EXPECT_EQ(KitPlainStreamRead(buf, 4, 3, s), 2) << "whole elements";
  EXPECT_EQ(KitPlainStreamTell(s), 10);
  EXPECT_EQ(KitPlainStreamEof(s), -1);
  EXPECT_EQ(KitPlainStreamSeek(s, 1, 0), 0);
  EXPECT_EQ(KitPlainStreamEof(s), 0);
  EXPECT_EQ(KitPlainStreamIdleCheck(s), 1);
  // From position 1, two back would be before the start, so the seek is refused.
  EXPECT_EQ(KitPlainStreamSeek(s, -2, 1), -1);
  EXPECT_EQ(KitPlainStreamClose(s), 0);
  // An id is refused once closed, here and in the read below.
  EXPECT_EQ(KitPlainStreamClose(s), -1);
  EXPECT_EQ(KitPlainStreamRead(buf, 1, 1, s), -1);
  EXPECT_EQ(KitPlainStreamTell(12345), -1) << "made-up ids are refused";
  EXPECT_EQ(KitPlainStreamOpen(u"missing", 0, 1, 0), 0u);
  EXPECT_EQ(KitPlainFindNext(-1, nullptr), -1);
  EXPECT_EQ(KitPlainFindClose(987654), -1);
  EXPECT_EQ(KitGetStreamTable(), KitGetPlainStreamTable());
}

// A table in front of the plain one, as the archive layer installs.
int gOpens = 0, gCloses = 0;
std::u16string gLastPath;
// Records the path as the table receives it, then hands the call on, so the stream is a plain one
// that the plain functions accept.
KitStreamId CountingOpen(const char16_t* path, int c, int b, int a) {
  ++gOpens;
  gLastPath = path;
  return KitPlainStreamOpen(path, c, b, a);
}
int CountingClose(KitStreamId s) {
  ++gCloses;
  return KitPlainStreamClose(s);
}

TEST_F(FileLayer, EveryOperationGoesThroughTheInstalledTable) {
  Write(U8(u8"表.txt"), "line\n");
  KitStreamTable t = *KitGetPlainStreamTable();
  t.open = CountingOpen;
  t.close = CountingClose;
  gOpens = gCloses = 0;
  KitSetStreamTable(&t);
  EXPECT_EQ(KitGetStreamTable(), &t);
  KitHandle h = KitFileOpen("表.txt", 0);
  EXPECT_EQ(gLastPath, u"表.txt") << "the table sees UTF-16";
  // Asking for a size opens and closes a stream of its own. With the handle still open, that makes
  // two opens and one close so far.
  EXPECT_EQ(KitFileSize("表.txt"), 5);
  // The table is swapped while h is open. Its close must still be counted, which brings the closes
  // to two.
  KitSetStreamTable(nullptr);
  EXPECT_EQ(KitGetStreamTable(), KitGetPlainStreamTable());
  char buf[8];
  EXPECT_EQ(KitFileGets(buf, 8, h), 4);
  KitDeleteHandle(h);
  EXPECT_EQ(gOpens, 2);
  EXPECT_EQ(gCloses, 2) << "a handle closes through the table that opened it";
}

// A table whose reads fail once they would reach byte gFailFrom of a file.
int64_t gFailFrom = 0;
// Refuses a read as a whole if any part of it would pass gFailFrom, without giving the bytes
// before that point. With 100000, a read of 4096 bytes at 98304 would reach 102400 and fails. With
// 0, the first read of any byte fails.
int64_t FailingRead(void* buffer, size_t elementSize, size_t count, KitStreamId s) {
  const int64_t at = KitPlainStreamTell(s);
  if (at < 0 || at + static_cast<int64_t>(elementSize * count) > gFailFrom) return -1;
  return KitPlainStreamRead(buffer, elementSize, count, s);
}

TEST_F(FileLayer, AReadThatFailsIsAnErrorNotTheEnd) {
  std::string text;
  // Each line carries its own number, so a block that is lost, repeated or out of place changes
  // the text.
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + "\n";
  Write("t.txt", text);
  KitStreamTable t = *KitGetPlainStreamTable();
  t.read = FailingRead;
  KitSetStreamTable(&t);
  // 0 makes the very first read fail, 100000 one in the middle of the file.
  for (int64_t failFrom : {int64_t{0}, int64_t{100000}}) {
    SCOPED_TRACE(failFrom);
    gFailFrom = failFrom;
    std::string all = "stale";
    EXPECT_FALSE(KitFileReadAll("t.txt", all));
    EXPECT_TRUE(all.empty()) << all.size() << " bytes";
    all = "stale";
    // The bound of 1048576 bytes lies well above the file's size, so the result can only come from
    // the failed read.
    EXPECT_EQ(KitFileReadAllUpTo("t.txt", 1 << 20, all), KitReadResult::kCannotRead);
    EXPECT_TRUE(all.empty()) << all.size() << " bytes";
    // Small reads get what lies before the failure, then -1, and -1 again.
    KitHandle h = KitFileOpen("t.txt", 0);
    ASSERT_NE(h, 0);
    std::string got;
    char buf[1000];
    int64_t n;
    // A thousand reads of 1000 bytes cover more than the file, so this limit only stops a reader
    // that never ends.
    int reads = 0;
    while ((n = KitFileRead(buf, sizeof buf, h)) > 0 && ++reads < 1000) got.append(buf, n);
    EXPECT_EQ(n, -1);
    // May be less than failFrom, since a refused read gives none of its bytes. What did arrive
    // must be an unbroken start of the file.
    EXPECT_LE(got.size(), static_cast<size_t>(failFrom));
    EXPECT_EQ(got, text.substr(0, got.size()));
    EXPECT_NE(KitFileEof(h), 0) << "an error ends the reading";
    // The error stays until a seek: further reads and line reads must not go on behind the gap or
    // report a normal end.
    EXPECT_EQ(KitFileRead(buf, sizeof buf, h), -1);
    EXPECT_EQ(KitFileGets(buf, sizeof buf, h), -1);
    // A seek back starts afresh.
    EXPECT_EQ(KitFileSeek(h, 0, 0), 0);
    EXPECT_EQ(KitFileEof(h), 0);
    // The first bytes can be read again if the failure lies further on; with failFrom 0 the new
    // attempt fails as well.
    EXPECT_EQ(KitFileRead(buf, 5, h), failFrom > 0 ? 5 : -1);
    KitDeleteHandle(h);
    // Lines end where the reading fails (each line takes 7 bytes or more).
    h = KitFileOpen("t.txt", 0);
    int lines = 0;
    while (KitFileGets(buf, sizeof buf, h) != -1 && ++lines < 100000) {
    }
    EXPECT_LE(lines, failFrom / 7);
    EXPECT_NE(KitFileEof(h), 0);
    KitDeleteHandle(h);
  }
  KitSetStreamTable(nullptr);
  std::string all;
  // The same file reads completely through the plain table, so the errors came from the failing
  // reads and left nothing behind.
  EXPECT_TRUE(KitFileReadAll("t.txt", all));
  EXPECT_TRUE(all == text);
}

// Host files looked up and removed: nothing there is told apart from a
// failure, as the callers act on each differently.
class HostFiles : public TempFolderTest {};

TEST_F(HostFiles, ExistsFollowsLinksAndTellsNothingThereFromCannotTell) {
  Write("file", "x");
  std::filesystem::create_directory("folder");
  ASSERT_EQ(symlink("file", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  // Two links that name each other can never be resolved. That is an error, unlike a link whose
  // target is missing.
  ASSERT_EQ(symlink("loop2", "loop1"), 0);
  ASSERT_EQ(symlink("loop1", "loop2"), 0);
  struct Case {
    const char* path;
    int exists;
    int error;  // errno for -1
  } cases[] = {
      {"file", 1, 0},
      {"folder", 1, 0},
      {"link", 1, 0},
      {"dangling", 0, 0},  // names nothing
      {"missing", 0, 0},
      {"file/below", 0, 0},
      {"", 0, 0},
      {"loop1", -1, ELOOP},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int exists = KitHostPathExists(c.path);
    // Saved at once, because the checks below may themselves change errno.
    const int error = errno;
    EXPECT_EQ(exists, c.exists) << c.path;
    // errno is compared only for -1; for the other results it carries no meaning here.
    if (c.exists < 0) {
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
  if (::geteuid() != 0) {  // the superuser searches any folder
    Write("locked/inside", "x");
    // Without search permission on the folder, nobody can say whether the file inside exists, so
    // the answer is -1 and not 0.
    ASSERT_EQ(::chmod("locked", 0), 0);
    errno = 0;
    const int exists = KitHostPathExists("locked/inside");
    const int error = errno;
    EXPECT_EQ(exists, -1);
    EXPECT_EQ(error, EACCES);
    // The permissions are given back so that TearDown can empty and remove the folder.
    ASSERT_EQ(::chmod("locked", 0700), 0);
  }
}

TEST_F(HostFiles, RemoveTellsAMissingFileFromAFailure) {
  Write("file", "x");
  Write("target", "x");
  ASSERT_EQ(symlink("target", "link"), 0);
  std::filesystem::create_directory("empty");
  Write("full/inside", "x");
  // The cases run in order and build on each other: the first removes "file", so the second finds
  // it missing.
  struct Case {
    const char* path;
    KitRemoveResult result;
    int error;  // errno for kFailed
  } cases[] = {
      {"file", KitRemoveResult::kRemoved, 0},
      {"file", KitRemoveResult::kMissing, 0},
      {"link", KitRemoveResult::kRemoved, 0},
      {"empty", KitRemoveResult::kRemoved, 0},
      {"full", KitRemoveResult::kFailed, ENOTEMPTY},
      {"missing", KitRemoveResult::kMissing, 0},
      // A file where a folder should be is a failure, not a missing file.
      {"target/below", KitRemoveResult::kFailed, ENOTDIR},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so an error left by an earlier one cannot pass for this one's.
    errno = 0;
    const KitRemoveResult result = KitRemoveHostFile(c.path);
    const int error = errno;
    EXPECT_EQ(result, c.result) << c.path;
    if (c.result == KitRemoveResult::kFailed) {
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists("file", ec));
  // Asks about the link itself, without following it to the target.
  EXPECT_FALSE(std::filesystem::is_symlink("link", ec));
  EXPECT_EQ(Read("target"), "x") << "a link goes, not what it names";
  EXPECT_FALSE(std::filesystem::exists("empty", ec));
  // A folder that could not be removed must keep its contents: removal does not go into folders.
  EXPECT_EQ(Read("full/inside"), "x");
}

}  // namespace
