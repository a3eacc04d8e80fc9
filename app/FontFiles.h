// The game's private fonts, registered at start-up and taken away at exit.
#pragma once

// In the order they are registered.
extern const char* const kFontFiles[4];

// Registers them with the kit (after KitInit), in their order, up to the
// first the kit cannot register: that one's path, or null when it took all.
const char* RegisterFontFiles();
