// The selection scene's object, its entry and its per-frame states: the keys
// and touch areas of each state, and the hot keys.
#include "frontend/SceneSelect.h"

#include <algorithm>
#include <utility>

#include "app/Config.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "frontend/widgets/StringAutoScroll.h"
#include "kit/Kit.h"
#include "online/PlayDataIndex.h"
#include "online/RankingData.h"
#include "online/SaveData.h"
#include "play/SceneGame.h"

namespace {

// Runs the selection scene as a state machine: Enter prepares the table, jackets and records, then
// Update runs once a frame and hands over to the step of the current selectState. Touches are
// turned into the same key codes the keyboard gives, so the steps mostly ask only for keys. The
// cursors genreIndex, songCursor and chartIndex are resolved through SelectedSong and its
// companions, which check the ranges and answer -1 or null. A play or replay is started by handing
// its parameters to SceneGame and moving on to the pre-play state.
struct TouchRect {
  int x1, y1, x2, y2, key;
};

using S = SceneSelect;

// Touch areas of each state (x1 <= x < x2, y1 <= y < y2 on the 1280x720 screen).
constexpr TouchRect kGenreAreas[] = {
    {0, 118, 88, 186, S::kKeyF6},         {0, 188, 88, 412, S::kKeyLeft},
    {1190, 188, 1280, 412, S::kKeyRight}, {300, 640, 972, 720, S::kKeyReturn}};
// The corner that sends F6 on the genre screen sends Back here, so the same spot returns to the
// genres instead of leaving for the title.
constexpr TouchRect kSongAreas[] = {
    {0, 118, 88, 186, S::kKeyBack},       {0, 188, 88, 412, S::kKeyLeft},
    {1190, 188, 1280, 412, S::kKeyRight}, {300, 640, 972, 720, S::kKeyReturn},
    {1125, 626, 1280, 663, S::kKeyA},     {1125, 666, 1280, 705, S::kKeyF2}};
// Adds R, H and N to the song screen's areas: the ranking and the two replays, which need a chosen
// chart.
constexpr TouchRect kDifficultyAreas[] = {
    {0, 118, 88, 186, S::kKeyBack},       {0, 188, 88, 412, S::kKeyLeft},
    {1190, 188, 1280, 412, S::kKeyRight}, {300, 640, 972, 720, S::kKeyReturn},
    {1125, 478, 1280, 514, S::kKeyR},     {1125, 517, 1280, 569, S::kKeyH},
    {1125, 572, 1280, 623, S::kKeyN},     {1125, 626, 1280, 663, S::kKeyA},
    {1125, 666, 1280, 705, S::kKeyF2}};
constexpr TouchRect kSpeedAreas[] = {{0, 118, 88, 186, S::kKeyBack},
                                     {337, 0, 945, 96, S::kKeyUp},
                                     {337, 188, 945, 420, S::kKeyReturn},
                                     {337, 625, 945, 720, S::kKeyDown}};
constexpr TouchRect kRankingAreas[] = {{0, 118, 88, 186, S::kKeyBack},
                                       {61, 192, 150, 279, S::kKeyUp},
                                       {61, 507, 150, 598, S::kKeyDown},
                                       {1009, 630, 1280, 700, S::kKeyReturn}};
// One area is enough, since the tutorial steps advance by Return and the dialogs bring their own
// areas.
constexpr TouchRect kTutorialAreas[] = {{495, 670, 778, 720, S::kKeyReturn}};

// N is deduced from the array, so a table can grow without a count to keep in step.
template <size_t N>
void AddAreas(InputManager* input, const TouchRect (&areas)[N]) {
  // The scope must match the one SetTouchAreas removes, or areas would pile up frame after frame.
  for (const TouchRect& a : areas) input->AddTouchArea(a.x1, a.y1, a.x2, a.y2, a.key, kScopeNormal);
}

bool Pressed(InputManager* input, int key) { return input->IsKeyDown(key, kScopeNormal); }
int Held(InputManager* input, int key) { return input->GetKey(key, kScopeNormal); }
// True only while the hold count is exactly 1, so it has to be asked in the same frame as the key
// press it qualifies.
bool TouchedOnce(InputManager* input, int key) {
  return input->GetTouchHold(key, kScopeNormal) == 1;
}

// The remainder keeps the sign of the value in C++, so negatives need the extra step: with 5
// entries, -1 becomes 4 and 5 becomes 0. An empty list gives 0 rather than a division by zero.
int Wrap(int value, int count) {
  if (count <= 0) return 0;
  value %= count;
  return value < 0 ? value + count : value;
}

}  // namespace

