// The play scene: one chart played from its song card to its last note, the
// play clock kept in step with the music, input sampled about twice a frame,
// judgement and score. One instance for the whole run, Singleton<SceneGame>.
//
// The fields are public: the clock, the judgement, the drawing, the frame
// with the end of play, and the replays work on them, in files of their own
// (SceneGameClock.cpp, SceneGameJudge.cpp, SceneGameDraw.cpp,
// SceneGameUpdate.cpp, ReplayScene.cpp). The object is about 2.5 MB (the
// replay frames are inline): it lives on the heap and is never copied.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/HandleMap.h"
#include "app/IScene.h"
#include "frontend/songs/SongInfo.h"
#include "kit/KitTypes.h"
#include "play/AutoPlayRecorder.h"
#include "play/chart/CBmsPro.h"
#include "play/Judgement.h"
#include "play/replay/ReplayFrame.h"

class GraphExpansion;
class InputManager;
class StringAutoScroll;

// Passes each lane has been held: 0 released, 1 on the first pass of a press.
// Shared by the judge pass, the judgement and replay recording; cleared when
// a play is entered or restarted.
extern std::array<int32_t, 5> laneHoldFrames;

class SceneGame : public IScene {
 public:
  static constexpr int kLanes = 5;
  static constexpr int kKeyRows = 7;
  static constexpr int kKeyRowLength = 25;
  static constexpr int kReplayFrameCapacity = 100000;
  static constexpr int kTapChannelBase = 0x11;
  static constexpr int kLongChannelBase = 0x51;
  static constexpr int kMusicChannel = 0x01;
  static constexpr int kJudgeLineY = 650;
  // Drift between the wall clock and the music that makes the clock resync.
  static constexpr int64_t kResyncMicros = 15000;
  // Held in the judgement windows' units: ticks at this tempo.
  static constexpr double kWindowTempo = 120.0;
  static constexpr double kMaxPlaySpeed = 5.0;

  using KeyRow = std::array<int32_t, kKeyRowLength>;

  SceneGame();
  ~SceneGame() override;
  SceneGame(const SceneGame&) = delete;
  SceneGame& operator=(const SceneGame&) = delete;

  // ---- IScene -------------------------------------------------------------------
  void LoadResources() override;
  void Enter() override;
  void ReleaseResources() override;
  void Exit() override;
  void Update() override;
  void Draw() override;

  // ---- Hand-over from song selection -------------------------------------------------
  // Stores the parameters of the next play. False (after a warning box) when
  // the chart names no music the play could follow: the caller stays where
  // it is and does not change to the play scene.
  bool SetPlayParams(bool autoPlay, std::string songFolder, std::string chartFile,
                     bool hiSpeedMode, bool movieEnabled, SongInfo songInfo, bool touchPlay);
  void SetReplayParams(std::string framesText, std::string framesIv, std::string playerName,
                       int32_t score, int32_t barWidth);
  // The music a play of the chart would load ("score\\<folder>\\<file>"), or ""
  // when the song names none (no UseLocal, or no #WAV01).
  static std::string MusicPath(const std::string& songFolder, const SongInfo& song,
                               const CBmsPro& chart);

  // ---- Life of a play ------------------------------------------------------------------
  void RestartPlay();
  void LoadSkinMovie();
  int KeyRowHoldFrames(const KeyRow& row, InputManager& input);

  // ---- Play clock, music and input (called by Update and the frame loop) ---------------
  // Play start once the song card has ended: the play clock starts now.
  void StartPlayClock();
  // Starts the music once the chart reaches the music event minus the song's offset.
  void StartMusicWhenDue();
  void SyncToBgm();
  // The input-and-judge pass; the frame loop runs it a second time mid-frame.
  void PollInputAndJudge(bool midFrame);
  // While a message box is open the play stands still: its clock, the music
  // and the song's movie stop when the first box opens and go on together
  // when the last one closes. Called by the kit around each box, from Enter
  // to Exit, on the game thread.
  void HoldForMessageBox();
  void ResumeAfterMessageBox();
  // True once every note has been judged (the end of play starts then).
  bool AllNotesJudged() const;
  // Lanes, key rows, touch areas, windows and note counts for the chart just
  // read (`laneCount` holds its LINE); a step of Enter.
  void SetUpLanes();

