// The song table: placeholder charts, genre lists and the whole build, on
// fixture folders written into a fresh working folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/songs/SongTable.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "play/chart/ChartText.h"
#include "play/ChartTestFolder.h"

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Helpers make charts and songs in memory or write them as files; the tests then call
// AddDummyCharts or BuildGenreLists alone, or let BuildSongTable do the whole job from disk.
// Results are compared by position: a song has the same index in songCharts and songInfos, and a
// genre list holds pairs of priority and that index. The ChartTestFolder comes before the table
// runs, because the table looks its files up by relative path. Failure cases run in child
// processes, where an exit handler set first lets the test match the exit code, error code and
// path.
ChartEntry Entry(const std::string& folder, const std::string& file, const std::string& header) {
  ChartEntry entry;
  entry.songFolder = folder;
  entry.chartFile = file;
  entry.chartHeader = std::make_shared<CBmsPro>();
  entry.chartHeader->LoadHeader(header);
  return entry;
}

// The two arrays run in parallel, so index 0 gives dummy_Easy.bms with the header value EASY;
// changing the order of one alone would mislabel the files.
void WritePlaceholders(const ChartTestFolder& folder) {
  const char* names[] = {"Easy", "Standard", "Expert", "Ultimate"};
  const char* difficulties[] = {"EASY", "STANDARD", "EXPERT", "ULTIMATE"};
  for (int d = 0; d < 4; ++d)
    folder.Write(std::string("data\\bms\\dummy\\dummy_") + names[d] + ".bms",
                 std::string("#TITLE dummy\r\n#PLAYLEVEL 0\r\n#DIFFICULT ") + difficulties[d] +
                     "\r\n");
}

// In table order, with EASY, STANDARD, EXPERT and ULTIMATE read back as 0, 1, 2 and 3.
std::vector<int> Difficulties(const std::vector<ChartEntry>& charts) {
  std::vector<int> out;
  for (const ChartEntry& c : charts) out.push_back(c.chartHeader->DIFFICULT);
  return out;
}

std::vector<bool> Placeholders(const std::vector<ChartEntry>& charts) {
  std::vector<bool> out;
  for (const ChartEntry& c : charts) out.push_back(c.isPlaceholder);
  return out;
}

TEST(SongTable, PlaceholdersFillMissingDifficulties) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  WritePlaceholders(folder);
  SongTable table;
  // ULTIMATE is handed over before STANDARD, so the expected order needs sorting as well as
  // filling.
  table.songCharts.push_back({Entry("s1", "4_Ultimate.bms", "#DIFFICULT ULTIMATE\n"),
                              Entry("s1", "2_Standard.bms", "#DIFFICULT STANDARD\n")});
  // Three EXPERT charts with levels 12, 10 and 10, and nothing for STANDARD or ULTIMATE: four
  // charts that must become six.
  table.songCharts.push_back({Entry("s2", "a.bms", "#DIFFICULT EXPERT\n#PLAYLEVEL 12\n"),
                              Entry("s2", "b.bms", "#DIFFICULT EXPERT\n#PLAYLEVEL 10\n"),
                              Entry("s2", "c.bms", "#DIFFICULT EASY\n#PLAYLEVEL 3\n"),
                              Entry("s2", "d.bms", "#DIFFICULT EXPERT\n#PLAYLEVEL 10\n")});
  table.AddDummyCharts();

  const std::vector<ChartEntry>& s1 = table.songCharts[0];
  EXPECT_EQ(Difficulties(s1), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Placeholders(s1), (std::vector<bool>{true, false, true, false}));
  // A placeholder has no chart file of its own but takes the song's folder; its header comes from
  // the dummy file, hence the title below.
  EXPECT_EQ(s1[0].chartFile, "");
  EXPECT_EQ(s1[0].songFolder, "s1");
  EXPECT_STREQ(s1[0].chartHeader->TITLE, "dummy");
  EXPECT_EQ(s1[1].chartFile, "2_Standard.bms");

  // Ties in difficulty go by level, equal levels keep their order.
  std::vector<std::string> files;
  for (const ChartEntry& c : table.songCharts[1]) files.push_back(c.chartFile);
  // EASY c, the STANDARD placeholder, EXPERT b and d at level 10 in the order given, EXPERT a at
  // level 12, then the ULTIMATE placeholder.
  EXPECT_EQ(files, (std::vector<std::string>{"c.bms", "", "b.bms", "d.bms", "a.bms", ""}));
  EXPECT_EQ(Difficulties(table.songCharts[1]), (std::vector<int>{0, 1, 2, 2, 2, 3}));
}

