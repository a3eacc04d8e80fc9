// The program: start-up in its fixed order, the frame loop, and the loader of
// the first scene change.
#pragma once

// Never returns when the kit starts (the exit routine ends the process);
// returns 1 when the kit cannot be started.
int GameMain(int argc, char** argv);

// Loader of the first scene change, to the title.
bool StartupToTitleTransition(bool first);

// The four private fonts, registered in this order at start-up.
extern const char* const kFontFiles[4];
