// The settings window's slider controls: each reads its setting from Config
// and writes it back through Config's setters.
#include <cmath>

#include "app/Config.h"
#include "frontend/BGMVolumeControl.h"
#include "frontend/BarWidthControl.h"
#include "frontend/DelayTimingControl.h"
#include "frontend/SEVolumeControl.h"
#include "frontend/SkinControl.h"

namespace {

Config* Settings() { return Singleton<Config>::get(); }

}  // namespace

int BGMVolumeControl::GetValue() { return Settings()->bgm; }
void BGMVolumeControl::SetValue(int value) { Settings()->SetBgmVolume(value); }

int SEVolumeControl::GetValue() { return Settings()->se; }
void SEVolumeControl::SetValue(int value) { Settings()->SetSeVolume(value); }

int SkinControl::GetValue() { return Settings()->skin; }
void SkinControl::SetValue(int value) { Settings()->SetSkin(value); }

int BarWidthControl::GetValue() { return static_cast<int>(Settings()->barWidth * 0.1); }
void BarWidthControl::SetValue(int value) {
  Settings()->SetBarWidth(static_cast<int>(value / 0.1));
}

// Rounded, not truncated: 0.29 / 0.01 is 28.99..., and the slider would show 28
// for the 29 just chosen.
int DelayTimingControl::GetValue() {
  return static_cast<int>(std::lround(Settings()->delaytiming / 0.01));
}
// Clamped to -1.0..1.0 and written as [system] delaytiming ("0.05" for 5).
void DelayTimingControl::SetValue(int value) { Settings()->SetDelayTiming(value * 0.01); }
