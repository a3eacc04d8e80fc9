/*
 * Builds one button per layout rectangle, then each frame passes clicks to the control and lights
 * the button whose index the control returns. The control holds the choice; the selected flags are
 * only a copy, rewritten on each Update.
 */
#include "frontend/ButtonGroup.h"

#include <utility>

#include "app/InputManager.h"
#include "frontend/SettingLayoutFile.h"
#include "kit/KitGraphics.h"
#include "kit/KitSound.h"

ButtonGroup::ButtonGroup(std::string layoutPath, std::shared_ptr<ISettingButtonContorl> control,
                         KitHandle highlightImage, KitHandle clickSound)
    : control(std::move(control)), clickSound(clickSound) {
  for (const SettingLayoutRect& rect : SettingLayoutFile::Read(layoutPath)) {
    auto part = std::make_shared<ButtonParts>();
    part->x1 = rect.x1;
    part->y1 = rect.y1;
    part->x2 = rect.x2;
    part->y2 = rect.y2;
    part->selected = true;
    part->highlightImage = highlightImage;
    parts.push_back(std::move(part));
  }
}

void ButtonGroup::Update() {
  InputManager* input = Singleton<InputManager>::get();
  for (size_t i = 0; i < parts.size(); ++i) {
    const ButtonParts& part = *parts[i];
    // Rectangles are tested independently, so where two overlap both indexes reach the control,
    // the later one last.
    if (!input->IsMouseIn(part.x1, part.y1, part.x2, part.y2, kScopeSetting)) continue;
    control->SetValue(static_cast<int>(i));
    if (clickSound != 0) KitPlaySound(clickSound, KIT_PLAYTYPE_BACK, 1);
  }

  // Read after the clicks, so a new choice lights up in the same frame. A value matching no index,
  // such as -1, lights nothing.
  const int current = control->GetValue();
  for (size_t i = 0; i < parts.size(); ++i) {
    ButtonParts& part = *parts[i];
    part.selected = static_cast<int>(i) == current;
    if (!part.selected || part.highlightImage == 0 || part.highlightImage == -1) continue;
    // Source and target corners are equal: a button from (100, 40) to (180, 70) copies the 80x30
    // area at (100, 40) of the page onto the same spot.
    KitDrawImageRect(part.x1, part.y1, part.x1, part.y1, part.x2 - part.x1, part.y2 - part.y1,
                     part.highlightImage, 1);
  }
}
