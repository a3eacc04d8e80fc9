/*
 * Pins down how SaveData keeps play records and how it turns itself into an XML document and back.
 * The record tests cover the update rules, the exact folder and file lookup, the agreement of
 * PlayDataIndex with GetPlayData, and what Clear leaves behind. The document tests compare the
 * printed text byte for byte, then feed the reader hand-built fragments and broken input. Each
 * test builds its own SaveData, so no state passes between them and their order does not matter.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "online/PlayDataIndex.h"
#include "online/SaveData.h"

namespace {

TEST(PlayRecords, BestScoreRulesAndLookups) {
  SaveData save;
  // An absent record reads as score 0, so the two zeros expected at the end of this test mean "no
  // match": a lookup that ignored case would return 900 there.
  EXPECT_EQ(save.GetPlayData("s", "a.bms").HIScore, 0);
  save.UpdatePlayData("s", "a.bms", 500, 1, 0);
  save.UpdatePlayData("s", "a.bms", 500, 2, 1);  // equal score: better clear, new touch flag
  PlayDataInfo info = save.GetPlayData("s", "a.bms");
  EXPECT_EQ(info.HIScore, 500);
  EXPECT_EQ(info.ClearState, 2);
  EXPECT_EQ(info.istouchMode, 1);
  // The clear state offered here, 3, is better than the stored 2, yet it is dropped along with the
  // score: a play that scores lower cannot improve the clear.
  save.UpdatePlayData("s", "a.bms", 400, 3, 0);  // lower score: nothing changes
  info = save.GetPlayData("s", "a.bms");
  EXPECT_EQ(info.ClearState, 2);
  EXPECT_EQ(info.istouchMode, 1);
  save.UpdatePlayData("s", "a.bms", 900, 1, 0);  // higher score keeps the better clear
  info = save.GetPlayData("s", "a.bms");
  EXPECT_EQ(info.HIScore, 900);
  EXPECT_EQ(info.ClearState, 2);
  EXPECT_EQ(info.istouchMode, 0);
  // Two records of one chart: the first answers.
  save.playData.push_back(PlayData{1, 1, 0, "b.bms", "s"});
  // Pushed straight into the list so that two records share one key; the scores 1 and 2 tell which
  // of them answered. The braces take the file before the folder, the reverse of GetPlayData's
  // arguments.
  save.playData.push_back(PlayData{2, 2, 0, "b.bms", "s"});
  EXPECT_EQ(save.GetPlayData("s", "b.bms").HIScore, 1);
  // Folder and file are compared exactly.
  EXPECT_EQ(save.GetPlayData("S", "a.bms").HIScore, 0);
  EXPECT_EQ(save.GetPlayData("s", "A.bms").HIScore, 0);
}

// The selection looks every chart up at once through the index: its answers
// must be GetPlayData's, twins, near misses and names that join alike included.
TEST(PlayRecords, TheIndexAnswersAsTheLookupOverRandomRecords) {
  // Chosen to collide if a key were made by plain joining: "a" with "bc" and "ab" with "c" both
  // give "abc", and an empty folder with "ab" equals "a" with "b". "a" and "A" catch a comparison
  // that ignores case.
  const std::vector<std::string> names = {"", "a", "A", "ab", "b", "bc", "c", "ソング",
                                          "a b", "1_Easy.bms"};
  // The fixed seed repeats the same records on each run, so the round number in a failure message
  // is enough to find the case again.
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, names.size() - 1);
  for (int round = 0; round < 200; ++round) {
    SaveData save;
    // Gives 0 to 39 records, so an empty list is possible too. With 100 folder and file pairs to
    // draw from, at least 61 lookups per round ask for a record that is not there.
    const int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i)
      save.playData.push_back(PlayData{static_cast<int32_t>(rng() % 1000000),
                                       static_cast<int32_t>(rng() % 5) - 1,
                                       static_cast<uint8_t>(rng() % 2), names[pick(rng)],
                                       names[pick(rng)]});
    // Built after the last push_back, and the records stay unchanged while it is queried; an index
    // kept across changes to the list is not covered here.
    const PlayDataIndex index(save.playData);
    for (const std::string& folder : names) {
      for (const std::string& file : names) {
        const PlayDataInfo want = save.GetPlayData(folder, file);
        const PlayDataInfo got = index.Get(folder, file);
        ASSERT_EQ(got.HIScore, want.HIScore) << "round " << round << ": " << folder << "/" << file;
        ASSERT_EQ(got.ClearState, want.ClearState) << "round " << round;
        ASSERT_EQ(got.istouchMode, want.istouchMode) << "round " << round;
      }
    }
  }
}

TEST(PlayRecords, ClearLogsOutButKeepsTokenRatingAndFlags) {
  SaveData save;
  save.AccountID = "id";
  save.UserName = "name";
  save.Pass = "pass";
  save.MyKey = "00112233445566778899aabbccddeeff";
  save.PlayToken = "token";
  save.Rating = 12.5;
  save.tutorialDisplayed = 1;
  save.agreementAccepted = 1;
  // Gives Clear a record to remove; without it the check for an empty playData would pass even if
  // Clear left the list alone.
  save.UpdatePlayData("s", "a.bms", 1, 1, 0);
  save.Clear();
  EXPECT_TRUE(save.AccountID.empty() && save.UserName.empty() && save.Pass.empty() &&
              save.MyKey.empty() && save.playData.empty());
  EXPECT_EQ(save.PlayToken, "token");
  EXPECT_EQ(save.Rating, 12.5);
  EXPECT_EQ(save.tutorialDisplayed, 1);
  EXPECT_EQ(save.agreementAccepted, 1);
}

TEST(SaveDocument, PrintedByteForByte) {
  SaveData save;
  save.AccountID = "player01";
  // The name mixes multi-byte text, which must come out unchanged, with the three characters that
  // must be escaped in the document.
  save.UserName = "名前&<>";
  save.Rating = 1234.5;
  save.tutorialDisplayed = 1;
  save.playData.push_back(PlayData{1000, 2, 1, "a.bms", "ソング"});
  // Negative values have to survive both printing and reading, so neither side may treat the score
  // or the clear state as unsigned.
  save.playData.push_back(PlayData{-5, -1, 0, "b.bms", "songB"});
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Save>\n"
      "    <SaveDataVersion>100</SaveDataVersion>\n"
      "    <User>\n"
      "        <UserID>player01</UserID>\n"
      "        <UserName>名前&amp;&lt;&gt;</UserName>\n"
      "        <Rating>1234.500000</Rating>\n"
      "    </User>\n"
      "    <PlayData>\n"
      "        <bmsData>\n"
      "            <FloderPass>ソング</FloderPass>\n"
      "            <FilePath>a.bms</FilePath>\n"
      "            <State>\n"
      "                <HIScore>1000</HIScore>\n"
      "                <ClearState>2</ClearState>\n"
      "                <istouchMode>1</istouchMode>\n"
      "            </State>\n"
      "        </bmsData>\n"
      "        <bmsData>\n"
      "            <FloderPass>songB</FloderPass>\n"
      "            <FilePath>b.bms</FilePath>\n"
      "            <State>\n"
      "                <HIScore>-5</HIScore>\n"
      "                <ClearState>-1</ClearState>\n"
      "                <istouchMode>0</istouchMode>\n"
      "            </State>\n"
      "        </bmsData>\n"
      "    </PlayData>\n"
      "    <Tutorial>\n"
      "        <Start_Tutorial_Displayed>Y</Start_Tutorial_Displayed>\n"
      "    </Tutorial>\n"
      "</Save>\n";
  EXPECT_EQ(save.BuildSaveDataXml(), expected);

  // It reads back the same, escaped name and all (the name comes from the
  // answer, not the document).
  SaveData back;
  ASSERT_TRUE(back.ParseSaveDataXml(expected, "from answer"));
  EXPECT_EQ(back.UserName, "from answer");
  // The document holds player01, but the reader leaves AccountID alone; code that needs the
  // account must ask SaveDataXmlUserId.
  EXPECT_EQ(back.AccountID, "");
  EXPECT_DOUBLE_EQ(back.Rating, 1234.5);
  EXPECT_EQ(back.tutorialDisplayed, 1);
  ASSERT_EQ(back.playData.size(), 2u);
  EXPECT_EQ(back.playData[0].FloderPass, "ソング");
  EXPECT_EQ(back.playData[0].HIScore, 1000);
  EXPECT_EQ(back.playData[0].ClearState, 2);
  EXPECT_EQ(back.playData[0].istouchMode, 1);
  EXPECT_EQ(back.playData[1].HIScore, -5);
  EXPECT_EQ(back.playData[1].ClearState, -1);
  // Only the head can match, since the name and the account now differ: 40 bytes cover the XML
  // declaration, its line break and the "<" that opens Save.
  EXPECT_EQ(back.BuildSaveDataXml().substr(0, 40), expected.substr(0, 40));
  // The account it names is read only to check a login's document.
  EXPECT_EQ(SaveData::SaveDataXmlUserId(expected), "player01");
  EXPECT_EQ(SaveData::SaveDataXmlUserId(back.BuildSaveDataXml()), "");

  SaveData empty;
  EXPECT_NE(empty.BuildSaveDataXml().find("    <PlayData/>\n"), std::string::npos);
  EXPECT_NE(empty.BuildSaveDataXml().find("<Rating>0.000000</Rating>"), std::string::npos);
  SaveData none;
  // A document without records is still a successful read, unlike the unreadable ones below, which
  // return false.
  ASSERT_TRUE(none.ParseSaveDataXml(empty.BuildSaveDataXml(), ""));
  EXPECT_TRUE(none.playData.empty());
  EXPECT_EQ(none.tutorialDisplayed, 0);
}

// Inserts the fragments unescaped, so callers can pass markup. The result has no indentation and
// no SaveDataVersion, which shows that the reader needs neither.
std::string Doc(const std::string& user, const std::string& plays, const std::string& tutorial) {
  return "<?xml version=\"1.0\"?><Save><User>" + user + "</User><PlayData>" + plays +
         "</PlayData><Tutorial>" + tutorial + "</Tutorial></Save>";
}

std::string Bms(const std::string& inner) { return "<bmsData>" + inner + "</bmsData>"; }

TEST(SaveDocument, ReaderTakesWhatItCanAndAppends) {
  struct Case {
    const char* what;
    std::string doc;
    double rating;
    int tutorial;
    // Counts the records in the document alone; the three fields after it describe the first of
    // these and are not checked when it is 0.
    size_t records;
    int firstScore;
    int firstClear;
    int firstTouch;
  };
  // Despite its name this holds the folder and file elements; cases add the State element
  // themselves or leave it out.
  const std::string state = "<FloderPass>f</FloderPass><FilePath>p</FilePath>";
  // Numbers are read from their leading part, so "12.5abc" gives 12.5 and " -3x" gives -3, while
  // text without a number gives 0. The flags are matched as whole text instead: "01" is not touch
  // mode, and neither "y" nor "Yes" counts as displayed.
  const Case cases[] = {
      {"digits then letters", Doc("<Rating>12.5abc</Rating>", "", ""), 12.5, 0, 0, 0, 0, 0},
      {"no number", Doc("<Rating>abc</Rating>", "", ""), 0.0, 0, 0, 0, 0, 0},
      {"blanks first", Doc("<Rating>  7</Rating>", "", ""), 7.0, 0, 0, 0, 0, 0},
      {"lower-case y", Doc("", "", "<Start_Tutorial_Displayed>y</Start_Tutorial_Displayed>"), 0, 0,
       0, 0, 0, 0},
      {"word starting with Y",
       Doc("", "", "<Start_Tutorial_Displayed>Yes</Start_Tutorial_Displayed>"), 0, 0, 0, 0, 0, 0},
      {"Y", Doc("", "", "<Start_Tutorial_Displayed>Y</Start_Tutorial_Displayed>"), 0, 1, 0, 0, 0,
       0},
      {"touch 1",
       Doc("",
           Bms(state + "<State><HIScore>5</HIScore><ClearState>1</ClearState><istouchMode>1</"
                       "istouchMode></State>"),
           ""),
       0, 0, 1, 5, 1, 1},
      {"touch 01",
       Doc("", Bms(state + "<State><HIScore>5</HIScore><istouchMode>01</istouchMode></State>"), ""),
       0, 0, 1, 5, 0, 0},
      {"touch word",
       Doc("", Bms(state + "<State><HIScore>5</HIScore><istouchMode>one</istouchMode></State>"),
           ""),
       0, 0, 1, 5, 0, 0},
      {"no touch element", Doc("", Bms(state + "<State><HIScore> -3x</HIScore></State>"), ""), 0, 0,
       1, -3, 0, 0},
      {"no State", Doc("", Bms(state), ""), 0, 0, 1, 0, 0, 0},
      {"empty texts",
       Doc("<Rating/>", Bms("<FloderPass/><FilePath/><State><HIScore/></State>"), ""), 0, 0, 1, 0,
       0, 0},
      {"other elements between", Doc("", Bms(state) + "<note/>" + Bms(state) + "<x>1</x>", ""), 0,
       0, 2, 0, 0, 0},
      {"no PlayData", "<Save><User><Rating>3</Rating></User></Save>", 3.0, 0, 0, 0, 0, 0},
      {"bare Save", "<Save/>", 0.0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveData save;
    // Starting values that differ from what the cases expect show that a missing element resets
    // its field: after a bare Save, 99 must have become 0 and the tutorial flag 1 must have become
    // 0.
    save.Rating = 99;
    save.tutorialDisplayed = 1;
    save.playData.push_back(PlayData{1, 1, 0, "kept", "kept"});
    ASSERT_TRUE(save.ParseSaveDataXml(c.doc, "n"));
    EXPECT_DOUBLE_EQ(save.Rating, c.rating);
    EXPECT_EQ(save.tutorialDisplayed, c.tutorial);
    // Stops the case on a wrong size, because the checks below index playData[1], the first record
    // behind the kept one.
    ASSERT_EQ(save.playData.size(), c.records + 1);  // reading appends
    EXPECT_EQ(save.playData[0].FilePath, "kept");
    if (c.records > 0) {
      EXPECT_EQ(save.playData[1].HIScore, c.firstScore);
      EXPECT_EQ(save.playData[1].ClearState, c.firstClear);
      EXPECT_EQ(save.playData[1].istouchMode, c.firstTouch);
    }
  }
}

// Covers text that is not well formed as well as a well-formed document with the wrong root. The
// bare Save element accepted above marks the other side of that line.
TEST(SaveDocument, UnreadableDocumentsChangeNothing) {
  for (const std::string& doc :
       {std::string(""), std::string("not xml"), std::string("<Save>"), std::string("<Other/>"),
        std::string("<Save></Other>"), std::string("<?xml version=\"1.0\"?>")}) {
    SCOPED_TRACE(doc);
    SaveData save;
    save.UserName = "keep";
    save.Rating = 5;
    save.playData.push_back(PlayData{1, 1, 0, "f", "d"});
    EXPECT_FALSE(SaveData::IsReadableSaveDataXml(doc));
    // The name passed in must not be stored either: a failed read leaves "keep" in place, so a
    // caller can go on using the object as it was.
    EXPECT_FALSE(save.ParseSaveDataXml(doc, "other"));
    EXPECT_EQ(save.UserName, "keep");
    EXPECT_EQ(save.Rating, 5);
    EXPECT_EQ(save.playData.size(), 1u);
  }
}

}  // namespace
