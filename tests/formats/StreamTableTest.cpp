// The archive layer under the kit's file layer: which archive serves a path,
// plain-file fallback, settings, sharing, handles and searches, with real
// archive files in a temporary folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/formats/ArchiveNames.h"
#include "kit/formats/ArchiveStreamTable.h"
#include "tools/formats/ArchiveWriter.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using writer::ArchiveEntry;

namespace {

ArchiveEntry File(const std::string& name, const std::string& text) {
  ArchiveEntry e;
  e.name = name;
  e.data.assign(text.begin(), text.end());
  return e;
}

ArchiveEntry Dir(const std::string& name, std::vector<ArchiveEntry> children) {
  ArchiveEntry e;
  e.name = name;
  e.directory = true;
  e.children = std::move(children);
  return e;
}

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class ArchiveLayer : public testing::Test {
 protected:
  void SetUp() override {
    root_ = testtemp::MakeFolder("lumavale_formats_");
    ASSERT_FALSE(root_.empty());
    KitSetArchiveKeyString(kKey);
    KitSetArchiveExtension("kpd");
    table_ = KitGetStreamTable();
    ASSERT_EQ(table_, ArchiveGetStreamTable());
  }
  void TearDown() override {
    ArchiveTerminate();
    KitSetArchiveKeyString(nullptr);
    KitSetArchiveExtension(nullptr);
    KitSetStreamTable(nullptr);
    fs::remove_all(root_);
  }

  std::string P(const std::string& rel) const { return root_ + "/" + rel; }

  void WriteArchive(const std::string& rel, const ArchiveEntry& tree,
                    writer::ArchiveWriterOptions options = {}, bool defaultKey = false) {
    if (!options.keyString && !defaultKey) options.keyString = kKey;
    Bytes bytes = writer::WriteArchive(tree, options);
    WritePlain(rel, std::string(bytes.begin(), bytes.end()));
  }
  void WritePlain(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(P(rel)).parent_path());
    std::ofstream(P(rel), std::ios::binary) << text;
  }

  // The file's text and whether an archive served it; "" when it cannot be opened.
  std::string Read(const std::string& rel, int* inArchive = nullptr) {
    return Read16(U16(rel), inArchive);
  }
  std::string Read16(const std::u16string& rel, int* inArchive = nullptr) {
    KitStreamId s = table_->open((U16(root_) + u"/" + rel).c_str(), 0, 1, 0);
    if (!s) return "";
    if (inArchive) *inArchive = table_->isInArchive(s);
    std::string out;
    char buf[100];
    int64_t n;
    while ((n = table_->read(buf, 1, sizeof buf, s)) > 0) out.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(table_->eof(s), -1);
    EXPECT_EQ(table_->close(s), 0);
    return out;
  }

  static constexpr const char* kKey = "8720335658072";
  std::string root_;
  const KitStreamTable* table_ = nullptr;
};

int OpenDescriptors() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

}  // namespace

TEST_F(ArchiveLayer, OutermostArchiveFirstUnlessTheInnerOneIsRemembered) {
  WritePlain("data/img/a.png", "plain");
  WriteArchive("data/img.kpd", Dir("", {File("a.png", "from img")}));
  int inArchive = -1;
  EXPECT_EQ(Read("data/img/a.png", &inArchive), "from img");
  EXPECT_EQ(inArchive, 1);
  // data.kpd appears: data/img.kpd is still the remembered archive.
  WriteArchive("data.kpd", Dir("", {Dir("img", {File("a.png", "from data")})}));
  EXPECT_EQ(Read("data/img/a.png"), "from img");
  // A fresh layer scans again and the outer folder wins.
  ArchiveTerminate();
  EXPECT_EQ(Read("data/img/a.png"), "from data");
  EXPECT_EQ(Read("data/IMG/A.png"), "from data");  // names inside match whatever the case
  // The archive lacks the file: the plain file system serves it.
  WritePlain("data/other.txt", "plain other");
  EXPECT_EQ(Read("data/other.txt", &inArchive), "plain other");
  EXPECT_EQ(inArchive, 0);
  EXPECT_EQ(Read("data/missing.txt"), "");
  // The last component is never an archive itself.
  WriteArchive("solo.kpd", Dir("", {File("x", "in solo")}));
  EXPECT_EQ(Read("solo"), "");
  EXPECT_EQ(Read("solo/x"), "in solo");
  // A path that climbs out and back in is resolved first.
  EXPECT_EQ(Read("data/../solo/./x"), "in solo");
}

