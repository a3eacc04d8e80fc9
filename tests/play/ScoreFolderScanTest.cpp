// The chart text cache and the scan of score\ into the chart list, on
// fixture folders written into a fresh working folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "play/ChartTestFolder.h"
#include "play/chart/ScoreFolderScan.h"
#include "play/chart/TextFileCache.h"

namespace {

TEST(TextFileCache, ReadsEachFileOnce) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  TextFileCache* cache = Singleton<TextFileCache>::get();
  folder.Write("score\\a\\1.bms", "#TITLE one\r\n");
  EXPECT_EQ(cache->Get("score\\a\\1.bms"), "#TITLE one\r\n");
  folder.Write("score\\a\\1.bms", "#TITLE changed\r\n");
  EXPECT_EQ(cache->Get("score\\a\\1.bms"), "#TITLE one\r\n");
  // Two spellings of one file are two entries.
  EXPECT_EQ(cache->Get("score/a/1.bms"), "#TITLE changed\r\n");
  EXPECT_EQ(cache->Size(), 2u);
  // A read that keeps nothing still gives the kept text where there is one.
  folder.Write("score\\a\\2.bms", "#TITLE two\r\n");
  std::string text = "left from before";
  cache->Read("score\\a\\2.bms", text);
  EXPECT_EQ(text, "#TITLE two\r\n");
  cache->Read("score\\a\\1.bms", text);
  EXPECT_EQ(text, "#TITLE one\r\n");
  cache->Read("score\\a\\none.bms", text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(cache->Size(), 2u);
}

TEST(TextFileCache, MissingOrEmptyFilesAreTriedAgain) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  TextFileCache* cache = Singleton<TextFileCache>::get();
  EXPECT_EQ(cache->Get("score\\b\\late.bms"), "");
  folder.Write("score\\b\\empty.bms", "");
  EXPECT_EQ(cache->Get("score\\b\\empty.bms"), "");
  EXPECT_EQ(cache->Size(), 0u);
  folder.Write("score\\b\\late.bms", "#LINE 3\n");
  folder.Write("score\\b\\empty.bms", "#LINE 4\n");
  EXPECT_EQ(cache->Get("score\\b\\late.bms"), "#LINE 3\n");
  EXPECT_EQ(cache->Get("score\\b\\empty.bms"), "#LINE 4\n");
}

TEST(TextFileCache, TextEndsAtTheFirstZeroByte) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  folder.Write("c.bms", std::string("#TITLE a\n\0#TITLE b\n", 19));
  EXPECT_EQ(Singleton<TextFileCache>::get()->Get("c.bms"), "#TITLE a\n");
  std::string big(300000, 'x');
  folder.Write("big.bms", big);
  EXPECT_EQ(Singleton<TextFileCache>::get()->Get("big.bms"), big);
}

bool Logged(const std::string& part) {
  for (const std::string& line : KitGetLogLines())
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// A chart file far larger than any chart is no text, unread; at the bound it
// is read like any other.
TEST(TextFileCache, AFileLargerThanTheBoundIsRefusedUnreadAndLogged) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  TextFileCache* cache = Singleton<TextFileCache>::get();
  folder.WriteSparse("score\\a\\huge.bms", "#TITLE huge\n", TextFileCache::kMaxChartBytes + 1);
  EXPECT_EQ(cache->Get("score\\a\\huge.bms"), "");
  EXPECT_EQ(cache->Size(), 0u);
  EXPECT_TRUE(Logged("huge.bms is larger than"));
  // The song list's read, which keeps nothing, is bounded alike.
  std::string text = "left over";
  cache->Read("score\\a\\huge.bms", text);
  EXPECT_EQ(text, "");
  folder.WriteSparse("score\\a\\full.bms", "#TITLE full\n", TextFileCache::kMaxChartBytes);
  cache->Read("score\\a\\full.bms", text);
  EXPECT_EQ(text, "#TITLE full\n");
  EXPECT_EQ(cache->Size(), 0u);
  EXPECT_EQ(cache->Get("score\\a\\full.bms"), "#TITLE full\n");
}

// Reads of the plain table that fail once they would reach byte 100000.
int64_t ReadFailingHalfWay(void* buffer, size_t elementSize, size_t count, KitStreamId s) {
  const int64_t at = KitPlainStreamTell(s);
  if (at < 0 || at + static_cast<int64_t>(elementSize * count) > 100000) return -1;
  return KitPlainStreamRead(buffer, elementSize, count, s);
}

// A stream whose end cannot be sought: its file is read in pieces, not by its size.
int SeekingNoEnd(KitStreamId s, int64_t offset, int origin) {
  return origin == 2 ? -1 : KitPlainStreamSeek(s, offset, origin);
}

// Read whole by its size, the chart's one read fails and nothing is had; read
// in pieces, the first pieces come and a later one fails.
TEST(TextFileCache, AChartWhoseReadFailsIsNotKept) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "#" + std::to_string(100 + i % 900) + "11:01\r\n";
  folder.Write("score\\d\\long.bms", text);
  TextFileCache* cache = Singleton<TextFileCache>::get();
  for (const bool inPieces : {false, true}) {
    SCOPED_TRACE(inPieces ? "in pieces" : "by its size");
    KitStreamTable failing = *KitGetPlainStreamTable();
    failing.read = ReadFailingHalfWay;
    if (inPieces) failing.seek = SeekingNoEnd;
    KitSetStreamTable(&failing);
    EXPECT_EQ(cache->Get("score\\d\\long.bms").size(), 0u) << "a text cut short is no chart";
    EXPECT_EQ(cache->Size(), 0u);
    std::string read = "left over";
    cache->Read("score\\d\\long.bms", read);
    EXPECT_EQ(read.size(), 0u) << "nor is it one for the song list";
    KitSetStreamTable(nullptr);
    EXPECT_TRUE(cache->Get("score\\d\\long.bms") == text) << "tried again";
    cache->Clear();
  }
}

