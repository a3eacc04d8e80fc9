// Test and benchmark hooks into the sound module's mixer.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit::sound::test {

// On the virtual clock: while on, every mixed frame is kept (interleaved
// float stereo at the device rate). Turning it on clears what was kept.
void SetCapture(bool on);
std::vector<float> TakeCapture();
// Device rate, 0 when the mixer is not running.
int DeviceRate();
// Frames per audio callback (the virtual clock mixes in chunks of up to 1024).
int BufferFrames();
// Device frames mixed since Init.
int64_t DeviceFrames();
// Mixes `frames` frames at once into the sink (virtual clock only; positions
// then run ahead of the clock). For benchmarks.
void MixFrames(int frames);
// Chunks in which a streamed voice waited for its decoder.
int64_t StreamUnderruns();
// Real device: the stretches of the kit's clock (KitGetNowMicroseconds) in
// which the heard position stood still because a callback came late, oldest
// first, [from, to]. Empty on the virtual clock.
std::vector<std::pair<int64_t, int64_t>> ClockHolds();
// Real device: the audio callbacks since Init; the kit-clock times of the
// latest (some 4000), oldest first; the thread they run on (0 before the
// first). 0 and empty on the virtual clock.
uint64_t Callbacks();
std::vector<int64_t> CallbackTimes();
int AudioThreadId();
// Frees the voices the mixer has let go of, then counts the voices not yet
// freed (playing, stopping, or waiting to be freed).
int64_t LiveVoices();
// The SDL driver in use ("" on the virtual clock).
std::string DriverName();

}  // namespace kit::sound::test
