// The play scene's side of the replays: recording and playback inside the
// judge pass (members of SceneGame, in ReplayScene.cpp) and the writing of
// the replay files when a play hands over to the result.
#pragma once
#include <cstdint>
#include <string>

class SceneGame;

// Writes "_newest.rep" for the play just recorded and, when the score
// reaches the previous best and the play was no auto play, "_hiscore.rep"
// with the same fields. Returns the frames text of the score registration
// (frames ciphertext + "," + IV), "" when nothing could be written.
std::string WritePlayReplay(const SceneGame& game, const std::string& accountId, int32_t score);