TEST(SongTable, MissingOrDamagedPlaceholdersKeepTheirSlot) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  // No EASY file, a STANDARD file that says EASY, and a damaged EXPERT file.
  folder.Write("data\\bms\\dummy\\dummy_Standard.bms", "#DIFFICULT EASY\n");
  // The damage is a #TITLE line without a value.
  folder.Write("data\\bms\\dummy\\dummy_Expert.bms", "#DIFFICULT EXPERT\n#TITLE\n");
  SongTable table;
  table.songCharts.push_back({Entry("s", "u.bms", "#DIFFICULT ULTIMATE\n")});
  table.AddDummyCharts();
  // The slot decides the difficulty, not the file: the STANDARD placeholder counts as 1 although
  // its file says EASY, and the missing EASY file still gives a 0.
  EXPECT_EQ(Difficulties(table.songCharts[0]), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Placeholders(table.songCharts[0]), (std::vector<bool>{true, true, true, false}));
}

// Sets only what the genre lists are checked against; the folder and the other fields keep their
// defaults.
SongInfo Song(const std::string& title, std::vector<std::string> genres, int32_t priority) {
  SongInfo info;
  info.title = title;
  info.genres = std::move(genres);
  info.priority = priority;
  return info;
}

TEST(SongTable, GenreLists) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  // The blank line must not become a genre: three names are expected from four lines.
  folder.Write("data\\score\\Genre.pkm", "Pop\r\n\r\nRock\r\nアニメ\r\n");
  folder.Write("data\\score\\Recommend.pkm", "C\r\nA\r\n\r\nC\r\n");
  SongTable table;
  // Indexes 0 to 3. B and C tie on priority, C names Pop twice, and D's genre starts with a space.
  table.songInfos = {Song("A", {"Pop"}, 99900), Song("B", {"Rock", "Pop"}, 10),
                     Song("C", {"Pop", "Pop", "アニメ"}, 10), Song("D", {" Rock"}, 5)};
  table.BuildGenreLists();
  // Two built-in lists come first, so the genres of the file start at index 2.
  EXPECT_EQ(table.genreNames,
            (std::vector<std::string>{"おすすめ楽曲", "ALL Songs", "Pop", "Rock",
                                      "アニメ"}));
  EXPECT_EQ(table.recommendTitles, (std::vector<std::string>{"C", "A", "C"}));
  // Must stop the test on a mismatch, as the checks below index up to 4.
  ASSERT_EQ(table.genreSongLists.size(), 5u);
  // The titles C, A, C become indexes 2, 0, 2 and are then sorted by priority, so the repeat stays
  // but the file's order does not.
  EXPECT_EQ(table.genreSongLists[0], (Pairs{{10, 2}, {10, 2}, {99900, 0}}));
  // Every song once, the lowest priority number first; B and C, both at 10, go by index.
  EXPECT_EQ(table.genreSongLists[1], (Pairs{{5, 3}, {10, 1}, {10, 2}, {99900, 0}}));
  // C stands here twice because it names the genre twice; repeats are not merged.
  EXPECT_EQ(table.genreSongLists[2], (Pairs{{10, 1}, {10, 2}, {10, 2}, {99900, 0}}));
  // D is absent: " Rock" with its leading space does not match "Rock".
  EXPECT_EQ(table.genreSongLists[3], (Pairs{{10, 1}}));
  EXPECT_EQ(table.genreSongLists[4], (Pairs{{10, 2}}));
}