std::multiset<std::pair<std::string, std::string>> Charts(
    const std::vector<std::vector<ChartEntry>>& songs) {
  std::multiset<std::pair<std::string, std::string>> out;
  for (const auto& song : songs)
    for (const ChartEntry& c : song) out.emplace(c.songFolder, c.chartFile);
  return out;
}

TEST(ScoreFolderScan, FoldersAndArchiveNames) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  folder.Write("score\\song01\\1_Easy.bms", "#TITLE Song One\n#DIFFICULT EASY\n#PLAYLEVEL 2\n");
  folder.Write("score\\song01\\3_Expert.bms", "#TITLE Song One\n#DIFFICULT EXPERT\n#00112:01\n");
  folder.Write("score\\song01\\info.data", "#TITLE Song One\n");
  // An archive stands for the folder of its name; the plain folder beside it is a second song.
  folder.Write("score\\song01.kpd", "not read here");
  folder.Write("score\\readme.txt", "a plain file");
  // Only a name ending in the archive suffix is an archive: these keep their names.
  folder.Write("score\\kpdnotes.txt", "a plain file");
  folder.Write("score\\mykpdsongs\\2_Standard.bms", "#DIFFICULT STANDARD\n");
  folder.MakeFolder("score\\nocharts");
  folder.Write("score\\nocharts\\info.data", "#TITLE none\n");
  folder.Write("score\\broken\\1_Easy.bms", "#TITLE Broken\n#ARTIST\n#LINE 3\n");

  std::vector<std::vector<ChartEntry>> songs = ScanScoreFolders();
  std::multiset<std::pair<std::string, std::string>> expected = {
      {"song01", "1_Easy.bms"},        {"song01", "3_Expert.bms"}, {"song01", "1_Easy.bms"},
      {"song01", "3_Expert.bms"},      {"mykpdsongs", "2_Standard.bms"},
      {"broken", "1_Easy.bms"},
  };
  EXPECT_EQ(Charts(songs), expected);
  EXPECT_EQ(songs.size(), 4u);
  for (const auto& song : songs) {
    ASSERT_FALSE(song.empty());
    for (const ChartEntry& c : song) {
      EXPECT_EQ(c.songFolder, song.front().songFolder);
      EXPECT_EQ(c.hiScore, 0);
      EXPECT_EQ(c.clearState, 0);
      EXPECT_FALSE(c.touchMode);
      EXPECT_FALSE(c.isPlaceholder);
      ASSERT_TRUE(c.chartHeader);
      // Only the header is read.
      EXPECT_EQ(c.chartHeader->eventCount[0x12], 0);
      if (c.chartFile == "3_Expert.bms") {
        EXPECT_EQ(c.chartHeader->DIFFICULT, 2);
      }
      if (c.chartFile == "2_Standard.bms") {
        EXPECT_EQ(c.chartHeader->DIFFICULT, 1);
      }
      if (c.songFolder == "broken") {
        // A damaged header keeps what was read before the fault.
        EXPECT_STREQ(c.chartHeader->TITLE, "Broken");
        EXPECT_EQ(c.chartHeader->LINE, 5);
      }
    }
  }
  // The song list keeps the headers only; a chart's text is kept once it is played.
  EXPECT_EQ(Singleton<TextFileCache>::get()->Size(), 0u);
}

TEST(ScoreFolderScan, ArchivesStandForTheirFolders) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  folder.UseArchives();
  folder.WriteArchive("score\\song02.kpd",
                      {{"1_Easy.bms", "#TITLE From Archive\r\n#DIFFICULT EASY\r\n#00112:01\r\n"},
                       {"4_Ultimate.bms", "#TITLE From Archive\r\n#DIFFICULT ULTIMATE\r\n"},
                       {"info.data", "#TITLE From Archive\r\n"}});
  folder.Write("score\\song03\\2_Standard.bms", "#TITLE Plain\r\n#DIFFICULT STANDARD\r\n");
  folder.Write("score\\broken.kpd", "not an archive");

  std::vector<std::vector<ChartEntry>> songs = ScanScoreFolders();
  std::multiset<std::pair<std::string, std::string>> expected = {
      {"song02", "1_Easy.bms"}, {"song02", "4_Ultimate.bms"}, {"song03", "2_Standard.bms"}};
  EXPECT_EQ(Charts(songs), expected);
  for (const auto& song : songs) {
    for (const ChartEntry& c : song) {
      if (c.songFolder == "song02") {
        EXPECT_STREQ(c.chartHeader->TITLE, "From Archive");
      }
    }
  }
  // The play reads the whole chart text from the archive through the cache.
  CBmsPro chart;
  std::string text = Singleton<TextFileCache>::get()->Get("score\\song02\\1_Easy.bms");
  ASSERT_EQ(chart.LoadHeader(text), 1);
  ASSERT_EQ(chart.LoadData(text), 1);
  EXPECT_EQ(chart.eventCount[0x12], 1);
}

TEST(ScoreFolderScanDeathTest, NoChartsEndsTheGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;
        folder.MakeFolder("score\\empty");
        folder.Write("score\\readme.txt", "nothing");
        ScanScoreFolders();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:8010");
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;  // no score folder at all
        ScanScoreFolders();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:8010");
}

}  // namespace
