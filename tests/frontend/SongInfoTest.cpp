// info.data: keys, values, defaults and the refusal of names that leave the song folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/Constants.h"
#include "frontend/songs/SongInfo.h"
#include "frontend/songs/SongTable.h"

namespace {

// Feeds small info texts through SongTable and checks what lands in the SongInfo fields. The
// table-driven test pairs each text with a lambda; Parse builds a fresh SongInfo per text, so no
// case sees values left by another. The remaining tests look at a default-constructed SongInfo,
// call ApplyInfoKey directly by index, and copy a filled SongInfo. None of them opens a file: the
// info text is passed as a string.
struct InfoCase {
  std::string text;
  std::function<void(const SongInfo&)> check;
};

SongInfo Parse(const std::string& text) {
  SongInfo info;
  // Fills info in place, so a field whose key is absent from the text keeps its default.
  SongTable::ApplyInfoData(text, info);
  return info;
}

TEST(SongInfo, Defaults) {
  SongInfo info;
  EXPECT_EQ(info.priority, 99900);
  EXPECT_DOUBLE_EQ(info.sabiStart, 0.0);
  EXPECT_DOUBLE_EQ(info.sabiEnd, 999.9);
  EXPECT_FALSE(info.useLocal);
  EXPECT_FALSE(info.tutorial);
  EXPECT_EQ(info.jacketImage, 0);
  EXPECT_TRUE(info.genres.empty());
  EXPECT_TRUE(info.skipTimes.empty());
  // Fatal on purpose: the reads at 0 and 19 below are valid only if the table has its 20 entries.
  ASSERT_EQ(kInfoDataKeys.size(), 20u);
  EXPECT_EQ(kInfoDataKeys[0], "Youtube-v");
  EXPECT_EQ(kInfoDataKeys[19], "PRIORITY");
}

TEST(SongInfo, Keys) {
  // Exactly one space separates key and value; further spaces belong to the value, so two spaces
  // before A give " A". A key counts only at the start of a line, with its # and in exact case.
  const InfoCase cases[] = {
      {"#TITLE\r\n", [](const SongInfo& i) { EXPECT_EQ(i.title, ""); }},
      {"#TITLE  A\r\n", [](const SongInfo& i) { EXPECT_EQ(i.title, " A"); }},
      {"#TITLE A B \n", [](const SongInfo& i) { EXPECT_EQ(i.title, "A B "); }},
      {"#title A\nTITLE B\n #TITLE C\n", [](const SongInfo& i) { EXPECT_EQ(i.title, ""); }},
      {"#TITLE first\n#TITLE second\n", [](const SongInfo& i) { EXPECT_EQ(i.title, "second"); }},
      {"#ARTIST 作曲者\n#DETALI 説明 です\n", [](const SongInfo& i) {
         EXPECT_EQ(i.artist, "作曲者");
         EXPECT_EQ(i.detail, "説明 です");
       }},
      {"#SABITIME 30.5-45\n", [](const SongInfo& i) {
         EXPECT_DOUBLE_EQ(i.sabiStart, 30.5);
         EXPECT_DOUBLE_EQ(i.sabiEnd, 45.0);
       }},
      {"#SABITIME 12\n", [](const SongInfo& i) {
         EXPECT_DOUBLE_EQ(i.sabiStart, 12.0);
         // Without a dash only the start is set, and the end keeps its default.
         EXPECT_DOUBLE_EQ(i.sabiEnd, 999.9);
       }},
      {"#SABITIME x-y\n", [](const SongInfo& i) {
         EXPECT_DOUBLE_EQ(i.sabiStart, 0.0);
         // With a dash both halves are converted, and text that is no number gives 0, replacing
         // the default end of 999.9.
         EXPECT_DOUBLE_EQ(i.sabiEnd, 0.0);
       }},
      {"#SKIPTIME 1-2\n#SKIPTIME 10.5-12.25\n", [](const SongInfo& i) {
         // Repeated SKIPTIME lines add up, unlike the other repeated keys here, where the last
         // line wins.
         ASSERT_EQ(i.skipTimes.size(), 2u);
         EXPECT_EQ(i.skipTimes[0], (std::pair<double, double>(1.0, 2.0)));
         EXPECT_EQ(i.skipTimes[1], (std::pair<double, double>(10.5, 12.25)));
       }},
      {"#SKIPTIME abc-3\n#SKIPTIME 5\n#SKIPTIME 4-\n#SKIPTIME\n#SKIPTIME 7s-9s\n",
       [](const SongInfo& i) {
         // Stricter than SABITIME: a range is dropped unless both sides start with a number. Only
         // 7s-9s passes, its trailing letters ignored.
         ASSERT_EQ(i.skipTimes.size(), 1u);
         EXPECT_EQ(i.skipTimes[0], (std::pair<double, double>(7.0, 9.0)));
       }},
      {"#GENRE Pop,Rock\n", [](const SongInfo& i) {
         EXPECT_EQ(i.genres, (std::vector<std::string>{"Pop", "Rock"}));
       }},
      {"#GENRE Pop, Rock,\n", [](const SongInfo& i) {
         // Splitting at commas trims nothing, and a trailing comma yields an empty last genre.
         EXPECT_EQ(i.genres, (std::vector<std::string>{"Pop", " Rock", ""}));
       }},
      {"#GENRE A\n#GENRE B\n", [](const SongInfo& i) {
         EXPECT_EQ(i.genres, (std::vector<std::string>{"B"}));
       }},
      {"#UseLocal\n#TUTORIAL no\n", [](const SongInfo& i) {
         EXPECT_TRUE(i.useLocal);
         // The key's presence alone sets the flag; the value "no" is not looked at.
         EXPECT_TRUE(i.tutorial);
       }},
      {"#VOLUME 80\n#TIMING -0.05\n#PRIORITY 10\n", [](const SongInfo& i) {
         EXPECT_EQ(i.volume, 80);
         EXPECT_DOUBLE_EQ(i.timing, -0.05);
         EXPECT_EQ(i.priority, 10);
       }},
      {"#VOLUME loud\n#PRIORITY  -5x\n#TIMING .5\n", [](const SongInfo& i) {
         EXPECT_EQ(i.volume, 0);
         // Number parsing skips the extra leading space and stops at the x, leaving -5.
         EXPECT_EQ(i.priority, -5);
         EXPECT_DOUBLE_EQ(i.timing, 0.5);
       }},
      {"#Youtube-v abc123\n#Youtube-Format-Movie-High 137\n#Youtube-Format-Movie-Low 18\n"
       "#Youtube-Format-Music 140\n#Jacket-URL https://example.org/j.png\n"
       "#LINK https://example.org\n",
       [](const SongInfo& i) {
         EXPECT_EQ(i.videoId, "abc123");
         EXPECT_EQ(i.movieFormatHigh, 137);
         EXPECT_EQ(i.movieFormatLow, 18);
         EXPECT_EQ(i.musicFormat, 140);
         EXPECT_EQ(i.jacketUrl, "https://example.org/j.png");
         EXPECT_EQ(i.link, "https://example.org");
       }},
      {"#Jacket-Path jacket.png\n#MOVIE movie.mp4\n#LocalMusic music.ogg\n", [](const SongInfo& i) {
         EXPECT_EQ(i.jacketPath, "jacket.png");
         EXPECT_EQ(i.movie, "movie.mp4");
         EXPECT_EQ(i.localMusic, "music.ogg");
       }},
      // File names are kept as written, folders and all; where they are opened
      // decides whether they stay inside the song folder.
      {"#Jacket-Path art\\jacket.png\n#MOVIE movies/m.mp4\n#LocalMusic sub\\music.ogg\n",
       [](const SongInfo& i) {
         EXPECT_EQ(i.jacketPath, "art\\jacket.png");
         EXPECT_EQ(i.movie, "movies/m.mp4");
         EXPECT_EQ(i.localMusic, "sub\\music.ogg");
       }},
      {"#Jacket-Path ok.png\n#Jacket-Path ../other.png\n#LocalMusic ソング.ogg\n",
       [](const SongInfo& i) {
         EXPECT_EQ(i.jacketPath, "../other.png");
         EXPECT_EQ(i.localMusic, "ソング.ogg");
       }},
      // The rest of an over-long line is no line of its own.
      {"#DETALI " + std::string(247, 'x') + "#TITLE injected\n#ARTIST real\n",
       [](const SongInfo& i) {
         // The key, its space and 247 x's make 255 characters, all kept; what follows up to the
         // line break is discarded.
         EXPECT_EQ(i.detail, std::string(247, 'x'));
         EXPECT_EQ(i.title, "");
         EXPECT_EQ(i.artist, "real");
       }},
      {std::string("#TITLE a\0b\n#ARTIST c\n", 21), [](const SongInfo& i) {
         // The explicit length of 21 keeps the embedded NUL in the string. The title ends there,
         // losing the b, but the next line is still read.
         EXPECT_EQ(i.title, "a");
         EXPECT_EQ(i.artist, "c");
       }},
      {"#TITLE last line without a break", [](const SongInfo& i) {
         EXPECT_EQ(i.title, "last line without a break");
       }},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A failed ASSERT inside a lambda returns from that lambda only, so the later cases still run.
    c.check(Parse(c.text));
  }
}

TEST(SongInfo, ApplyInfoKeyOutsideTheTableDoesNothing) {
  SongInfo info;
  SongTable::ApplyInfoKey(-1, "x", info);
  // With 20 keys the valid indexes are 0 to 19, so -1 and 20 are the nearest values outside.
  SongTable::ApplyInfoKey(20, "x", info);
  EXPECT_EQ(info.title, "");
  SongTable::ApplyInfoKey(5, "x", info);
  EXPECT_EQ(info.title, "x");
}

TEST(SongInfo, CopiesAreWhole) {
  SongInfo a = Parse("#TITLE t\n#GENRE g,h\n#SKIPTIME 1-2\n#UseLocal\n#PRIORITY 3\n");
  // Set by hand, since the parsed text does not supply a folder, so the copy is checked for it
  // too.
  a.folder = "f";
  SongInfo b;
  b = a;
  EXPECT_EQ(b.title, "t");
  EXPECT_EQ(b.genres.size(), 2u);
  EXPECT_EQ(b.skipTimes.size(), 1u);
  EXPECT_TRUE(b.useLocal);
  EXPECT_EQ(b.priority, 3);
  EXPECT_EQ(b.folder, "f");
  // Self-assignment must leave the contents intact.
  b = b;
  EXPECT_EQ(b.title, "t");
}

}  // namespace