TEST_F(ArchiveLayer, ExtensionAndKeyStringSettings) {
  WriteArchive("box.ARC", Dir("", {File("f.txt", "arc")}));
  WriteArchive("box.kpd", Dir("", {File("f.txt", "kpd")}));
  EXPECT_EQ(Read("box/f.txt"), "kpd");
  for (const std::string& bad : {std::string(""), std::string(64, 'e')}) {
    ArchiveTerminate();
    KitSetArchiveExtension(bad.c_str());
    EXPECT_EQ(Read("box/f.txt"), "arc") << bad.size();
  }
  KitSetArchiveExtension(std::string(63, 'e').c_str());
  WriteArchive("long." + std::string(63, 'e'), Dir("", {File("f.txt", "63")}));
  EXPECT_EQ(Read("long/f.txt"), "63");

  // A key string of 100 bytes works as its first 63.
  const std::string key100(100, 'k');
  KitSetArchiveExtension("kpd");
  writer::ArchiveWriterOptions o;
  o.keyString = key100.substr(0, 63);
  WriteArchive("keyed.kpd", Dir("", {File("f.txt", "keyed text")}), o);
  KitSetArchiveKeyString(key100.c_str());
  EXPECT_EQ(Read("keyed/f.txt"), "keyed text");
  // No key string set: archives use the default one.
  ArchiveTerminate();
  KitSetArchiveKeyString(nullptr);
  o.keyString.reset();
  WriteArchive("plainkey.kpd", Dir("", {File("f.txt", "default key")}), o, true);
  EXPECT_EQ(Read("plainkey/f.txt"), "default key");
}

TEST_F(ArchiveLayer, NamesInOtherCodePages) {
  writer::ArchiveWriterOptions o;
  o.codePage = 1252;
  WriteArchive("w.kpd", Dir("", {File("caf\xE9.txt", "latin")}), o);
  EXPECT_EQ(Read16(u"w/CAF\u00E9.TXT"), "latin");
  EXPECT_EQ(Read16(u"w/caf\u00C9.txt"), "");  // accented letters keep their case
  o.codePage = 65001;
  WriteArchive("u.kpd", Dir("", {File("\xE6\x9B\xB2.bms", "utf8")}), o);
  EXPECT_EQ(Read16(u"u/\u66F2.BMS"), "utf8");
  o.codePage = 932;
  WriteArchive("s.kpd", Dir("", {Dir("\x95\x5C", {File("\x83\x5C\x83\x93\x83\x4F.txt", "sjis")})}),
               o);
  EXPECT_EQ(Read16(u"s/\u8868/\u30BD\u30F3\u30B0.TXT"), "sjis");
}

TEST_F(ArchiveLayer, WideCodePagesListAndReadWholeNames) {
  // Names of two- and four-byte units carry zero bytes inside every ASCII character.
  for (uint32_t cp : {1200u, 1201u, 32766u, 32767u}) {
    const auto enc = [cp](const char* ascii) { return formats::ArchiveAsciiText(cp, ascii); };
    writer::ArchiveWriterOptions o;
    o.codePage = cp;
    const std::string name = "w" + std::to_string(cp);
    WriteArchive(name + ".kpd",
                 Dir("", {Dir(enc("Sub"), {File(enc("Song.bms"), "wide")}), File(enc("a.txt"), "a")}),
                 o);
    EXPECT_EQ(Read(name + "/sub/SONG.BMS"), "wide") << cp;
    for (const auto& [pattern, want] :
         {std::pair<std::string, std::vector<std::string>>{"/*", {"Sub", "a.txt", "."}},
          {"/SUB/*.bms", {"Song.bms"}}}) {
      KitFileInfoW info;
      std::vector<std::string> names;
      KitSearchId s = table_->findFirst(U16(P(name + pattern)).c_str(), &info);
      if (s != -1) {
        do {
          names.push_back(KitUtf16ToCp932(info.name));
        } while (table_->findNext(s, &info) == 0);
        table_->findClose(s);
      }
      EXPECT_EQ(names, want) << cp << " " << pattern;
    }
  }
}

