// Jackets of a library larger than the carousel: those about the cursor are
// loaded and drawn as the songs come into view, those far from it are let go,
// and on the virtual clock a jacket turns up in the same frame on every run.
// The library is the sample data with song folders of our own added, each
// with a jacket of one flat colour, so a window shows whose jacket it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "SceneSelectFixture.h"

namespace {

using selecttest::SceneSelectFixture;
using S = SceneSelect;
namespace fs = std::filesystem;

constexpr int kSongs = 100;  // more than the scene holds jackets of

// The colour of song n's jacket (distinct for neighbours, far from the windows' own).
uint32_t Colour(int n) {
  return (static_cast<uint32_t>(40 + n * 37 % 200) << 16) |
         (static_cast<uint32_t>(40 + n * 91 % 200) << 8) | static_cast<uint32_t>(40 + n * 53 % 200);
}

bool Near(uint32_t got, uint32_t want, int tolerance = 6) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((got >> shift) & 0xFF);
    const int b = static_cast<int>((want >> shift) & 0xFF);
    if (a - b > tolerance || b - a > tolerance) return false;
  }
  return true;
}

std::string Hex(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", c & 0xFFFFFFu);
  return text;
}

class SceneSelectJackets : public SceneSelectFixture {
 protected:
  void SetUp() override {
    SceneSelectFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(WriteLibrary());
    // Built again on entry, with the songs written here.
    scene_->songTable = SongTable();
    EnterScene();
    scene_->genreIndex = SongTable::kAllSongsGenre;
    scene_->selectState = kSelectSong;
    SelectSong("jk000");
  }
  void TearDown() override {
    SceneSelectFixture::TearDown();
    // The next test builds the table of its own data.
    if (scene_) scene_->songTable = SongTable();
  }

  // Songs jk000.. first in "ALL Songs" (lower priorities than the samples'),
  // each with one chart of a sample song and a 32x32 jacket of its colour.
  void WriteLibrary() {
    const fs::path score = fs::path(root_) / "score";
    const KitHandle picture = KitMakeScreen(32, 32, 0);
    ASSERT_GT(picture, 0);
    for (int n = 0; n < kSongs; ++n) {
      const fs::path folder = score / Folder(n);
      fs::create_directories(folder);
      fs::copy_file(score / "sample_three" / "1_Easy.bms", folder / "1_Easy.bms");
      std::ofstream(folder / "info.data", std::ios::binary)
          << "#TITLE Jacket Song " << n << "\r\n#Jacket-Path jacket.png\r\n#PRIORITY " << n
          << "\r\n";
      KitSetDrawScreen(picture);
      const uint32_t c = Colour(n);
      KitDrawBox(0, 0, 32, 32, KitGetColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF), 1);
      ASSERT_EQ(KitSaveImagePng(picture, (folder / "jacket.png").c_str()), 0);
    }
    KitDeleteHandle(picture);
    KitSetDrawScreen(system_->workScreen);
  }
  static std::string Folder(int n) {
    char name[8];
    std::snprintf(name, sizeof name, "jk%03d", n);
    return name;
  }
  // The library song shown `offset` places from the cursor (-1 for a sample song).
  int SongAt(int offset) const {
    const GenreSongList& list = scene_->songTable.genreSongLists[SongTable::kAllSongsGenre];
    const int n = static_cast<int>(list.size());
    const int place = ((scene_->songCursor + offset) % n + n) % n;
    const std::string& folder = scene_->songTable.songInfos[list[place].second].folder;
    return folder.rfind("jk", 0) == 0 ? std::stoi(folder.substr(2)) : -1;
  }
  // The middle of the jacket drawn `offset` places from the cursor (the left
  // one two places away lies off the screen; the right one shows its edge).
  static std::pair<int, int> WindowPoint(int offset) {
    switch (offset) {
      case -1: return {370, 300};
      case -2: return {150, 300};
      case 1: return {910, 300};
      case 2: return {1130, 300};
      case 3: return {1272, 300};
      default: return {640, 260};
    }
  }
  // Every window on the screen holds the jacket of its song.
  void ExpectWindowsShowTheirJackets() {
    for (int offset : {-2, -1, 0, 1, 2, 3}) {
      const int song = SongAt(offset);
      if (song < 0) continue;
      const auto [x, y] = WindowPoint(offset);
      EXPECT_TRUE(Near(Pixel(x, y), Colour(song)))
          << "cursor " << scene_->songCursor << ", offset " << offset << ": " << Hex(Pixel(x, y))
          << " for song " << song << " (" << Hex(Colour(song)) << ")";
    }
  }
  // Songs whose jacket is in the table.
  int Shown() const {
    int n = 0;
    for (const SongInfo& info : scene_->songTable.songInfos) n += info.jacketImage > 0;
    return n;
  }
};

