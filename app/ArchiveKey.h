// The key text of the game's kpd archives. It is assembled at run time from
// numeric build settings and never stored whole, logged or shown.
#pragma once
#include <string>

std::string BuildArchiveKeyString();