TEST_F(ArchiveLayer, SharedArchiveAndIndependentHandles) {
  WriteArchive("song.kpd", Dir("", {File("a.bms", "0123456789"), File("b.bms", "bbb")}));
  const std::u16string path = U16(P("song/a.bms"));
  KitStreamId a = table_->open(path.c_str(), 0, 1, 0);
  KitStreamId b = table_->open(path.c_str(), 0, 1, 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(ArchiveDebugReferenceCount(U16(P("song.kpd")).c_str()), 2);
  char x[4] = {}, y[4] = {};
  EXPECT_EQ(table_->read(x, 1, 3, a), 3);
  EXPECT_EQ(table_->seek(b, 5, 0), 0);
  EXPECT_EQ(table_->read(y, 1, 3, b), 3);
  EXPECT_EQ(std::string(x), "012");
  EXPECT_EQ(std::string(y), "567");
  EXPECT_EQ(table_->tell(a), 3);
  // Whole elements only; an element size of 0 reads nothing.
  EXPECT_EQ(table_->read(x, 4, 1, b), 0);  // 2 bytes left
  EXPECT_EQ(table_->read(x, 0, 10, a), 0);
  EXPECT_EQ(table_->close(a), 0);
  EXPECT_EQ(table_->close(a), -1);
  EXPECT_EQ(table_->close(b), 0);
  // Kept open for later opens after the last file closes.
  EXPECT_EQ(ArchiveDebugReferenceCount(U16(P("song.kpd")).c_str()), 0);
  EXPECT_EQ(Read("song/b.bms"), "bbb");
  // Made-up handles are refused.
  for (KitStreamId bad : {KitStreamId{0}, KitStreamId{0x12345}, KitStreamId{0xF0000000u | 40000},
                          KitStreamId{0xF0007FFFu}, KitStreamId{0x1F0000000ull}}) {
    char c;
    EXPECT_EQ(table_->read(&c, 1, 1, bad), -1);
    EXPECT_EQ(table_->tell(bad), -1);
    EXPECT_EQ(table_->seek(bad, 0, 0), -1);
    EXPECT_EQ(table_->eof(bad), -1);
    EXPECT_EQ(table_->idleCheck(bad), -1);
    EXPECT_EQ(table_->isInArchive(bad), -1);
    EXPECT_EQ(table_->close(bad), -1);
  }
}

TEST_F(ArchiveLayer, OneDescriptorPerArchive) {
  std::vector<ArchiveEntry> files;
  for (int i = 0; i < 50; ++i) files.push_back(File("f" + std::to_string(i), std::string(200, 'a' + i % 26)));
  WriteArchive("many.kpd", Dir("", files));
  KitStreamId warm = table_->open(U16(P("many/f0")).c_str(), 0, 1, 0);
  ASSERT_NE(warm, 0u);
  const int before = OpenDescriptors();
  std::vector<KitStreamId> open;
  for (int i = 1; i < 50; ++i) open.push_back(table_->open(U16(P("many/f" + std::to_string(i))).c_str(), 0, 1, 0));
  EXPECT_EQ(OpenDescriptors(), before);
  for (KitStreamId s : open) EXPECT_EQ(table_->close(s), 0);
  table_->close(warm);
}

TEST_F(ArchiveLayer, OpenFileLimitIsLoggedAndFreedByAClose) {
  WriteArchive("lim.kpd", Dir("", {File("f", "x")}));
  const std::u16string path = U16(P("lim/f"));
  std::vector<KitStreamId> open;
  for (int i = 0; i < 32768; ++i) {
    KitStreamId s = table_->open(path.c_str(), 0, 1, 0);
    ASSERT_NE(s, 0u) << i;
    open.push_back(s);
  }
  EXPECT_EQ(table_->open(path.c_str(), 0, 1, 0), 0u);
  auto log = KitGetLogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "同時に開けるファイルの数が限界を超えました");
  EXPECT_EQ(table_->close(open[1234]), 0);
  KitStreamId again = table_->open(path.c_str(), 0, 1, 0);
  EXPECT_EQ(again, open[1234]);  // the freed slot is used again
  open[1234] = again;
  for (KitStreamId s : open) table_->close(s);
}

