// The song table built from the sample data pack, archives included: every
// song, chart and file the selection and the play open is there.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "app/ArchiveKey.h"
#include "frontend/songs/SongTable.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/formats/ArchiveStreamTable.h"
#include "play/chart/TextFileCache.h"
#include "support/DataPack.h"

namespace {

// A handle of 0 or -1 counts as a failed open. An opened file is deleted at once, so the many
// probes of the song loop don't pile up handles.
bool Opens(const std::string& path) {
  KitHandle file = KitFileOpen(path.c_str(), 0);
  if (file == 0 || file == -1) return false;
  KitDeleteHandle(file);
  return true;
}

class SampleSongs : public ::testing::Test {
 protected:
  // The working folder is switched first because the tests name their files by relative path. The
  // text cache is emptied since it is keyed by such paths and could still serve a text that an
  // earlier test left there.
  void SetUp() override {
    folder_ = std::make_unique<ScopedWorkingFolder>(TestDataPack());
    KitSetArchiveKeyString(BuildArchiveKeyString().c_str());
    KitSetArchiveExtension("kpd");
    Singleton<TextFileCache>::get()->Clear();
    async_ = KitGetASyncLoadFlag();
  }
  // The folder goes back last, after the cache, the archive key, the extension and the stream
  // table are cleared, so the next test meets none of them.
  void TearDown() override {
    KitSetASyncLoadFlag(async_);
    Singleton<TextFileCache>::get()->Clear();
    ArchiveTerminate();
    KitSetArchiveKeyString(nullptr);
    KitSetArchiveExtension(nullptr);
    KitSetStreamTable(nullptr);
    folder_.reset();
  }

  std::unique_ptr<ScopedWorkingFolder> folder_;
  int async_ = 0;
};

TEST_F(SampleSongs, TableHoldsEverySongWithItsFiles) {
  SongTable table;
  table.BuildSongTable();
  ASSERT_TRUE(table.songTableBuilt);
  std::set<std::string> folders;
  for (const SongInfo& info : table.songInfos) folders.insert(info.folder);
  for (const char* song : {"sample_three", "sample_four", "sample_five", "T000002", "T000003"})
    EXPECT_TRUE(folders.count(song)) << song;

  // The chart and info tables run in parallel: index i is the same song in both.
  for (size_t i = 0; i < table.songCharts.size(); ++i) {
    const SongInfo& info = table.songInfos[i];
    SCOPED_TRACE(info.folder);
    const std::string base = "score\\" + info.folder + "\\";
    EXPECT_FALSE(info.title.empty());
    EXPECT_TRUE(info.useLocal);
    EXPECT_LT(info.sabiStart, info.sabiEnd);
    for (const std::string& name : {info.jacketPath, info.movie, info.localMusic})
      EXPECT_TRUE(Opens(base + name)) << name;
    EXPECT_TRUE(Opens(base + "notice.png"));
    // This has to be an ASSERT, because the loop below indexes slots 0 to 3 and would read past
    // the end of a shorter list.
    ASSERT_EQ(table.songCharts[i].size(), 4u);
    for (int d = 0; d < 4; ++d) {
      const ChartEntry& entry = table.songCharts[i][d];
      // Checked before the placeholder test, so a placeholder slot needs a header too, with its
      // own slot number as the difficulty.
      EXPECT_EQ(entry.chartHeader->DIFFICULT, d);
      if (entry.isPlaceholder) continue;
      // What the play reads: the whole chart, its lanes and its music.
      CBmsPro chart;
      std::string text = Singleton<TextFileCache>::get()->Get(base + entry.chartFile);
      ASSERT_EQ(chart.LoadHeader(text), 1) << entry.chartFile << chart.errorText;
      ASSERT_EQ(chart.LoadData(text), 1) << entry.chartFile << chart.errorText;
      EXPECT_GE(chart.LINE, 3);
      EXPECT_LE(chart.LINE, 5);
      EXPECT_EQ(chart.eventCount[1], 1);
      EXPECT_TRUE(Opens(base + chart.wavTable[1])) << chart.wavTable[1];
      int notes = 0;
      // The 0x5x channels count a long note twice, once for its start and once for its end: 4 taps
      // and 4 long notes give 4 + 8 = 12, which passes.
      for (int ch : {0x12, 0x13, 0x14, 0x15, 0x18, 0x52, 0x53, 0x54, 0x55, 0x58})
        notes += chart.eventCount[ch];
      EXPECT_GT(notes, 10) << entry.chartFile;
    }
  }
  for (size_t g = 0; g < table.genreSongLists.size(); ++g)
    EXPECT_FALSE(table.genreSongLists[g].empty()) << table.genreNames[g];
}

TEST_F(SampleSongs, FourLanesChangeTempoAndStopOnceFiveLanesHoldNotes) {
  TextFileCache* cache = Singleton<TextFileCache>::get();
  CBmsPro four;
  std::string text = cache->Get("score\\sample_four\\4_Ultimate.bms");
  ASSERT_EQ(four.LoadHeader(text), 1);
  ASSERT_EQ(four.LoadData(text), 1);
  EXPECT_EQ(four.LINE, 4);
  EXPECT_GE(four.eventCount[3], 3);
  EXPECT_EQ(four.eventCount[9], 1);
  EXPECT_GE(four.stopTable[1], 192);
  CBmsPro five;
  text = cache->Get("score\\sample_five\\4_Ultimate.bms");  // served from sample_five.kpd
  ASSERT_EQ(five.LoadHeader(text), 1);
  ASSERT_EQ(five.LoadData(text), 1);
  EXPECT_EQ(five.LINE, 5);
  int longEvents = 0;
  for (int ch : {0x52, 0x53, 0x54, 0x55, 0x58}) {
    // An odd count would mean a long note in that lane that is missing its start or its end.
    EXPECT_EQ(five.eventCount[ch] % 2, 0);  // start and end
    longEvents += five.eventCount[ch];
  }
  // With every count even, the smallest total that passes is 10, or five long notes.
  EXPECT_GT(longEvents, 8);
  CBmsPro three;
  text = cache->Get("score\\sample_three\\1_Easy.bms");
  // Only the header is loaded here: the lane count must be known before any chart data is read.
  ASSERT_EQ(three.LoadHeader(text), 1);
  EXPECT_EQ(three.LINE, 3);
}

// The P-Fantastic setting picks the set's kind: A ("the same as Fantastic")
// must sound as Fantastic does, B has a sound of its own.
TEST_F(SampleSongs, TapSoundSetsFollowThePFantasticSetting) {
  for (int number = 1; number <= 4; ++number) {
    for (const char* kind : {"A", "B"}) {
      const std::string folder =
          "data\\se\\game\\se" + std::to_string(number) + "_" + kind + "\\";
      SCOPED_TRACE(folder);
      std::string pf, fantastic;
      ASSERT_TRUE(KitFileReadAll((folder + "PF_se.ogg").c_str(), pf));
      ASSERT_TRUE(KitFileReadAll((folder + "F_se.ogg").c_str(), fantastic));
      // Compares the character, since kind is a pointer and == against "A" would compare
      // addresses. Set A needs byte-identical files, while one differing byte is enough for B.
      if (kind[0] == 'A') {
        EXPECT_EQ(pf, fantastic);
      } else {
        EXPECT_NE(pf, fantastic);
      }
    }
  }
}

}  // namespace