// ---- Object ------------------------------------------------------------------------------

SceneSelect::SceneSelect() : infoWin(std::make_shared<InfoWindow>()) {}

// Kit handles are not deleted here: the exit routine has released them all.
SceneSelect::~SceneSelect() = default;

void SceneSelect::PlaySe(std::string_view name) const {
  KitHandle handle = Sound(name);
  if (handle > 0) KitPlaySound(handle, KIT_PLAYTYPE_BACK, 1);
}

void SceneSelect::BuildSongTable() {
  songTable.BuildSongTable();
  genreIndex = 0;
}

// ---- Selection -----------------------------------------------------------------------------

size_t SceneSelect::GenreSongCount() const {
  // A bad genre counts as empty; SelectedSong relies on this check before it indexes the genre's
  // list.
  if (genreIndex < 0 || genreIndex >= static_cast<int>(songTable.genreSongLists.size())) return 0;
  return songTable.genreSongLists[genreIndex].size();
}

int SceneSelect::SelectedSong() const {
  if (songCursor < 0 || static_cast<size_t>(songCursor) >= GenreSongCount()) return -1;
  // The second member is the index into both songInfos and songCharts, so it is checked against
  // the two sizes.
  int song = songTable.genreSongLists[genreIndex][songCursor].second;
  if (song < 0 || song >= static_cast<int>(songTable.songInfos.size()) ||
      song >= static_cast<int>(songTable.songCharts.size()))
    return -1;
  return song;
}

const SongInfo* SceneSelect::SelectedInfo() const {
  int song = SelectedSong();
  // Points into the song table's vector, so it must not be kept across a rebuild of the table.
  return song < 0 ? nullptr : &songTable.songInfos[song];
}

const std::vector<ChartEntry>* SceneSelect::SelectedCharts() const {
  int song = SelectedSong();
  return song < 0 ? nullptr : &songTable.songCharts[song];
}

const ChartEntry* SceneSelect::SelectedChart() const {
  const std::vector<ChartEntry>* charts = SelectedCharts();
  if (!charts || chartIndex < 0 || chartIndex >= static_cast<int>(charts->size())) return nullptr;
  const ChartEntry& entry = (*charts)[chartIndex];
  // An entry whose chart has no header counts as no chart, which lets callers read the header
  // freely.
  return entry.chartHeader ? &entry : nullptr;
}

// ---- Entry ------------------------------------------------------------------------------------