TEST(SongTable, RecommendFileIsOptional) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  // An empty genre file is accepted and leaves just the two built-in lists, whereas a missing one
  // ends the game with 2011.
  folder.Write("data\\score\\Genre.pkm", "");
  SongTable table;
  table.songInfos = {Song("A", {}, 1)};
  table.BuildGenreLists();
  EXPECT_EQ(table.genreNames, (std::vector<std::string>{"おすすめ楽曲", "ALL Songs"}));
  EXPECT_TRUE(table.recommendTitles.empty());
  EXPECT_TRUE(table.genreSongLists[0].empty());
  EXPECT_EQ(table.genreSongLists[1], (Pairs{{1, 0}}));

  // One far larger than any counts as missing, unread.
  folder.WriteSparse("data\\score\\Recommend.pkm", "A\r\n", SongTable::kMaxFileBytes + 1);
  table.BuildGenreLists();
  EXPECT_TRUE(table.recommendTitles.empty());
  EXPECT_TRUE(table.genreSongLists[0].empty());
  // The optional file is passed over without a message box; a Genre.pkm of the same size ends the
  // game.
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  // The limit itself is still allowed: a file of exactly kMaxFileBytes is read, and one byte more
  // is not.
  folder.WriteSparse("data\\score\\Recommend.pkm", "A\r\n", SongTable::kMaxFileBytes);
  table.BuildGenreLists();
  EXPECT_EQ(table.recommendTitles, (std::vector<std::string>{"A"}));
}

// An empty info writes no info.data at all, which the death tests use to leave that file missing.
void WriteSong(const ChartTestFolder& folder, const std::string& name, const std::string& info,
               const std::vector<std::pair<std::string, std::string>>& charts) {
  for (const auto& [file, text] : charts) folder.Write("score\\" + name + "\\" + file, text);
  if (!info.empty()) folder.Write("score\\" + name + "\\info.data", info);
}

