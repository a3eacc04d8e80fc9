// The chart reader: commands, header fields, the bar table, note placement
// and the texts of failed reads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "play/chart/CBmsPro.h"
#include "play/chart/ChartText.h"

namespace {

// Each test feeds chart text to CBmsPro as a string and compares its public fields with worked
// results. Reading takes two passes over the same text: LoadHeader resets the object, then fills
// the header fields, the index tables and the bar table, and LoadData uses that bar table to place
// events at absolute ticks. Header runs the first pass alone and Chart runs both in that order,
// which the placement depends on. The SongFilePath tests stand apart, since they exercise free
// functions that need no chart.
std::unique_ptr<CBmsPro> Header(const std::string& text) {
  auto chart = std::make_unique<CBmsPro>();
  EXPECT_EQ(chart->LoadHeader(text), 1) << text << " / " << chart->errorText;
  return chart;
}

// LoadHeader has to come first: it clears the events and builds the bar starts that LoadData adds
// its offsets to. The checks are EXPECT because gtest's ASSERT cannot be used in a function that
// returns a value, so after a failed read the caller still gets a chart, filled as far as the read
// went.
std::unique_ptr<CBmsPro> Chart(const std::string& text) {
  auto chart = Header(text);
  EXPECT_EQ(chart->LoadData(text), 1) << text << " / " << chart->errorText;
  return chart;
}

TEST(ChartReader, Defaults) {
  CBmsPro fresh;
  EXPECT_EQ(fresh.LINE, 0);
  EXPECT_EQ(fresh.PLAYER, 1);
  EXPECT_FLOAT_EQ(fresh.BPM, 130.0f);
  EXPECT_FLOAT_EQ(fresh.bpmTable[0], 120.0f);
  EXPECT_FLOAT_EQ(fresh.bpmTable[255], 120.0f);
  // Index 1000 is needed: data in measure 999, the highest that three digits can name, makes
  // maxMeasure 1000.
  EXPECT_FLOAT_EQ(fresh.bars[1000].scale, 1.0f);

  auto empty = Header("");  // a file that cannot be read gives the defaults
  EXPECT_EQ(empty->LINE, 5);
  EXPECT_EQ(empty->DIFFICULT, 0);
  // maxMeasure is one past the highest measure the text names, and totalTicks includes that extra
  // measure. With nothing named, measures 0 and 1 remain: 2 * 9600 = 19200.
  EXPECT_EQ(empty->maxMeasure, 1);
  EXPECT_EQ(empty->totalTicks, 19200);
  // The default tempo of 130 lives only in BPM; without a #BPM line no event is put on channel 3.
  EXPECT_EQ(empty->eventCount[3], 0);
}

TEST(ChartReader, CommandClassification) {
  struct Case {
    const char* line;
    int command;
  };
  // 0 to 22 name a header command, -1 is a data line (five decimal digits, then a colon) and -2 is
  // neither. Names are case-sensitive and must match whole, so #TITLEFONT is not taken for #TITLE,
  // and #TITLEX is nothing. #BPM shares its number with the indexed #BPM01, so the reader has to
  // tell the two apart afterwards.
  const Case cases[] = {
      {"#PLAYER 1", 0},       {"#GENRE Pop", 1},     {"#TITLE A", 2},      {"#ARTIST B", 3},
      {"#BPM 150", 4},        {"#BPM01 180", 4},     {"#BPMXY 1", 4},      {"#MIDIFILE a", 5},
      {"#PLAYLEVEL 3", 6},    {"#RANK 2", 7},        {"#VOLWAV 90", 8},    {"#TOTAL 300", 9},
      {"#StageFile s.png", 10}, {"#STAGEFILE s.png", -2}, {"#WAV1F a.ogg", 11},
      {"#wav1F a.ogg", -2},   {"#STOP01 96", 12},    {"#BMP01 b.png", 13}, {"#BG bg.png", 14},
      {"#MOVIE m.mp4", 15},   {"#TIMING 0", 16},     {"#SABITIME 1-2", 17}, {"#LINE 4", 18},
      {"#DIFFICULT EASY", 19}, {"#DETALI d", 20},    {"#DESIGNER x", 21},  {"#TITLEFONT POP", 22},
      {"#TITLEX A", -2},      {"#00112:01", -1},     {"#99999:01", -1},    {"#0011A:01", -2},
      {"#0011", -2},          {"#", -2},             {"#TITLE\tA", -2},
  };
  CBmsPro chart;
  for (const Case& c : cases) EXPECT_EQ(chart.GetCommand(c.line), c.command) << c.line;
}

// The check runs on a chart that has been through the header pass only. An ASSERT inside it leaves
// just that lambda, so the remaining cases still run.
struct FieldCase {
  const char* text;
  std::function<void(const CBmsPro&)> check;
};

TEST(ChartReader, HeaderFields) {
  const FieldCase cases[] = {
      {"#BPM 150.5\n",
       [](const CBmsPro& c) {
         EXPECT_FLOAT_EQ(c.BPM, 150.5f);
         ASSERT_EQ(c.eventCount[3], 1);
         EXPECT_EQ(c.events[3][0].tick, 0);
         // The tempo event is made from the whole part of the number: 150.5 gives value 150 and
         // valueF 150.0, while BPM alone keeps the fraction.
         EXPECT_EQ(c.events[3][0].value, 150);
         EXPECT_FLOAT_EQ(c.events[3][0].valueF, 150.0f);
       }},
      {"#BPM 0.5\n",
       [](const CBmsPro& c) {
         EXPECT_FLOAT_EQ(c.BPM, 0.5f);
         // 0.5 truncates to 0, and a value of 0 places no event, so channel 3 stays empty although
         // BPM holds 0.5.
         EXPECT_EQ(c.eventCount[3], 0);
       }},
      {"#BPM\t90\n", [](const CBmsPro& c) { EXPECT_FLOAT_EQ(c.BPM, 90.0f); }},
      {"#BPM01 180\n", [](const CBmsPro& c) {
         EXPECT_FLOAT_EQ(c.bpmTable[1], 180.0f);
         // An indexed #BPM fills only its table entry; the starting tempo keeps its default.
         EXPECT_FLOAT_EQ(c.BPM, 130.0f);
       }},
      {"#BPMff 75.25\n", [](const CBmsPro& c) { EXPECT_FLOAT_EQ(c.bpmTable[255], 75.25f); }},
      {"#WAV0A kick.wav\n", [](const CBmsPro& c) { EXPECT_EQ(c.wavTable[10], "kick.wav"); }},
      {"#wav0A kick.wav\n", [](const CBmsPro& c) { EXPECT_EQ(c.wavTable[10], ""); }},
      {"#TITLEFONT POP\n", [](const CBmsPro& c) {
         EXPECT_EQ(c.TITLEFONT, "POP");
         EXPECT_STREQ(c.TITLE, "");
       }},
      {"#STOP01 96\n", [](const CBmsPro& c) { EXPECT_EQ(c.stopTable[1], 96); }},
      {"#BMP02 back.png\n", [](const CBmsPro& c) { EXPECT_EQ(c.bmpTable[2], "back.png"); }},
      {"#TITLE My Song  \r\n#ARTIST The Band\r\n", [](const CBmsPro& c) {
         // Only the line ending is stripped. Trailing spaces belong to the value, which is also
         // why "STANDARD " with a space matches no difficulty below.
         EXPECT_STREQ(c.TITLE, "My Song  ");
         EXPECT_STREQ(c.ARTIST, "The Band");
       }},
      {"#GENRE Pop,Rock,\n", [](const CBmsPro& c) {
         ASSERT_EQ(c.GENRE.size(), 3u);
         EXPECT_EQ(c.GENRE[0], "Pop");
         EXPECT_EQ(c.GENRE[1], "Rock");
         // A comma at the end opens one more, empty entry, so two names give a size of 3.
         EXPECT_EQ(c.GENRE[2], "");
       }},
      {"#PLAYER 2\n#RANK 3\n#VOLWAV 80\n#TOTAL 400\n#LINE 3\n#PLAYLEVEL 7.5\n",
       [](const CBmsPro& c) {
         EXPECT_EQ(c.PLAYER, 2);
         EXPECT_EQ(c.RANK, 3);
         EXPECT_EQ(c.VOLWAV, 80);
         EXPECT_EQ(c.TOTAL, 400);
         EXPECT_EQ(c.LINE, 3);
         EXPECT_DOUBLE_EQ(c.PLAYLEVEL, 7.5);
       }},
      {"#DIFFICULT EXPERT\n", [](const CBmsPro& c) { EXPECT_EQ(c.DIFFICULT, 2); }},
      {"#DIFFICULT ULTIMATE\n#DIFFICULT expert\n",
       [](const CBmsPro& c) { EXPECT_EQ(c.DIFFICULT, 3); }},
      {"#DIFFICULT STANDARD \n", [](const CBmsPro& c) { EXPECT_EQ(c.DIFFICULT, 0); }},
      {"#TIMING  -12.7\n", [](const CBmsPro& c) { EXPECT_EQ(c.TIMING, -12); }},
      {"#TIMING soon\n", [](const CBmsPro& c) { EXPECT_EQ(c.TIMING, 0); }},
      {"#TIMING 1e300\n", [](const CBmsPro& c) { EXPECT_EQ(c.TIMING, 2147483647); }},
      {"#LINE 99999999999\n", [](const CBmsPro& c) { EXPECT_EQ(c.LINE, 2147483647); }},
      {"#StageFile s.png\n#STAGEFILE t.png\n#BG bg.png\n#MOVIE m.mp4\n#MIDIFILE a.mid\n",
       [](const CBmsPro& c) {
         // #STAGEFILE in capitals is no command, so the later t.png does not replace s.png.
         EXPECT_STREQ(c.StageFile, "s.png");
         EXPECT_STREQ(c.BG, "bg.png");
         EXPECT_STREQ(c.MOVIE, "m.mp4");
         EXPECT_STREQ(c.MIDIFILE, "a.mid");
       }},
      {"#DETALI a song\n#DESIGNER someone\n#SABITIME 1-2\n", [](const CBmsPro& c) {
         EXPECT_EQ(c.DETALI, "a song");
         EXPECT_EQ(c.DESIGNER, "someone");
       }},
      {"#TITLE ソング名\n", [](const CBmsPro& c) { EXPECT_STREQ(c.TITLE, "ソング名"); }},
      {"not a command\n#unknown 1\n#TITLE kept\n",
       [](const CBmsPro& c) { EXPECT_STREQ(c.TITLE, "kept"); }},
  };
  // The number cases show one conversion: the fraction is cut toward zero (-12.7 gives -12), text
  // that is no number gives 0, and a value too large for 32 bits stops at 2147483647. An unknown
  // difficulty name leaves the earlier one in place, so ULTIMATE followed by "expert" stays 3.
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto chart = Header(c.text);
    c.check(*chart);
  }
}