void SceneSelect::Enter() {
  // Comes first, as the jackets and the record merge below both work on the table's songs.
  if (!songTable.songTableBuilt) BuildSongTable();
  Singleton<RankingData>::get()->Update();
  LoadJackets();

  const SaveData* save = Singleton<SaveData>::get();
  // A library played through holds a record a chart: searching them all for
  // each chart held up the first frame back from every play.
  const PlayDataIndex records(save->playData);
  for (std::vector<ChartEntry>& charts : songTable.songCharts) {
    for (ChartEntry& chart : charts) {
      const PlayDataInfo record = records.Get(chart.songFolder, chart.chartFile);
      // -1 stands for no record and becomes 0, so the drawing code sees an unplayed chart as score
      // 0 and clear state 0.
      chart.hiScore = record.HIScore == -1 ? 0 : record.HIScore;
      chart.clearState = record.ClearState == -1 ? 0 : record.ClearState;
      chart.touchMode = record.istouchMode != 0;
    }
  }

  KitPlayMovie(Image("backMovie"), KIT_PLAYTYPE_LOOP, 0);
  blinkAlpha = kBlinkMax;
  blinkRising = false;
  speedPanelFrames = 0;
  previewDelay = 0;
  // Back from a play started here: the same song, its preview at once.
  if (selectState == kSelectDifficulty || selectState == kSelectSpeed) {
    selectState = kSelectSong;
    // One past the delay, so UpdatePreviewMusic neither counts nor triggers again; the start state
    // set next then takes effect on the first frame.
    previewDelay = kPreviewDelayFrames + 1;
    previewState = kPreviewStart;
  }
  // Comes last, so it overrides the state chosen above.
  if (!save->tutorialDisplayed) selectState = kSelectTutorial;
}

// ---- Per frame ----------------------------------------------------------------------------

int SceneSelect::Update() {
  System* system = Singleton<System>::get();
  InputManager* input = Singleton<InputManager>::get();
  // Taken every frame whatever the state; only the tutorial and pre-play steps look at it, so an
  // answer arriving in another state is dropped.
  const int dialogResult = system->TakeDialogResult();

  if (selectState != kSelectPrePlay && Pressed(input, kKeyF6)) {
    Singleton<SaveData>::get()->Clear();
    system->ChangeScene(kSceneTitle, &SelectToTitleTransition);
  }
  RankingData* ranking = Singleton<RankingData>::get();
  if (ranking->listPending) ranking->Update_Wait();

  const int now = KitGetNowMilliseconds();
  // Seconds since the base times the bar width: at width 500 the note falls 500 pixels a second
  // and needs about 1.3 seconds for the 650 of a cycle.
  const double fallen = (now - speedPreviewBase) / 1000.0 * Singleton<Config>::get()->barWidth;
  // Clamped before the cast, because converting a double outside the int32_t range is undefined;
  // the elapsed time can be long after a stay in another scene.
  speedPreviewOffset = static_cast<int32_t>(std::clamp(fallen, -1e9, 1e9));
  if (speedPreviewOffset > kPreviewFall) speedPreviewBase = now;

  // Set before the state step, so a state change made below gets its own areas on the next frame.
  SetTouchAreas();
  switch (selectState) {
    case kSelectGenre: UpdateGenre(); break;
    case kSelectSong:
    case kSelectDifficulty: UpdateSongAndDifficulty(); break;
    case kSelectSpeed: UpdateSpeed(); break;
    case kSelectRanking: UpdateRanking(); break;
    case kSelectTutorial: UpdateTutorial(dialogResult); break;
    case kSelectPrePlay: UpdatePrePlay(dialogResult); break;
    default: break;
  }

  // The title is drawn in its chart's own font: the same chart the title text comes from.
  songTitleFont = Font("KINIRO46");
  if (const std::vector<ChartEntry>* charts = SelectedCharts()) {
    for (size_t i = 0; i < charts->size() && i < 4; ++i) {
      const ChartEntry& chart = (*charts)[i];
      if (chart.isPlaceholder || !chart.chartHeader) continue;
      if (chart.chartHeader->TITLEFONT == "POP") songTitleFont = Font("POP36");
      // Stops at the first real chart whether or not its font matched; later charts have no say.
      break;
    }
  }
  // Runs after the state step, so jackets are asked for around the cursor's new place in the same
  // frame.
  KeepJackets();
  return 0;
}

