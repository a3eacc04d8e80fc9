// The result scene: the play's score counted up by a drum roll, the
// judgement counts, the clear rank and marks, the song's notice image and
// the change of the player's rating; from here the player opens the song's
// page and goes back to song selection. One instance for the whole run,
// Singleton<SceneResult>.
//
// The play scene fills the play's values (SetPlayResult) before it asks for
// the change to this scene.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/HandleMap.h"
#include "app/IScene.h"
#include "kit/KitTypes.h"
#include "online/RankingEntry.h"

class GraphExpansion;

// The rank image and cheer of a score (auto play: "rank_null" and "seCheer1").
struct ResultRank {
  const char* image;
  const char* cheer;
  bool isD;
};
ResultRank RankOfScore(int32_t score, bool autoPlay);

class SceneResult : public IScene {
 public:
  // Frames of the roll and of the rating's presentation.
  static constexpr int kRollStart = 10;
  static constexpr int kRollEnd = 160;
  static constexpr int kCheerFrame = 185;
  static constexpr int kMusicFrame = 260;
  static constexpr int kRatingShown = 75;
  static constexpr int kLeaveFrame = 60;
  static constexpr int kMaxFrameCounter = 10000;
  static constexpr int kKeyEnter = KIT_KEY_RETURN;
  static constexpr int kKeyLink = KIT_KEY_L;

  SceneResult();
  ~SceneResult() override;
  SceneResult(const SceneResult&) = delete;
  SceneResult& operator=(const SceneResult&) = delete;

  // ---- IScene -----------------------------------------------------------------
  void LoadResources() override;
  void Enter() override;
  void ReleaseResources() override;
  void Exit() override;
  void Update() override;
  void Draw() override;

  virtual RankingEntry GetScoreEntry() { return scoreEntry; }
  virtual int32_t GetRestartCount() { return restartCount; }
  virtual bool IsAutoPlay() { return autoPlay; }
  virtual bool IsReplay() { return replay; }

  // The values of the play that has just ended.
  void SetPlayResult(RankingEntry entry, bool autoPlayArg, bool replayArg, std::string title,
                     int32_t highScoreBefore, std::string titleFontNameArg, int32_t restarts,
                     double ratingBefore, std::string link, int32_t difficultyArg);

  // ---- Fields, in the scene's order --------------------------------------------
  bool resourcesLoaded = false;
  // Effect slot 0 the rating frame, slot 1 the rating change.
  std::unique_ptr<GraphExpansion> effects;
  HandleMap images;
  HandleMap noticeImages;
  HandleMap fonts;
  HandleMap soundEffects;
  std::vector<KitHandle> ratingUpEffect;
  std::vector<KitHandle> ratingDownEffect;
  std::vector<KitHandle> ratingStayEffect;
  std::vector<KitHandle> ratingFrameEffect;
  int32_t frameCounter = 0;
  int32_t phase = 0;  // 1 score presentation, 2 rating
  bool rankIsD = false;
  int32_t shownScore = 0;
  std::array<int32_t, 5> shownCounts{};  // P-Fantastic, Fantastic, Great, Bad, Miss
  int32_t ratingBlinkAlpha = 0;
  double shownRating = 0.0;
  int32_t ratingChange = 0;  // 0 none (auto play, replay), 1 up, 2 unchanged, 3 down
  RankingEntry scoreEntry;
  bool autoPlay = false;
  bool replay = false;
  std::string songTitle;
  int32_t previousHighScore = 0;
  KitHandle titleFont = 0;
  std::string titleFontName;
  int32_t restartCount = 0;
  double previousRating = 0.0;
  std::string songLink;
  int32_t difficulty = 0;

 private:
  void UpdateScorePhase();
  void UpdateRatingPhase();
  void StartRatingPhase(int c);
  void PlaySe(std::string_view name, int playType);
  void OpenSongLink();
  void DrawCounts();
  void DrawRating(int c);
};

// Loader of the change back to song selection.
bool ResultToSelectTransition(bool first);
