// The selection scene's fonts, images, sounds, jackets and the speed panel's
// judge frame: loaded by the changes into the scene, released by those out of it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/GraphEx.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "frontend/SceneSelect.h"
#include "kit/Kit.h"
#include "play/chart/ChartText.h"

namespace {

// Loads and frees what the selection shows and plays, in two groups with different lifetimes.
// Fonts, images and sounds are requested together, stored under fixed names and freed together,
// and the change into the scene waits until the kit reports no loads pending. Jackets are a moving
// set instead: each round marks the songs near the cursor, requests those not yet held and, once
// too many are held, drops the ones wanted longest ago. A song's jacketImage mirrors a handle
// owned by heldJackets, so the two have to be changed together.
constexpr const char kPop[] = "07ラノベPOP";
constexpr const char kKiniro[] = "GN-きんいろサンセリフ";

// The name is only the key in fontTable; the real size is the size column, and the two can differ:
// KINIRO30 is created at 28.
struct FontRow {
  const char* name;
  const char* face;
  int size;
  int thickness;
  int edge;
};

constexpr FontRow kFonts[] = {
    {"KINIRO46", kKiniro, 46, 0, 0}, {"POP45", kPop, 45, 1, 0}, {"POP36", kPop, 36, 1, 0},
    {"POP30", kPop, 30, 1, 0},       {"POP24", kPop, 24, 1, 0}, {"POP22", kPop, 22, 1, 0},
    {"POP20", kPop, 20, 1, 0},       {"KINIRO30", kKiniro, 28, 5, 2},
};

struct ImageRow {
  const char* name;
  const char* file;  // under data\image\select\ unless it holds a full path
};

constexpr const char kSelectFolder[] = "data\\image\\select\\";

// Names must be unique: a second row with the same name would overwrite the first handle in
// imageTable, and ReleaseResources could then no longer delete it.
constexpr ImageRow kImages[] = {
    {"jacketWindow", "jacket_window.png"},
    {"jacketWindowFrame", "jacket_window_frame.png"},
    {"thumbWindow", "thumb_window.png"},
    {"thumbWindowFrame", "thumb_window_frame.png"},
    {"jacketWindowSmall", "jacket_window_small.png"},
    {"autoplay", "autoplay.png"},
    {"songWindow", "songwindow.png"},
    {"nameinput_window", "nameinput_window.png"},
    {"hidefilter", "hidefilter.png"},
    {"notes_design", "notes_design.png"},
    {"5line", "5line.png"},
    {"infoWindow", "infowindow.png"},
    {"thumbnail", "thumbnail.jpg"},
    {"userinfo", "select_userinfo.png"},
    {"diffWindowFrame", "difficult_window_frame.png"},
    {"speedTuning", "speedtuning.png"},
    {"speedTuningWindow", "speedtuningwindow.png"},
    {"notesBlue", "notes_blue.png"},
    {"operationText1", "operation_text_1.png"},
    {"operationText2", "operation_text_2.png"},
    {"operationText3", "operation_text_3.png"},
    {"operationTextSide1", "operation_text_side1.png"},
    {"operationTextSide2", "operation_text_side2.png"},
    {"titleSelectGenre", "title_selectgenre.png"},
    {"titleSelectMusic", "title_selectmusic.png"},
    {"detalisWindow1", "detalis_window_1.png"},
    {"detalisWindow2", "detalis_window_2.png"},
    {"diffWindow_ea", "difficult_window\\easy.png"},
    {"diffWindow_st", "difficult_window\\standard.png"},
    {"diffWindow_ex", "difficult_window\\expert.png"},
    {"diffWindow_ul", "difficult_window\\ultimate.png"},
    {"diffWindow_null", "difficult_window\\null.png"},
    {"diff_5line", "difficult_window\\null.png"},
    {"diffText_ea", "difficult\\easy.png"},
    {"diffText_st", "difficult\\standard.png"},
    {"diffText_ex", "difficult\\expert.png"},
    {"diffText_ul", "difficult\\ultimate.png"},
    {"songinfo_lets", "songinfo\\let's_play.png"},
    {"songinfo_failed", "songinfo\\failed.png"},
    {"songinfo_clear", "songinfo\\clear.png"},
    {"songinfo_full", "songinfo\\full_combo.png"},
    {"songinfo_all", "songinfo\\all_fantastic.png"},
    {"ranking_window", "ranking\\window.png"},
    {"ranking_windowMini", "ranking\\windowmini.png"},
    {"ranking_operationText1", "ranking\\operation_text_ranking_1.png"},
    {"ranking_select", "ranking\\select.png"},
    {"ranking_1", "ranking\\rank1.png"},
    {"ranking_2", "ranking\\rank2.png"},
    {"ranking_3", "ranking\\rank3.png"},
    {"ranking_1mini", "ranking\\rank1mini.png"},
    {"ranking_2mini", "ranking\\rank2mini.png"},
    {"ranking_3mini", "ranking\\rank3mini.png"},
    {"ranking_xmini", "ranking\\rankxmini.png"},
    {"touchIconRanking1", "ranking\\touchicon_ranking_1.png"},
    {"touchIconRanking2", "ranking\\touchicon_ranking_2.png"},
    {"tutorial_1", "tutorial_1.png"},
    {"tutorial_2", "tutorial_2.png"},
    {"tutorial_3", "tutorial_3.png"},
    {"tutorial_4", "tutorial_4.png"},
    {"touchGuideSelect1", "touch_guide_select_1.png"},
    {"touchGuideSelect2", "touch_guide_select_2.png"},
    {"touchGuideSelect3", "touch_guide_select_3.png"},
    {"touchGuideSelect4", "touch_guide_select_4.png"},
    {"touchGuideSelect5", "touch_guide_select_5.png"},
    {"touchGuideSelectRanking1", "touch_guide_select_ranking_1.png"},
};

// Clear-rank marks: the names in three sizes, from three folders.
constexpr const char* kRankNames[] = {"sss", "ss", "s", "aaa", "aa", "a", "b", "c", "d", "null"};
// Paired with kRankNames by position, since one loop index reads both: "null" loads ---.png. A
// name added there needs a file at the same place here.
constexpr const char* kRankFiles[] = {"sss.png", "ss.png", "s.png", "aaa.png", "aa.png",
                                      "a.png",   "b.png",  "c.png", "d.png",   "---.png"};

// Appends the songs of `genre` within `reach` places of `cursor`, wrapping
// round the list as the carousel does (all of them for a short list).
void SongsAbout(const SongTable& table, int genre, int cursor, int reach, std::vector<int>* out) {
  if (genre < 0 || genre >= static_cast<int>(table.genreSongLists.size())) return;
  const GenreSongList& list = table.genreSongLists[genre];
  const int n = static_cast<int>(list.size());
  if (n == 0) return;
  // When the window covers the whole list, taking each entry once avoids repeats: with reach 3 a
  // list of 7 goes in whole, while one of 8 is walked.
  if (2 * reach + 1 >= n) {
    for (const auto& entry : list) out->push_back(entry.second);
    return;
  }
  const int centre = cursor >= 0 && cursor < n ? cursor : 0;
  // With 10 songs, centre 1 and reach 3 this takes places 8, 9, 0, 1, 2, 3, 4; adding n before the
  // second modulo keeps places left of 0 in range.
  for (int d = -reach; d <= reach; ++d) out->push_back(list[((centre + d) % n + n) % n].second);
}

bool FileFound(const char* pattern) {
  KitFileInfo info;
  KitHandle search = KitFileFindFirst(pattern, &info);
  if (search == -1) return false;
  KitFileFindClose(search);
  return true;
}

std::string IconPath() {
  if (FileFound("icon.png")) return "icon.png";
  if (FileFound("icon.jpg")) return "icon.jpg";
  return "data\\image\\user\\icon\\0001.png";
}

}  // namespace