void SceneSelect::SetTouchAreas() {
  System* system = Singleton<System>::get();
  InputManager* input = Singleton<InputManager>::get();
  // Only the scene's own areas: a dialog's areas stay.
  input->RemoveTouchAreas(kScopeNormal);
  switch (selectState) {
    case kSelectGenre:
      system->SetTouchGuide(Image("touchGuideSelect1"));
      AddAreas(input, kGenreAreas);
      break;
    case kSelectSong:
      system->SetTouchGuide(Image("touchGuideSelect2"));
      AddAreas(input, kSongAreas);
      break;
    case kSelectDifficulty:
      system->SetTouchGuide(Image("touchGuideSelect3"));
      AddAreas(input, kDifficultyAreas);
      break;
    case kSelectSpeed:
      system->SetTouchGuide(Image("touchGuideSelect4"));
      AddAreas(input, kSpeedAreas);
      break;
    case kSelectRanking:
      system->SetTouchGuide(Image("touchGuideSelectRanking1"));
      AddAreas(input, kRankingAreas);
      break;
    case kSelectTutorial:
      system->SetTouchGuide(Image("touchGuideSelect5"));
      AddAreas(input, kTutorialAreas);
      break;
    default:
      // Pre-play ends here: no guide and no areas, so touches send it no keys.
      system->SetTouchGuide(0);
      break;
  }
}

void SceneSelect::UpdateGenre() {
  InputManager* input = Singleton<InputManager>::get();
  KitHandle bgm = Sound("genreSelectbgm");
  // Checked every frame, so the music comes back by itself after another state has stopped it.
  if (KitCheckSoundPlaying(bgm) == 0) {
    Singleton<SoundEx>::get()->Update();
    KitPlaySound(bgm, KIT_PLAYTYPE_LOOP, 1);
  }
  const int genres = static_cast<int>(songTable.genreNames.size());
  if (Pressed(input, kKeyLeft)) {
    PlaySe("seSelect");
    genreIndex = Wrap(genreIndex - 1, genres);
  }
  if (Pressed(input, kKeyRight)) {
    PlaySe("seSelect");
    genreIndex = Wrap(genreIndex + 1, genres);
  }
  // A genre without songs has nothing to choose from.
  if (Pressed(input, kKeyReturn) && GenreSongCount() > 0) {
    KitStopSound(bgm);
    PlaySe("seChoice");
    // A cursor outside this genre's list returns to the first song, since SelectedSong would
    // answer -1 for it.
    if (songCursor < 0 || static_cast<size_t>(songCursor) >= GenreSongCount()) songCursor = 0;
    selectState = kSelectSong;
  }
}

void SceneSelect::PlaceJudgeFrame() {
  // 14 frames of 20 pixels make 280, so the cap at 266 decides the last step: x goes from 1345,
  // right of the screen, to 1079.
  const int slide = std::min(kPanelSlideStep * speedPanelFrames, kPanelWidth);
  for (auto& effect : speedPanelEffects) effect->x = 1345 - slide;
}

// Walks past placeholders and wraps at both ends: with a placeholder at 1, a step of +1 from 0
// lands on 2. If the current chart is the only real one, the walk comes back to it.
void SceneSelect::StepChart(int direction) {
  const std::vector<ChartEntry>* charts = SelectedCharts();
  if (!charts || charts->empty()) return;
  const int count = static_cast<int>(charts->size());
  // Every song has a chart of its own, so the walk ends; the bound is for damaged tables.
  for (int i = 0; i < count; ++i) {
    chartIndex = Wrap(chartIndex + direction, count);
    if (!(*charts)[chartIndex].isPlaceholder) return;
  }
}

