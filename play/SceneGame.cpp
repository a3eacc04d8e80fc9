// The play scene's life: construction, resources, entering and leaving a
// play, the restart, the skin movie and the hand-over from song selection.
#include "play/SceneGame.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "app/Config.h"
#include "app/Constants.h"
#include "app/GraphEx.h"
#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/Singleton.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "frontend/widgets/StringAutoScroll.h"
#include "kit/Kit.h"
#include "online/SaveData.h"
#include "play/ScoreWeights.h"
#include "play/chart/ChartText.h"
#include "play/chart/TextFileCache.h"

namespace {

// Stands in when the chart's VOLWAV is zero or negative.
constexpr int kDefaultMusicVolume = 85;

// Images of the play screen, in loading order (the icon and the skin movie aside).
constexpr std::pair<const char*, const char*> kImages[] = {
    {"blackScreen", "data\\image\\game\\black.png"},
    {"notesBlue", "data\\image\\game\\notes_blue.png"},
    {"notesRed", "data\\image\\game\\notes_red.png"},
    {"clearGauge_front", "data\\image\\game\\gauge_front.png"},
    {"clearGauge_back", "data\\image\\game\\gauge_back.png"},
    {"clearGauge_blue", "data\\image\\game\\gauge_blue.png"},
    {"clearGauge_orange", "data\\image\\game\\gauge_orange.png"},
    {"clearGauge_rainbow", "data\\image\\game\\gauge_rainbow.png"},
    {"score", "data\\image\\game\\score.png"},
    {"BackLight_fts", "data\\image\\game\\backlight_fts.png"},
    {"BackLight_gre", "data\\image\\game\\backlight_gre.png"},
    {"BackLight_bad", "data\\image\\game\\backlight_bad.png"},
    {"BackLight_normal", "data\\image\\game\\backlight_normal.png"},
    {"SongWindow_Easy", "data\\image\\game\\songwindow_easy.png"},
    {"SongWindow_Standard", "data\\image\\game\\songwindow_standard.png"},
    {"SongWindow_Expert", "data\\image\\game\\songwindow_expert.png"},
    {"SongWindow_Ultimate", "data\\image\\game\\songwindow_ultimate.png"},
    {"UserWindow", "data\\image\\game\\userwindow.png"},
    {"4LineKey", "data\\image\\game\\4line_key.png"},
    {"5LineKey", "data\\image\\game\\5line_key.png"},
    {"KeyInfo", "data\\image\\game\\keyinfo.png"},
    {"ReplayIcon", "data\\image\\game\\replayicon.png"},
    {"AutoIcon", "data\\image\\game\\autoicon.png"},
    {"touchGuideGame", "data\\image\\game\\touch_guide_game.png"},
};

// Indexed by the skin setting minus one: skin 1 is skin01.mp4. LoadSkinMovie clamps the setting to
// 1-4 first, so the index stays within 0-3.
constexpr const char* kSkinMovies[4] = {
    "data\\movie\\skin\\skin01.mp4",
    "data\\movie\\skin\\skin02.mp4",
    "data\\movie\\skin\\skin03.mp4",
    "data\\movie\\skin\\skin04.mp4",
};

constexpr const char* kFacePop = "07ラノベPOP";
constexpr const char* kFaceKiniro = "GN-きんいろサンセリフ";
constexpr int kDefaultCharSet = -1;

// The key rows, each ended by -1.
constexpr int32_t kKeyRowCodes[SceneGame::kKeyRows][SceneGame::kKeyRowLength] = {
    {15, 16, 17, 18, 19, 20, 58, 30, 31, 32, 42, 44, 45, 46, 47, 48, 29, -1},
    {33, 34, -1},
    {57, -1},
    {36, 35, -1},
    {22, 23, 24, 25, 145, 26, 37, 38, 39, 146, 27, 49, 50, 51, 53, 43, 54, 28, 21, 52, -1},
    {45, 46, 31, 32, 47, 33, -1},
    {36, 49, 50, 51, 37, 38, -1},
};

// Tests for a file by starting a search. A search that finds nothing returns -1 and leaves nothing
// to close; one that succeeds must be closed again or its handle stays open.
bool FileFound(const std::string& pattern) {
  KitFileInfo info{};
  KitHandle search = KitFileFindFirst(pattern.c_str(), &info);
  if (search == -1) return false;
  KitFileFindClose(search);
  return true;
}

KitHandle MakeFont(const char* face, int size, int thick, int edge) {
  return KitCreateFont(face, size, thick, KIT_FONTTYPE_AA8_EDGE, kDefaultCharSet, edge, 0, -1);
}

// Clears the map as well as the handles, so that a later lookup by name cannot return a handle
// already deleted.
void DeleteAll(HandleMap& map) {
  for (auto& [name, handle] : map) KitDeleteHandle(handle);
  map.clear();
}

// Sounds are loaded through SoundEx, so they go back through it and not through DeleteAll.
void DeleteSounds(HandleMap& map) {
  SoundEx* sound = Singleton<SoundEx>::get();
  for (auto& [name, handle] : map) sound->Delete(handle);
  map.clear();
}

// The drawing callback keeps its own copy of the text but only the handle of the font. The font
// must therefore stay loaded as long as the strip can draw, which is why Exit, dropping the
// strips, has to come before ReleaseResources, deleting the fonts.
std::shared_ptr<StringAutoScroll> MakeStrip(int x, int y, int w, int h, double step,
                                            const std::string& text, KitHandle font) {
  int width = KitGetStringWidthToFont(text.c_str(), static_cast<int>(text.size()), font);
  if (width < 1) width = 1;  // an empty text still needs a screen to draw into
  return std::make_shared<StringAutoScroll>(x, y, w, h, step, width, [text, font]() {
    KitDrawFormatStringToFont(0, 0, KitGetColor(0, 0, 0), font, "%s", text.c_str());
  });
}

}  // namespace

