// The program: start-up in its fixed order, the frame loop (FrameLoop.h), and
// the loader of the first scene change. The benchmarks start the game through
// StartGame as the program does; the tests' headless start-up takes its kit
// step (PrepareKit) and the fonts (app/FontFiles.h), its fixtures making a
// System of their own.
#pragma once

class System;

// Never returns when the kit starts (the exit routine ends the process);
// returns 1 when the kit cannot be started.
int GameMain(int argc, char** argv);

// The start-up up to the frame loop: the scene table handed to System, the
// shared singletons, the log folder, PrepareKit, the kit, System's window,
// the fonts, the service handshake, System::Init and the first scene change
// (to the title, from state 0 and a clear fade). Null when the kit cannot be
// started.
System* StartGame();

// Before KitInit: the kit's settings the game starts it with (its window, the
// archive key and extension) and the settings file read.
void PrepareKit();

// Loader of the first scene change, to the title.
bool StartupToTitleTransition(bool first);