void SceneSelect::UpdateSongAndDifficulty() {
  InputManager* input = Singleton<InputManager>::get();
  RankingData* ranking = Singleton<RankingData>::get();
  // While the detailed ranking is on its way the whole step stands still: no blink, no preview
  // update and no keys.
  if (ranking->IsDetailPending()) {
    const int answer = ranking->DetailScoreDataUpdate_Wait();
    // Both 1 and -1 open the ranking window; any other answer keeps the current state.
    if (answer == 1 || answer == -1) selectState = kSelectRanking;
    return;
  }
  UpdateBlink();
  UpdatePreviewMusic();

  // Read once, so the tests below go by the state the frame began with.
  const bool song = selectState == kSelectSong;
  if (Pressed(input, kKeyEsc) || Pressed(input, kKeyBack)) {
    if (song) {
      // Only leaving for the genres stops the preview; going back from the difficulty screen lets
      // it play on.
      KitStopSound(PreviewSound());
      PlaySe("seSelect");
      selectState = kSelectGenre;
      previewDelay = 0;
      songCursor = 0;
      previewState = 0;
    } else {
      selectState = kSelectSong;
      PlaySe("seSelect");
    }
    return;
  }
  if (Pressed(input, kKeyA)) {
    autoPlayOn = !autoPlayOn;
    PlaySe("seSelect");
  }
  // Shift is needed here, while H alone starts the high-score replay on the difficulty screen.
  if (song && Held(input, kKeyLeftShift) > 0 && Pressed(input, kKeyH)) hiSpeedOn = !hiSpeedOn;

  // Undoes UpdateSpeed's counting, so the panel slides out a step a frame once the speed state is
  // left.
  speedPanelFrames = std::max(speedPanelFrames - 1, 0);
  PlaceJudgeFrame();

  const int songs = static_cast<int>(GenreSongCount());
  if (song && (Pressed(input, kKeyLeft) || Pressed(input, kKeyF))) {
    PlaySe("seSelect");
    songCursor = Wrap(songCursor - 1, songs);
    // Restarts the wait, so running through the songs loads no preview until the cursor has rested
    // for 30 frames.
    previewDelay = 0;
    carouselFrames = 0;
  }
  if (song && (Pressed(input, kKeyRight) || Pressed(input, kKeyJ))) {
    PlaySe("seSelect");
    songCursor = Wrap(songCursor + 1, songs);
    previewDelay = 0;
    carouselFrames = 0;
  }
  // Read after the cursor moves, so Return in the same frame opens the song just moved to.
  const SongInfo* info = SelectedInfo();
  if (song && Pressed(input, kKeyReturn)) {
    const std::vector<ChartEntry>* charts = SelectedCharts();
    if (info && info->useLocal && charts && !charts->empty()) {
      // The chart remembered from another song may not exist here.
      if (chartIndex < 0 || chartIndex >= static_cast<int>(charts->size())) chartIndex = 0;
      // The remembered chart is a placeholder here, so the first real one is searched from the
      // start: with placeholders at 0 and 1, index 2 is taken.
      if ((*charts)[chartIndex].isPlaceholder) {
        chartIndex = 0;
        while (chartIndex < 4 && chartIndex < static_cast<int>(charts->size()) &&
               (*charts)[chartIndex].isPlaceholder)
          ++chartIndex;
      }
      selectState = kSelectDifficulty;
      PlaySe("seChoice");
      // The search may have run off the end of the list, so the index is brought back before it is
      // used.
      if (chartIndex >= static_cast<int>(charts->size())) chartIndex = 0;
      if ((*charts)[chartIndex].isPlaceholder) StepChart(+1);
      return;
    }
  }
  if (Pressed(input, kKeyM)) {
    PlaySe("seSelect");
    // The sound plays either way, but the switch changes only for a song that has a movie.
    if (info && info->useLocal && !info->movie.empty()) movieOn = !movieOn;
    return;
  }
  if (song) return;

  if (Pressed(input, kKeyLeft) || Pressed(input, kKeyF)) {
    PlaySe("seSelect");
    StepChart(-1);
  }
  if (Pressed(input, kKeyRight) || Pressed(input, kKeyJ)) {
    PlaySe("seSelect");
    StepChart(+1);
  }
  const ChartEntry* chart = SelectedChart();
  if (Pressed(input, kKeyR)) {
    PlaySe("seChoice");
    // Only sends the request; the pending branch at the top of this step picks up the answer on
    // later frames.
    if (chart) ranking->DetailScoreDataUpdate(chart->songFolder, chart->chartFile);
    return;
  }
  if (Pressed(input, kKeyReturn)) {
    PlaySe("seChoice");
    // UpdateSpeed goes back to this state on Esc or Back.
    returnState = kSelectDifficulty;
    selectState = kSelectSpeed;
    return;
  }
  // A replay started by N changes the scene, and the change silences H.
  if (Pressed(input, kKeyN)) StartReplay("_newest.rep");
  if (Pressed(input, kKeyH)) StartReplay("_hiscore.rep");
}