SceneGame::SceneGame() {
  for (int r = 0; r < kKeyRows; ++r)
    for (int k = 0; k < kKeyRowLength; ++k) keyRows[r][k] = kKeyRowCodes[r][k];
  // -1 means no key row and 3 means Miss or none; zero would be a real value in both arrays, key
  // row 0 and P-Fantastic.
  laneKeyRow.fill(-1);
  laneLastJudgement.fill(3);
  shownSkin = -1;
  resourcesLoaded = false;
}

SceneGame::~SceneGame() { StopWatchingMessageBoxes(); }

// ---- Resources -----------------------------------------------------------------------

void SceneGame::LoadResources() {
  // The built-in icon is the fallback. With both user files present the PNG is taken, as the JPG
  // is looked for only when there is no PNG.
  std::string icon = "data\\image\\user\\icon\\0001.png";
  if (FileFound(kUserIconPng)) {
    icon = kUserIconPng;
  } else if (FileFound(kUserIconJpg)) {
    icon = kUserIconJpg;
  }
  images["icon"] = GraphEx::LoadGraphFile(icon, true);
  for (const auto& [name, path] : kImages) images[name] = GraphEx::LoadGraphFile(path, true);

  scoreDigits = GraphEx::LoadNumberGraph("data\\image\\game\\score_number.png");

  tapEffect = GraphEx::LoadDividedGraph("tap");
  tapLongEffect = GraphEx::LoadDividedGraph("tap_long");
  judgeFrameEffect = GraphEx::LoadDividedGraph("judgeframe");
  judgePFantasticEffect = GraphEx::LoadDividedGraph("judge\\perfect");
  judgeFantasticEffect = GraphEx::LoadDividedGraph("judge\\fantastic");
  judgeGreatEffect = GraphEx::LoadDividedGraph("judge\\great");
  judgeBadEffect = GraphEx::LoadDividedGraph("judge\\bad");
  judgeMissEffect = GraphEx::LoadDividedGraph("judge\\miss");
  gaugeBlueStar = GraphEx::LoadDividedGraph("gauge_bluestar");
  gaugeOrangeStar = GraphEx::LoadDividedGraph("gauge_orangestar");
  gaugeRainbowStar = GraphEx::LoadDividedGraph("gauge_rainbowstar");
  allFantasticEffect = GraphEx::LoadDividedGraph("allfantastic");
  fullComboEffect = GraphEx::LoadDividedGraph("fullcombo");

  fonts["kiniro44"] = MakeFont(kFaceKiniro, 44, 1, 3);
  fonts["POP36"] = MakeFont(kFacePop, 36, 1, 3);
  fonts["kiniro36"] = MakeFont(kFaceKiniro, 36, 1, 3);
  fonts["POP28"] = KitLoadFontDataFile("data\\font\\Game-POP28.dft", 3);
  fonts["POP17"] = KitLoadFontDataFile("data\\font\\Game-POP17.dft", 2);
  fonts["POP17_noEdge"] = MakeFont(kFacePop, 17, 0, 0);
  fonts["POP19_noEdge"] = MakeFont(kFacePop, 19, 0, 0);
  // The flag is switched on just for the two fonts the scrolling strips draw with, and off again
  // so that fonts created later are not made the same way.
  KitSetFontPremulAlphaFlag(1);
  fonts["POP17_noEdge_premulAlpha"] = MakeFont(kFacePop, 17, 0, 0);
  fonts["POP19_noEdge_premulAlpha"] = MakeFont(kFacePop, 19, 0, 0);
  KitSetFontPremulAlphaFlag(0);

  const Config* config = Singleton<Config>::get();
  // With seNo 2 and SePfFChange set the folder is data\se\game\se2_B; without it, se2_A.
  const std::string folder = "data\\se\\game\\se" + std::to_string(config->seNo) + "_" +
                             (config->SePfFChange ? "B" : "A");
  SoundEx* sound = Singleton<SoundEx>::get();
  soundEffects["seNormalTap"] = sound->Load(folder + "\\normal_tap.ogg", kSoundEffect, 100);
  soundEffects["sePFTap"] = sound->Load(folder + "\\PF_se.ogg", kSoundEffect, 100);
  soundEffects["seFTap"] = sound->Load(folder + "\\F_se.ogg", kSoundEffect, 100);
  soundEffects["seGTap"] = sound->Load(folder + "\\G_se.ogg", kSoundEffect, 100);
  soundEffects["seBTap"] = sound->Load(folder + "\\B_se.ogg", kSoundEffect, 100);
  soundEffects["seAllFantastic"] =
      sound->Load("data\\se\\game\\allfantastic.mp3", kSoundEffect, 100);
  soundEffects["seFullCombo"] = sound->Load("data\\se\\game\\fullcombo.mp3", kSoundEffect, 100);

  LoadSkinMovie();
  resourcesLoaded = true;
}

