// The program: start-up in its fixed order, the frame loop (FrameLoop.h), and
// the loader of the first scene change.
#pragma once
#include "app/FontFiles.h"

// Never returns when the kit starts (the exit routine ends the process);
// returns 1 when the kit cannot be started.
int GameMain(int argc, char** argv);

class System;

// Sets the first scene change going (after System::Init).
void BeginFirstSceneChange(System* system);

// Loader of the first scene change, to the title.
bool StartupToTitleTransition(bool first);
