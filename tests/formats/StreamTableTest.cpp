// The archive layer under the kit's file layer: which archive serves a path,
// plain-file fallback, settings, sharing, handles and searches, with real
// archive files in a temporary folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kitformats/ArchiveNames.h"
#include "kitformats/ArchiveStreamTable.h"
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
