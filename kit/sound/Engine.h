// The audio device (or the virtual clock's null sink) behind the mixer, as
// the sound handles see it.
#pragma once
#include <cstdint>
#include <memory>

#include "kit/sound/Voice.h"

namespace kit::sound {

// True between a successful Init and Shutdown.
bool EngineRunning();
int EngineDeviceRate();
// Hands a voice to the mixer (and its stream to the worker).
void EngineStart(const std::shared_ptr<Voice>& voice);
// Frees voices the mixer has finished with.
void EngineCollect();
// The device frame being heard now: exact on the virtual clock, interpolated
// between callbacks on a device.
double EngineHeardFrame();
// Wakes the stream worker (after a seek).
void EngineWakeStreams();

}  // namespace kit::sound
