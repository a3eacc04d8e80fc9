// The settings window's frame and slide. The pages and their controls are
// added on top of this: until then the window rises as an empty panel and
// closes with F2 or Esc.
#include "frontend/SettingWindow.h"

#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "kit/Kit.h"

namespace {

constexpr int kKeyEscape = 1;
constexpr int kKeyF2 = 60;

}  // namespace

SettingWindow::SettingWindow() {
  // The window plays its sounds through SoundEx, which therefore outlives it
  // (and System, which owns the window) at exit.
  Singleton<SoundEx>::get();
}

SettingWindow::~SettingWindow() = default;

void SettingWindow::Update() {
  if (!open && slidePosition == 0) return;
  InputManager* input = Singleton<InputManager>::get();
  Singleton<SoundEx>::get()->Update();

  if ((input->GetKey(kKeyF2, kScopeSetting) > 0 || input->GetKey(kKeyEscape, kScopeSetting) > 0) &&
      slidePosition == slideSteps) {
    open = false;
    input->mode = savedInputMode;
  }

  if (open) {
    if (slidePosition < slideSteps) ++slidePosition;
  } else if (slidePosition > 0) {
    --slidePosition;
  }
  const int top = slideDistance - (slideDistance / slideSteps) * slidePosition;
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, 230);
  KitDrawBox(0, top, 1280, top + slideDistance, KitGetColor(24, 28, 48), 1);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
}