void SceneSelect::LoadResources() {
  // Loads requested from here on may still be running when their handles are stored, which is why
  // ChangeToSelect calls Enter only after the pending count reaches 0. The flag is cleared at the
  // end so that it does not carry over to later loads.
  KitSetASyncLoadFlag(1);
  for (const FontRow& f : kFonts) {
    fontTable[f.name] =
        KitCreateFont(f.face, f.size, f.thickness, KIT_FONTTYPE_AA8_EDGE, -1, f.edge, 0, -1);
  }
  KitSetFontPremulAlphaFlag(1);
  fontTable["POP20_PMA"] = KitCreateFont(kPop, 20, 1, KIT_FONTTYPE_AA8_EDGE, -1, 2, 0, -1);
  KitSetFontPremulAlphaFlag(0);
  fontTable["POP16w"] = KitCreateFont(kPop, 16, 1, KIT_FONTTYPE_AA8_EDGE, -1, 2, 0, -1);

  imageTable["backMovie"] = GraphEx::LoadGraphFile("data\\movie\\select\\back.mp4", true);
  for (const ImageRow& row : kImages) {
    // The folder is put in front of each row's file, so the paths in kImages have to be relative
    // to it.
    imageTable[row.name] = GraphEx::LoadGraphFile(std::string(kSelectFolder) + row.file, true);
  }
  for (const char* suffix : {"", "_small", "_middle"}) {
    const std::string folder = std::string(kSelectFolder) + "clearrank" + suffix + "\\";
    for (size_t i = 0; i < std::size(kRankNames); ++i) {
      // The suffix goes into both folder and key: "_small" with "sss" loads
      // clearrank_small\sss.png as rank_sss_small.
      imageTable[std::string("rank_") + kRankNames[i] + suffix] =
          GraphEx::LoadGraphFile(folder + kRankFiles[i], true);
    }
  }
  imageTable["icon"] = GraphEx::LoadGraphFile(IconPath(), true);

  judgeFrameImages = GraphEx::LoadDividedGraph("judgeframe");
  speedPanelEffects.clear();
  if (!judgeFrameImages.empty())
    speedPanelEffects.push_back(std::make_unique<Effect>(1280, 500, judgeFrameImages, 1.0, true));

  SoundEx* sound = Singleton<SoundEx>::get();
  soundTable["genreSelectbgm"] = sound->Load("data\\bgm\\select.ogg", kSoundMusic, 80.0);
  soundTable["seSelect"] = sound->Load("data\\se\\select\\select.ogg", kSoundEffect, 90.0);
  soundTable["seChoice"] = sound->Load("data\\se\\select\\choice.ogg", kSoundEffect, 90.0);
  soundTable["seChoice2"] = sound->Load("data\\se\\select\\choice2.ogg", kSoundEffect, 100.0);
  KitSetASyncLoadFlag(0);
  // Means requested, not finished. ChangeToSelect reads it to avoid loading a second set over
  // handles that are still held.
  resourcesLoaded = true;
}

