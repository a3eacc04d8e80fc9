// Pages of the web site (terms of use, account settings, a song's link) in the
// desktop's browser, and what the player is told when no browser comes up.
#pragma once
#include <string>

// Opens `address` in the browser. When no browser comes up, a warning box
// names the page as `shown` (the address, or the address without the
// one-time token it carries) and so does the log. 0 opened; -1 not an http(s)
// address (nothing shown); -2 no browser came up.
int OpenWebPage(const std::string& address, const std::string& shown);
inline int OpenWebPage(const std::string& address) { return OpenWebPage(address, address); }
