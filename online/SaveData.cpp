/*
 * Runs the account's requests (login, save, account creation, guest naming, terms, score) and
 * keeps the play records in memory. A starter seals its fields into an envelope, stores the
 * envelope's IV if the answer will need it, and posts; the matching _Wait poller opens the answer
 * with that IV and the right key. Login and guest naming make the MyKey that the save, terms and
 * score requests are sealed with, so one of them has to come first. A request that cannot be
 * sealed is marked as refused, and its poller reports that.
 */
#include "online/SaveData.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "app/Config.h"
#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "online/ApiEnvelope.h"
#include "online/ReplyPoll.h"
#include "online/ServerReply.h"

namespace {

namespace env = ApiEnvelope;

// Message codes of the account requests.
constexpr int kCommunicationFailed = 9100;
constexpr int kBanned = 9101;
constexpr int kLoginRestricted = 9102;
constexpr int kWrongIdOrPassword = 9103;
constexpr int kLoginLocked = 9104;
constexpr int kNameUnusable = 9105;
constexpr int kNameReserved = 9106;
constexpr int kNameShort = 9107;
constexpr int kNameLong = 9108;
constexpr int kNameTaken = 9109;
constexpr int kNotGuestId = 9115;
// The same number that UnknownAnswer shows; needed here for an answer whose fault lies in a field
// and not in a reply code.
constexpr int kUnknownAnswer = 9195;
constexpr int kDbFatal998 = 9198;
constexpr int kDbFatal999 = 9199;
constexpr int kInconsistentLogin = 3002;
constexpr int kAgreementFailed = 3003;
constexpr int kSaveResend = 3005;

void Message(int code, const std::string& detail) {
  DialogHelper::ShowErrorWithDetail(code, detail);
}

// The five name refusals shared by the naming requests: warnings, then -1.
constexpr CodeRule kNameRules[] = {
    {202, kNameUnusable, -1}, {203, kNameReserved, -1}, {204, kNameShort, -1},
    {205, kNameLong, -1},     {206, kNameTaken, -1},
};

// On false no message has been shown and *result is untouched, so the caller can go on to its own
// code table or to UnknownAnswer.
bool IsNameRefusal(const ServerReply& reply, const std::string& detail, int32_t* result) {
  if (!reply.codeReadable) return false;
  for (const CodeRule& rule : kNameRules) {
    if (rule.serviceCode == reply.code) {
      Message(rule.message, detail);
      *result = rule.result;
      return true;
    }
  }
  return false;
}

// A payload that does not open comes back as an empty string. The callers need no separate error
// path for it: their field counts and ReadRatingText turn an empty text down.
std::string PayloadPlaintext(const ServerReply& reply, const std::string& keyText,
                             const std::string& iv) {
  return env::Open(reply.payload, keyText, iv).value_or(std::string());
}

// An ID and password the service issued must be usable in later requests.
bool UsableCredentials(const std::string& accountId, const std::string& pass) {
  // The ID is later sent as a form field and the password inside a sealed plaintext, so each is
  // tested for the place it will go.
  return env::FitsFormField(accountId) && env::FitsPlaintext(pass) && !pass.empty();
}

// Posts one request: the connecting animation runs until its poller sees the answer.
void Post(HttpRequest& request, const std::string& url, const std::string& body) {
  // A request refused before sending does not come through here, so the animation is not started
  // for it.
  ShowConnectingAnimation(true);
  request.PostForm(url, body);
}

}  // namespace

SaveData::SaveData() = default;
SaveData::~SaveData() = default;

// ---- Play records ------------------------------------------------------------------

PlayDataInfo SaveData::GetPlayData(const std::string& folder, const std::string& file) const {
  for (const PlayData& record : playData) {
    if (record.FloderPass == folder && record.FilePath == file) {
      return PlayDataInfo{record.istouchMode, record.ClearState, record.HIScore};
    }
  }
  return PlayDataInfo{};
}

