/*
 * Builds and opens the encrypted messages exchanged with the online service. A caller looks up the
 * endpoint's row, picks the key text that the row's kind asks for, collects the items in a
 * Plaintext and checks Fits(). Seal then encrypts the text, and one of the two body functions lays
 * the result out as a form. The IV in the sealed result has to be kept until the answer arrives,
 * because Open needs it for replies encrypted with the request's IV. The table and the fixed key
 * texts are built on first use and stay valid for the rest of the run.
 */
#include "online/ApiEnvelope.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include "BuildSettings.h"
#include "app/Constants.h"
#include "kit/KitCore.h"
#include "online/CodePage.h"

using K = ServiceKeyKind;
using B = ServiceBodyShape;
using R = ServiceReplyForm;

const std::vector<ServiceEndpoint>& ServiceEndpoints() {
  // Rows hold the addresses of the auth strings, not copies; both ranking requests point to the
  // same one. Only the handshake has none, so a null must be checked for before use.
  static const std::vector<ServiceEndpoint> table = {
      {"WelcomeGate.html", K::kFixed, B::kAnonymous, nullptr, false, R::kSealed, "handshake key"},
      {"AccountLogin.html", K::kDateReplaced, B::kAnonymous, &kAccountLoginAuth, false, R::kPayload,
       "MyKey"},
      {"AccountSave.html", K::kAccount, B::kAccountNamed, &kAccountSaveAuth, false, R::kStatus,
       "none"},
      {"AccountCreate.html", K::kDate, B::kAnonymous, &kAccountCreateAuth, true, R::kPayload,
       "account-reply key"},
      {"GuestAccountCreate.html", K::kDate, B::kAnonymous, &kGuestAccountCreateAuth, true,
       R::kPayload, "account-reply key"},
      {"GuestAccountNameRegist.html", K::kDate, B::kAnonymous, &kGuestAccountNameRegistAuth, true,
       R::kPayload, "MyKey"},
      {"UsageAgreement.html", K::kAccount, B::kAccountNamed, &kUsageAgreementAuth, false,
       R::kPayload, "MyKey"},
      {"ScoreRegister.html", K::kAccount, B::kAccountNamed, &kScoreRegisterAuth, false, R::kPayload,
       "MyKey"},
      {"RankingGet.html", K::kAccount, B::kAccountNamed, &kRankingGetAuth, false, R::kPayload,
       "MyKey"},
      {"RankingGetDetail.html", K::kAccount, B::kAccountNamed, &kRankingGetAuth, false, R::kPayload,
       "MyKey"},
      {"PlayBeforeCheck.html", K::kAccount, B::kAccountNamed, &kPlayBeforeCheckAuth, false,
       R::kSealed, "MyKey"},
      {"NameValidity.html", K::kFixed, B::kAnonymous, &kNameValidityAuth, true, R::kStatus, "none"},
      {"TokenIssue.html", K::kAccount, B::kAccountNamed, &kTokenIssueAuth, false, R::kPayload,
       "MyKey"},
      {"GetAutoCreate.html", K::kFixed, B::kAccountNamed, &kGetAutoCreateAuth, false, R::kStatus,
       "none"},
  };
  return table;
}

// The name must match exactly, letter case and ".html" included. The pointer leads into the static
// table and must not be freed.
const ServiceEndpoint* FindServiceEndpoint(const std::string& file) {
  for (const ServiceEndpoint& e : ServiceEndpoints())
    if (file == e.file) return &e;
  return nullptr;
}

