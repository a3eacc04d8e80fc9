// The loaders of the two changes that leave the play scene: back to song
// selection (Esc) and on to the result, which first registers the score and
// saves the account when the play was neither auto play nor a replay.
#pragma once
#include <cstdint>

class IScene;

bool GameToSelectTransition(bool first);
bool GameToResultTransition(bool first);

// Step of the change to the result: 1 registration sent, 2 registration done
// (or skipped), 3 save sent, 99 registration to be sent again.
extern int32_t GameToResultState;

// The body of both changes back to song selection, from the play scene and
// from the result: leaves `from`, gives its resources up when `releases` says
// so for the memory mode, loads the selection's unless they are still loaded,
// and enters it once the kit's loads are done. `entered` is the loader's own.
bool ChangeToSelect(bool first, IScene* from, bool (*releases)(int memoryMode), bool* entered);
