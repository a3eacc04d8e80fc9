// The service's maintenance page, fetched for the maintenance notice.
#pragma once
#include <string>

// GETs kMaintenanceUrl (HTTPS, checked like every request), reads at most
// HttpRequest::kMaintenancePageLimit bytes and returns them as CP932 text
// without control characters (line breaks kept). When no page comes, the
// notice's own "cannot fetch" box ends the game.
std::string FetchMaintenancePage();

// The page text as the notice shows it: CP932, control characters other than
// line feeds removed (carriage returns dropped, tabs become spaces).
std::string MaintenancePageText(const std::string& bytes, const std::string& contentType);