  // ---- Judgement ---------------------------------------------------------------------------
  void JudgeFrame();
  void JudgeTap(int lane);
  void JudgeLong(int lane);
  void AutoJudgeTap(int lane);
  void AutoJudgeLong(int lane);
  // Bound in ticks of a window at the judge tempo.
  int32_t WindowBound(int window) const;

  // ---- Replays (recording and playback inside the judge pass) ----------------------------
  void LoadReplay();
  // Both modes from the first frame again: a play entered or restarted.
  void RewindReplay();
  void StoreReplayFrame();
  void PlayBackReplay();
  void AdvanceReplayFrame();
  AutoPlayRecorder::Lanes RecordedLanes() const;

  // ---- Drawing (SceneGameDraw.cpp) -------------------------------------------------------
  void DrawSongWindow();
  void DrawClearGauge();
  void DrawNotes();
  void DrawJudgeCounts();
  void DrawCombo();
  void DrawJudgeFrames(std::vector<KitHandle> lane0, std::vector<KitHandle> lane1,
                       std::vector<KitHandle> lane2, std::vector<KitHandle> lane3,
                       std::vector<KitHandle> lane4, double scale);

  // ---- Fields, in the scene's order ------------------------------------------------------
  std::unique_ptr<InputManager> inputManager;
  bool resourcesLoaded = false;
  // Effect slots: 0 tap hits, 1 judgement words, 2 all-fantastic banner,
  // 3 full-combo banner; image slots 0-4 the held long note of each lane.
  std::unique_ptr<GraphExpansion> effects;
  bool autoPlay = false;
  bool hiSpeedMode = false;
  double playSpeed = 1.0;
  CBmsPro chart;
  int32_t firstGroup = 0;
  // Per channel the first event not yet passed; [0] the first bar line not
  // yet passed, [1] the music-started flag.
  std::array<int32_t, CBmsPro::kChannels> channelCursor{};
  int32_t barWidth = 0;  // pixels per second of chart time
  int32_t judgeTick = 0;
  int32_t currentTick = 0;
  int64_t bgmStartMicros = 0;
  int64_t playStartMicros = 0;
  std::array<uint8_t, kLanes> laneHolding{};
  std::array<uint8_t, kLanes> laneHit{};
  int32_t laneCount = 4;
  std::string titleText;
  std::string artistText;
  int32_t combo = 0;
  int32_t tapNoteCount = 0;
  int32_t longNoteCount = 0;  // a long note counts twice, start and end
  bool songCardVisible = false;
  bool playStarted = false;
  double judgeBpm = 0.0;
  double songTiming = 0.0;
  // Frames of the end sequence; zero or below while the song is being played.
  int endCounter = 0;
  bool saveNeeded = false;
  int32_t fadeAlpha = 0;
  int32_t tapJudged = 0;
  int32_t longJudged = 0;
  int32_t countPFantastic = 0;
  int32_t countFantastic = 0;
  int32_t countGreat = 0;
  int32_t countBad = 0;
  int32_t countMiss = 0;
  bool touchPlay = false;
  int32_t restartCount = 0;
  bool replayGiven = false;
  std::string replayFramesText;
  std::string replayFramesIv;
  std::string replayPlayerName;
  int32_t replayScore = 0;
  int32_t replayBarWidth = 0;
  int32_t replayMode = 0;  // 0 none, 1 recording, 2 playback
  std::array<ReplayFrame, kReplayFrameCapacity> replayFrames{};
  int32_t replayFrameIndex = 0;
  int32_t highScore = 0;
  int32_t clearState = 0;  // ClearState
  std::array<uint8_t, kLanes> laneReplayPressed{};
  // 0 P-Fantastic or Fantastic, 1 Great, 2 Bad, 3 Miss or none.
  std::array<int32_t, kLanes> laneLastJudgement{};
  std::array<uint8_t, kLanes> laneWasPressed{};
  std::array<int32_t, kLanes> laneBacklightAlpha{};
  std::array<KitHandle, kLanes> laneBacklightImage{};
  bool noteHitThisFrame = false;
  HandleMap images;
  HandleMap fonts;
  HandleMap soundEffects;
  HandleMap movies;
  HandleMap music;
  std::vector<KitHandle> scoreDigits;
  std::vector<KitHandle> tapEffect;
  std::vector<KitHandle> tapLongEffect;
  std::vector<KitHandle> judgeFrameEffect;
  std::vector<KitHandle> judgePFantasticEffect;
  std::vector<KitHandle> judgeFantasticEffect;
  std::vector<KitHandle> judgeGreatEffect;
  std::vector<KitHandle> judgeBadEffect;
  std::vector<KitHandle> judgeMissEffect;
  std::vector<KitHandle> gaugeBlueStar;
  std::vector<KitHandle> gaugeOrangeStar;
  std::vector<KitHandle> gaugeRainbowStar;
  std::vector<KitHandle> allFantasticEffect;
  std::vector<KitHandle> fullComboEffect;
  int32_t heldEffectFrame = 0;
  int32_t starFrame = 0;
  // Ticks at 120 beats per minute: P-Fantastic, Fantastic, Great, Miss.
  std::array<int32_t, 4> judgeWindows{};
  int32_t shownCombo = 0;
  int32_t comboBrightness = 0;
  int32_t shownSkin = -1;
  bool moviePresent = false;
  bool movieEnabled = false;
  std::string playerName;
  std::string songFolder;
  std::string chartFile;
  SongInfo songInfo;
  double playLevel = 0.0;
  KitHandle titleFont = -1;
  std::string titleFontName;
  // Per lane: channel offset c (taps on 0x11 + c, long notes on 0x51 + c).
  std::array<int32_t, kLanes> laneChannel{};
  std::array<int32_t, kLanes> laneKeyRow{};  // index into keyRows, -1 none
  std::array<int32_t, kLanes> laneX{};       // centre x on the 1280x720 screen
  std::shared_ptr<StringAutoScroll> titleStrip;
  std::shared_ptr<StringAutoScroll> artistStrip;
  std::array<KeyRow, kKeyRows> keyRows{};