TEST_F(SceneSelectJackets, AJacketScrolledIntoViewIsLoadedAndDrawnInTheFrameItComesIn) {
  Frames(2);
  ExpectWindowsShowTheirJackets();
  DumpScreen("jackets_01_first");
  // Each press brings a song the carousel had not shown into its right edge.
  for (int step = 1; step <= 30; ++step) {
    Tap(S::kKeyRight);
    ASSERT_EQ(scene_->songCursor, step);
    ExpectWindowsShowTheirJackets();
    if (HasFailure()) break;
  }
  DumpScreen("jackets_02_after_30");
  // And back the other way, past the first song to the end of the list.
  for (int step = 0; step < 40; ++step) Tap(S::kKeyLeft);
  ExpectWindowsShowTheirJackets();
  DumpScreen("jackets_03_wrapped");
}

TEST_F(SceneSelectJackets, AnEntryLoadsOnlyTheJacketsAboutTheCarouselAndFarOnesAreLetGo) {
  const size_t songs = scene_->songTable.songInfos.size();
  ASSERT_GT(songs, S::kJacketsHeld + 20);
  // The entry: the cursor's songs and those of the first places.
  EXPECT_LE(Shown(), 2 * (2 * S::kJacketReach + 1)) << "of " << songs;
  // Browsing the whole list holds no more than the bound, and what is let go is deleted.
  std::set<KitHandle> seen;
  for (int step = 0; step < kSongs; ++step) {
    Tap(S::kKeyRight);
    for (const SongInfo& info : scene_->songTable.songInfos)
      if (info.jacketImage > 0) seen.insert(info.jacketImage);
    ASSERT_LE(scene_->heldJackets.size(), S::kJacketsHeld);
  }
  int live = 0;
  for (KitHandle h : seen) live += KitGetHandleType(h) == KIT_HANDLE_IMAGE;
  EXPECT_GE(seen.size(), static_cast<size_t>(kSongs));
  EXPECT_LE(live, static_cast<int>(S::kJacketsHeld));
  EXPECT_LE(Shown(), static_cast<int>(S::kJacketsHeld));
  // A song far from the cursor and from the first places has no jacket held.
  const int far = ((scene_->songCursor + 30) % static_cast<int>(songs));
  const GenreSongList& list = scene_->songTable.genreSongLists[SongTable::kAllSongsGenre];
  EXPECT_EQ(scene_->songTable.songInfos[list[far].second].jacketImage, 0);
  // Leaving releases every one of them.
  scene_->ReleaseResources();
  EXPECT_EQ(Shown(), 0);
  for (KitHandle h : seen) EXPECT_EQ(KitGetHandleType(h), 0);
  EXPECT_TRUE(scene_->heldJackets.empty());
}

// Leaving the songs puts the carousel (dimmed behind the genres) at the
// genre's first song at once: its jackets are held before, and the frame of
// the key draws them.
TEST_F(SceneSelectJackets, TheFirstPlacesHaveTheirJacketsInTheFrameTheSongsAreLeft) {
  // Browsed far enough that more jackets than are held have been asked for.
  for (int step = 0; step < 80; ++step) Tap(S::kKeyRight);
  ASSERT_EQ(scene_->songCursor, 80);
  const int f = KitHarnessFrameNumber();
  KitHarnessKey(f + 1, S::kKeyEsc, true);
  KitHarnessKey(f + 2, S::kKeyEsc, false);
  Frame();
  ASSERT_EQ(scene_->selectState, kSelectGenre);
  ASSERT_EQ(scene_->songCursor, 0);
  const GenreSongList& list = scene_->songTable.genreSongLists[SongTable::kAllSongsGenre];
  for (int offset : {0, 1, 2, 3}) {
    ASSERT_EQ(SongAt(offset), offset);
    EXPECT_GT(scene_->songTable.songInfos[list[offset].second].jacketImage, 0) << "song " << offset;
  }
  Frame();
}