void SaveData::UpdatePlayData(const std::string& folder, const std::string& file, int32_t score,
                              int32_t clearState, uint8_t touchMode) {
  for (PlayData& record : playData) {
    if (record.FloderPass != folder || record.FilePath != file) continue;
    // A record of 9000 with clear state 2 that meets a play of 9500 with clear state 1 becomes
    // 9500, still with clear state 2, and takes the new touch flag. An equal score goes through as
    // well, so it can still raise the clear state.
    if (score >= record.HIScore) {
      record.HIScore = score;
      if (clearState > record.ClearState) record.ClearState = clearState;
      record.istouchMode = touchMode;
    }
    // Leaves after the first record of the chart even when the score was lower; otherwise the
    // chart would get a second record below.
    return;
  }
  // The initializer takes the file before the folder, the reverse of this method's parameters.
  playData.push_back(PlayData{score, clearState, touchMode, file, folder});
}

// Rating, PlayToken, the two flags and the stored IVs keep their values.
void SaveData::Clear() {
  AccountID.clear();
  UserName.clear();
  Pass.clear();
  MyKey.clear();
  playData.clear();
}

// ---- Login ----------------------------------------------------------------------------

void SaveData::Login(std::string accountId, std::string password) {
  AccountID = std::move(accountId);
  Pass = std::move(password);
  Load();
}

// Sends a fresh MyKey inside the login envelope, and the service's answer is opened with that key
// and loginIv. Both must stay as they are until Load_Wait has read the answer; another Load
// replaces them.
void SaveData::Load() {
  const std::string dateKey = env::DateKeyText(true);
  MyKey = env::NewMyKey();
  env::Plaintext plain(kAccountLoginAuth);
  plain.Add("AccountID", AccountID).Add("Pass", Pass).Add("MyKey", MyKey);
  // An ID that could not name the account in later requests cannot be valid.
  auto sealed =
      plain.Fits() && env::FitsFormField(AccountID) ? env::Seal(plain.Text(), dateKey) : nullptr;
  // Nothing is shown at this point. The next Load_Wait finds the refusal through PollReply, shows
  // 9103 and returns -1, so the caller handles it like a refusal by the service.
  if (!sealed) {
    loginIv.clear();
    loginRequest.RefuseBeforeSending();
    return;
  }
  loginIv = sealed->ivHex;
  Post(loginRequest, kAccountLoginUrl, env::AnonymousBody(*sealed));
}

int32_t SaveData::Load_Wait() {
  const std::string detail = "SaveData::Load_Wait";
  // The login answer has been handled by the time a kept play is being sent, so the frames that
  // follow go to PollKeptPlay and do not read the login request again.
  if (keptStep_ != 0) return PollKeptPlay();
  ServerReply reply;
  const int32_t polled = PollReply(loginRequest, kWrongIdOrPassword, detail, &reply);
  if (polled != 1) return polled;
  if (!reply.plain) {
    // Kept out of the table below because its message carries the text sent by the service, where
    // the table's rows carry the detail.
    if (ReplyCodeIs(reply, 202)) {
      Message(kBanned, reply.message);
      return -1;
    }
    return AnswerStatus(reply, detail,
                        {{201, kCommunicationFailed, -1},
                         {203, kLoginRestricted, -1},
                         {204, kWrongIdOrPassword, -1},
                         {205, kLoginLocked, -1},
                         {998, kDbFatal998, -1},
                         {999, kDbFatal999, -1}});
  }
  // The four fields are the save document's ciphertext, its IV, the user name and the terms flag.
  const std::vector<std::string> fields = Split(PayloadPlaintext(reply, MyKey, loginIv), ',');
  if (fields.size() != 4) {
    Message(kInconsistentLogin, "results.size()" + ToString(static_cast<int>(fields.size())));
    return -1;
  }
  std::string document;
  if (!OpenLoginDocument(fields[0], fields[1], AccountID, &document)) return -1;
  agreementAccepted = StringToInt(fields[3]) != 0 ? 1 : 0;
  // ParseSaveDataXml appends records, so without this a second login would add to the list of the
  // first. It comes after OpenLoginDocument, so a rejected answer leaves the old records in place.
  playData.clear();
  ParseSaveDataXml(document, fields[2]);
  const int32_t result = agreementAccepted ? 1 : 2;
  // When a kept play starts, the caller sees 0 for now and gets this 1 or 2 later, from
  // PollKeptPlay.
  return StartKeptPlay(result) ? 0 : result;
}