  // Frames of replayFrames that hold loaded playback data.
  int32_t replayFramesLoaded = 0;
  // Playback: the last frame replayed once already (a frame is replayed
  // again while the judge tick stands at it).
  int32_t replayFramesPlayed = -1;
  // Recording of an auto play: the presses a watched replay needs.
  AutoPlayRecorder autoRecorder;

  // A message box holding the play (HoldForMessageBox).
  int32_t messageBoxDepth = 0;
  int64_t heldSinceMicros = 0;
  bool musicHeld = false;
  bool movieHeld = false;

 private:
  void DropUnmatchedLongNotes();
  void CountNotes();
  void ResetJudgeState();
  void MakeInputManager();
  void PlayEffectSound(const char* name);
  // Counter, combo, lane backlight, sound and words of one judgement.
  void ApplyJudgement(Judgement judgement, int lane, bool clearWords);
  void AddScore(Judgement judgement, double weight);
  void ShowTapHit(int lane);
  void ShowHeldNote(int lane, int frame);
  Judgement ClassifyPress(int32_t distance) const;
  // Music time in seconds of real time since the music started; false while
  // no music is running.
  bool MusicSeconds(double* seconds) const;
  // True while the chart's music is loaded and its start still to come: the
  // judge clock waits for it.
  bool MusicToWaitFor() const;
  // The kit calls the play around message boxes from Enter to Exit.
  void WatchMessageBoxes();
  void StopWatchingMessageBoxes();
};

// Pieces of the play screen drawn from the score record (SceneGameDraw.cpp).
class ScoreWeights;
// Moves the displayed score toward the running score and draws it with its label.
void DrawRollingScore(ScoreWeights& score, std::vector<KitHandle> digits, KitHandle label);
// The body of a long note between two distances above the judgement line.
void DrawLongNoteBody(int x, int startSize, int startDistance, int endSize, int endDistance,
                      KitColor colour);
void DrawSongCard(const ScoreWeights& card, std::string title, std::string artist, double level,
                  KitHandle titleFont, KitHandle levelFont, KitHandle artistFont,
                  KitHandle backdrop);
