// Headless and scripted runs: what tests and CI use to drive the real game.
// Environment: LUMAVALE_HEADLESS=1 (offscreen video, dummy audio),
// LUMAVALE_VIRTUAL_CLOCK=1, LUMAVALE_SCRIPT=<file> (see kit/platform/Script.cpp
// for the line format). Message-box answers and the clock live in kit/core,
// input injection and frame dumps in kit/platform.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/KitTypes.h"

// ---- Clock (core) ----
void KitHarnessUseVirtualClock(bool on);
bool KitHarnessVirtualClock();
// Moves the virtual clock (and the mixer with it).
void KitHarnessAdvanceClock(int64_t microseconds);

// ---- Work on other threads (core) ----
// On the virtual clock a frame counts only once the work it started is done,
// however fast the threads behind it run: KitScreenFlip first waits for the
// background loads and for all work begun here and not yet ended. The game
// marks work it starts on threads of its own (a service request, the update
// check); begin and end in pairs, from any thread. Work must not wait for
// the game thread.
void KitHarnessBeginWork();
void KitHarnessEndWork();
// Waits until no background load and no begun work is left.
void KitHarnessWaitForWork();
// Background loads and begun work not yet done.
int KitHarnessPendingWork();
// A test that itself holds such work back (a stand-in updater waiting for the
// test's word) turns the flip's wait off meanwhile; on by default.
void KitHarnessSetFlipWaitsForWork(bool on);
bool KitHarnessFlipWaitsForWork();

// ---- Message boxes (core) ----
struct KitMessageBoxRecord {
  std::string text;     // CP932
  std::string caption;  // CP932
  unsigned style;
  int answer;
};
// Answers for the next boxes, in order (KIT_IDYES, KIT_IDNO, KIT_IDOK); the
// box stays open `holdMs` before it is answered (KitWait: on the virtual
// clock the time moves on by as much).
void KitHarnessQueueMessageBoxAnswer(int answer, int holdMs = 0);
std::vector<KitMessageBoxRecord> KitHarnessMessageBoxes();
void KitHarnessClearMessageBoxes();
// When set, boxes never reach the screen (also implied by headless runs).
void KitHarnessSetScriptedMessageBoxes(bool on);

// ---- Shell and processes (core) ----
// In headless runs KitShellOpen records the target here (and starts a browser only
// when LUMAVALE_OPEN_COMMAND names the program).
std::vector<std::string> KitHarnessShellOpens();

// ---- Video/input (platform) ----
void KitHarnessSetHeadless(bool on);
bool KitHarnessHeadless();
// Frames shown so far (KitScreenFlip calls).
int KitHarnessFrameNumber();
// Times the allocator's free pages were given back (KitReturnFreedMemory).
int64_t KitHarnessFreedMemoryReturns();
// Waits until what was handed to the thread that gives freed memory back is given back.
void KitHarnessWaitFreedMemoryGivenBack();
// Scripted events, applied when the event pump runs during frame `frame`
// (the frame that KitScreenFlip number `frame` ends). Positions are back-buffer pixels.
void KitHarnessKey(int frame, int code, bool down);
void KitHarnessMouseMove(int frame, int x, int y);
void KitHarnessMouseButton(int frame, int button, bool down);  // button bit 1/2/4
void KitHarnessWheel(int frame, int notches);
void KitHarnessTouch(int frame, int id, int x, int y, bool down);  // down false ends it
void KitHarnessText(int frame, const std::string& cp932Text);     // typed into the active entry
void KitHarnessCloseWindow(int frame);
// Holds up the frame loop `ms` at the event pump of frame `frame` (KitWait:
// on the virtual clock the time moves on by as much).
void KitHarnessStall(int frame, int ms);
// Saves the back buffer as PNG right after flip number `frame`.
void KitHarnessDumpFrame(int frame, const std::string& path);
// Called after every flip with the frame number (tests inspect state there).
void KitHarnessOnFrame(std::function<void(int frame)> callback);
// Reads a script file; false when it cannot be read or has a bad line.
bool KitHarnessLoadScript(const std::string& path, std::string* error);
// Forgets all scripted events, callbacks and counters, the queued
// message-box answers and the boxes and shell opens recorded; whether boxes
// are scripted is LUMAVALE_HEADLESS's again.
void KitHarnessReset();
