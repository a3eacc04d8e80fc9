#include "kit/sound/Engine.h"

#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "kit/internal/SoundTest.h"
#include "kit/internal/Subsystems.h"
#include "kit/sound/Mixer.h"

namespace kit::sound {
namespace {

constexpr int kVirtualRate = 48000;

struct Engine {
  std::mutex lifecycle;
  std::atomic<bool> running{false};
  std::atomic<bool> isVirtual{false};
  Mixer mixer;
  DeviceClock clock;
  SDL_AudioDeviceID device = 0;
  int bufferFrames = 0;
  std::string driver;
  std::unique_ptr<StreamWorker> worker;

  // Virtual clock: the null sink.
  std::mutex virtualMutex;
  int64_t virtualBase = 0;
  std::vector<float> chunk = std::vector<float>(Mixer::kChunkFrames * 2);
  std::mutex captureMutex;
  bool capturing = false;
  std::vector<float> capture;

  // Real device, for the tests that must tell a late device from a late
  // position: when the latest callbacks came, and the thread they came on.
  static constexpr size_t kKeptCallbacks = 4096;
  std::array<std::atomic<double>, kKeptCallbacks> callbackTimes{};
  std::atomic<uint64_t> callbacks{0};
  std::atomic<int> audioThread{0};
};

Engine& E() {
  static Engine* e = new Engine();  // the audio thread may outlive static destruction
  return *e;
}

// CLOCK_MONOTONIC, like the kit's own clock.
double NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) * 1e-3;
}

void AudioCallback(void*, Uint8* stream, int len) {
  Engine& e = E();
  const int frames = len / static_cast<int>(2 * sizeof(float));
  const double now = NowMicros();
  e.clock.OnCallback(e.mixer.deviceFrames(), frames, e.mixer.deviceRate(), now);
  e.mixer.Render(reinterpret_cast<float*>(stream), frames);
  const uint64_t n = e.callbacks.load(std::memory_order_relaxed);
  if (n == 0) e.audioThread.store(static_cast<int>(gettid()), std::memory_order_relaxed);
  e.callbackTimes[n % Engine::kKeptCallbacks].store(now, std::memory_order_relaxed);
  e.callbacks.store(n + 1, std::memory_order_release);
}

// Virtual clock: mixes `frames` frames into the null sink; virtualMutex held.
void MixVirtual(Engine& e, int64_t frames) {
  while (frames > 0) {
    const int n = static_cast<int>(std::min<int64_t>(frames, Mixer::kChunkFrames));
    e.mixer.Render(e.chunk.data(), n);
    {
      std::lock_guard<std::mutex> lock(e.captureMutex);
      if (e.capturing) e.capture.insert(e.capture.end(), e.chunk.begin(), e.chunk.begin() + 2 * n);
    }
    frames -= n;
  }
}

// Mixes exactly the frames that the clock's move covers, so positions, ends
// and loops follow the virtual time as they would follow a device.
void OnVirtualClock(int64_t nowMicros) {
  Engine& e = E();
  std::lock_guard<std::mutex> lock(e.virtualMutex);
  if (!e.running || !e.isVirtual) return;
  const int64_t elapsed = nowMicros - e.virtualBase;
  if (elapsed <= 0) return;
  const int64_t target = elapsed * kVirtualRate / 1000000;
  MixVirtual(e, target - e.mixer.deviceFrames());
}

