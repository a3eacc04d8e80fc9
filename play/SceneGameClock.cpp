// The play clock: lanes and windows of the chart being entered, the music
// start, the clock kept in step with the music, and the input-and-judge pass.
//
// Two chart positions are kept: currentTick (the frame being shown) follows
// the wall clock and is pulled back to the music when the two drift apart by
// more than 15 ms; judgeTick follows the music's own play position, so
// judgement does not depend on when in a frame a pass runs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>

#include "app/Config.h"
#include "app/DialogHelper.h"
#include "app/InputManager.h"
#include "app/Singleton.h"
#include "app/SoundEx.h"
#include "kit/Kit.h"
#include "play/SceneGame.h"

std::array<int32_t, 5> laneHoldFrames{};

namespace {

struct LaneLayout {
  int32_t channel[SceneGame::kLanes];
  int32_t keyRow[SceneGame::kLanes];
  int32_t x[SceneGame::kLanes];
};

// By lane count 3, 4 and 5.
constexpr LaneLayout kLayouts[3] = {
    {{1, 3, 7, 0, 0}, {5, 2, 6, -1, -1}, {420, 640, 860, 0, 0}},
    {{1, 2, 4, 7, 0}, {0, 1, 3, 4, -1}, {390, 560, 720, 890, 0}},
    {{1, 2, 3, 4, 7}, {0, 1, 2, 3, 4}, {370, 505, 640, 775, 910}},
};

struct TouchRect {
  int x1, y1, x2, y2, key;
};

constexpr TouchRect kTouchLanes3[] = {{180, 400, 527, 720, KIT_KEY_D},
                                      {527, 400, 753, 720, KIT_KEY_SPACE},
                                      {753, 400, 1100, 720, KIT_KEY_K}};
constexpr TouchRect kTouchLanes4[] = {{160, 400, 475, 720, KIT_KEY_D},
                                      {475, 400, 640, 720, KIT_KEY_F},
                                      {640, 400, 805, 720, KIT_KEY_J},
                                      {805, 400, 1120, 720, KIT_KEY_K}};
constexpr TouchRect kTouchLanes5[] = {{180, 400, 440, 720, KIT_KEY_D},
                                      {450, 400, 570, 720, KIT_KEY_F},
                                      {570, 400, 705, 720, KIT_KEY_SPACE},
                                      {715, 400, 835, 720, KIT_KEY_J},
                                      {845, 400, 1100, 720, KIT_KEY_K}};
constexpr TouchRect kTouchKeys[] = {{0, 170, 134, 212, KIT_KEY_ESCAPE},
                                    {0, 232, 134, 270, KIT_KEY_F7}};

// Windows in ticks at 120 BPM by difficulty: P-Fantastic, Fantastic, Great, Miss.
constexpr int32_t kWindowsUltimate[4] = {134, 336, 460, 960};
constexpr int32_t kWindowsExpert[4] = {158, 336, 460, 576};
constexpr int32_t kWindowsEasy[4] = {288, 432, 672, 720};

// The play the kit tells about message boxes, and the thread it runs on
// (boxes of other threads do not touch it).
SceneGame* gWatchingPlay = nullptr;
std::thread::id gPlayThread;

void OnMessageBox(int opening, void* user) {
  if (std::this_thread::get_id() != gPlayThread) return;
  auto* game = static_cast<SceneGame*>(user);
  if (opening) {
    game->HoldForMessageBox();
  } else {
    game->ResumeAfterMessageBox();
  }
}

template <size_t N>
void AddTouchAreas(InputManager* input, const TouchRect (&rects)[N]) {
  for (const TouchRect& r : rects) input->AddTouchArea(r.x1, r.y1, r.x2, r.y2, r.key, kScopeNormal);
}

}  // namespace

// ---- Entering a play ----------------------------------------------------------------------

void SceneGame::DropUnmatchedLongNotes() {
  for (int lane = 0; lane < laneCount; ++lane) {
    const int channel = kLongChannelBase + laneChannel[lane];
    std::vector<BmsEvent>& list = chart.events[channel];
    // Starts and ends alternate in tick order; a start left over at the end has no end.
    if (list.size() % 2 != 0) {
      KitLogAddFormat("play: %s\\%s: long note at tick %d on channel %02X has no end; dropped",
                      songFolder.c_str(), chartFile.c_str(), list.back().tick, channel);
      list.pop_back();
      chart.eventCount[channel] = static_cast<int32_t>(list.size());
    }
  }
}

