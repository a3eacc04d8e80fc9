// The title scene: the looping background movie, the title image and the logo
// animation over three screens in turn: the update check (Enter, then the
// updater runs on a thread of its own), the title menu (start, account,
// setting, end) and the account flows (automatic login, the account menu,
// login, new account, guest account, the terms of use). Once the player is
// logged in and has agreed to the terms, the scene asks System for the change
// to song selection.
//
// One instance for the whole run (Singleton<SceneTitle>); the fields are
// public because the update check and the account flows work on them in files
// of their own (SceneTitleUpdateCheck.cpp, SceneTitleAccount.cpp,
// SceneTitleRequests.cpp). Game thread only, except for the update flags.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/GraphExpansion.h"
#include "app/HandleMap.h"
#include "app/IScene.h"
#include "kit/KitTypes.h"
#include "online/HttpRequest.h"

class System;

// Values of SceneTitle::state.
enum TitleState : int32_t {
  kTitleUpdateCheck = 0,
  kTitleMenu = 1,
  kTitleAccount = 2,
  kTitleToSelect = 3,  // start the change to selection
  kTitleLeaving = 4,   // waiting for the change
};

// Values of SceneTitle::updateState.
enum UpdateCheckState : int32_t {
  kUpdateWaitForStart = 0,
  kUpdateChecking = 1,
  kUpdateFound = 2,
  kUpdateNone = 3,
  kUpdateFailed = 9,
};

// Values of SceneTitle::accountState.
enum AccountState : int32_t {
  kAccountCheckLoginKey = 0,
  kAccountAutoLogin = 1,
  kAccountMenu = 2,
  kAccountIdInput = 3,
  kAccountPasswordInput = 4,
  kAccountLogin = 5,
  kAccountNameInput = 6,
  kAccountCreate = 7,
  kAccountUnused = 8,  // nothing happens
  kAccountSetting = 9,
  kAccountUsageAgreement = 10,
  kAccountGuestRegister = 11,
  kAccountGuestNameInput = 12,
};

// One button of the title menu or the account menu. Not selected, it pulses
// between alphaMin and alphaMax; selected or under the mouse it shows its on image.
class TitleButton {
 public:
  TitleButton(int x, int y, KitHandle offImage, KitHandle onImage, KitHandle hoverSound);

  double alphaMin = 207.0;
  double alphaMax = 255.0;
  double alphaStep = 0.8;
  int32_t x = 0;
  int32_t y = 0;
  KitHandle offImage = 0;
  KitHandle onImage = 0;
  KitHandle hoverSound = 0;  // played once each time the mouse comes over the button
  double alpha = 255.0;
  bool rising = false;
  bool highlighted = false;
  bool hovered = false;

  // The image to show now; plays the hover sound when the mouse has just come over.
  KitHandle GetImage();
  // A left click of this frame on the button (scope "normal").
  bool IsClicked();
  void Draw();
};

// What the update thread and the game thread share. The thread sets the
// result flags, then `updateDone` with release order; the game thread reads
// `updateDone` with acquire order before the others. Held by shared pointer
// on both sides, so a thread still running when the game ends writes into
// memory it owns.
struct UpdateCheckFlags {
  std::atomic<bool> updateDone{false};
  std::atomic<bool> updateError{false};
  std::atomic<bool> updateFound{false};
  std::atomic<bool> updateLaunchFailed{false};
  // 5 or 6: the updater could not be prepared; the game thread shows the
  // message (which ends the game). Set before updateDone.
  std::atomic<int32_t> fatalMessage{0};
  // Digest of the updater that was run (written before updateDone).
  std::string updaterDigest;
};

// One update check: the flags and what the thread needs, copied at its start.
struct UpdateCheckJob {
  std::shared_ptr<UpdateCheckFlags> flags;
  // SHA-256 digests (lower-case hex) of the updater programs that may be run.
  std::vector<std::string> acceptedDigests;
  std::string resourceListUrl;
  int settleMilliseconds = 500;  // pause between copying the updater and running it
};

// Body of the update thread: copies the updater and its list into the working
// folder, runs "/v" and then "/c /u <list address>", and reports in the flags.
void RunUpdateCheck(UpdateCheckJob job);
// Hands over to the updater the check ran (when its copy is still that
// program) to apply the update and start the game again, then ends the game.
[[noreturn]] void LaunchUpdateBatch(const std::string& updaterDigest);

// The digests accepted for the updater by this build.
std::vector<std::string> BuiltInUpdaterDigests();
// Exit code of an updater run as the protocol reads it: an exit status of 255
// (all bits set) is -1.
int UpdaterExitCode(int status);

// Loader of the change from the title to song selection.
bool TitleToSelectTransition(bool first);

// The text of System's text entry (System::keyInput), CP932.
std::string GetKeyInputText(System* system);

class SceneTitle : public IScene {
 public:
  using ButtonRow = std::vector<std::shared_ptr<TitleButton>>;

  // Key codes the scene answers.
  static constexpr int kKeyEsc = KIT_KEY_ESCAPE;
  static constexpr int kKeyReturn = KIT_KEY_RETURN;
  static constexpr int kKeyG = KIT_KEY_G;
  static constexpr int kKeyF7 = KIT_KEY_F7;
  static constexpr int kKeyLeft = KIT_KEY_LEFT;
  static constexpr int kKeyRight = KIT_KEY_RIGHT;

