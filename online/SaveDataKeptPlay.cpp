// A play whose registration or save the service has not taken yet: kept in
// the account's pending-play file while it is sent, and sent again after the
// next login when the game ended first.
#include "app/Config.h"
#include "app/DialogHelper.h"
#include "kit/KitCore.h"
#include "online/SaveData.h"

namespace {

// Shown only when the game ends before the service took the play: then
// nothing is left to send it by.
constexpr char kPlayNotKeptText[] =
    "プレイ結果を保存できませんでした。\nこのプレイのスコアは送信されず、次回のログイン時にも送信されません。\n保存先のフォルダに書き込めるか確認してください。";

void LogUnkept(const PendingPlay& play) {
  KitLogAddFormat("The play could not be kept for a later send: %s cannot be written.",
                  PendingPlay::PathFor(play.accountId).c_str());
}

// Writes what is still owed, or removes the file when nothing is.
void Rewrite(const PendingPlay& play) {
  if (!play.scorePending && !play.savePending) {
    PendingPlay::Remove(play.accountId);
  } else if (!play.Write()) {
    LogUnkept(play);
  }
}

}  // namespace

bool SaveData::KeepPlay(const RankingEntry& entry, int32_t restartCount, bool saveNeeded) {
  PendingPlay play;
  play.accountId = AccountID;
  play.scorePending = true;
  play.entry = entry;
  play.restartCount = restartCount;
  play.barWidth = Singleton<Config>::get()->barWidth;
  play.playToken = PlayToken;
  play.savePending = saveNeeded;
  play.tutorialDisplayed = tutorialDisplayed != 0;
  loaderPlay_.reset();
  DialogHelper::SetExitNotice("");
  if (AccountID.empty()) return false;
  loaderPlay_ = play;
  if (play.Write()) return true;
  LogUnkept(play);
  DialogHelper::SetExitNotice(kPlayNotKeptText);
  return false;
}

void SaveData::KeptPlayRegistered() {
  if (!loaderPlay_) return;
  loaderPlay_->scorePending = false;
  Rewrite(*loaderPlay_);
  if (!loaderPlay_->savePending) {
    loaderPlay_.reset();
    DialogHelper::SetExitNotice("");
  }
}

void SaveData::KeptPlaySaved() {
  DialogHelper::SetExitNotice("");
  if (!loaderPlay_) return;
  loaderPlay_->savePending = false;
  Rewrite(*loaderPlay_);
  loaderPlay_.reset();
}

bool SaveData::StartKeptPlay(int32_t loginResult) {
  std::optional<PendingPlay> play = PendingPlay::Read(AccountID);
  if (!play) return false;
  if (!play->scorePending && !play->savePending) {
    PendingPlay::Remove(AccountID);
    return false;
  }
  if (play->tries >= PendingPlay::kMaxTries) {
    KitLogAddFormat("A kept play of %s was sent %d times and not taken; it is given up.",
                    play->entry.songFolder.c_str(), static_cast<int>(play->tries));
    PendingPlay::Remove(AccountID);
    return false;
  }
  // Counted before it goes out: a game that ends on the answer still counts it.
  ++play->tries;
  Rewrite(*play);
  sendingPlay_ = std::move(play);
  keptLoginResult_ = loginResult;
  if (sendingPlay_->scorePending) {
    keptStep_ = 1;
    SendScore(sendingPlay_->entry, sendingPlay_->restartCount, sendingPlay_->barWidth,
              sendingPlay_->playToken);
  } else {
    SendKeptSave();
  }
  return true;
}

void SaveData::SendKeptSave() {
  // The login brought the account's records as the service has them; the
  // play's record joins them as it did at the end of the play.
  if (keptStep_ != 2) {
    const RankingEntry& e = sendingPlay_->entry;
    UpdatePlayData(e.songFolder, e.songFile, e.score, e.clearState, e.touchMode ? 1 : 0);
    if (sendingPlay_->tutorialDisplayed) SetTutorialDisplayed(true);
    keptStep_ = 2;
  }
  Save();
}

int32_t SaveData::PollKeptPlay() {
  if (keptStep_ == 1) {
    std::string why;
    const int32_t answer = KeptRegister_Wait(&why);
    if (answer == 0) return 0;
    if (answer == -1) {
      SendScore(sendingPlay_->entry, sendingPlay_->restartCount, sendingPlay_->barWidth,
                sendingPlay_->playToken);
      return 0;
    }
    // Refused, it will be refused every time (it may well be on the service
    // already, its answer lost on the way): only the save is still owed.
    if (answer == -2) {
      KitLogAddFormat("The kept registration of %s was refused (%s); it is given up.",
                      sendingPlay_->entry.songFolder.c_str(), why.c_str());
    }
    sendingPlay_->scorePending = false;
    Rewrite(*sendingPlay_);
    if (sendingPlay_->savePending) {
      SendKeptSave();
      return 0;
    }
  } else {
    const int32_t answer = Save_Wait();
    if (answer == 0) return 0;
    if (answer == -1) {
      Save();
      return 0;
    }
    sendingPlay_->savePending = false;
    Rewrite(*sendingPlay_);
  }
  keptStep_ = 0;
  sendingPlay_.reset();
  return keptLoginResult_;
}
