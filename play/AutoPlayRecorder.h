// The replay of an auto play. The auto player presses no keys: it judges
// every note that has come due, several in one pass if need be, and keeps a
// lane's long note held while it taps other notes of that lane. A watched
// replay goes through the player's judgement, which takes one press per lane
// and frame. So each note the auto player judged is recorded at the note's
// own tick, one per lane and frame: a press (the lane recorded as 1, which
// playback takes as a fresh press even where the lane was down before) or the
// release of a long note; and nothing is recorded past a long-note event that
// is due but not yet judged (the auto player takes one per lane and pass).
#pragma once
#include <array>
#include <cstdint>

#include "play/replay/ReplayFrame.h"

class CBmsPro;

class AutoPlayRecorder {
 public:
  static constexpr int kLanes = 5;

  // The lane channels of the play: taps on 0x11 + offset, long notes on 0x51 + offset.
  struct Lanes {
    const CBmsPro* chart;
    const int32_t* channelCursor;  // per channel the first event not yet passed
    const int32_t* channelOffset;  // per lane
    int count;
  };

  // A new recording (a play entered or restarted).
  void Reset();
  // Before the auto player's judgement of a pass.
  void BeforePass(const Lanes& lanes);
  // After it: writes the pass's frames into frames[index..capacity - 1] and
  // returns how many it wrote (at least one while there is room).
  int AfterPass(const Lanes& lanes, int32_t judgeTick, ReplayFrame* frames, int index,
                int capacity);

 private:
  enum class Kind : uint8_t { Tap, Start, End };
  struct Press {
    int32_t tick;
    int8_t lane;
    Kind kind;
  };
  // Presses waiting for a due long-note event of another lane; a pass after a
  // long stall may queue many.
  static constexpr int kQueueCapacity = 4096;

  void Queue(const Press& press);
  void OpenFrame(int32_t tick);
  void CloseFrame(ReplayFrame* frames, int index, int capacity, int* written);

  std::array<int32_t, kLanes> tapCursor_{};
  std::array<int32_t, kLanes> longCursor_{};
  std::array<Press, kQueueCapacity> queue_{};
  int queued_ = 0;
  // Lane states of the last frame written, and the long notes held there.
  std::array<int32_t, kLanes> value_{};
  std::array<uint8_t, kLanes> holding_{};
  int32_t lastTick_ = 0;
  ReplayFrame frame_{};
  std::array<uint8_t, kLanes> acted_{};
  bool open_ = false;
};