  // Where things are drawn on the 1280x720 screen.
  static constexpr int kTitleX1 = 250, kTitleY1 = 40, kTitleX2 = 1036, kTitleY2 = 388;
  static constexpr int kLogoX = 1030, kLogoY = 0, kLogoX2 = 1330, kLogoY2 = 90;
  static constexpr double kLogoScale = 0.3;
  static constexpr int kPushEnterX = 380, kPushEnterY = 545;
  // The checking text changes every this many frames, four texts in turn.
  static constexpr int kCheckingStepFrames = 30;

  // Message codes of the scene.
  static constexpr int kMessageTooShort = 2001;
  static constexpr int kMessageUpdaterMissing = 5;
  static constexpr int kMessageUpdateDataBad = 6;

  SceneTitle();
  ~SceneTitle() override;
  SceneTitle(const SceneTitle&) = delete;
  SceneTitle& operator=(const SceneTitle&) = delete;

  // ---- IScene ------------------------------------------------------------------
  void LoadResources() override;
  void Enter() override;
  void ReleaseResources() override;
  void Exit() override;
  void Update() override;
  void Draw() override;

  // ---- Fields ------------------------------------------------------------------
  // x of the four button columns, y of the first three buttons of a row, y of the fourth.
  std::array<int32_t, 6> buttonLayout{65, 450, 835, 1030, 515, 630};
  int32_t state = kTitleUpdateCheck;
  int32_t accountState = kAccountCheckLoginKey;
  int32_t updateState = kUpdateWaitForStart;
  int32_t step = 0;
  int32_t afterLogin = 0;  // after an automatic login: 0 go on, 1 open the account settings
  KitHandle font = 0;      // the line asking for Enter
  HttpRequest autoCreateRequest;
  std::string autoCreateIv;  // empty while no GetAutoCreate was sent
  int32_t menuCursor = 0;
  ButtonRow menuButtons;  // start, account, setting, end
  int32_t accountCursor = 0;
  ButtonRow accountButtons;  // newaccount, login, accountsetting, back
  std::string accountId;
  std::string password;
  std::string userName;
  std::string guestId;
  bool bgmStarted = false;
  HandleMap images;  // images and the background movie
  HandleMap sounds;
  EffectList logoEffects;
  std::vector<KitHandle> logoFrames;
  std::shared_ptr<UpdateCheckFlags> updateFlags = std::make_shared<UpdateCheckFlags>();

  // Settings of the update check (tests point them elsewhere).
  std::vector<std::string> updaterDigests = BuiltInUpdaterDigests();
  int updateSettleMilliseconds = 500;

  bool resourcesLoaded = false;
  // The text entry this scene opened last (released once its text is read).
  KitHandle entryHandle = 0;

  // Frames of the checking text's animation, over the whole run.
  static inline int32_t checkingFrames = 0;

  // ---- Frame steps -------------------------------------------------------------
  void UpdateTitleMenu();
  void UpdateCheckScreen(int dialogResult);
  void UpdateAccount(int dialogResult);
  void CheckLoginKey(int dialogResult);
  void UpdateAutoLogin(int dialogResult);
  void UpdateAccountMenu(int dialogResult);
  void UpdateCredentialInput(int dialogResult);  // account ID (3) and password (4)
  void UpdateLogin(int dialogResult);
  void UpdateNameInput(int dialogResult);
  void UpdateCreateAccount(int dialogResult);
  void UpdateUsageAgreement(int dialogResult);
  void UpdateGuestRegister(int dialogResult);
  void UpdateGuestNameInput(int dialogResult);
  void OpenAccountSetting();

  // ---- The two requests of the title ----------------------------------------------
  // Asks whether the account of the auto-login file still lacks its own ID and password.
  void GetAutoCreate();
  // -1 no request was sent, or it failed; 0 running; 1, 2 or 3 the service's answer.
  int32_t GetAutoCreate_Wait();

  // ---- Helpers -------------------------------------------------------------------
  // The scene's handles by name; 0 when there is none.
  KitHandle Image(const std::string& name) const;
  KitHandle Sound(const std::string& name) const;
  void PlaySe(const std::string& name) const;
  // Goes to an account sub-state at its first step.
  void GoToAccount(int32_t next) {
    accountState = next;
    step = 0;
  }
  // Back to the title menu from the account flows.
  void BackToTitleMenu();
  // Opens System's text entry with a new entry of `maxBytes`.
  void OpenEntry(const std::string& prompt, int maxBytes, bool singleByteOnly);
  // The finished entry's text without the characters a request cannot carry;
  // the entry is released.
  std::string TakeEntryText();
  // Keeps '|' and '?' out of the open entry while the player types.
  void FilterOpenEntry();
  // The auto-account check before a new account or a login: false when the
  // player was told to set an ID and password first (the menu stays).
  bool AutoAccountCheckPasses(const std::string& message);
};

// The auto-login file can be opened through the kit's file layer.
bool LoginKeyFileOpens();
// Removes every single-byte space.
std::string RemoveSpaces(std::string text);
// Removes the characters the request plaintext cannot carry ('|' and '?').
std::string WithoutEnvelopeBreakers(std::string text);