TEST_F(ArchiveLayer, SearchesInsideAndOutsideArchives) {
  WriteArchive("score/pack.kpd", Dir("", {File("a.bms", "1"), File("b.bms", "2"), File("info.data", "3")}));
  WritePlain("score/plain/x.bms", "p");
  KitFileInfoW info;
  std::vector<std::string> names;
  KitSearchId s = table_->findFirst(U16(P("score/pack/*.bms")).c_str(), &info);
  ASSERT_NE(s, -1);
  do {
    names.push_back(KitUtf16ToCp932(info.name));
  } while (table_->findNext(s, &info) == 0);
  EXPECT_EQ(table_->findClose(s), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"a.bms", "b.bms"}));
  // Inside an archive nothing falls back to plain files.
  EXPECT_EQ(table_->findFirst(U16(P("score/pack/*.png")).c_str(), &info), -1);
  s = table_->findFirst(U16(P("score/*")).c_str(), &info);
  ASSERT_NE(s, -1);
  names.clear();
  do {
    names.push_back(KitUtf16ToCp932(info.name));
  } while (table_->findNext(s, &info) == 0);
  table_->findClose(s);
  EXPECT_NE(std::find(names.begin(), names.end(), "pack.kpd"), names.end());
  EXPECT_EQ(table_->findNext(987654, &info), -1);
  EXPECT_EQ(table_->findClose(987654), -1);
  EXPECT_EQ(ArchiveDebugReferenceCount(U16(P("score/pack.kpd")).c_str()), 0);
}

TEST_F(ArchiveLayer, GameFileOperationsOnLoaderThreads) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "#" + std::to_string(i) + ":0101\r\n";
  writer::ArchiveWriterOptions o;
  o.huffmanSpan = 1;
  WriteArchive("score/song.kpd", Dir("", {File("chart.bms", big), File("small.txt", "line one\r\nline two\r\n")}), o);
  const std::string gamePath = P("score/song/chart.bms");
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < 10; ++k) {
        std::string out;
        if (KitFileReadAll(gamePath.c_str(), out) && out == big) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 40);
  EXPECT_EQ(KitFileSize(gamePath.c_str()), static_cast<int64_t>(big.size()));
  KitHandle f = KitFileOpen(P("score/song/small.txt").c_str(), 0);
  ASSERT_GT(f, 0);
  char line[64];
  EXPECT_GT(KitFileGets(line, sizeof line, f), 0);
  EXPECT_STREQ(line, "line one");
  EXPECT_GT(KitFileGets(line, sizeof line, f), 0);
  EXPECT_STREQ(line, "line two");
  EXPECT_EQ(KitFileGets(line, sizeof line, f), -1);
  EXPECT_NE(KitFileEof(f), 0);
  KitFileClose(f);
  KitFileInfo ninfo;
  KitHandle h = KitFileFindFirst(P("score/song/*").c_str(), &ninfo);
  ASSERT_NE(h, -1);
  EXPECT_STREQ(ninfo.name, "chart.bms");
  KitFileFindClose(h);
}