TEST(ChartReader, TableIndicesStayInsideTheTables) {
  // Letters past F name no entry; a character that is no letter or digit gives entry 0.
  auto chart = Header("#WAVZZ far.ogg\n#BPMG1 99\n#STOPzz 192\n#BMP0- zero.png\n#WAV-0 dash.ogg\n");
  // All 256 entries are compared, so a bad index that landed on some other entry would show up as
  // well.
  for (int i = 0; i < 256; ++i) {
    EXPECT_FLOAT_EQ(chart->bpmTable[i], 120.0f) << i;
    EXPECT_EQ(chart->stopTable[i], 0) << i;
    EXPECT_EQ(chart->wavTable[i], i == 0 ? "dash.ogg" : "") << i;
  }
  EXPECT_EQ(chart->bmpTable[0], "zero.png");
}

TEST(ChartReader, FileNamesAreKeptAsWritten) {
  // Whether a name may be opened is decided where it is opened (SongFilePath).
  auto chart = Header("#WAV01 sub\\music.ogg\n#WAV02 ../../etc/passwd\n#BMP01 art/back.png\n");
  EXPECT_EQ(chart->wavTable[1], "sub\\music.ogg");
  EXPECT_EQ(chart->wavTable[2], "../../etc/passwd");
  EXPECT_EQ(chart->bmpTable[1], "art/back.png");
}

