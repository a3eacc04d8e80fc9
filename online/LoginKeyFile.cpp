#include "online/LoginKeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
// 0, or the error number of the step that failed.
int WriteAtomically(const std::string& hostPath, const std::string& content) {
  std::string temp = hostPath + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return errno;
  int error = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
  size_t done = 0;
  while (error == 0 && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = n < 0 ? errno : EIO;
    else
      done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), hostPath.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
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

bool SaveData::SaveLoginKey() {
  const std::string text = MakeLoginKeyText(AccountID, Pass);
  const std::string hostPath = KitHostPath(LoginKeyPath());
  if (text.empty()) {
    KitLogAddFormat("*** LoginKey: could not encrypt the login for %s ***", hostPath.c_str());
    return false;
  }
  // A fresh home may not have the data folder itself yet.
  KitMakeDirectoryPath(KitGetAppDataFolder().c_str());
  KitMakeDirectory(ProductFolder().c_str());
  KitMakeDirectory(GameFolder().c_str());
  const int error = WriteAtomically(hostPath, text);
  if (error == 0) return true;
  KitLogAddFormat("*** LoginKey: could not write %s: %s ***", hostPath.c_str(),
                  std::strerror(error));
  return false;
}