// Called when the resources load and again by Enter when no song movie is shown, so a skin changed
// between plays is picked up. shownSkin remembers what is loaded: the same skin returns at once,
// and -1 forces a load.
void SceneGame::LoadSkinMovie() {
  const int skin = std::clamp(Singleton<Config>::get()->skin, 1, 4);
  if (skin == shownSkin) return;
  // The old movie must be deleted before the slot is filled again, or its handle would be lost.
  auto old = images.find("skinMovie");
  if (old != images.end()) {
    KitDeleteHandle(old->second);
    images.erase(old);
  }
  shownSkin = skin;
  images["skinMovie"] = GraphEx::LoadGraphFile(kSkinMovies[skin - 1], true);
}

void SceneGame::ReleaseResources() {
  DeleteAll(fonts);
  DeleteAll(images);
  DeleteSounds(soundEffects);
  GraphEx::DeleteGraphs(scoreDigits);
  for (std::vector<KitHandle>* list :
       {&tapEffect, &tapLongEffect, &judgeFrameEffect, &judgePFantasticEffect,
        &judgeFantasticEffect, &judgeGreatEffect, &judgeBadEffect, &judgeMissEffect,
        &gaugeBlueStar, &gaugeOrangeStar, &gaugeRainbowStar, &allFantasticEffect,
        &fullComboEffect}) {
    GraphEx::DeleteGraphs(*list);
  }
  // The skin movie went with the images. Were shownSkin kept, LoadSkinMovie would take the movie
  // for loaded and return early, leaving no movie to show.
  shownSkin = -1;
  resourcesLoaded = false;
}

