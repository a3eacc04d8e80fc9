/*
 * Keeps one login on disk as encrypted text and reads it back for the automatic login. Saving
 * joins ID and password with a comma, seals them under the fixed pass phrase and writes the IV
 * line before the cipher line. Reading takes the same steps backwards, so the line order and the
 * comma form a format that both sides must keep. A failed read comes back as an empty list, a
 * failed save as false with a log line.
 */
#include "online/LoginKeyFile.h"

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
  // The && keeps the reads in file order, IV first. The outcome is stored rather than returned at
  // once so that the handle is released either way.
  const bool twoLines =
      KitFileGets(iv, kLineBuffer, file) >= 0 && KitFileGets(cipher, kLineBuffer, file) >= 0;
  KitDeleteHandle(file);
  if (!twoLines) return {};
  std::optional<std::string> plain = ApiEnvelope::Open(cipher, kLoginKeyPassphrase, iv);
  if (!plain) return {};
  std::vector<std::string> fields = Split(*plain, ',');
  // A comma inside the password gives extra fields: "id,a,b" comes back as id, a and b, and the
  // caller has to join the tail again.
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
  // The product folder comes first because the game folder lies inside it. Neither result is
  // checked here; a missing folder shows up as a failed write below.
  KitMakeDirectory(ProductFolder().c_str());
  KitMakeDirectory(GameFolder().c_str());
  // Only the user may read it.
  if (KitWriteFileAtomically(hostPath, text.data(), text.size(), 0600)) return true;
  KitLogAddFormat("*** LoginKey: could not write %s: %s ***", hostPath.c_str(),
                  std::strerror(errno));
  return false;
}
