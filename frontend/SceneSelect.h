// The song-selection scene: genres, the song carousel, the difficulty
// windows, speed tuning, the chart's ranking, replays and the first-run
// tutorial offer, with the preview of the selected song's hook.
//
// One instance for the whole run (Singleton<SceneSelect>). It is no IScene:
// the frame loop calls Update and Draw directly while System's state is 2,
// and the loaders of the changes into and out of the scene call
// LoadResources, Enter, Exit and ReleaseResources. Its state survives leaving
// and re-entering, so a play comes back to the song it was started from.
//
// The fields are public: the drawing, the panels, the preview music and the
// transitions work on them in files of their own (SceneSelectDraw.cpp,
// DifficultyPanel.cpp, RankingPanel.cpp, PreviewMusic.cpp,
// SceneSelectTransitions.cpp). Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/GraphExpansion.h"
#include "app/HandleMap.h"
#include "frontend/songs/SongTable.h"
#include "kit/KitTypes.h"
#include "online/PlayBeforeCheckRequest.h"

class InfoWindow;
struct RankingEntry;

// Values of SceneSelect::selectState.
enum SelectState : int32_t {
  kSelectGenre = 0,
  kSelectSong = 1,
  kSelectDifficulty = 2,
  kSelectSpeed = 3,
  kSelectRanking = 4,
  kSelectTutorial = 5,
  kSelectPrePlay = 9,
};

// The tutorial offer was confirmed by a touch on its Return area: the touch
// tutorial is played then.
extern bool tutorialByTouch;
// Swing of the genre arrows; counts up with every draw of the genre screen.
extern int32_t genreArrowFrames;

// Loaders of the changes out of the selection (to the play scene, to the title).
bool SelectToGameTransition(bool first);
bool SelectToTitleTransition(bool first);

// The body of the changes into the selection (from the title, the play scene
// and the result): leaves `from`, gives its resources up when `releases` says
// so for the memory mode, loads the selection's unless they are still loaded,
// and enters it once the kit's loads are done. `entered` is the loader's own.
class IScene;
bool ChangeToSelect(bool first, IScene* from, bool (*releases)(int memoryMode), bool* entered);

class SceneSelect {
 public:
  // Key codes the scene answers.
  static constexpr int kKeyEsc = KIT_KEY_ESCAPE;
  static constexpr int kKeyBack = KIT_KEY_BACK;
  static constexpr int kKeyR = KIT_KEY_R;
  static constexpr int kKeyReturn = KIT_KEY_RETURN;
  static constexpr int kKeyA = KIT_KEY_A;
  static constexpr int kKeyF = KIT_KEY_F;
  static constexpr int kKeyH = KIT_KEY_H;
  static constexpr int kKeyJ = KIT_KEY_J;
  static constexpr int kKeyLeftShift = KIT_KEY_LSHIFT;
  static constexpr int kKeyN = KIT_KEY_N;
  static constexpr int kKeyM = KIT_KEY_M;
  static constexpr int kKeyF2 = KIT_KEY_F2;
  static constexpr int kKeyF6 = KIT_KEY_F6;
  static constexpr int kKeyUp = KIT_KEY_UP;
  static constexpr int kKeyLeft = KIT_KEY_LEFT;
  static constexpr int kKeyRight = KIT_KEY_RIGHT;
  static constexpr int kKeyDown = KIT_KEY_DOWN;

  // Speed tuning: a step of the bar width, and the frames Up or Down must be
  // held before it repeats every frame.
  static constexpr int kBarWidthStep = 50;
  static constexpr int kRepeatFrames = 51;
  // Speed panel: 20 pixels a frame, 266 pixels wide; the judge frame sits at 1345 - slide.
  static constexpr int kPanelSlideStep = 20;
  static constexpr int kPanelWidth = 266;
  static constexpr int kPanelFramesIn = 14;
  // Speed preview: the note falls 650 pixels per cycle.
  static constexpr int kPreviewFall = 650;
  // Preview music: frames after a song change before its hook starts.
  static constexpr int kPreviewDelayFrames = 30;
  static constexpr int kPreviewStart = 30;
  static constexpr int kPreviewWaitLoad = 31;
  static constexpr int kPreviewPlaying = 100;
  static constexpr int kPreviewFadeOut = 101;
  static constexpr int kPreviewFadeLast = 118;
  static constexpr double kPreviewEndLead = 0.3;  // seconds before the hook's end
  static constexpr int kPreviewDefaultVolume = 85;
  // Blink of the selected window's frame.
  static constexpr int kBlinkStep = 3;
  static constexpr int kBlinkMin = 150;
  static constexpr int kBlinkMax = 255;
  static constexpr int kRankingRows = 3;
  // The loaders out of the scene hold the game thread this long on their first call.
  static constexpr int kLeavePauseMs = 300;

  SceneSelect();
  virtual ~SceneSelect();
  SceneSelect(const SceneSelect&) = delete;
  SceneSelect& operator=(const SceneSelect&) = delete;

  // ---- Life of the scene -------------------------------------------------------------
  // Fonts, images, the speed panel's judge frame and the sounds, loaded in the background.
  void LoadResources();
  void ReleaseResources();
  // Called by every change into the selection once its resources have loaded.
  void Enter();
  // The scene's one virtual operation: the preview sound and the touch areas go.
  virtual void Exit();
  // One frame of input and state; returns 0.
  int Update();
  void Draw();