// ---- Entering and leaving ------------------------------------------------------------------

void SceneGame::ResetJudgeState() {
  // Enter and RestartPlay share this reset, so it holds what both need at zero. Values that must
  // survive a restart, such as playSpeed, restartCount, highScore and the note counts, are set in
  // Enter instead.
  Singleton<ScoreWeights>::get()->ResetPlay();
  firstGroup = 0;
  // Also clears slot 1, the music-started flag, so the music can start again after a restart.
  channelCursor.fill(0);
  judgeTick = 0;
  currentTick = 0;
  bgmStartMicros = 0;
  playStartMicros = 0;
  laneHolding.fill(0);
  laneHit.fill(0);
  laneHoldFrames.fill(0);
  combo = 0;
  playStarted = false;
  endCounter = 0;
  fadeAlpha = 0;
  tapJudged = 0;
  longJudged = 0;
  countPFantastic = countFantastic = countGreat = countBad = countMiss = 0;
  shownCombo = 0;
  comboBrightness = 0;
  noteHitThisFrame = false;
}

void SceneGame::Enter() {
  // Exit destroys the effects, so a play normally creates them anew; the reset serves an Enter
  // that finds them still there.
  if (!effects) {
    effects = std::make_unique<GraphExpansion>();
  } else {
    effects->Reset();
  }

  ResetJudgeState();
  playSpeed = 1.0;
  barWidth = Singleton<Config>::get()->barWidth;
  laneReplayPressed.fill(0);
  laneLastJudgement.fill(3);
  laneWasPressed.fill(0);
  laneBacklightAlpha.fill(0);
  laneCount = 4;
  titleText.clear();
  artistText.clear();
  tapNoteCount = 0;
  longNoteCount = 0;
  songCardVisible = true;
  judgeBpm = 0.0;
  songTiming = 0.0;
  heldEffectFrame = 0;

  playerName = Singleton<SaveData>::get()->UserName;
  restartCount = 0;
  // A high-speed play begins at 1.1, and each restart adds another 0.1.
  if (hiSpeedMode) playSpeed += 0.1;

  // The chart and its music.
  const std::string text =
      Singleton<TextFileCache>::get()->Get("score\\" + songFolder + "\\" + chartFile);
  // The chart object is reused from play to play, so the previous contents go first. The notes are
  // read only when LoadHeader returns 1.
  chart.Clear();
  if (chart.LoadHeader(text) == 1) chart.LoadData(text);
  // The conversions start from the chart's own tempo, never another play's.
  chart.currentBpm = chart.BPM;
  chart.stopCursor = 0;
  chart.stopSeconds = 0.0;

  // The path comes from the chart's own sound table, so this must follow the loading of the
  // header.
  const std::string musicPath = MusicPath(songFolder, songInfo, chart);
  if (musicPath.empty()) {
    KitLogAddFormat("play: %s\\%s names no music; it plays without", songFolder.c_str(),
                    chartFile.c_str());
  } else {
    // A chart with VOLWAV 60 plays at 60; one with 0 plays at 85.
    const double volume = chart.VOLWAV > 0 ? chart.VOLWAV : kDefaultMusicVolume;
    KitHandle bgm = Singleton<SoundEx>::get()->Load(musicPath, kSoundMusic, volume, 0);
    music["bgm"] = bgm;
    // The music is left stopped here. StartMusicWhenDue starts it once the chart reaches its music
    // event.
    KitPlaySound(bgm, KIT_PLAYTYPE_BACK, 1);
    KitStopSound(bgm);
  }

  titleText = chart.TITLE;
  artistText = chart.ARTIST;
  judgeBpm = chart.BPM;
  songTiming = songInfo.timing;
  // Replaces the default of 4 set above and must be in place before SetUpLanes, which reads it.
  laneCount = chart.LINE;
  titleFontName = chart.TITLEFONT;
  playLevel = chart.PLAYLEVEL;

  // Any title font name other than "POP" falls back to kiniro44.
  titleFont = FindHandle(fonts, titleFontName == "POP" ? "POP36" : "kiniro44");

  artistStrip = MakeStrip(100, 71, 165, 20, 0.4, artistText,
                          FindHandle(fonts, "POP17_noEdge_premulAlpha"));
  titleStrip =
      MakeStrip(15, 103, 250, 24, 0.7, titleText, FindHandle(fonts, "POP19_noEdge_premulAlpha"));

  // A song movie that cannot be shown leaves the skin's movie in its place.
  const KitHandle songMovie =
      movieEnabled ? GraphEx::LoadSongGraph(SongFilePath(songFolder, songInfo.movie, "movie"), true)
                   : -1;
  // moviePresent also records ownership. When true, the handle belongs to this play and Exit
  // deletes it; when false, the slot merely borrows the skin movie held in images, and deleting it
  // would break the next play's background.
  if (songMovie != -1) {
    movies["drawMoive"] = songMovie;
    moviePresent = true;
  } else {
    // Has to run before the lookup below: if the skin setting changed, it deletes the old movie
    // and stores a new handle.
    LoadSkinMovie();
    movies["drawMoive"] = FindHandle(images, "skinMovie");
    moviePresent = false;
  }

  // Read before the play, so it stays the previous best that WritePlayReplay compares the new
  // score with.
  highScore = Singleton<SaveData>::get()->GetPlayData(songFolder, chartFile).HIScore;

  // A song without a usable jacket shows none.
  const KitHandle jacket =
      GraphEx::LoadSongGraph(SongFilePath(songInfo.folder, songInfo.jacketPath, "jacket"), true);
  if (jacket != -1) movies["jacket"] = jacket;

  // Areas left from another screen go before SetUpLanes adds this chart's own; clearing afterwards
  // would remove those too.
  Singleton<InputManager>::get()->ClearTouchAreas();

  SetUpLanes();
  if (touchPlay && laneCount >= 3 && laneCount <= 5) {
    System* system = Singleton<System>::get();
    system->touchGuideImage = FindHandle(images, "touchGuideGame");
    system->touchGuideFullAlpha = 255;
  }
  // Must come after barWidth and playerName are set from the settings and the account, because a
  // replay overwrites both with its recorded values. Run earlier, those would be lost.
  LoadReplay();
  // Last, so that a message box can hold the play only once its music and movie are in place.
  WatchMessageBoxes();
}