// On the way to a play or the title this runs after Exit, and only when the memory mode is below
// 3; otherwise the resources stay loaded for the next visit. The effects are cleared before the
// frame images they were built from are deleted.
void SceneSelect::ReleaseResources() {
  for (auto& [name, handle] : fontTable) KitDeleteHandle(handle);
  fontTable.clear();
  for (auto& [name, handle] : imageTable) KitDeleteHandle(handle);
  imageTable.clear();
  SoundEx* sound = Singleton<SoundEx>::get();
  for (auto& [name, handle] : soundTable) sound->Delete(handle);
  soundTable.clear();
  speedPanelEffects.clear();
  GraphEx::DeleteGraphs(judgeFrameImages);
  ReleaseJackets();
  songTitleFont = 0;
  resourcesLoaded = false;
}

// Preview sounds are freed here whatever the memory mode, unlike the resources above.
void SceneSelect::Exit() {
  SoundEx* sound = Singleton<SoundEx>::get();
  for (auto& [name, handle] : previewSoundTable) sound->Delete(handle);
  previewSoundTable.clear();
  Singleton<InputManager>::get()->ClearTouchAreas();
}

void SceneSelect::LoadJackets() {
  // Each entry loads them again: the ones of the last visit go first.
  ReleaseJackets();
  // Here a new handle goes into its song at once, even if it is still loading; the form without a
  // parameter shows a jacket only when its load has finished.
  KeepJackets(true);
}