// A folder found without an archive beside it is asked again only once it
// has changed: an archive that comes there later is found at the next open,
// whether the folder had settled before the first look (the answer was kept)
// or had only just changed (it was not).
TEST_F(ArchiveLayer, AnArchiveThatComesAfterItsFolderWasAskedIsFound) {
  for (const bool settled : {true, false}) {
    const std::string lib = settled ? "settled" : "fresh";
    WritePlain(lib + "/song/a.txt", "plain");
    if (settled) {
      KitFolderStamp stamp;
      for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(KitGetFolderStamp(U16(P(lib)).c_str(), &stamp));
        if (stamp.settled) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_TRUE(stamp.settled) << lib << " still counts as just changed after 10 s";
    }
    int inArchive = -1;
    EXPECT_EQ(Read(lib + "/song/a.txt", &inArchive), "plain") << lib;
    EXPECT_EQ(inArchive, 0);
    EXPECT_EQ(Read(lib + "/song/a.txt"), "plain") << lib << ", asked again";
    WriteArchive(lib + "/song.kpd", Dir("", {File("a.txt", "from the archive")}));
    EXPECT_EQ(Read(lib + "/song/a.txt", &inArchive), "from the archive") << lib;
    EXPECT_EQ(inArchive, 1);
    EXPECT_EQ(Read(lib + "/SONG/a.txt"), "from the archive") << lib << ", named in capitals";
  }
}

TEST_F(ArchiveLayer, AnEmptyComponentEndsTheArchiveScanBeforeIt) {
  WritePlain("data/img/a.png", "plain");
  WriteArchive("data/img.kpd", Dir("", {File("a.png", "from img")}));
  int inArchive = -1;
  EXPECT_EQ(Read("data//img/a.png", &inArchive), "plain");
  EXPECT_EQ(inArchive, 0);
  EXPECT_EQ(Read("data/img/a.png", &inArchive), "from img");
  EXPECT_EQ(inArchive, 1);
  EXPECT_EQ(Read("data//img/a.png", &inArchive), "plain") << "nor from the remembered archive";
  EXPECT_EQ(inArchive, 0);
  EXPECT_EQ(Read("data/img//a.png", &inArchive), "from img") << "the gap lies inside the archive";
  // An archive before the gap serves the rest, the gap making its root current.
  ArchiveTerminate();
  WriteArchive("data.kpd", Dir("", {Dir("img", {File("a.png", "from data")})}));
  EXPECT_EQ(Read("data//img/a.png", &inArchive), "from data");
  EXPECT_EQ(inArchive, 1);
}

TEST_F(ArchiveLayer, AFileBesideAFolderOfItsNameAtTheRoot) {
  // At the root a path without a separator names a file; below the root the
  // writer refuses such a pair.
  WriteArchive("pack.kpd", Dir("", {File("x", "the file"), Dir("X", {File("y", "in the folder")})}));
  EXPECT_EQ(Read("pack/x"), "the file");
  EXPECT_EQ(Read("pack/X"), "the file");
  EXPECT_EQ(Read("pack/x/y"), "in the folder");
}

TEST_F(ArchiveLayer, StoredBytesReachingIntoTheTablesAreNotServed) {
  // A raw file of 100 bytes just before tables longer than it: a data start
  // moved on makes its stored bytes run into the tables.
  const std::string text(100, 'f');
  writer::ArchiveWriterOptions o;
  o.keyString = kKey;
  o.defaultForm = writer::StoredForm::kRaw;
  o.rawTables = true;
  const Bytes bytes = writer::WriteArchive(Dir("", {File("x", text)}), o);
  const uint64_t tablesStart = 64 + text.size();
  ASSERT_GT(bytes.size(), tablesStart + text.size());
  const std::pair<std::string, uint64_t> cases[] = {
      {"asis", 64}, {"attables", tablesStart}, {"onebyte", 65}};
  for (const auto& [name, dataStart] : cases) {
    Bytes b = bytes;
    for (int i = 0; i < 8; ++i) b[8 + i] = static_cast<uint8_t>(dataStart >> (8 * i));
    WritePlain(name + ".kpd", std::string(b.begin(), b.end()));
    int inArchive = -1;
    EXPECT_EQ(Read(name + "/x", &inArchive), dataStart == 64 ? text : "") << name;
    // The plain file of that path serves instead.
    WritePlain(name + "/x", "plain");
    EXPECT_EQ(Read(name + "/x", &inArchive), dataStart == 64 ? text : "plain") << name;
    EXPECT_EQ(inArchive, dataStart == 64 ? 1 : 0) << name;
  }
}

