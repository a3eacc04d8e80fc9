#include "app/ArchiveKey.h"

#include <string>

#include "BuildSettings.h"

std::string BuildArchiveKeyString() {
  // volatile keeps the compiler from folding the parts into one constant text
  volatile double parts[] = {LUMAVALE_ARCHIVE_KEY_EXPR1, LUMAVALE_ARCHIVE_KEY_EXPR2,
                             LUMAVALE_ARCHIVE_KEY_EXPR3};
  std::string key;
  for (double part : parts) key += std::to_string(static_cast<long long>(part));
  return key;
}