TEST(SongTable, BuildSongTable) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  WritePlaceholders(folder);
  folder.Write("data\\score\\Genre.pkm", "Pop\r\nRock\r\n");
  folder.Write("data\\score\\Recommend.pkm", "Beta\r\n");
  // No STANDARD or ULTIMATE chart, so two slots need placeholders; #SABITIME gives the end time
  // checked below.
  WriteSong(folder, "alpha", "#TITLE Alpha\r\n#GENRE Pop\r\n#PRIORITY 20\r\n#SABITIME 10-20\r\n",
            {{"1_Easy.bms", "#DIFFICULT EASY\r\n#TITLE Alpha\r\n"},
             {"3_Expert.bms", "#DIFFICULT EXPERT\r\n#TITLE Alpha\r\n"}});
  // All four charts are present, the two genres are split at the comma, and without #SABITIME the
  // end falls back to 999.9.
  WriteSong(folder, "beta", "#TITLE Beta\r\n#GENRE Rock,Pop\r\n#PRIORITY 10\r\n",
            {{"1_Easy.bms", "#DIFFICULT EASY\r\n"}, {"2_Standard.bms", "#DIFFICULT STANDARD\r\n"},
             {"3_Expert.bms", "#DIFFICULT EXPERT\r\n"},
             {"4_Ultimate.bms", "#DIFFICULT ULTIMATE\r\n"}});
  // A folder without charts is left out of the table, and its lack of an info.data does not end
  // the game.
  folder.MakeFolder("score\\nocharts");

  // The build leaves this global flag at 1, so the old value is kept and put back for the tests
  // that follow.
  int asyncBefore = KitGetASyncLoadFlag();
  SongTable table;
  table.BuildSongTable();
  EXPECT_TRUE(table.songTableBuilt);
  EXPECT_EQ(KitGetASyncLoadFlag(), 1);
  KitSetASyncLoadFlag(asyncBefore);

  ASSERT_EQ(table.songCharts.size(), 2u);
  ASSERT_EQ(table.songInfos.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Difficulties(table.songCharts[i]), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(table.songInfos[i].folder, table.songCharts[i][0].songFolder);
  }
  // The test does not rely on the order in which folders are listed; it looks up alpha's index,
  // and with exactly two songs the other one is beta.
  int alpha = table.songInfos[0].folder == "alpha" ? 0 : 1;
  int beta = 1 - alpha;
  EXPECT_EQ(table.songInfos[alpha].title, "Alpha");
  EXPECT_DOUBLE_EQ(table.songInfos[alpha].sabiEnd, 20.0);
  EXPECT_DOUBLE_EQ(table.songInfos[beta].sabiEnd, 999.9);
  EXPECT_EQ(Placeholders(table.songCharts[alpha]), (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(Placeholders(table.songCharts[beta]), (std::vector<bool>{false, false, false, false}));
  // Recommend.pkm holds a title, Beta, which is matched against the #TITLE of info.data and not
  // against the folder name.
  EXPECT_EQ(table.genreSongLists[0], (Pairs{{10, beta}}));
  EXPECT_EQ(table.genreSongLists[1], (Pairs{{10, beta}, {20, alpha}}));
  // Beta's priority of 10 puts it ahead of alpha's 20 wherever both appear.
  EXPECT_EQ(table.genreSongLists[2], (Pairs{{10, beta}, {20, alpha}}));
  EXPECT_EQ(table.genreSongLists[3], (Pairs{{10, beta}}));
}

TEST(SongTable, SongsFromArchives) {
  ChartTestFolder folder;
  ASSERT_TRUE(folder.ok());
  folder.UseArchives();
  WritePlaceholders(folder);
  folder.Write("data\\score\\Genre.pkm", "Packed\r\n");
  // The archive stands in for the folder score\packed, so its name without the extension becomes
  // the song's folder.
  folder.WriteArchive("score\\packed.kpd",
                      {{"3_Expert.bms", "#DIFFICULT EXPERT\r\n#TITLE Packed\r\n"},
                       {"art\\covers\\j.png", "jacket"},
                       {"info.data",
                        "#TITLE Packed Song\r\n#GENRE Packed\r\n#Jacket-Path art\\covers\\j.png\r\n"
                        "#LocalMusic art/../../other/m.ogg\r\n"}});
  int asyncBefore = KitGetASyncLoadFlag();
  SongTable table;
  table.BuildSongTable();
  KitSetASyncLoadFlag(asyncBefore);
  ASSERT_EQ(table.songInfos.size(), 1u);
  EXPECT_EQ(table.songInfos[0].folder, "packed");
  EXPECT_EQ(table.songInfos[0].title, "Packed Song");
  // A jacket in a folder of the archive is found where the selection opens it.
  const SongInfo& info = table.songInfos[0];
  EXPECT_EQ(info.jacketPath, "art\\covers\\j.png");
  std::string bytes;
  EXPECT_TRUE(KitFileReadAll(SongFilePath(info.folder, info.jacketPath, "jacket").c_str(), bytes));
  EXPECT_EQ(bytes, "jacket");
  // The path enters art, goes back to the song folder and then climbs above it, so SongFilePath
  // gives an empty string.
  EXPECT_EQ(SongFilePath(info.folder, info.localMusic, "preview music"), "");
  EXPECT_EQ(Placeholders(table.songCharts[0]), (std::vector<bool>{true, true, false, true}));
  // Without a #PRIORITY line the song gets 99900.
  EXPECT_EQ(table.genreSongLists[2], (Pairs{{99900, 0}}));
}

TEST(SongTableDeathTest, FailuresEndTheGame) {
  // This style starts the test program afresh for each EXPECT_EXIT, so every block has to set its
  // own handler and folder. In the patterns, a dot between path parts matches either kind of
  // slash.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // info.data missing (2014).
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;
        WritePlaceholders(folder);
        folder.Write("data\\score\\Genre.pkm", "");
        WriteSong(folder, "alpha", "", {{"1_Easy.bms", "#DIFFICULT EASY\n"}});
        SongTable table;
        table.BuildSongTable();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:2014.*score.alpha.info.data");
  // info.data far larger than any (2014), unread.
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;
        WritePlaceholders(folder);
        folder.Write("data\\score\\Genre.pkm", "");
        WriteSong(folder, "alpha", "", {{"1_Easy.bms", "#DIFFICULT EASY\n"}});
        folder.WriteSparse("score\\alpha\\info.data", "#TITLE Alpha\n",
                           SongTable::kMaxFileBytes + 1);
        SongTable table;
        table.BuildSongTable();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:2014.*score.alpha.info.data");
  // Genre.pkm missing (2011).
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;
        SongTable table;
        table.songInfos = {Song("A", {"Pop"}, 1)};
        table.BuildGenreLists();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:2011.*data.score.Genre.pkm");
  // Genre.pkm far larger than any (2011), unread.
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;
        folder.WriteSparse("data\\score\\Genre.pkm", "Pop\r\n", SongTable::kMaxFileBytes + 1);
        SongTable table;
        table.songInfos = {Song("A", {"Pop"}, 1)};
        table.BuildGenreLists();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:2011.*data.score.Genre.pkm");
  // A genre no song names (2013).
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;
        folder.Write("data\\score\\Genre.pkm", "Pop\r\nJazz\r\n");
        SongTable table;
        table.songInfos = {Song("A", {"Pop"}, 1)};
        table.BuildGenreLists();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:2013");
}

// Writes an archive whose first file opens but does not decode: its LZ stream
// claims a byte more than it holds. The other files are stored as they are.
void WriteArchiveWithUndecodableFile(const ChartTestFolder& folder, const std::string& gamePath,
                                     const std::string& damaged,
                                     const std::vector<std::pair<std::string, std::string>>& others) {
  writer::ArchiveEntry root;
  root.directory = true;
  writer::ArchiveEntry bad;
  bad.name = damaged;
  const std::string text = "#TITLE Damaged\r\n" + std::string(5000, 'z');
  bad.data.assign(text.begin(), text.end());
  bad.form = writer::StoredForm::kLz;
  // Must stay the first child: the patch below relies on its stored bytes coming directly after
  // the header.
  root.children.push_back(bad);
  for (const auto& [name, bytes] : others) {
    writer::ArchiveEntry file;
    file.name = name;
    file.data.assign(bytes.begin(), bytes.end());
    file.form = writer::StoredForm::kRaw;
    root.children.push_back(std::move(file));
  }
  writer::ArchiveWriterOptions options;
  // Without scrambling, the byte changed below is the plain one of the LZ stream.
  options.scramble = false;
  std::vector<uint8_t> bytes = writer::WriteArchive(root, options);
  // Offset 68 lies in the size the stream claims. The patch comes after writing, so the archive's
  // tables stay intact and the file can still be found and opened.
  bytes[64 + 4] += 1;  // the first file's stored bytes follow the 64-byte header
  folder.Write(gamePath, std::string(bytes.begin(), bytes.end()));
}

// Here the name is found and the file opens, and only decoding fails; the error code and path must
// be the same as for a missing file.
TEST(SongTableDeathTest, FilesThatCannotBeReadEndTheGameAsMissingOnesDo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // info.data that cannot be read (2014).
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;
        folder.UseArchives();
        WritePlaceholders(folder);
        folder.Write("data\\score\\Genre.pkm", "");
        WriteArchiveWithUndecodableFile(folder, "score\\alpha.kpd", "info.data",
                                        {{"1_Easy.bms", "#DIFFICULT EASY\n"}});
        SongTable table;
        table.BuildSongTable();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:2014.*score.alpha.info.data");
  // Genre.pkm that cannot be read (2011).
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingLastMessage);
        ChartTestFolder folder;
        folder.UseArchives();
        WriteArchiveWithUndecodableFile(folder, "data\\score.kpd", "Genre.pkm", {});
        SongTable table;
        table.songInfos = {Song("A", {"Pop"}, 1)};
        table.BuildGenreLists();
      },
      ::testing::ExitedWithCode(1), "ErrorCode:2011.*data.score.Genre.pkm");
}

}  // namespace
