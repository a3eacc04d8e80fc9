// The envelope every service request travels in: a plaintext of
// "Auth?<auth>|<name>?<value>..." items, AES-256-CBC under the SHA-256 of a
// key text chosen by the kind of request and a fresh IV, posted as a form of
// two fields (anonymous) or three (naming the account). Answers come back as
// a status, a payload encrypted with the request's IV, or sealed whole.
#pragma once
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Cryptography.h"

// Which key text encrypts a request.
enum class ServiceKeyKind {
  kAccount,       // MyKey
  kDateReplaced,  // the date key with its replaced character (AccountLogin)
  kDate,          // the date key as formatted
  kFixed,         // a fixed key text of the request
};

enum class ServiceBodyShape {
  kAnonymous,     // value1=<cipher>&value2=<iv>
  kAccountNamed,  // value1=<AccountID>&value2=<cipher>&value3=<iv>
};

enum class ServiceReplyForm {
  kStatus,   // clear status text
  kPayload,  // status text, or one base64 field encrypted with the request's IV
  kSealed,   // the whole body encrypted with the request's IV
};

// One row of the endpoint table.
struct ServiceEndpoint {
  const char* file;  // "AccountLogin.html"
  ServiceKeyKind key;
  ServiceBodyShape body;
  const std::string* auth;  // null for the handshake (its item is "appid?")
  bool utf8;                // the whole plaintext is sent as UTF-8
  ServiceReplyForm reply;
  const char* replyKey;  // which key opens the answer, for the record
};

// The table, in the service's order.
const std::vector<ServiceEndpoint>& ServiceEndpoints();
// The row of `file`, or null.
const ServiceEndpoint* FindServiceEndpoint(const std::string& file);

namespace ApiEnvelope {

// ---- Key texts (secrets: never logged or shown) ---------------------------------
const std::string& WelcomeKeyText();
const std::string& NameCheckKeyText();
const std::string& AccountReplyKeyText();
const std::string& SaveDataKeyText();

// The date key of local calendar day `now`: the pattern formatted in the C
// locale (numeric conversions only), at most 63 characters; with `replaced`
// the character at the configured position becomes the configured capital
// letter when the text is long enough to have it.
std::string DateKeyText(bool replaced, std::time_t now = std::time(nullptr));
// The same for explicit calendar fields, pattern, position and letter.
std::string FormatDateKey(const std::tm& local, const std::string& pattern, int position,
                          char letter, bool replaced);

// A fresh account key: 16 random bytes as 32 lower-case hex characters.
std::string NewMyKey();

// ---- Values ------------------------------------------------------------------------
// A value can travel inside the plaintext: no '|' and no '?' character (CP932
// text: the trail byte of a double-byte character is no '|').
bool FitsPlaintext(const std::string& value);
// An account ID can also stand as "value1" of a form: no '&', '=', space,
// control character, '|' or '?', and not empty.
bool FitsFormField(const std::string& accountId);
// An IV text from the service: exactly 32 hex digits.
bool IsIvHex(const std::string& text);

// Builds a plaintext item by item; remembers whether every value fits.
class Plaintext {
 public:
  explicit Plaintext(const std::string& auth);  // "Auth?" + auth
  static Plaintext WithFirstItem(const std::string& name, const std::string& value);
  Plaintext& Add(const char* name, const std::string& value);  // "|" + name + "?" + value
  bool Fits() const { return fits_; }
  const std::string& Text() const { return text_; }

 private:
  Plaintext() = default;
  std::string text_;
  bool fits_ = true;
};

// ---- Encryption ----------------------------------------------------------------------
// Encrypts `plain` (CP932; converted to UTF-8 first when `utf8`) under the
// SHA-256 of `keyText` with a fresh IV. Null only when the cipher fails.
std::shared_ptr<Cryptography::Encrypt_AllInOne_Result> Seal(const std::string& plain,
                                                            const std::string& keyText,
                                                            bool utf8 = false);
// Decrypts a base64 text under the SHA-256 of `keyText` and a 32-hex-digit IV.
// Nothing when the IV is not 32 hex digits or the text does not decrypt.
std::optional<std::string> Open(const std::string& cipherBase64, const std::string& keyText,
                                const std::string& ivHex);

// ---- Form bodies -------------------------------------------------------------------------
std::string AnonymousBody(const Cryptography::Encrypt_AllInOne_Result& sealed);
std::string AccountNamedBody(const std::string& accountId,
                             const Cryptography::Encrypt_AllInOne_Result& sealed);

}  // namespace ApiEnvelope

// The connecting animation of the frame services, on or off.
void ShowConnectingAnimation(bool on);
