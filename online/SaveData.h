// The game's one account object: who is logged in, the account key, the play
// token of the current play, the per-chart play records, the rating and two
// flags; and the service requests that fill it and send it back. Reach it
// through Singleton<SaveData>::get(). Game thread only.
//
// Every request is started by one call and polled once per frame by its
// *_Wait partner: 0 while the answer is outstanding, a positive answer once it
// has been handled, -1 when the service refused with a warning (or, for the
// save and the score, when the player chose to send again). Fatal answers end
// the game from inside the poller.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Singleton.h"
#include "online/HttpRequest.h"
#include "online/PendingPlay.h"
#include "online/PlayData.h"
#include "online/RankingEntry.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

class SaveData {
 public:
  SaveData();
  ~SaveData();
  SaveData(const SaveData&) = delete;
  SaveData& operator=(const SaveData&) = delete;

  // ---- Account ----------------------------------------------------------------
  std::string AccountID;  // "value1" of every account-named request; empty when logged out
  std::string UserName;   // CP932
  std::string Pass;
  std::string MyKey;      // 32 lower-case hex characters, made by each login and guest naming
  std::string PlayToken;  // from the play-before check, sent with the score
  std::vector<PlayData> playData;  // in the order the records were added

  // ---- Requests, one object per kind, and the IVs their answers use -----------
  HttpRequest loginRequest;        // AccountLogin
  HttpRequest saveRequest;         // AccountSave
  HttpRequest createRequest;       // AccountCreate
  HttpRequest guestCreateRequest;  // GuestAccountCreate
  HttpRequest guestNameRequest;    // GuestAccountNameRegist
  HttpRequest agreementRequest;    // UsageAgreement
  HttpRequest scoreRequest;        // ScoreRegister
  std::string loginIv;
  std::string createIv;
  std::string guestCreateIv;
  std::string guestNameIv;
  std::string agreementIv;
  std::string scoreIv;

  double Rating = 0.0;
  uint8_t tutorialDisplayed = 0;  // the start tutorial has been shown
  uint8_t agreementAccepted = 0;  // the account accepted the terms of use

  // ---- Play records -------------------------------------------------------------
  // The first record of the chart, or all zeros.
  PlayDataInfo GetPlayData(const std::string& folder, const std::string& file) const;
  // Keeps the best: a score at least as high as the record's replaces the
  // score and touch flag and raises the clear state; a lower one changes nothing.
  void UpdatePlayData(const std::string& folder, const std::string& file, int32_t score,
                      int32_t clearState, uint8_t touchMode);
  void SetPlayToken(std::string token) { PlayToken = std::move(token); }
  std::string GetMyKey() const { return MyKey; }
  void SetTutorialDisplayed(bool displayed) { tutorialDisplayed = displayed ? 1 : 0; }
  // Logs out: empties the ID, name, password, account key and play records.
  void Clear();

  // ---- Account requests -----------------------------------------------------------
  // Sets the ID and password, then logs in (Load).
  void Login(std::string accountId, std::string password);
  void Load();
  // 1 logged in and terms accepted, 2 logged in and terms not accepted, -1 refused.
  int32_t Load_Wait();
  void Save();
  // 1 saved; -1 not saved, the player chose to send again.
  int32_t Save_Wait();
  void UserCreate(std::string name);
  // 1 created (AccountID and Pass set), -1 name refused.
  int32_t UserCreate_Wait();
  void GuestUserCreate(std::string guestId);
  // 1 created (AccountID and Pass set), -1 refused.
  int32_t GuestUserCreate_Wait();
  void GuestUserNameRegist(std::string guestId, std::string name);
  // 1 named and logged in, -1 name refused.
  int32_t GuestUserNameRegist_Wait();
  void AgreeConfirm();
  // 1 agreed.
  int32_t AgreeConfirm_Wait();

  // ---- Score registration -----------------------------------------------------------
  void RankingRegister(RankingEntry entry, int32_t restartCount);
  // 1 registered and Rating updated; -1 not registered, the player chose to send again.
  int32_t RankingRegister_Wait();

  // ---- A play the service has not taken yet ------------------------------------------------
  // Keeps the play's registration, and its save when `saveNeeded`, in the
  // account's pending-play file before they are sent, so that a game that
  // ends on the service's answer (or is killed) sends them after the next
  // login. False (logged) when the file cannot be written; the player is
  // then told if the game ends before the service took the play.
  bool KeepPlay(const RankingEntry& entry, int32_t restartCount, bool saveNeeded);
  // The kept play's registration was accepted; its save succeeded.
  void KeptPlayRegistered();
  void KeptPlaySaved();

  // ---- Auto-login file ----------------------------------------------------------------
  // Writes AccountID and Pass, encrypted, to the auto-login file (atomically,
  // readable by the user only). False when it could not be written (logged,
  // with the file's path and why): the old file, if any, stays as it was, and
  // the caller tells the player that the next start will not log in by itself.
  bool SaveLoginKey();

  // ---- Save-data document ----------------------------------------------------------------
  std::string BuildSaveDataXml() const;
  // Reads a save document into the object (records are appended; the name
  // comes from the answer). False, with nothing changed, when the text is not
  // a well-formed document with a Save element.
  bool ParseSaveDataXml(const std::string& text, const std::string& userName);
  void ParsePlayDataXml(const tinyxml2::XMLDocument& document);
  // The rating text of a score answer: leading blanks, then the longest
  // decimal number. False when there is none or it is out of range.
  static bool ReadRatingText(const std::string& text, double* rating);
  // True when `text` is a document the reader can take.
  static bool IsReadableSaveDataXml(const std::string& text);
  // The account a readable document names (its UserID), "" when it names none.
  static std::string SaveDataXmlUserId(const std::string& text);

 private:
  void SendScore(const RankingEntry& entry, int32_t restartCount, int32_t barWidth,
                 const std::string& playToken);
  // After an accepted login: starts sending the account's kept play, if it
  // has one. True while that runs; the login poller then answers 0 until
  // PollKeptPlay hands back `loginResult`.
  bool StartKeptPlay(int32_t loginResult);
  int32_t PollKeptPlay();
  void SendKeptSave();
  // The answer to a kept registration: 0 pending, 1 taken (Rating updated),
  // -1 to be sent again (a database error, after the resend question), -2
  // refused, `why` saying how. A service that cannot be reached ends the
  // game as for any request, and the play stays kept.
  int32_t KeptRegister_Wait(std::string* why);

  std::optional<PendingPlay> loaderPlay_;  // kept by the change to the result, not yet taken
  std::optional<PendingPlay> sendingPlay_;  // kept by an earlier run, being sent after login
  int keptStep_ = 0;                        // 0 none, 1 registration, 2 save
  int32_t keptLoginResult_ = 0;

  // Opens a save blob from the service; nothing when its IV is not 32 hex
  // digits, it does not decrypt, or the document is unreadable.
  static bool OpenSaveBlob(const std::string& cipherBase64, const std::string& ivHex,
                           std::string* document);
  // The save document of an answer that logs `accountId` in, before anything
  // of it is taken. False, with 3002 shown, when it cannot be read or names
  // another account.
  static bool OpenLoginDocument(const std::string& cipherBase64, const std::string& ivHex,
                                const std::string& accountId, std::string* document);
  // The document as BuildSaveDataXml prints it, naming `userId`.
  std::string SaveDataXmlFor(const std::string& userId) const;
};

// Appends one bmsData element for `record` to the PlayData element.
void WritePlayDataXml(const PlayData& record, tinyxml2::XMLElement* playDataElement,
                      tinyxml2::XMLDocument* document);
