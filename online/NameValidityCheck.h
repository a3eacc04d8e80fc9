// Asks the service whether a player name may be used; waits on the spot.
#pragma once
#include <string>

// True when the service accepts `name` (CP932). A refused name shows the
// service's reason as a warning and gives false; fatal answers end the game.
bool NameValidityCheck(std::string name);