namespace ApiEnvelope {

const std::string& WelcomeKeyText() {
  static const std::string key = LUMAVALE_WELCOME_KEY;
  return key;
}
const std::string& NameCheckKeyText() {
  static const std::string key = LUMAVALE_NAME_CHECK_KEY;
  return key;
}
const std::string& AccountReplyKeyText() {
  static const std::string key = LUMAVALE_ACCOUNT_REPLY_KEY;
  return key;
}
const std::string& SaveDataKeyText() {
  static const std::string key = LUMAVALE_SAVE_DATA_KEY;
  return key;
}

// With pattern "%H%M" at half past nine the text is "0930"; position 1 and letter 'X' make it
// "0X30". The cut to 63 characters comes before the replacement, so a position that is negative or
// beyond the cut text changes nothing.
std::string FormatDateKey(const std::tm& local, const std::string& pattern, int position,
                          char letter, bool replaced) {
  // The C locale's numeric conversions: the same text on every machine.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&local, pattern.c_str());
  std::string text = out.str();
  if (text.size() > 63) text.resize(63);  // the 64-byte buffer of the key
  if (replaced && position >= 0 && static_cast<size_t>(position) < text.size()) {
    text[static_cast<size_t>(position)] = letter;
  }
  return text;
}

std::string DateKeyText(bool replaced, std::time_t now) {
  std::tm local{};
  // Uses the machine's own time zone, so two machines in different zones can get different keys at
  // the same moment. localtime_r fills the caller's struct instead of a shared one, which keeps
  // calls from several threads apart.
  localtime_r(&now, &local);
  return FormatDateKey(local, LUMAVALE_DATE_KEY_PATTERN, LUMAVALE_DATE_KEY_POSITION,
                       LUMAVALE_DATE_KEY_LETTER, replaced);
}

std::string NewMyKey() {
  // The IV generator serves here just as a source of random bytes; the key is not tied to the IV
  // of any request.
  Cryptography::Bytes iv = Cryptography::GenerateIV();
  return Cryptography::HexEncode(iv.data(), iv.size());
}

bool FitsPlaintext(const std::string& value) {
  // Character by character: '|' is also the trail byte of double-byte
  // characters such as "ポ", which travel fine.
  for (size_t i = 0, n = 0; i < value.size(); i += n) {
    // Steps over whole characters: the bytes 83 7C are one character and pass, while a 7C standing
    // alone is a '|' and fails.
    n = KitCp932CharBytes(value, i);
    if (n == 1 && (value[i] == '|' || value[i] == '?')) return false;
  }
  return true;
}

// Stricter than FitsPlaintext, since the ID goes into the form unescaped: '+' and '%' are refused
// too, as form decoding gives them a meaning of their own. It goes byte by byte, so a double-byte
// character whose trail byte is '|' is refused here.
bool FitsFormField(const std::string& accountId) {
  if (accountId.empty()) return false;
  for (char ch : accountId) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the control character
    // test without this cast.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '&' || ch == '=' || ch == ' ' || ch == '|' || ch == '?' ||
        ch == '+' || ch == '%')
      return false;
  }
  return true;
}

// 32 digits stand for the 16 bytes of one AES block; both letter cases are accepted.
bool IsIvHex(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Plaintext::Plaintext(const std::string& auth) : text_("Auth?" + auth) {
  fits_ = FitsPlaintext(auth);
}

// For a plaintext that does not open with "Auth?", such as the handshake's. As in Add, only the
// value is checked, so `name` must itself be free of '|' and '?'.
Plaintext Plaintext::WithFirstItem(const std::string& name, const std::string& value) {
  Plaintext plain;
  plain.text_ = name + "?" + value;
  plain.fits_ = FitsPlaintext(value);
  return plain;
}

// A value that does not fit is still appended, and fits_ never returns to true, so one check of
// Fits() after the last Add covers them all. Plaintext("a").Add("x", "1") holds "Auth?a|x?1".
Plaintext& Plaintext::Add(const char* name, const std::string& value) {
  if (!FitsPlaintext(value)) fits_ = false;
  text_ += "|";
  text_ += name;
  text_ += "?";
  text_ += value;
  return *this;
}

// The UTF-8 conversion comes last, after the items are joined: FitsPlaintext judges CP932 bytes
// and has to see the values before it.
std::shared_ptr<Cryptography::Encrypt_AllInOne_Result> Seal(const std::string& plain,
                                                            const std::string& keyText, bool utf8) {
  return Cryptography::Encrypt_AllInOne(utf8 ? SjisToUtf8(plain) : plain,
                                        Cryptography::Sha256(keyText));
}

std::optional<std::string> Open(const std::string& cipherBase64, const std::string& keyText,
                                const std::string& ivHex) {
  // A malformed IV is turned away before it reaches the cipher. The caller gets the same empty
  // result as for a text that fails to decrypt and cannot tell the two apart.
  if (!IsIvHex(ivHex)) return std::nullopt;
  return Cryptography::Decrypt(cipherBase64, Cryptography::Sha256(keyText), ivHex);
}

std::string AnonymousBody(const Cryptography::Encrypt_AllInOne_Result& sealed) {
  return "value1=" + sealed.cipherBase64 + "&value2=" + sealed.ivHex;
}

// The ID goes in as it is, so it must have passed FitsFormField: an '&' or '=' in it would break
// up the fields. Cipher and IV each move one field along compared with AnonymousBody.
std::string AccountNamedBody(const std::string& accountId,
                             const Cryptography::Encrypt_AllInOne_Result& sealed) {
  return "value1=" + accountId + "&value2=" + sealed.cipherBase64 + "&value3=" + sealed.ivHex;
}

}  // namespace ApiEnvelope