// A taken name is appended to "score\\song\\" with its separators unchanged. Two dots count only
// as a whole path part: "..music.ogg" is an ordinary file name, while "sub/.." is refused. An
// empty part, a leading separator or a drive colon also refuses the name.
TEST(SongFilePath, NamesInsideTheSongFolderAreTakenOthersRefused) {
  struct Case {
    const char* name;
    const char* path;  // "" refused
  };
  const Case cases[] = {
      {"music.ogg", "score\\song\\music.ogg"},
      {"sub\\music.ogg", "score\\song\\sub\\music.ogg"},
      {"sub/music.ogg", "score\\song\\sub/music.ogg"},
      {"art\\jackets/big\\jacket.png", "score\\song\\art\\jackets/big\\jacket.png"},
      {"./music.ogg", "score\\song\\./music.ogg"},
      {"..music.ogg", "score\\song\\..music.ogg"},
      {"sub\\..music\\a.ogg", "score\\song\\sub\\..music\\a.ogg"},
      // The second byte of ソ is 0x5C, which is no separator inside the character.
      {"ソング.ogg", "score\\song\\ソング.ogg"},
      {"曲\\ソ.ogg", "score\\song\\曲\\ソ.ogg"},
      // What leaves the folder, or names no file in it.
      {"", ""},
      {"..", ""},
      {"../../etc/passwd", ""},
      {"..\\other\\music.ogg", ""},
      {"sub\\..\\..\\x.ogg", ""},
      {"sub/..", ""},
      {"/tmp/music.ogg", ""},
      {"\\music.ogg", ""},
      {"C:music.ogg", ""},
      {"C:\\music.ogg", ""},
      {"sub\\\\music.ogg", ""},
      {"sub//music.ogg", ""},
      {"sub\\", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SongFilePath("song", c.name, "test file"), c.path) << c.name;
    // The yes-or-no function must agree with the path builder on each name, as a refused name is
    // exactly one with an empty path.
    EXPECT_EQ(IsInsideSongFolder(c.name), *c.path != '\0') << c.name;
  }
  // The length is passed because a string built from the bare literal would end at the zero byte
  // and hold only "a", which would test nothing.
  EXPECT_EQ(SongFilePath("song", std::string("a\0b", 3), "test file"), "");
}

