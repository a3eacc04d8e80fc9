// The temporary files of the game's own atomic writes that a run killed half
// way leaves behind, removed at start-up.
#pragma once

// Sweeps the folders the game writes to: the working folder (screenshots, the
// updater copies), config, Replay and the game's application-data folder.
// Only the temporary names of our own writes are touched: the kit's
// "<file>.tmp-XXXXXX" beside each file of ours (a screenshot, Update.exe,
// Update.bat, system.ini, a replay, a kept play, login.key, each by the name
// the game gives it), and those of earlier versions (a replay's
// "<name>.rep.<pid>.tmp" of a process no longer running, "login.key.XXXXXX",
// the updater copies' "Update.exe.XXXXXX" and "Update.bat.XXXXXX"). One that
// a live writer holds (another game on the same folders) stays. Returns how
// many files were removed.
int RemoveLeftoverTempFiles();