bool SaveData::OpenLoginDocument(const std::string& cipherBase64, const std::string& ivHex,
                                 const std::string& accountId, std::string* document) {
  // Checked before anything changes: an empty account would otherwise be
  // saved over the real one, another account's records saved as this one's.
  if (!OpenSaveBlob(cipherBase64, ivHex, document)) {
    Message(kInconsistentLogin, "Savedata");
    return false;
  }
  // A new account's document may name none.
  const std::string named = SaveDataXmlUserId(*document);
  if (!named.empty() && named != accountId) {
    Message(kInconsistentLogin, "UserID");
    return false;
  }
  return true;
}

// ---- Save -------------------------------------------------------------------------------

void SaveData::Save() {
  // The document is sealed twice: first by itself with the save-data key, then its ciphertext and
  // IV together as fields of an envelope under MyKey.
  auto blob = env::Seal(BuildSaveDataXml(), env::SaveDataKeyText());
  if (!blob || !env::FitsFormField(AccountID)) {
    saveRequest.RefuseBeforeSending();
    return;
  }
  env::Plaintext plain(kAccountSaveAuth);
  plain.Add("Savedata", blob->cipherBase64).Add("Savedata_IV", blob->ivHex);
  // No IV is stored for the answer, since Save_Wait reads a status code and opens no payload.
  auto sealed = env::Seal(plain.Text(), MyKey);
  if (!sealed) {
    saveRequest.RefuseBeforeSending();
    return;
  }
  Post(saveRequest, kAccountSaveUrl, env::AccountNamedBody(AccountID, *sealed));
}

int32_t SaveData::Save_Wait() {
  const std::string detail = "Save_Wait";
  ServerReply reply;
  const int32_t polled = PollReply(saveRequest, kCommunicationFailed, detail, &reply);
  if (polled != 1) return polled;
  // Here plain marks a reply that carries a payload instead of a status code. A save is answered
  // by a code alone, 0 for success, so a payload is an unknown answer.
  if (reply.plain) return UnknownAnswer(detail, reply);
  // Every refusal asks whether to send again, so a save is never dropped
  // silently and the player is never held in a loop of warnings.
  return AnswerStatus(reply, detail,
                      {{0, 0, 1},
                       {201, kCommunicationFailed, -1},
                       {202, kSaveResend, -1},
                       {203, kSaveResend, -1, true},
                       {998, kSaveResend, -1, true},
                       {999, kSaveResend, -1, true}});
}

// ---- Account creation ----------------------------------------------------------------------

void SaveData::UserCreate(std::string name) {
  UserName = std::move(name);
  // The account has no ID until the service issues one (an ID left by a
  // refused login is not its): the document names none, as its login expects.
  auto blob = env::Seal(SaveDataXmlFor(""), env::SaveDataKeyText());
  const std::string dateKey = env::DateKeyText(false);
  env::Plaintext plain(kAccountCreateAuth);
  // Without a blob the fields are left out and no envelope is made below, so a failure of either
  // sealing step ends in the same refusal.
  if (blob)
    plain.Add("Name", UserName).Add("Savedata", blob->cipherBase64).Add("Savedata_IV", blob->ivHex);
  auto sealed = blob && plain.Fits() ? env::Seal(plain.Text(), dateKey, true) : nullptr;
  if (!sealed) {
    createIv.clear();
    createRequest.RefuseBeforeSending();
    return;
  }
  createIv = sealed->ivHex;
  Post(createRequest, kAccountCreateUrl, env::AnonymousBody(*sealed));
}

