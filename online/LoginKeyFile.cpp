#include "online/LoginKeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/Constants.h"
#include "app/Cryptography.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "online/ApiEnvelope.h"
#include "online/SaveData.h"

namespace {

constexpr int kLineBuffer = 500;

std::string ProductFolder() { return KitGetAppDataFolder() + kAppDataFolder; }
std::string GameFolder() { return ProductFolder() + "\\" + kGameFolderName; }

// Writes `content` beside `hostPath` in a new file only the user can read,
// then puts it in place in one step: a reader sees the old file or the new one.
bool WriteAtomically(const std::string& hostPath, const std::string& content) {
  std::string temp = hostPath + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), hostPath.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string LoginKeyPath() { return GameFolder() + "\\login.key"; }

std::string MakeLoginKeyText(const std::string& accountId, const std::string& password) {
  auto sealed = ApiEnvelope::Seal(accountId + "," + password, kLoginKeyPassphrase);
  if (!sealed) return {};
  return sealed->ivHex + "\r\n" + sealed->cipherBase64;
}

std::vector<std::string> ReadLoginKey() {
  const std::string path = LoginKeyPath();
  KitHandle file = KitFileOpen(path.c_str(), 0);
  if (file == 0 || file == -1) return {};
  char iv[kLineBuffer] = {};
  char cipher[kLineBuffer] = {};
  const bool twoLines =
      KitFileGets(iv, kLineBuffer, file) >= 0 && KitFileGets(cipher, kLineBuffer, file) >= 0;
  KitDeleteHandle(file);
  if (!twoLines) return {};
  std::optional<std::string> plain = ApiEnvelope::Open(cipher, kLoginKeyPassphrase, iv);
  if (!plain) return {};
  std::vector<std::string> fields = Split(*plain, ',');
  if (fields.size() < 2 || fields[0].empty()) return {};
  return fields;
}

void SaveData::SaveLoginKey() {
  const std::string text = MakeLoginKeyText(AccountID, Pass);
  if (text.empty()) return;
  KitMakeDirectory(ProductFolder().c_str());
  KitMakeDirectory(GameFolder().c_str());
  // Nothing is reported: without a file the next start offers the login menu.
  WriteAtomically(KitHostPath(LoginKeyPath()), text);
}
