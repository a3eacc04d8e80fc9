#include "app/TouchKeyboard.h"

#include "kit/KitCore.h"

void ShowTouchKeyboard() {
  if (!KitIsTabletMode()) return;
  // The desktop's own keyboard already follows the kit's text entry, which
  // asks for text input (and so for the on-screen keyboard) while an entry is
  // active; toggling it here as well would hide it again.
  KitLogAdd("touch keyboard: tablet mode, the on-screen keyboard follows the text entry\n");
}