// On the genre screen the carousel shows the selected genre's songs, so a
// genre key moves it to the next genre at once: that genre's jackets are held
// before, and the frame of the key draws them, either way.
TEST_F(SceneSelectJackets, OnTheGenreScreenTheGenreAKeyMovesToShowsItsJacketsInTheFrameOfTheKey) {
  // The genres either side of "ALL Songs" hold library songs alone, far from
  // the places its cursor holds (jk000.. and, wrapped round, the samples at
  // its end): on its left the recommended songs, on its right a genre of its own.
  const fs::path root(root_);
  const fs::path lists = root / "data" / "score";
  std::string genreText;
  {
    std::ifstream in(lists / "Genre.pkm", std::ios::binary);
    genreText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(lists / "Genre.pkm", std::ios::binary) << "JK Right\r\n" << genreText;
  std::ofstream(lists / "Recommend.pkm", std::ios::binary)
      << "Jacket Song 70\r\nJacket Song 71\r\nJacket Song 72\r\n";
  for (int n = 40; n < 44; ++n)
    std::ofstream(root / "score" / Folder(n) / "info.data", std::ios::binary | std::ios::app)
        << "#GENRE JK Right\r\n";
  scene_->songTable = SongTable();
  EnterScene();
  // The entry held the first genre's jackets (a new table starts there): only
  // what the frames on "ALL Songs" ask for is held from here on.
  scene_->ReleaseJackets();
  scene_->genreIndex = SongTable::kAllSongsGenre;
  scene_->selectState = kSelectSong;
  scene_->songCursor = 0;
  const int right = SongTable::kAllSongsGenre + 1;
  const int left = SongTable::kAllSongsGenre - 1;
  ASSERT_EQ(scene_->songTable.genreNames[right], "JK Right");
  ASSERT_EQ(scene_->songTable.genreSongLists[right].size(), 4u);
  ASSERT_EQ(scene_->songTable.genreSongLists[left].size(), 3u);

  Tap(S::kKeyEsc);
  ASSERT_EQ(scene_->selectState, kSelectGenre);
  ASSERT_EQ(scene_->genreIndex, SongTable::kAllSongsGenre);
  ASSERT_EQ(scene_->songCursor, 0);
  Frames(2);
  struct Move {
    int key, genre, first;
  };
  for (const Move& move : {Move{S::kKeyRight, right, 40}, Move{S::kKeyLeft, left, 70}}) {
    SCOPED_TRACE("to genre " + std::to_string(move.genre));
    const int f = KitHarnessFrameNumber();
    KitHarnessKey(f + 1, move.key, true);
    KitHarnessKey(f + 2, move.key, false);
    Frame();
    ASSERT_EQ(scene_->genreIndex, move.genre);
    const GenreSongList& list = scene_->songTable.genreSongLists[move.genre];
    ASSERT_EQ(list[0].second, SongIndex(Folder(move.first)));
    for (const auto& entry : list)
      EXPECT_GT(scene_->songTable.songInfos[entry.second].jacketImage, 0)
          << scene_->songTable.songInfos[entry.second].folder;
    // The windows (dimmed behind the genres) as the frame of the key drew
    // them, against what they show once every load is long done.
    const int offsets[] = {-1, 0, 1};
    std::vector<uint32_t> drawn;
    for (int offset : offsets) {
      const auto [x, y] = WindowPoint(offset);
      drawn.push_back(Pixel(x, y));
    }
    DumpScreen("jackets_genre_" + std::to_string(move.genre));
    Frames(3);
    std::vector<uint32_t> settled;
    for (int i = 0; i < 3; ++i) {
      const auto [x, y] = WindowPoint(offsets[i]);
      settled.push_back(Pixel(x, y));
      EXPECT_TRUE(Near(drawn[i], settled[i]))
          << "offset " << offsets[i] << ": " << Hex(drawn[i]) << " in the frame of the key, "
          << Hex(settled[i]) << " later";
    }
    // Three songs of distinct colours: what is settled is their jackets, not empty windows.
    EXPECT_FALSE(Near(settled[0], settled[1]));
    EXPECT_FALSE(Near(settled[2], settled[1]));
    Tap(move.key == S::kKeyRight ? S::kKeyLeft : S::kKeyRight);
    ASSERT_EQ(scene_->genreIndex, SongTable::kAllSongsGenre);
    Frames(2);
  }
}

TEST_F(SceneSelectJackets, AJacketNotLoadedYetIsDrawnAsASongWithoutOneThenItselfNextFrame) {
  // What a window shows for a song without a jacket: a library song whose file is missing.
  SongInfo& bare = scene_->songTable.songInfos[SongIndex(Folder(70))];
  bare.jacketPath = "missing.png";
  SelectSong(Folder(70));
  Frames(2);
  const uint32_t empty = Pixel(640, 260);
  EXPECT_FALSE(Near(empty, Colour(70))) << Hex(empty);
  bare.jacketPath = "jacket.png";
  // Moved far at once (beyond what the scene asks for ahead): the first frame
  // shows the windows empty, the next one the jackets, on every try.
  for (int target : {40, 10, 55, 25}) {
    SCOPED_TRACE(target);
    SelectSong(Folder(target));
    Frame();
    EXPECT_TRUE(Near(Pixel(640, 260), empty)) << Hex(Pixel(640, 260));
    for (int offset : {-1, 1, 2})
      EXPECT_FALSE(Near(Pixel(WindowPoint(offset).first, 300), Colour(SongAt(offset))));
    Frame();
    ExpectWindowsShowTheirJackets();
  }
}

}  // namespace