void SceneGame::CountNotes() {
  tapNoteCount = 0;
  longNoteCount = 0;
  for (int lane = 0; lane < laneCount; ++lane) {
    tapNoteCount += static_cast<int32_t>(chart.events[kTapChannelBase + laneChannel[lane]].size());
    longNoteCount +=
        static_cast<int32_t>(chart.events[kLongChannelBase + laneChannel[lane]].size());
  }
}

void SceneGame::SetUpLanes() {
  if (laneCount < 3 || laneCount > 5) {
    DialogHelper::ShowErrorWithDetail(DialogHelper::kSilentCode, "LINE数は3～5のみ");
    KitLogAddFormat("play: %s\\%s has LINE %d; played on 5 lanes", songFolder.c_str(),
                    chartFile.c_str(), laneCount);
    // The drawing reads the chart's lane count too.
    laneCount = 5;
    chart.LINE = 5;
  }
  const LaneLayout& layout = kLayouts[laneCount - 3];
  for (int lane = 0; lane < kLanes; ++lane) {
    laneChannel[lane] = layout.channel[lane];
    laneKeyRow[lane] = layout.keyRow[lane];
    laneX[lane] = layout.x[lane];
  }

  if (touchPlay) {
    InputManager* input = Singleton<InputManager>::get();
    if (laneCount == 3) AddTouchAreas(input, kTouchLanes3);
    if (laneCount == 4) AddTouchAreas(input, kTouchLanes4);
    if (laneCount == 5) AddTouchAreas(input, kTouchLanes5);
    AddTouchAreas(input, kTouchKeys);
  }

  const int32_t* windows = chart.DIFFICULT == 3   ? kWindowsUltimate
                           : chart.DIFFICULT == 2 ? kWindowsExpert
                                                  : kWindowsEasy;
  for (int i = 0; i < 4; ++i) judgeWindows[i] = windows[i];

  DropUnmatchedLongNotes();
  CountNotes();
}

// ---- Music and clock ------------------------------------------------------------------------

bool SceneGame::MusicSeconds(double* seconds) const {
  const KitHandle bgm = FindHandle(music, "bgm");
  const int frequency = KitGetSoundFrequency(bgm);
  // No rate means no music running (a missing handle or one still loading).
  if (frequency <= 0) return false;
  const int64_t position = KitGetSoundPosition(bgm);
  if (position < 0) return false;
  *seconds = static_cast<double>(position) / frequency;
  return true;
}

bool SceneGame::MusicToWaitFor() const {
  double seconds = 0.0;
  return channelCursor[kMusicChannel] == 0 && !chart.events[kMusicChannel].empty() &&
         MusicSeconds(&seconds);
}

void SceneGame::StartPlayClock() {
  Singleton<InputManager>::get()->mode = touchPlay ? kInputModeTouchPlay : kInputModeKeyPlay;
  playStarted = true;
  playStartMicros = KitGetNowMicroseconds();
  Singleton<SoundEx>::get()->Update();
}

void SceneGame::StartMusicWhenDue() {
  const std::vector<BmsEvent>& musicEvents = chart.events[kMusicChannel];
  if (channelCursor[kMusicChannel] != 0 || musicEvents.empty()) return;
  const double offset = songTiming + Singleton<Config>::get()->delaytiming;
  const double startSeconds = chart.GetTimeFromTick(musicEvents.front().tick) - offset;
  if (startSeconds > chart.GetTimeFromTick(currentTick)) return;

  const KitHandle bgm = FindHandle(music, "bgm");
  Singleton<SoundEx>::get()->Update();
  KitPlaySound(bgm, KIT_PLAYTYPE_BACK, 1);
  // The music's first frame belongs at its own chart time, not at the frame
  // that noticed it was due (up to a frame later, differently in each play):
  // the judge clock maps the music's position to chart time from here.
  bgmStartMicros =
      playStartMicros + static_cast<int64_t>(std::llround(startSeconds / playSpeed * 1e6));
  KitSetSoundFrequency(-1, bgm);
  const int own = KitGetSoundFrequency(bgm);
  if (own > 0) KitSetSoundFrequency(static_cast<int>(own * playSpeed), bgm);
  if (moviePresent) {
    const KitHandle movie = FindHandle(movies, "drawMoive");
    KitSetMovieSpeed(movie, playSpeed);
    KitSetMovieVolume(0, movie);
    KitPlayMovie(movie, 1, 0);
  }
  channelCursor[kMusicChannel] = 1;
}