TEST_F(ArchiveLayer, CompressedFilesReadWholeAndInPieces) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "#" + std::to_string(i * 7919 % 1000) + "11:0101\r\n";
  const std::pair<const char*, writer::StoredForm> forms[] = {
      {"lz", writer::StoredForm::kLz},
      {"huffman", writer::StoredForm::kHuffman},
      {"lzhuffman", writer::StoredForm::kLzHuffman}};
  for (const auto& [name, form] : forms) {
    writer::ArchiveWriterOptions o;
    o.defaultForm = form;
    o.huffmanSpan = 4;
    WriteArchive(std::string(name) + ".kpd", Dir("", {File("chart.bms", text)}), o);
    const std::string gamePath = P(std::string(name) + "/chart.bms");
    // The game's whole-file read, and one read of the whole into a larger buffer.
    std::string whole;
    ASSERT_TRUE(KitFileReadAll(gamePath.c_str(), whole)) << name;
    EXPECT_EQ(whole, text) << name;
    KitStreamId s = table_->open(U16(gamePath).c_str(), 0, 1, 0);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(table_->isInArchive(s), 1);
    std::string buffer(text.size() + 64, '#');
    EXPECT_EQ(table_->read(buffer.data(), 1, buffer.size(), s), static_cast<int64_t>(text.size()));
    EXPECT_EQ(buffer.substr(0, text.size()), text) << name;
    EXPECT_EQ(buffer.substr(text.size()), std::string(64, '#')) << name;
    // Back to a middle part, then the rest in pieces.
    EXPECT_EQ(table_->seek(s, 1000, 0), 0);
    std::string rest;
    char piece[777];
    int64_t n;
    while ((n = table_->read(piece, 1, sizeof piece, s)) > 0) rest.append(piece, static_cast<size_t>(n));
    EXPECT_EQ(rest, text.substr(1000)) << name;
    EXPECT_EQ(table_->close(s), 0);
  }
}

