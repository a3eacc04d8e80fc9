#include "online/MaintenancePage.h"

#include <optional>
#include <vector>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "online/CodePage.h"
#include "online/HttpRequest.h"

std::string MaintenancePageText(const std::string& bytes, const std::string& contentType) {
  const std::string text = BodyToSjis(bytes, contentType);
  std::string shown;
  shown.reserve(text.size());
  // CP932 trail bytes are 0x40 or above, so control bytes are never half a character.
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n')
      shown.push_back('\n');
    else if (c == '\t')
      shown.push_back(' ');
    else if (c >= 0x20 && c != 0x7F)
      shown.push_back(ch);
  }
  return shown;
}

std::string FetchMaintenancePage() {
  HttpRequest request;
  request.SetBodyLimit(HttpRequest::kMaintenancePageLimit);
  request.Get(kMaintenanceUrl, "");
  std::optional<std::vector<unsigned char>> bytes = request.TryResponseBytes();
  if (!bytes) {
    // The notice has cleared its flag already, so this shows that the page
    // cannot be fetched and ends the game.
    DialogHelper::ShowMaintenanceNotice();
  }
  return MaintenancePageText(std::string(bytes->begin(), bytes->end()), request.ContentType());
}
