// INI files with the Windows profile semantics.
#include "kit/KitFile.h"

int KitIniGetString(const char* section, const char* key, const char* defaultValue, char* out,
                    int outSize, const char* file) {
  if (out && outSize > 0) out[0] = '\0';
  return 0;
}
int KitIniGetInt(const char* section, const char* key, int defaultValue, const char* file) {
  return defaultValue;
}
int KitIniWriteString(const char* section, const char* key, const char* value, const char* file) {
  return 0;
}