// A refusal can arrive at two levels: as the status of the outer reply, or as the status of a
// second reply inside the decrypted payload. The name codes are looked for in both. The payload is
// opened with the account reply key, because this request sends no MyKey.
int32_t SaveData::UserCreate_Wait() {
  const std::string detail = "UserCreate_Wait";
  ServerReply reply;
  const int32_t polled = PollReply(createRequest, kNameUnusable, detail, &reply);
  if (polled != 1) return polled;
  int32_t result = 0;
  if (!reply.plain) {
    if (IsNameRefusal(reply, detail, &result)) return result;
    return AnswerStatus(
        reply, detail,
        {{201, kCommunicationFailed, -1}, {998, kDbFatal998, -1}, {999, kDbFatal999, -1}});
  }
  const ServerReply inner =
      ParseServerReply(PayloadPlaintext(reply, env::AccountReplyKeyText(), createIv));
  if (!inner.plain) {
    if (IsNameRefusal(inner, detail, &result)) return result;
    return UnknownAnswer(detail, inner);
  }
  const std::vector<std::string> fields = Split(inner.payload, ',');
  // Both fields are checked before either is stored, so a malformed answer leaves the former ID
  // and password intact.
  if (fields.size() != 2 || !UsableCredentials(fields[0], fields[1]))
    return UnknownAnswer(detail, inner);
  AccountID = fields[0];
  Pass = fields[1];
  // The account exists now but is not logged in: MyKey and the play records come from a Load after
  // this.
  return 1;
}

// Unlike UserCreate this sends no name and leaves UserName alone; GuestUserNameRegist sends the
// name in a request of its own.
void SaveData::GuestUserCreate(std::string guestId) {
  // Named by no account, as for UserCreate.
  auto blob = env::Seal(SaveDataXmlFor(""), env::SaveDataKeyText());
  const std::string dateKey = env::DateKeyText(false);
  env::Plaintext plain(kGuestAccountCreateAuth);
  if (blob)
    plain.Add("GuestID", guestId)
        .Add("Savedata", blob->cipherBase64)
        .Add("Savedata_IV", blob->ivHex);
  auto sealed = blob && plain.Fits() ? env::Seal(plain.Text(), dateKey, true) : nullptr;
  if (!sealed) {
    guestCreateIv.clear();
    guestCreateRequest.RefuseBeforeSending();
    return;
  }
  guestCreateIv = sealed->ivHex;
  Post(guestCreateRequest, kGuestAccountCreateUrl, env::AnonymousBody(*sealed));
}

int32_t SaveData::GuestUserCreate_Wait() {
  const std::string detail = "GuestUserCreate_Wait";
  ServerReply reply;
  const int32_t polled = PollReply(guestCreateRequest, kNotGuestId, detail, &reply);
  if (polled != 1) return polled;
  int32_t result = 0;
  if (!reply.plain) {
    if (IsNameRefusal(reply, detail, &result)) return result;
    return AnswerStatus(reply, detail, {{999, kDbFatal999, -1}});
  }
  // The payload holds the ID and password directly, with no inner reply around them as in
  // UserCreate_Wait.
  const std::string plain = PayloadPlaintext(reply, env::AccountReplyKeyText(), guestCreateIv);
  const std::vector<std::string> fields = Split(plain, ',');
  if (fields.size() != 2 || !UsableCredentials(fields[0], fields[1]))
    return UnknownAnswer(detail, reply);
  AccountID = fields[0];
  Pass = fields[1];
  return 1;
}

// Names the guest account and logs it in with one request. As in Load, a new MyKey travels in the
// envelope and has to stay unchanged until the poller has opened the answer.
void SaveData::GuestUserNameRegist(std::string guestId, std::string name) {
  UserName = std::move(name);
  const std::string dateKey = env::DateKeyText(false);
  MyKey = env::NewMyKey();
  env::Plaintext plain(kGuestAccountNameRegistAuth);
  plain.Add("Name", UserName).Add("GuestID", guestId).Add("MyKey", MyKey);
  auto sealed = plain.Fits() ? env::Seal(plain.Text(), dateKey, true) : nullptr;
  if (!sealed) {
    guestNameIv.clear();
    guestNameRequest.RefuseBeforeSending();
    return;
  }
  guestNameIv = sealed->ivHex;
  Post(guestNameRequest, kGuestAccountNameRegistUrl, env::AnonymousBody(*sealed));
}