void SceneSelect::UpdateSpeed() {
  InputManager* input = Singleton<InputManager>::get();
  Config* config = Singleton<Config>::get();
  UpdateBlink();
  UpdatePreviewMusic();
  // The panel stands fully in from kPanelFramesIn on; counting further changes nothing.
  speedPanelFrames = std::min(speedPanelFrames + 1, kPanelFramesIn);
  PlaceJudgeFrame();

  const int up = Held(input, kKeyUp);
  const int down = Held(input, kKeyDown);
  // Acts on the first frame of a press and then on every frame from the 51st: a key held for 60
  // frames makes 11 steps, or 550. Up wins when both are held.
  if (up == 1 || up >= kRepeatFrames) {
    config->SetBarWidth(config->barWidth + kBarWidthStep);
    PlaySe("seSelect");
  } else if (down == 1 || down >= kRepeatFrames) {
    config->SetBarWidth(config->barWidth - kBarWidthStep);
    PlaySe("seSelect");
  } else if (Pressed(input, kKeyEsc) || Pressed(input, kKeyBack)) {
    PlaySe("seSelect");
    // One frame short of fully in, a slide of 260, from which the other states count down to slide
    // the panel out.
    speedPanelFrames = kPanelFramesIn - 1;
    selectState = returnState;
  } else if (Pressed(input, kKeyReturn)) {
    const ChartEntry* chart = SelectedChart();
    const SongInfo* info = SelectedInfo();
    if (!chart || !info) return;
    const bool byTouch = TouchedOnce(input, kKeyReturn);
    // A chart the play cannot follow stays here (the play scene has said why).
    if (!Singleton<SceneGame>::get()->SetPlayParams(autoPlayOn, chart->songFolder,
                                                     chart->chartFile, hiSpeedOn, movieOn,
                                                     *info, byTouch))
      return;
    playCheck.SetMode(autoPlayOn ? "Auto" : "Play");
    playFolder = chart->songFolder;
    playChartFile = chart->chartFile;
    selectState = kSelectPrePlay;
    // Pre-play works in steps on an instance that outlives the scene, so the count must start
    // again for each play.
    prePlayStep = 0;
  }
}

void SceneSelect::UpdateRanking() {
  InputManager* input = Singleton<InputManager>::get();
  RankingData* ranking = Singleton<RankingData>::get();
  UpdatePreviewMusic();
  if (ranking->IsDetailPending()) {
    ranking->DetailScoreDataUpdate_Wait();
    return;
  }
  if (Pressed(input, kKeyEsc) || Pressed(input, kKeyBack)) {
    selectState = kSelectDifficulty;
    return;
  }
  if (Pressed(input, kKeyReturn)) {
    // Held as a local copy, so the entry reference below does not depend on the service's own list
    // during the calls.
    std::vector<RankingEntry> entries = ranking->GetDetailRankings();
    const ChartEntry* chart = SelectedChart();
    const SongInfo* info = SelectedInfo();
    // Placeholder rows are drawn but not in the list, so Return on one of them starts nothing.
    if (rankingRow >= 0 && static_cast<int>(entries.size()) > rankingRow && chart && info) {
      const RankingEntry& entry = entries[rankingRow];
      const bool byTouch = TouchedOnce(input, kKeyReturn);
      SceneGame* game = Singleton<SceneGame>::get();
      // Auto play is off whatever the A switch says. The replay data is handed over only once the
      // chart has been accepted.
      if (game->SetPlayParams(false, chart->songFolder, chart->chartFile, hiSpeedOn, movieOn,
                              *info, byTouch)) {
        // The speed comes from the service: kept inside the setting's range.
        const int32_t barWidth = std::clamp(entry.barWidth, 100, 3000);
        game->SetReplayParams(entry.replayData, entry.replayIv, entry.playerName, entry.score,
                              barWidth);
        playCheck.SetMode("Replay");
        playFolder = chart->songFolder;
        playChartFile = chart->chartFile;
        selectState = kSelectPrePlay;
        prePlayStep = 0;
        return;
      }
    }
  }
  if (Pressed(input, kKeyUp)) {
    PlaySe("seSelect");
    // Wraps over the three drawn rows, not over the entries received, so empty rows can be
    // selected too.
    rankingRow = rankingRow - 1 < 0 ? kRankingRows - 1 : rankingRow - 1;
  }
  if (Pressed(input, kKeyDown)) {
    PlaySe("seSelect");
    rankingRow = rankingRow + 1 >= kRankingRows ? 0 : rankingRow + 1;
  }
}

