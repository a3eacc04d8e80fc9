#include "app/FontFiles.h"

#include "kit/KitFont.h"

// Kept apart from the start-up code so the exit routine can name the fonts
// without pulling in the scenes.
const char* const kFontFiles[4] = {
    "font\\ラノベPOP.otf",
    "font\\GN-Kin-iro_SansSerif.ttf",
    "font\\DSEG7ClassicMini-Regular.ttf",
    "font\\DSEG14ClassicMini-Regular.ttf",
};

const char* RegisterFontFiles() {
  for (const char* path : kFontFiles) {
    if (KitAddFontResource(path) <= 0) return path;
    KitBroadcastFontChange();
  }
  return nullptr;
}