// Ends the play but keeps images, fonts and sound effects, which ReleaseResources frees. What
// belongs to one play goes here: strips, effects, chart, movies and music.
void SceneGame::Exit() {
  // Comes first so that a message box opening during the teardown does not reach for music or a
  // movie already deleted.
  StopWatchingMessageBoxes();
  titleStrip.reset();
  artistStrip.reset();
  // Replay parameters serve one play. Without this the next play would be taken by LoadReplay for
  // a playback instead of a recording, so SetReplayParams has to be called again before each
  // replay.
  replayGiven = false;
  replayFramesText.clear();
  replayFramesIv.clear();
  if (effects) {
    effects->Reset();
    effects.reset();
  }
  inputManager.reset();
  Singleton<InputManager>::get()->ClearTouchAreas();
  chart.Clear();
  // The skin movie belongs to the images and outlives the play.
  if (!moviePresent) movies["drawMoive"] = -1;
  DeleteAll(movies);
  DeleteSounds(music);
}

// Starts the same play over without reading any file: the loaded chart, music and movie are
// rewound. Lanes, note counts and the high score keep the values Enter gave them.
void SceneGame::RestartPlay() {
  const KitHandle bgm = FindHandle(music, "bgm");
  KitStopSound(bgm);
  // Events are marked as used up during a play, so every one is revived for the next run.
  for (auto& channel : chart.events)
    for (BmsEvent& e : channel) e.alive = 1;
  chart.stopCursor = 0;
  chart.stopSeconds = 0.0;
  // Tempo changes passed during the play have moved currentBpm; the conversions must begin from
  // the chart's opening tempo again.
  chart.currentBpm = chart.BPM;
  ResetJudgeState();
  judgeBpm = chart.BPM;
  Singleton<ScoreWeights>::get()->ResetPlay();
  KitSetSoundTimeMs(0, bgm);
  // Only a song movie is rewound; the skin's movie is not tied to the music and is left as it is.
  if (moviePresent) {
    const KitHandle movie = FindHandle(movies, "drawMoive");
    KitPauseMovie(movie);
    KitSeekMovie(movie, 0);
  }
  // Goes from 1.1 to 1.2 on the first restart and stops rising at kMaxPlaySpeed.
  if (hiSpeedMode) {
    playSpeed += 0.1;
    if (playSpeed > kMaxPlaySpeed) playSpeed = kMaxPlaySpeed;
  }
  // Recording writes over the old frames from index 0, and playback starts from the first frame
  // again.
  RewindReplay();
}

