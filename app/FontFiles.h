// The game's private fonts, registered at start-up and taken away at exit.
#pragma once

// In the order they are registered.
extern const char* const kFontFiles[4];