TEST(ChartReader, LongTextsAreCut) {
  std::string title(300, 'a');
  // 254 bytes and a two-byte character make 256, one more than the 255 the field holds.
  auto chart = Header("#TITLE " + title + "\n#ARTIST " + std::string(254, 'b') + "ソ\n");
  EXPECT_EQ(std::string(chart->TITLE), std::string(255, 'a'));
  // A double-byte character that does not fit whole is dropped whole.
  EXPECT_EQ(std::string(chart->ARTIST), std::string(254, 'b'));
  auto sound = Header("#WAV01 " + std::string(300, 'w') + ".ogg\n");
  // Sound names have their own limit of 259 bytes, and the cut takes the extension with it.
  EXPECT_EQ(sound->wavTable[1], std::string(259, 'w'));
  // Lines are cut at 1023 bytes, so the value ends there.
  auto designer = Header("#DESIGNER " + std::string(2000, 'c') + "\n");
  // "#DESIGNER " takes 10 of the 1023 bytes, leaving 1013 for the value.
  EXPECT_EQ(designer->DESIGNER.size(), 1023u - 10u);
}

// A measure lasts its scale times 9600 ticks, cut to a whole number, and starts where the one
// before it ends: 0.3333 gives 3199.68, so 3199, and the total is 3199 + 9600 = 12799. The product
// is rounded as a float, which near the upper limit has steps of 128: 223694.5 * 9600 is
// 2147467200, but the table holds 2147467264.
TEST(ChartReader, BarTable) {
  struct Case {
    const char* text;
    int measure;
    int startTick;
    int lengthTicks;
    int maxMeasure;
    int totalTicks;
  };
  // The limit in numbers: 223695 * 9600 = 2147472000, and one closing measure brings it to
  // 2147481600, which fits in 32 bits. With 223696 the sum would be 2147491200, so that measure
  // falls back to 9600. After 223694, a second measure of scale 2 would reach the same 2147491200,
  // so it is the second that falls back.
  const Case cases[] = {
      {"#00111:01\n", 0, 0, 9600, 2, 28800},
      {"#00011:01\n", 1, 9600, 9600, 1, 19200},
      {"#00102:0.75\n#00211:01\n", 1, 9600, 7200, 3, 36000},
      {"#00102:0.75\n#00211:01\n", 2, 16800, 9600, 3, 36000},
      {"#00002:2\n", 1, 19200, 9600, 1, 28800},
      {"#00002:0.3333\n", 0, 0, 3199, 1, 12799},
      // A length of 0 (or none: no number reads as 0) is a measure of no ticks.
      {"#00002:0\n", 0, 0, 0, 1, 9600},
      {"#00102:\n", 1, 9600, 0, 2, 19200},
      {"#00002:nan\n", 0, 0, 0, 1, 9600},
      {"#00102:0\n#00202:0.5\n", 2, 9600, 4800, 3, 24000},
      // A negative length keeps the measure at its length.
      {"#00002:-1\n", 0, 0, 9600, 1, 19200},
      {"#00002:0.5\n#00002:-2\n", 0, 0, 4800, 1, 14400},
      // Long measures are taken while every tick stays inside 32 bits, with
      // room for the later measures.
      {"#00002:64\n", 0, 0, 614400, 1, 624000},
      {"#00002:65\n", 0, 0, 624000, 1, 633600},
      {"#00002:223695\n", 0, 0, 2147472000, 1, 2147481600},
      {"#00002:223695\n", 1, 2147472000, 9600, 1, 2147481600},
      {"#00002:223696\n", 0, 0, 9600, 1, 19200},
      {"#00002:1e30\n", 0, 0, 9600, 1, 19200},
      {"#00002:1e999\n", 0, 0, 9600, 1, 19200},
      {"#00002:200000\n#00102:200000\n", 1, 1920000000, 9600, 2, 1920019200},
      // Later measures are counted at the lengths they will have, not at 1.0 each.
      {"#00002:223695\n#00102:0\n#00202:0\n#00012:01\n", 0, 0, 2147472000, 3, 2147481600},
      {"#00002:223695\n#00102:0\n#00202:0\n#00012:01\n", 3, 2147472000, 9600, 3, 2147481600},
      {"#00002:223694.5\n#00102:0.5\n#00112:01\n", 0, 0, 2147467264, 2, 2147481664},
      {"#00002:223694.5\n#00102:0.5\n#00112:01\n", 2, 2147472064, 9600, 2, 2147481664},
      // A later long measure is counted at the length it falls back to.
      {"#00002:223694\n#00102:2\n", 1, 2147462400, 9600, 2, 2147481600},
      {"#99911:01\n", 999, 999 * 9600, 9600, 1000, 1001 * 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The header pass alone builds the bar table, and data lines already count toward maxMeasure
    // there.
    auto chart = Header(c.text);
    EXPECT_EQ(chart->bars[c.measure].startTick, c.startTick);
    EXPECT_EQ(chart->bars[c.measure].lengthTicks, c.lengthTicks);
    EXPECT_EQ(chart->maxMeasure, c.maxMeasure);
    EXPECT_EQ(chart->totalTicks, c.totalTicks);
  }
}

// Pair k of n lies at the measure's start plus k * length / n. In "#00312:01000100" measure 3
// starts at 28800 and four pairs are 2400 apart, so the third lies at 33600. A pair that places
// nothing still takes up its slot: in "0G-1zz01" the last is at 3 * 2400 = 7200. The channel
// digits are read as hex, so 12 means 0x12.
TEST(ChartReader, NotePlacement) {
  struct Case {
    const char* text;
    int channel;
    std::vector<std::pair<int, int>> ticksAndValues;
  };
  const std::vector<Case> cases = {
      {"#00312:01000100\n", 0x12, {{28800, 1}, {33600, 1}}},
      {"#00013:0A\n", 0x13, {{0, 10}}},
      {"#00014:00ff\n", 0x14, {{4800, 255}}},
      {"#00015:010203\n", 0x15, {{0, 1}, {3200, 2}, {6400, 3}}},
      // Several lines of one measure add up, and the channel ends ordered by tick.
      {"#00118:0001\n#00118:01\n#00018:01\n", 0x18, {{0, 1}, {9600, 1}, {14400, 1}}},
      // A scaled measure spreads its pairs over its own length.
      {"#00102:0.5\n#00112:0101\n", 0x12, {{9600, 1}, {12000, 1}}},
      // The notes of a measure of no ticks all lie at its start, where the next one begins.
      {"#00102:0\n#00112:0101\n#00212:01\n", 0x12, {{9600, 1}, {9600, 1}, {9600, 1}}},
      // A long measure keeps its notes apart.
      {"#00002:1000\n#00012:0101\n#00112:01\n", 0x12,
       {{0, 1}, {4800000, 1}, {9600000, 1}}},
      // Pairs that are no hex number place nothing.
      {"#00012:0G-1zz01\n", 0x12, {{7200, 1}}},
      {"#00052:01000001\n", 0x52, {{0, 1}, {7200, 1}}},
      {"#00001:01\n", 0x01, {{0, 1}}},
      {"#00009:01\n", 0x09, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto chart = Chart(c.text);
    // eventCount is kept beside the vector and has to match its size. Both are ASSERT because the
    // loop below indexes by the expected count.
    ASSERT_EQ(chart->eventCount[c.channel], static_cast<int>(c.ticksAndValues.size()));
    ASSERT_EQ(chart->events[c.channel].size(), c.ticksAndValues.size());
    for (size_t i = 0; i < c.ticksAndValues.size(); ++i) {
      const BmsEvent& e = chart->events[c.channel][i];
      EXPECT_EQ(e.tick, c.ticksAndValues[i].first) << i;
      EXPECT_EQ(e.value, c.ticksAndValues[i].second) << i;
      EXPECT_FLOAT_EQ(e.valueF, static_cast<float>(c.ticksAndValues[i].second)) << i;
      EXPECT_EQ(e.alive, 1);
      EXPECT_EQ(e.reserved, 0);
    }
  }
}

TEST(ChartReader, TempoEvents) {
  // Channel 03 carries the tempo as a hex number; channel 08 selects a table entry.
  auto chart = Chart(
      "#BPM 120\n#BPM01 180\n#BPM02 0\n#00103:F0\n#00208:01\n#00308:02\n#00408:ZZ\n");
  // The four are the header's 120, F0 read as 240, and the table entries 180 and 0; ZZ is no hex
  // number and adds none.
  ASSERT_EQ(chart->eventCount[3], 4);
  // Channel 08 events are stored on channel 3 with the tempo already looked up, so channel 8
  // itself stays empty.
  EXPECT_EQ(chart->eventCount[8], 0);
  EXPECT_EQ(chart->events[3][0].tick, 0);
  EXPECT_EQ(chart->events[3][0].value, 120);
  EXPECT_EQ(chart->events[3][1].tick, 9600);
  EXPECT_EQ(chart->events[3][1].value, 240);
  EXPECT_EQ(chart->events[3][2].tick, 19200);
  EXPECT_EQ(chart->events[3][2].value, 180);
  EXPECT_FLOAT_EQ(chart->events[3][2].valueF, 180.0f);
  // Entry 2 holds a tempo of 0 and still gives an event. Only a pair of 00 is skipped, not an
  // entry whose tempo is 0.
  EXPECT_EQ(chart->events[3][3].value, 0);
  EXPECT_FLOAT_EQ(chart->events[3][3].valueF, 0.0f);
}

TEST(ChartReader, AddData) {
  CBmsPro chart;
  // 0 means the channel cannot take events: 2 carries the measure scale, and -1 and 256 lie
  // outside the 256 channels.
  EXPECT_EQ(chart.AddData(2, 0, 1), 0);
  EXPECT_EQ(chart.AddData(-1, 0, 1), 0);
  EXPECT_EQ(chart.AddData(256, 0, 1), 0);
  // A value of 0 is a rest: the call succeeds but adds nothing.
  EXPECT_EQ(chart.AddData(0x12, 0, 0), 1);
  EXPECT_EQ(chart.eventCount[0x12], 0);
  EXPECT_EQ(chart.AddData(0x12, 480, 7), 1);
  EXPECT_EQ(chart.eventCount[0x12], 1);
  // Channel 08 values outside the tempo table are ignored.
  EXPECT_EQ(chart.AddData(8, 0, 256), 1);
  EXPECT_EQ(chart.AddData(8, 0, -3), 1);
  EXPECT_EQ(chart.eventCount[3], 0);
  chart.bpmTable[255] = 3e38f;
  EXPECT_EQ(chart.AddData(8, 0, 255), 1);
  ASSERT_EQ(chart.eventCount[3], 1);
  // 3e38 is a finite float but far beyond an int, so the whole-number copy stops at the largest
  // int.
  EXPECT_EQ(chart.events[3][0].value, 2147483647);
}

TEST(ChartReader, FailedReads) {
  struct Case {
    const char* text;
    // dataOk is looked at only when headerOk is true, since the data pass is not run after a
    // failed header.
    bool headerOk;
    bool dataOk;
    const char* errorText;
  };
  // A command or data line with no value fails in the header pass. An odd number of digits, as in
  // "010", is noticed only by the data pass, because the header pass does not look at pairs. A
  // data line that is empty after its colon is no error, and reading goes on.
  const Case cases[] = {
      {"#TITLE\n", false, false, "[#TITLE] パラメータの分割エラー"},
      {"#TITLE ok\n#ARTIST\r\n", false, false, "[#ARTIST] パラメータの分割エラー"},
      {"#00112\n", false, false, "[#00112] パラメータの分割エラー"},
      {"#00112:010\n", true, false, "[#00112:010] データが偶数個ではない"},
      {"#00112:\n#00113:01\n", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CBmsPro chart;
    int header = chart.LoadHeader(c.text);
    EXPECT_EQ(header, c.headerOk ? 1 : 0);
    if (header) {
      EXPECT_EQ(chart.LoadData(c.text), c.dataOk ? 1 : 0);
    }
    // The text quotes the offending line without its line ending and stays empty when both passes
    // succeed.
    EXPECT_STREQ(chart.errorText, c.errorText);
  }
  // What was read before the failure stays.
  CBmsPro partial;
  EXPECT_EQ(partial.LoadHeader("#TITLE first\n#BPM 150\n#ARTIST\n#LINE 3\n"), 0);
  EXPECT_STREQ(partial.TITLE, "first");
  EXPECT_EQ(partial.LINE, 5);
  // An odd data line stops the pass before the channels are sorted.
  CBmsPro unsorted;
  // Measure 1 is written before measure 0, so the order of the events shows whether a sort took
  // place: sorted, the first tick would be 0 instead of 9600.
  std::string text = "#00112:01\n#00012:01\n#00212:010\n";
  ASSERT_EQ(unsorted.LoadHeader(text), 1);
  EXPECT_EQ(unsorted.LoadData(text), 0);
  ASSERT_EQ(unsorted.eventCount[0x12], 2);
  EXPECT_EQ(unsorted.events[0x12][0].tick, 9600);
  // The data pass reports a data line without a value in its own words.
  CBmsPro data;
  // The header is read from an empty text because the header pass would reject "#00112" itself,
  // and its message would hide the one tested here.
  ASSERT_EQ(data.LoadHeader(""), 1);
  EXPECT_EQ(data.LoadData("#00112\n"), 0);
  EXPECT_STREQ(data.errorText, "[#00112] パラメータ文字列取得エラー");
}

TEST(ChartReader, LoadHeaderStartsAfresh) {
  auto chart = Chart("#TITLE a\n#BPM 200\n#00112:01\n#STOP01 96\n");
  // The same object is read again without a new one being made. The second text has no #BPM, note
  // or #STOP, so whatever remained of them would have to come from the first.
  ASSERT_EQ(chart->LoadHeader("#ARTIST b\n"), 1);
  EXPECT_STREQ(chart->TITLE, "");
  EXPECT_STREQ(chart->ARTIST, "b");
  EXPECT_EQ(chart->eventCount[0x12], 0);
  EXPECT_EQ(chart->eventCount[3], 0);
  EXPECT_EQ(chart->stopTable[1], 0);
  EXPECT_TRUE(chart->noteGroups.empty());
}

}  // namespace