// ---- Hand-over from song selection ---------------------------------------------------------

std::string SceneGame::MusicPath(const std::string& songFolder, const SongInfo& song,
                                 const CBmsPro& chart) {
  // Shared by SetPlayParams and Enter, so the check before the change of scene and the actual
  // loading agree on which music a chart has.
  if (!song.useLocal) return "";
  return SongFilePath(songFolder, chart.wavTable[kMusicChannel], "music");
}

bool SceneGame::SetPlayParams(bool autoPlayArg, std::string songFolderArg,
                              std::string chartFileArg, bool hiSpeedModeArg,
                              bool movieEnabledArg, SongInfo songInfoArg, bool touchPlayArg) {
  // The parameters are stored before the music check, so they are replaced even when the result is
  // false.
  autoPlay = autoPlayArg;
  songFolder = std::move(songFolderArg);
  chartFile = std::move(chartFileArg);
  hiSpeedMode = hiSpeedModeArg;
  movieEnabled = movieEnabledArg;
  songInfo = songInfoArg;
  touchPlay = touchPlayArg;

  // The judge clock follows the music: a chart without music could never be played.
  auto header = std::make_unique<CBmsPro>();
  // Only the header is read, into a temporary chart: the sound table is enough to find the music,
  // and the scene's own chart stays untouched until Enter.
  header->LoadHeader(
      Singleton<TextFileCache>::get()->Get("score\\" + songFolder + "\\" + chartFile));
  if (!MusicPath(songFolder, songInfo, *header).empty()) return true;
  const std::string text = "この曲には再生できる楽曲データがないため、プレイできません。\n" +
                           songFolder + "\\" + chartFile;
  KitMessageBox(KitGetMainWindowHandle(), text.c_str(), "Warning",
                KIT_MB_OK | KIT_MB_ICONWARNING);
  return false;
}

// ---- Input ---------------------------------------------------------------------------------

int SceneGame::KeyRowHoldFrames(const KeyRow& row, InputManager& input) {
  // The row counts as held for as long as its longest-held key: keys down for 3 and 12 passes give
  // 12. With no key down, or only values below 1, the result is 0.
  int longest = 0;
  for (int32_t code : row) {
    // The slots after the terminator are zero-filled, so reading on would ask for key code 0.
    if (code == -1) break;
    const int held = input.GetKey(code, kScopeNormal);
    if (held >= 1 && held > longest) longest = held;
  }
  return longest;
}

void SceneGame::MakeInputManager() {
  // A private copy of the shared input state, owned by the scene until Exit drops it. Later
  // changes to the copy do not replace the shared object.
  inputManager = std::make_unique<InputManager>(*Singleton<InputManager>::get());
}