void SceneGame::SyncToBgm() {
  const int64_t now = KitGetNowMicroseconds();
  double seconds = 0.0;
  if (KitCheckSoundPlaying(FindHandle(music, "bgm")) == 1 && MusicSeconds(&seconds)) {
    const int64_t musicMicros = static_cast<int64_t>(seconds * 1000000.0);
    const int64_t elapsed = now - bgmStartMicros;
    if (elapsed - musicMicros > kResyncMicros || musicMicros - elapsed > kResyncMicros) {
      const int64_t newStart = now - musicMicros;
      playStartMicros += newStart - bgmStartMicros;
      bgmStartMicros = newStart;
    }
  }
  currentTick = chart.GetTickFromTime(static_cast<double>(now - playStartMicros) * playSpeed /
                                      1000000.0);
}

void SceneGame::PollInputAndJudge(bool midFrame) {
  if (songCardVisible) return;
  if (!inputManager) MakeInputManager();
  inputManager->Update();
  SyncToBgm();

  if (playStarted) {
    // Whole milliseconds of chart time since chart time 0, as the music has played them.
    double seconds = 0.0;
    const bool heard = MusicSeconds(&seconds);
    double ms = static_cast<double>(bgmStartMicros - playStartMicros) / 1000.0 +
                seconds * 1000.0;
    // Without music playing (none in the chart, none loaded, played out) the notes are
    // judged on the wall clock, never behind what the music played; else they could
    // never be missed and the play would never end.
    const bool playing = heard && KitCheckSoundPlaying(FindHandle(music, "bgm")) == 1;
    if (!playing && !MusicToWaitFor()) {
      const double wallMs =
          static_cast<double>(KitGetNowMicroseconds() - playStartMicros) / 1000.0;
      ms = heard && channelCursor[kMusicChannel] == 1 ? std::max(ms, wallMs) : wallMs;
    }
    const int64_t wholeMs = static_cast<int64_t>(ms);
    judgeTick = chart.GetTickFromTime(static_cast<double>(wholeMs) * playSpeed / 1000.0);
  }

  if (replayMode != 2) {
    for (int lane = 0; lane < laneCount && lane < kLanes; ++lane) {
      const int row = laneKeyRow[lane];
      laneHoldFrames[lane] =
          row >= 0 && row < kKeyRows ? KeyRowHoldFrames(keyRows[row], *inputManager) : 0;
    }
  }
  if (replayMode == 1) StoreReplayFrame();
  if (replayMode == 2) {
    PlayBackReplay();
  } else {
    JudgeFrame();
  }
  if (replayMode == 1) AdvanceReplayFrame();

  if (!midFrame) {
    ++heldEffectFrame;
    if (heldEffectFrame >= static_cast<int32_t>(tapLongEffect.size())) heldEffectFrame = 0;
  }
}

// ---- Message boxes ---------------------------------------------------------------------------

void SceneGame::WatchMessageBoxes() {
  messageBoxDepth = 0;
  gWatchingPlay = this;
  gPlayThread = std::this_thread::get_id();
  KitSetMessageBoxHook(&OnMessageBox, this);
}

void SceneGame::StopWatchingMessageBoxes() {
  if (gWatchingPlay != this) return;
  KitSetMessageBoxHook(nullptr, nullptr);
  gWatchingPlay = nullptr;
}

void SceneGame::HoldForMessageBox() {
  if (messageBoxDepth++ > 0) return;
  heldSinceMicros = KitGetNowMicroseconds();
  const KitHandle bgm = FindHandle(music, "bgm");
  musicHeld = KitCheckSoundPlaying(bgm) == 1;
  if (musicHeld) KitStopSound(bgm);  // keeps the position heard
  const KitHandle movie = FindHandle(movies, "drawMoive");
  movieHeld = moviePresent && KitGetMovieState(movie) == 1;
  if (movieHeld) KitPauseMovie(movie);
}

void SceneGame::ResumeAfterMessageBox() {
  if (messageBoxDepth <= 0 || --messageBoxDepth > 0) return;
  // Both start times move by the time the box was open, so the chart and the
  // music go on from where they stood.
  const int64_t held = KitGetNowMicroseconds() - heldSinceMicros;
  if (playStartMicros != 0) playStartMicros += held;
  if (bgmStartMicros != 0) bgmStartMicros += held;
  if (musicHeld) KitPlaySound(FindHandle(music, "bgm"), KIT_PLAYTYPE_BACK, 0);
  if (movieHeld) KitPlayMovie(FindHandle(movies, "drawMoive"), KIT_PLAYTYPE_BACK, 0);
  musicHeld = false;
  movieHeld = false;
}

bool SceneGame::AllNotesJudged() const {
  // At least: a count past the notes must still end the play.
  return countPFantastic + countFantastic + countGreat + countBad + countMiss >=
         tapNoteCount + longNoteCount;
}
