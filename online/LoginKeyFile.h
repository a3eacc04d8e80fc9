// The auto-login file login.key: the last account's ID and password,
// encrypted under the SHA-256 of the login-file pass phrase, in the user's
// application-data folder. SaveData::SaveLoginKey writes it.
#pragma once
#include <string>
#include <vector>

// Game path of the file: <application data>\Lumavale\game\login.key.
std::string LoginKeyPath();
// The decrypted text split at ',': field 1 the account ID, field 2 the
// password (more fields when they held ','). Empty when there are no
// credentials: no file, a file shorter than two lines, a bad IV line, a text
// that does not decrypt, or fewer than two fields with an empty ID.
std::vector<std::string> ReadLoginKey();
// The file's two lines for `accountId` and `password` under a fresh IV:
// 32 hex digits, CR LF, base64. Empty when the cipher fails.
std::string MakeLoginKeyText(const std::string& accountId, const std::string& password);
