// The loaders of the two changes that leave the play scene: back to song
// selection (Esc) and on to the result, which first registers the score and
// saves the account when the play was neither auto play nor a replay.
#pragma once
#include <cstdint>

bool GameToSelectTransition(bool first);
bool GameToResultTransition(bool first);

// Step of the change to the result: 1 registration sent, 2 registration done
// (or skipped), 3 save sent, 99 registration to be sent again.
extern int32_t GameToResultState;