  // ---- Song table ----------------------------------------------------------------------
  // Builds the table once (first entry) and puts the genre cursor on the first genre.
  void BuildSongTable();

  // ---- Jackets ---------------------------------------------------------------------------
  // Jackets are held only about the carousel: the songs it shows and the next
  // few either way, so that a library of any size costs the same to enter and
  // to keep. Each entry lets go of those of the last visit and asks again for
  // the ones about the cursor; the change into the scene waits for them.
  void LoadJackets();
  // Once a frame: shows the jackets that have loaded since, asks for those
  // that came near the carousel, and lets go of the ones longest out of
  // reach while more than kJacketsHeld are held. A jacket still loading is
  // drawn as a song without one.
  void KeepJackets();
  void ReleaseJackets();
  // Songs either side of the cursor whose jackets are kept (three are shown).
  static constexpr int kJacketReach = 6;
  static constexpr size_t kJacketsHeld = 64;
  struct HeldJacket {
    KitHandle handle = 0;  // 0: the song has no usable jacket
    bool ready = false;    // loaded (or failed): in the song's jacketImage
    uint64_t wanted = 0;   // the last round that wanted it
  };
  // By song index.
  std::map<int, HeldJacket> heldJackets;
  uint64_t jacketRound = 0;

  // ---- Selection -----------------------------------------------------------------------
  // The song index under the cursor, -1 when the genre has no song there.
  int SelectedSong() const;
  const SongInfo* SelectedInfo() const;
  const std::vector<ChartEntry>* SelectedCharts() const;
  // Entry chartIndex of the selected song, null when out of range.
  const ChartEntry* SelectedChart() const;
  // Entries of the genre under the genre cursor (none for a bad index).
  size_t GenreSongCount() const;

  void UpdateBlink();
  void UpdatePreviewMusic();
  // A replay of the player's own file for the selected chart ("_newest.rep" or
  // "_hiscore.rep"); a missing or unreadable file shows warning 2017.
  void StartReplay(std::string suffix);

  // ---- Drawing ---------------------------------------------------------------------------
  void DrawSongCarousel();
  void DrawDifficultyWindows();
  void DrawRankingMini();
  void DrawRankingWindow();
  // Rank of a score: "sss", "ss", "s", "aaa", "aa", "a", "b", "c" or "d".
  static const char* ClearRankName(int32_t score);

  // The scene's handles by name; -1 when there is none.
  KitHandle Image(std::string_view name) const { return FindHandle(imageTable, name); }
  KitHandle Font(std::string_view name) const { return FindHandle(fontTable, name); }
  KitHandle Sound(std::string_view name) const { return FindHandle(soundTable, name); }
  KitHandle PreviewSound() const { return FindHandle(previewSoundTable, "prevMusic"); }
  // Plays a sound of the sound table once, from the start.
  void PlaySe(std::string_view name) const;

  // ---- Song table (built once) -------------------------------------------------------------
  SongTable songTable;

  // ---- Selection state ----------------------------------------------------------------------
  int32_t selectState = kSelectGenre;
  int32_t genreIndex = 0;
  int32_t songCursor = 0;
  int32_t chartIndex = 0;
  bool autoPlayOn = false;
  bool hiSpeedOn = false;
  bool movieOn = true;
  int32_t previewDelay = 0;
  int32_t previewState = 0;
  std::string previewPath;
  int32_t speedPanelFrames = 0;
  int32_t speedPreviewBase = 0;    // ms
  int32_t speedPreviewOffset = 0;  // pixels the preview note has fallen
  int32_t returnState = 0;
  int32_t rankingRow = 0;
  int32_t tutorialStep = 0;
  int32_t prePlayStep = 0;
  PlayBeforeCheckRequest playCheck;
  KitHandle songTitleFont = 0;
  // The chart handed to the play scene by the play start: the check names it.
  std::string playFolder;
  std::string playChartFile;

  // ---- Look -----------------------------------------------------------------------------------
  int32_t carouselGap = 20;
  bool resourcesLoaded = false;
  bool blinkRising = false;
  int32_t blinkAlpha = kBlinkMax;
  int32_t carouselFrames = 0;
  std::shared_ptr<InfoWindow> infoWin;
  HandleMap imageTable;
  HandleMap fontTable;
  HandleMap soundTable;
  HandleMap previewSoundTable;
  EffectList speedPanelEffects;
  std::vector<KitHandle> judgeFrameImages;  // frames of speedPanelEffects

 private:
  // State steps of Update.
  void SetTouchAreas();
  void UpdateGenre();
  void UpdateSongAndDifficulty();
  void UpdateSpeed();
  void UpdateRanking();
  void UpdateTutorial(int dialogResult);
  void UpdatePrePlay(int dialogResult);
  void StartTutorialPlay();
  // x of the speed panel's judge frame for the current slide.
  void PlaceJudgeFrame();
  // Moves chartIndex one step (-1 or +1) to the next chart that is no placeholder.
  void StepChart(int direction);
  // KeepJackets; `showAtOnce` puts a new jacket into its song before it has
  // loaded (only for the entry, which nothing draws until the loads are done).
  void KeepJackets(bool showAtOnce);
};