int32_t SaveData::GuestUserNameRegist_Wait() {
  const std::string detail = "GuestUserNameRegist_Wait";
  if (keptStep_ != 0) return PollKeptPlay();
  ServerReply reply;
  const int32_t polled = PollReply(guestNameRequest, kNameUnusable, detail, &reply);
  if (polled != 1) return polled;
  if (!reply.plain) {
    return AnswerStatus(reply, detail,
                        {{207, kNotGuestId, -1}, {998, kDbFatal998, -1}, {999, kDbFatal999, -1}});
  }
  // Name refusals are looked for in this inner reply; the outer one is checked for the guest ID
  // and database codes.
  const ServerReply inner = ParseServerReply(PayloadPlaintext(reply, MyKey, guestNameIv));
  int32_t result = 0;
  if (!inner.plain) {
    if (IsNameRefusal(inner, detail, &result)) return result;
    return AnswerStatus(inner, detail, {{201, kCommunicationFailed, -1}});
  }
  const std::vector<std::string> fields = Split(inner.payload, ',');
  // The first four fields are those of a login answer, and the fifth is the account ID.
  if (fields.size() != 5) {
    Message(kInconsistentLogin, "results.size()" + ToString(static_cast<int>(fields.size())));
    return -1;
  }
  if (!env::FitsFormField(fields[4])) {
    Message(kUnknownAnswer, detail + "_0");
    return -1;
  }
  std::string document;
  // Checked against the ID in the answer, because AccountID still holds its earlier value until
  // the whole answer has been accepted.
  if (!OpenLoginDocument(fields[0], fields[1], fields[4], &document)) return -1;
  agreementAccepted = StringToInt(fields[3]) != 0 ? 1 : 0;
  playData.clear();
  ParseSaveDataXml(document, fields[2]);
  AccountID = fields[4];
  // The result is 1 whether or not the terms were accepted, where Load_Wait would return 2;
  // agreementAccepted holds the difference.
  return StartKeptPlay(1) ? 0 : 1;
}

// ---- Terms of use --------------------------------------------------------------------------

void SaveData::AgreeConfirm() {
  // The envelope gets no fields of its own. The account is named in the form body, and sealing
  // with MyKey ties the request to the current login.
  env::Plaintext plain(kUsageAgreementAuth);
  auto sealed = env::FitsFormField(AccountID) ? env::Seal(plain.Text(), MyKey) : nullptr;
  if (!sealed) {
    agreementIv.clear();
    agreementRequest.RefuseBeforeSending();
    return;
  }
  agreementIv = sealed->ivHex;
  Post(agreementRequest, kUsageAgreementUrl, env::AccountNamedBody(AccountID, *sealed));
}

int32_t SaveData::AgreeConfirm_Wait() {
  const std::string detail = "AgreeConfirm_Wait";
  ServerReply reply;
  const int32_t polled = PollReply(agreementRequest, kCommunicationFailed, detail, &reply);
  if (polled != 1) return polled;
  if (!reply.plain) {
    return AnswerStatus(
        reply, detail,
        {{201, kCommunicationFailed, -1}, {998, kDbFatal998, -1}, {999, kDbFatal999, -1}});
  }
  const ServerReply inner = ParseServerReply(PayloadPlaintext(reply, MyKey, agreementIv));
  // Consent counts only as code 0 inside the payload sealed for this request. A bare 0 in the
  // outer reply has no row in the table above and ends as an unknown answer.
  if (ReplyCodeIs(inner, 0)) return 1;
  // Any other inner answer, a plain text included, is no agreement.
  Message(kAgreementFailed, detail);
  return -1;
}

// ---- Score registration ------------------------------------------------------------------------

void SaveData::RankingRegister(RankingEntry entry, int32_t restartCount) {
  // The bar width sent is the one in Config at this moment, not entry.barWidth. SendScore takes it
  // and the play token as arguments, so it can also send a play with other values than the current
  // ones.
  SendScore(entry, restartCount, Singleton<Config>::get()->barWidth, PlayToken);
}