// Steps 0 to 2 advance by Return, step 3 opens the offer, step 4 waits for the choice, and step 5
// waits for the closing dialog after a skip.
void SceneSelect::UpdateTutorial(int dialogResult) {
  InputManager* input = Singleton<InputManager>::get();
  System* system = Singleton<System>::get();
  switch (tutorialStep) {
    case 0:
    case 1: {
      Singleton<SoundEx>::get()->Update();
      KitHandle bgm = Sound("genreSelectbgm");
      if (KitCheckSoundPlaying(bgm) == 0) KitPlaySound(bgm, KIT_PLAYTYPE_LOOP, 1);
      if (Pressed(input, kKeyReturn)) {
        PlaySe("seChoice");
        ++tutorialStep;
      }
      break;
    }
    case 2:
      if (Pressed(input, kKeyReturn)) {
        PlaySe("seChoice");
        tutorialStep = 3;
      }
      break;
    case 3:
      if (Pressed(input, kKeyReturn)) {
        // Must be read now: the hold count is 1 only in this frame, while the tutorial starts
        // frames later, after the dialog.
        tutorialByTouch = TouchedOnce(input, kKeyReturn);
        PlaySe("seChoice");
        system->ShowDialog(
            "チュートリアル譜面をプレイしますか？\n\n"
            "後から遊ぶこともできます。",
            "プレイ", "スキップ", false);
        tutorialStep = 4;
      }
      break;
    case 4:
      // While the dialog is open neither branch matches, so the step simply waits.
      if (dialogResult == System::kChoiceFirst) {
        StartTutorialPlay();
      } else if (dialogResult == System::kChoiceSecond) {
        system->ShowDialog("それでは、ルマヴェルで"
                           "お楽しみください！",
                           "GO!", "", false);
        tutorialStep = 5;
      }
      break;
    case 5:
      if (dialogResult == System::kChoiceFirst) {
        // Set when the closing dialog is confirmed, not when the skip is chosen; Enter opens the
        // offer as long as the flag is false.
        Singleton<SaveData>::get()->SetTutorialDisplayed(true);
        selectState = kSelectGenre;
        // The instance survives the scene, so a later offer would otherwise resume at step 5.
        tutorialStep = 0;
      }
      break;
    default:
      break;
  }
}

// Swings blinkAlpha between 255 and 150 by 3 a frame. The 35th step down reaches 150 exactly; the
// 36th would give 147, so it is held at 150 and the direction turns. Call it once a frame, or the
// pulse changes speed.
void SceneSelect::UpdateBlink() {
  if (blinkRising) {
    blinkAlpha += kBlinkStep;
    if (blinkAlpha > kBlinkMax) {
      blinkAlpha = kBlinkMax;
      blinkRising = false;
    }
  } else {
    blinkAlpha -= kBlinkStep;
    if (blinkAlpha < kBlinkMin) {
      blinkAlpha = kBlinkMin;
      blinkRising = true;
    }
  }
}