bool OpenDevice(Engine& e, const char* driver) {
  const bool named = driver && *driver;
  if (named) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
  const int rc = SDL_InitSubSystem(SDL_INIT_AUDIO);
  if (named) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (rc != 0) {
    KitLogAddFormat("sound: audio driver %s not available: %s", named ? driver : "(default)",
                    SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  // 10 ms buffers. The dummy driver sleeps whole milliseconds per buffer, so
  // a buffer of whole milliseconds keeps it running at its nominal rate.
  want.samples = 480;
  want.callback = AudioCallback;
  // No changes allowed: SDL 2.26 rounds a changed buffer size up to a power
  // of two for the callback without growing the buffer it hands over. A
  // device at another rate gets SDL's conversion.
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0 || have.freq < 8000 || have.freq > 384000) {
    KitLogAddFormat("sound: no audio device on %s: %s", SDL_GetCurrentAudioDriver()
                    ? SDL_GetCurrentAudioDriver() : "(none)", SDL_GetError());
    if (dev != 0) SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  e.device = dev;
  e.bufferFrames = have.samples;
  e.driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
  e.mixer.Configure(have.freq, false);
  // The disk and dummy drivers write each buffer when it is mixed and then wait
  // as long as it plays: what they have is what is heard. Other devices keep
  // about one buffer more queued behind the one playing (SDL gives no figure).
  const bool writesWhatIsHeard = e.driver == "disk" || e.driver == "dummy";
  e.clock.Reset(writesWhatIsHeard ? 0 : have.samples);
  e.callbacks.store(0, std::memory_order_relaxed);
  e.audioThread.store(0, std::memory_order_relaxed);
  return true;
}

}  // namespace

bool Init(const char* driver) {
  Engine& e = E();
  std::lock_guard<std::mutex> lock(e.lifecycle);
  if (e.running) return true;
  if (KitHarnessVirtualClock()) {
    {
      std::lock_guard<std::mutex> vlock(e.virtualMutex);
      e.mixer.Configure(kVirtualRate, true);
      e.virtualBase = KitGetNowMicroseconds();
      e.bufferFrames = Mixer::kChunkFrames;
      e.driver.clear();
      e.isVirtual = true;
      e.running = true;
    }
    kit::core::SetClockListener(&OnVirtualClock);
    return true;
  }
  if (!OpenDevice(e, driver) && !OpenDevice(e, "dummy")) return false;
  e.worker = std::make_unique<StreamWorker>();
  e.isVirtual = false;
  e.running = true;
  SDL_PauseAudioDevice(e.device, 0);
  return true;
}

void Shutdown() {
  Engine& e = E();
  std::lock_guard<std::mutex> lock(e.lifecycle);
  if (!e.running) return;
  if (e.isVirtual) {
    kit::core::SetClockListener(nullptr);
    std::lock_guard<std::mutex> vlock(e.virtualMutex);
    e.running = false;
  } else {
    SDL_CloseAudioDevice(e.device);  // waits for the audio thread
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    e.device = 0;
    e.running = false;
  }
  e.mixer.DropAll();
  e.worker.reset();
  e.isVirtual = false;
}

bool EngineRunning() { return E().running; }
int EngineDeviceRate() { return E().mixer.deviceRate(); }

void EngineStart(const std::shared_ptr<Voice>& voice) {
  Engine& e = E();
  e.mixer.Add(voice);
  if (voice->stream && e.worker) e.worker->Add(voice->stream);
}

void EngineCollect() { E().mixer.CollectRetired(); }

double EngineHeardFrame() {
  Engine& e = E();
  if (e.isVirtual) return static_cast<double>(e.mixer.deviceFrames());
  return e.clock.Heard(NowMicros());
}

void EngineWakeStreams() {
  Engine& e = E();
  if (e.worker) e.worker->Wake();
}

namespace test {

void SetCapture(bool on) {
  Engine& e = E();
  std::lock_guard<std::mutex> lock(e.captureMutex);
  e.capturing = on;
  if (on) e.capture.clear();
}

std::vector<float> TakeCapture() {
  Engine& e = E();
  std::lock_guard<std::mutex> lock(e.captureMutex);
  std::vector<float> out;
  out.swap(e.capture);
  return out;
}

int DeviceRate() { return E().running ? E().mixer.deviceRate() : 0; }
int BufferFrames() { return E().running ? E().bufferFrames : 0; }
int64_t DeviceFrames() { return E().mixer.deviceFrames(); }

void MixFrames(int frames) {
  Engine& e = E();
  std::lock_guard<std::mutex> lock(e.virtualMutex);
  if (e.running && e.isVirtual) MixVirtual(e, frames);
}

int64_t StreamUnderruns() { return E().mixer.underruns(); }
std::string DriverName() { return E().driver; }

uint64_t Callbacks() { return E().callbacks.load(std::memory_order_acquire); }

std::vector<int64_t> CallbackTimes() {
  Engine& e = E();
  const double shift = static_cast<double>(KitGetNowMicroseconds()) - NowMicros();
  const uint64_t n = e.callbacks.load(std::memory_order_acquire);
  std::vector<int64_t> out;
  // The oldest kept may be overwritten while they are read: leave some out.
  const uint64_t kept = Engine::kKeptCallbacks - 64;
  for (uint64_t i = n > kept ? n - kept : 0; i < n; ++i)
    out.push_back(std::llround(e.callbackTimes[i % Engine::kKeptCallbacks].load(
                                   std::memory_order_relaxed) + shift));
  return out;
}

int AudioThreadId() { return E().audioThread.load(std::memory_order_relaxed); }

int64_t LiveVoices() {
  E().mixer.CollectRetired();
  return Voice::Alive().load(std::memory_order_relaxed);
}

std::vector<std::pair<int64_t, int64_t>> ClockHolds() {
  // The engine's clock and the kit's are both monotonic, from other origins.
  const double shift = static_cast<double>(KitGetNowMicroseconds()) - NowMicros();
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const DeviceClock::Hold& h : E().clock.Holds())
    out.emplace_back(std::llround(h.fromMicros + shift), std::llround(h.toMicros + shift));
  return out;
}

}  // namespace test
}  // namespace kit::sound
