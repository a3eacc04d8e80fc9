// Start-up and shut-down hooks between the kit modules.
#pragma once
#include <cstdint>

namespace kit::font {
bool Init();
void Shutdown();
}

namespace kit::sound {
// driver: null picks SDL's default, falling back to "dummy" when no device opens.
// On the virtual clock no device is opened: the mixer follows the clock.
bool Init(const char* driver);
void Shutdown();
}

namespace kit::core {
// Windows-style answer for a box in a headless run, or 0 to show a real box.
int ScriptedMessageBoxAnswer(unsigned style);
// The platform shows real boxes through this hook (SDL); null before KitInit.
using MessageBoxBackend = int (*)(void* owner, const char* utf8Text, const char* utf8Caption,
                                  unsigned style);
void SetMessageBoxBackend(MessageBoxBackend backend);
// Called with the new time each time the virtual clock moves (the mixer uses it).
using ClockListener = void (*)(int64_t nowMicros);
void SetClockListener(ClockListener listener);
// The core's part of KitHarnessReset: the queued message-box answers, the
// boxes and shell opens recorded, and whether boxes are scripted (back to
// what LUMAVALE_HEADLESS says).
void ResetHarness();
}