void SaveData::SendScore(const RankingEntry& entry, int32_t restartCount, int32_t barWidth,
                         const std::string& playToken) {
  env::Plaintext plain(kScoreRegisterAuth);
  plain.Add("songfolder", entry.songFolder)
      .Add("songfile", entry.songFile)
      .Add("score", ToString(entry.score))
      .Add("pfantastic", ToString(entry.pFantastic))
      .Add("fantastic", ToString(entry.fantastic))
      .Add("great", ToString(entry.great))
      .Add("bad", ToString(entry.bad))
      .Add("miss", ToString(entry.miss))
      .Add("clearstate", ToString(entry.clearState))
      .Add("barwidth", ToString(barWidth))
      .Add("restartcount", ToString(restartCount))
      .Add("level", ToString(entry.level))
      .Add("touchmode", entry.touchMode ? "1" : "0")
      .Add("hispeedmode", entry.hiSpeed ? "1" : "0")
      .Add("verification", entry.replayData)
      .Add("playtoken", playToken);
  auto sealed =
      plain.Fits() && env::FitsFormField(AccountID) ? env::Seal(plain.Text(), MyKey) : nullptr;
  if (!sealed) {
    scoreIv.clear();
    scoreRequest.RefuseBeforeSending();
    return;
  }
  // RankingRegister_Wait and KeptRegister_Wait both read scoreRequest with this IV, so one
  // registration must be finished before the next is sent.
  scoreIv = sealed->ivHex;
  Post(scoreRequest, kScoreRegisterUrl, env::AccountNamedBody(AccountID, *sealed));
}

int32_t SaveData::RankingRegister_Wait() {
  const std::string detail = "RankingRegister_Wait";
  ServerReply reply;
  const int32_t polled = PollReply(scoreRequest, kCommunicationFailed, detail, &reply);
  if (polled != 1) return polled;
  if (!reply.plain) {
    // A database error asks whether to send again instead of warning in a loop.
    return AnswerStatus(
        reply, detail,
        {{201, kCommunicationFailed, -1}, {998, kDbFatal998, -1}, {999, kSaveResend, -1, true}});
  }
  const std::string text = PayloadPlaintext(reply, MyKey, scoreIv);
  // Read into a local first, so an unreadable answer leaves the last Rating standing.
  double rating = 0.0;
  if (!ReadRatingText(text, &rating)) return UnknownAnswer(detail, reply);
  Rating = rating;
  return 1;
}

// Reads the same answer as RankingRegister_Wait but returns -2 with a reason in *why where that
// one would warn or raise an unknown answer. This lets a play kept from earlier be refused without
// stopping the login that is under way. *why is written only together with -2.
int32_t SaveData::KeptRegister_Wait(std::string* why) {
  // Without an answer (out of retries) the poll ends the game.
  std::string text;
  const int32_t polled = PollReplyText(scoreRequest, &text);
  if (polled == 0) return 0;
  if (polled < 0) {
    *why = "it cannot be sent";
    return -2;
  }
  // Judged here, where RankingRegister_Wait would end the game.
  if (text.empty()) {
    *why = "HTTP " + ToString(scoreRequest.StatusCode()) + " without a reply";
    return -2;
  }
  // Counted on the raw text, before ParseServerReply gets to see it.
  if (SplitReplyFields(text).size() == 2) {
    *why = "a reply of two fields";
    return -2;
  }
  const ServerReply reply = ParseServerReply(text);
  if (!reply.plain) {
    // Code 999 is the one status worth another try. Other codes, 998 among them, return -2.
    if (ReplyCodeIs(reply, 999)) {
      Message(kSaveResend, "RankingRegister_Wait_999");
      return -1;
    }
    *why = "code " + ReplyCodeForDetail(reply);
    return -2;
  }
  double rating = 0.0;
  if (!ReadRatingText(PayloadPlaintext(reply, MyKey, scoreIv), &rating)) {
    *why = "no rating";
    return -2;
  }
  Rating = rating;
  return 1;
}

// Prepares the text for std::from_chars, which skips no blanks and takes a leading minus but no
// plus. " +12.5abc" gives 12.5, and "-3" gives -3. *rating is written only on success.
bool SaveData::ReadRatingText(const std::string& text, double* rating) {
  size_t at = text.find_first_not_of(" \t\r\n\f\v");
  if (at == std::string::npos) return false;
  if (text[at] == '+') {
    ++at;
    // Without this test "+-3" would lose its plus and be read as -3. A lone "+" passes here and
    // fails below, where no characters are left to convert.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) return false;
  }
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(text.data() + at, text.data() + text.size(),
                                                   value, std::chars_format::general);
  // An overflow such as "1e999" is reported in ec, but from_chars accepts "inf" and "nan" as
  // numbers, so these need the isfinite test.
  if (r.ec != std::errc() || !std::isfinite(value)) return false;
  *rating = value;
  return true;
}