void SceneSelect::KeepJackets() { KeepJackets(false); }

void SceneSelect::KeepJackets(bool showAtOnce) {
  std::vector<SongInfo>& infos = songTable.songInfos;
  const int songs = static_cast<int>(infos.size());
  // The round number marks what is wanted now: entries stamped with it are kept below, and older
  // stamps give the order of removal.
  ++jacketRound;
  // Loads finished since the last frame are drawn from this one on: a jacket
  // never turns up half way through a frame's drawing.
  for (auto& [song, held] : heldJackets) {
    if (held.ready) continue;
    const int loading = KitCheckHandleASyncLoad(held.handle);
    if (loading == 1) continue;
    held.ready = true;
    if (loading == -1) held.handle = 0;  // the kit has dropped a load that failed
    if (song < songs) infos[song].jacketImage = held.handle;
  }

  std::vector<int> wanted;
  SongsAbout(songTable, genreIndex, songCursor, kJacketReach, &wanted);
  // Where one key moves the whole carousel: to the first song (leaving the
  // songs for the genres) and, on the genre screen, to the genres either side.
  SongsAbout(songTable, genreIndex, 0, kJacketReach, &wanted);
  const int genres = static_cast<int>(songTable.genreSongLists.size());
  if (selectState == kSelectGenre && genres > 1) {
    // songCursor belongs to the current genre; SongsAbout falls back to place 0 where it does not
    // fit the other list. With two genres both calls name the same one, which only lists its songs
    // twice.
    SongsAbout(songTable, (genreIndex + 1) % genres, songCursor, kJacketReach, &wanted);
    SongsAbout(songTable, (genreIndex + genres - 1) % genres, songCursor, kJacketReach, &wanted);
  }
  for (int song : wanted) {
    if (song < 0 || song >= songs) continue;
    // An existing entry is left alone, so a song listed twice is requested once, and one whose
    // load failed is not tried again while its entry is held. The stamp is renewed in both cases.
    auto [it, added] = heldJackets.try_emplace(song);
    it->second.wanted = jacketRound;
    if (!added) continue;
    SongInfo& info = infos[song];
    // A song without a usable jacket shows an empty window.
    const KitHandle jacket =
        GraphEx::LoadSongGraph(SongFilePath(info.folder, info.jacketPath, "jacket"), true);
    HeldJacket& held = it->second;
    held.handle = jacket == -1 ? 0 : jacket;
    held.ready = held.handle == 0;
    if (held.ready || showAtOnce) info.jacketImage = held.handle;
  }

  if (heldJackets.size() <= kJacketsHeld) return;
  std::vector<std::pair<uint64_t, int>> away;  // (last wanted, song), longest ago first
  // Songs wanted this round are not candidates for removal, so when they alone exceed kJacketsHeld
  // the map stays above the limit.
  for (const auto& [song, held] : heldJackets)
    if (held.wanted != jacketRound) away.emplace_back(held.wanted, song);
  std::sort(away.begin(), away.end());
  for (const auto& [round, song] : away) {
    if (heldJackets.size() <= kJacketsHeld) break;
    auto it = heldJackets.find(song);
    const KitHandle handle = it->second.handle;
    if (handle > 0) {
      // The song lets go of the handle before it is deleted, or the carousel would draw a dead
      // one. The comparison fails for a jacket still loading that has not been handed to its song.
      if (song < songs && infos[song].jacketImage == handle) infos[song].jacketImage = 0;
      KitDeleteHandle(handle);
    }
    heldJackets.erase(it);
  }
}

void SceneSelect::ReleaseJackets() {
  for (auto& [song, held] : heldJackets)
    if (held.handle > 0) KitDeleteHandle(held.handle);
  heldJackets.clear();
  // Clears every song, not just the held ones, so none keeps a handle deleted above.
  for (SongInfo& info : songTable.songInfos) info.jacketImage = 0;
}