TEST_F(ArchiveLayer, ACompressedFileThatDoesNotDecodeFailsToRead) {
  // An LZ stream whose packed size claims a byte more than it holds: its heads
  // agree with its record, so it opens; only decoding finds it short.
  const std::string text(5000, 'z');
  writer::ArchiveWriterOptions o;
  o.keyString = kKey;
  o.scramble = false;
  o.defaultForm = writer::StoredForm::kLz;
  Bytes bytes = writer::WriteArchive(Dir("", {File("f.txt", text)}), o);
  bytes[64 + 4] += 1;
  WritePlain("bad.kpd", std::string(bytes.begin(), bytes.end()));
  const std::string path = P("bad/f.txt");
  std::string out = "stale";
  EXPECT_FALSE(KitFileReadAll(path.c_str(), out)) << "a file that cannot be read is no empty file";
  EXPECT_TRUE(out.empty()) << out.size() << " bytes";

  // The table: whole, in pieces, after a seek; every read fails and ends the stream.
  KitStreamId s = table_->open(U16(path).c_str(), 0, 1, 0);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(table_->isInArchive(s), 1);
  std::string buffer(text.size(), '#');
  for (size_t n : {text.size(), size_t{100}, text.size()}) {
    EXPECT_EQ(table_->read(buffer.data(), 1, n, s), -1) << n;
    EXPECT_EQ(table_->eof(s), -1) << "nothing more to wait for";
  }
  EXPECT_EQ(table_->seek(s, 100, 0), 0);
  EXPECT_EQ(table_->read(buffer.data(), 1, 10, s), -1);
  EXPECT_EQ(table_->close(s), 0);

  // The kit's handle: a whole read (straight into the caller's buffer), a small
  // read (through the handle's own buffer) and lines.
  for (int64_t first : {static_cast<int64_t>(text.size()), int64_t{10}}) {
    KitHandle f = KitFileOpen(path.c_str(), 0);
    ASSERT_GT(f, 0);
    EXPECT_EQ(KitFileRead(buffer.data(), first, f), -1) << first;
    EXPECT_NE(KitFileEof(f), 0) << "an error ends the reading";
    EXPECT_EQ(KitFileRead(buffer.data(), 10, f), -1) << "and stays";
    char line[64];
    EXPECT_EQ(KitFileGets(line, sizeof line, f), -1);
    EXPECT_STREQ(line, "");
    KitFileClose(f);
  }
  KitHandle f = KitFileOpen(path.c_str(), 0);
  ASSERT_GT(f, 0);
  char line[64];
  EXPECT_EQ(KitFileGets(line, sizeof line, f), -1);
  EXPECT_NE(KitFileEof(f), 0);
  KitFileClose(f);
}

TEST_F(ArchiveLayer, AFileWhoseArchiveWasCutAfterItsOpenFailsToRead) {
  // A plain (raw) file: its bytes are read from the archive at each read.
  const std::string text(20000, 'r');
  writer::ArchiveWriterOptions o;
  o.defaultForm = writer::StoredForm::kRaw;
  WriteArchive("cut.kpd", Dir("", {File("f.txt", text)}), o);
  const std::string path = P("cut/f.txt");
  KitHandle f = KitFileOpen(path.c_str(), 0);
  ASSERT_GT(f, 0);
  std::string buffer(text.size(), '#');
  ASSERT_EQ(KitFileRead(buffer.data(), 1000, f), 1000);
  fs::resize_file(P("cut.kpd"), 64 + 5000);
  // What was read into the handle's buffer before is still served.
  EXPECT_EQ(KitFileRead(buffer.data(), 3000, f), 3000);
  EXPECT_EQ(KitFileRead(buffer.data(), 10000, f), -1) << "bytes the archive no longer holds";
  EXPECT_NE(KitFileEof(f), 0);
  KitFileClose(f);
  std::string out;
  EXPECT_FALSE(KitFileReadAll(path.c_str(), out));
  EXPECT_TRUE(out.empty()) << out.size() << " bytes";
}

TEST_F(ArchiveLayer, AReadOfNothingAtTheEndSetsTheEndFlag) {
  WriteArchive("song.kpd", Dir("", {File("a.bms", "0123456789")}));
  const std::u16string path = U16(P("song/a.bms"));
  KitStreamId s = table_->open(path.c_str(), 0, 1, 0);
  ASSERT_NE(s, 0u);
  ASSERT_EQ(table_->isInArchive(s), 1);
  char buf[16];
  EXPECT_EQ(table_->read(buf, 1, 0, s), 0);
  EXPECT_EQ(table_->eof(s), 0) << "not at the end yet";
  EXPECT_EQ(table_->read(buf, 1, 10, s), 10);
  EXPECT_EQ(table_->eof(s), 0);
  EXPECT_EQ(table_->read(buf, 1, 0, s), 0);
  EXPECT_EQ(table_->eof(s), -1);
  EXPECT_EQ(table_->seek(s, 0, 2), 0);
  EXPECT_EQ(table_->eof(s), 0);
  EXPECT_EQ(table_->read(nullptr, 4, 0, s), 0);
  EXPECT_EQ(table_->eof(s), -1);
  EXPECT_EQ(table_->close(s), 0);
}
