// The title scene run headless on the sample data: the kit, System and the
// scene are brought up as the game does, and each Frame() is one pass of the
// game's frame loop on the virtual clock, with the test's title in the place
// of the game's. The working folder is a fresh folder whose entries link to
// the shared data pack (the scene writes only beside them: the updater
// copies, the log, the replay folder), and the user's data folder (the
// auto-login file) is a fresh folder too.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/Config.h"
#include "app/Cryptography.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "entry/FrameLoop.h"
#include "frontend/SceneTitle.h"
#include "frontend/SettingWindow.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/formats/ArchiveStreamTable.h"
#include "online/LoginKeyFile.h"
#include "online/OnlineTestSupport.h"
#include "online/SaveData.h"
#include "support/DataPack.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"
#include "support/ScenesInPlace.h"
#include "support/ServicePeer.h"
#include "support/TempFolder.h"

namespace titletest {

namespace fs = std::filesystem;
using onlinetest::ScopedEnv;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string Utf8(const std::string& cp932) { return KitCp932ToUtf8(cp932); }

inline std::string Sha256Hex(const std::string& bytes) {
  const Cryptography::Bytes digest = Cryptography::Sha256(bytes);
  return Cryptography::HexEncode(digest.data(), digest.size());
}

class TitleSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    MakeWorkFolder();
    folder_ = std::make_unique<ScopedWorkingFolder>(root_.string());
    temp_ = std::make_unique<apptest::ScopedPrivateTemp>();
    fs::create_directories(home_);
    dataHome_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", home_.string());
    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();
    KitSetExitHandler(&apptest::ThrowingExit);
    logStart_ = KitGetLogLines().size();

    ASSERT_NO_FATAL_FAILURE(kit_.Start());
    system_ = Singleton<System>::get();
    ResetSystem();
    system_->ApplyWindowMode();
    system_->Init();
    system_->state = kSceneTitle;

    save_ = Singleton<SaveData>::get();
    ResetSaveData();
    owned_ = std::make_unique<SceneTitle>();
    title_ = owned_.get();
    title_->updateSettleMilliseconds = 0;
    SceneTitle::checkingFrames = 0;
    scenes_ = std::make_unique<testkit::ScenesInPlace>();
    KitWaitASyncLoadAll();
    // As the start-up: the first frame's wait counts from here.
    system_->MeasureFps();
  }

  void TearDown() override {
    if (kit_.started()) {
      // A stand-in updater still waiting for the test's word ends now, even
      // after a failed check, so the wait below cannot hang.
      KitHarnessSetFlipWaitsForWork(true);
      apptest::WriteFile(root_ / "go", "");
      WaitForUpdateThread();
      if (title_ && title_->resourcesLoaded) {
        title_->Exit();
        title_->ReleaseResources();
      }
      kit_.Stop();
      ResetSystem();
      ResetSaveData();
    }
    scenes_.reset();
    owned_.reset();
    KitSetExitHandler(nullptr);
    KitHarnessClearMessageBoxes();
    dataHome_.reset();
    temp_.reset();
    folder_.reset();
    baseVariable_.reset();
    if (!base_.empty() && !deathTestChild_) {
      std::error_code ec;
      fs::remove_all(base_, ec);
    }
  }

  // A fresh folder whose entries link to the shared pack's; "data" is a folder
  // of links (so a test may put its own data\update beside them) and "config"
  // a copy (the settings are written there).
  //
  // A death test's child runs the test again from its start: it makes the
  // same folder anew where its parent's is (named in kBaseVariable), so that
  // the parent finds what the child left there.
  static constexpr const char* kBaseVariable = "LUMAVALE_TITLE_TEST_BASE";
  void MakeWorkFolder() {
    const fs::path pack = TestDataPack();
    const char* inherited = std::getenv(kBaseVariable);
    if (inherited && *inherited && fs::is_directory(inherited)) {
      base_ = inherited;
      deathTestChild_ = true;
      for (const char* part : {"gamedata", "home"}) fs::remove_all(base_ / part);
    } else {
      base_ = testtemp::MakeFolder("lumavale_title_");
      ASSERT_FALSE(base_.empty());
      baseVariable_ = std::make_unique<ScopedEnv>(kBaseVariable, base_.string());
    }
    root_ = base_ / "gamedata";
    home_ = base_ / "home";
    fs::create_directories(root_ / "data");
    for (const auto& entry : fs::directory_iterator(pack)) {
      const std::string name = entry.path().filename().string();
      if (name == "data") {
        for (const auto& item : fs::directory_iterator(entry.path()))
          fs::create_symlink(item.path(), root_ / "data" / item.path().filename());
      } else if (name == "config") {
        fs::copy(entry.path(), root_ / name, fs::copy_options::recursive);
      } else if (name != "Log" && name != "Replay") {
        fs::create_symlink(entry.path(), root_ / name);
      }
    }
  }

  // Puts an updater of the test's own in data\update (in place of the sample's
  // archive) and lets the scene run it.
  void UseUpdater(const std::string& program, const std::string& list = "# nothing\r\n") {
    fs::remove(root_ / "data" / "update.kpd");
    fs::create_directories(root_ / "data" / "update");
    apptest::WriteFile(root_ / "data" / "update" / "Update.exe", program);
    apptest::WriteFile(root_ / "data" / "update" / "Update.bat", list);
    title_->updaterDigests = {Sha256Hex(program)};
    // The archive that stood for the folder may be kept open: let it go.
    ArchiveTerminate();
    ArchiveInit();
  }
  // A Python updater whose "/c" answers `code`; "/a" writes its arguments to "applied".
  static std::string PythonUpdater(int code, const std::string& beforeAnswer = "") {
    return "#!/usr/bin/python3 -I\n"
           "import os, sys, time\n"
           "a = sys.argv[1:]\n"
           "if a == ['/v']:\n"
           "    sys.exit(7)\n"
           "if a[:2] == ['/c', '/u'] and len(a) == 3:\n" +
           beforeAnswer +
           "    sys.exit(" + std::to_string(code) + ")\n"
           "if a[:1] == ['/a']:\n"
           "    with open('applied.tmp', 'w') as f:\n"
           "        f.write('\\n'.join(a))\n"
           "    os.rename('applied.tmp', 'applied')\n"
           "    sys.exit(0)\n"
           "sys.exit(255)\n";
  }

  void WaitForUpdateThread() {
    if (!title_ || title_->updateState == kUpdateWaitForStart) return;
    KitHarnessWaitForWork();  // the check is work of the harness until its thread ends
  }

  void ResetSystem() { testkit::ResetSystem(kSceneTitle); }

  void ResetSaveData() {
    SaveData* s = Singleton<SaveData>::get();
    s->Clear();
    s->agreementAccepted = 0;
    s->tutorialDisplayed = 0;
    s->PlayToken.clear();
  }

  // What the loaders into the title do: resources, then the entry once loaded.
  void EnterTitle() {
    if (!title_->resourcesLoaded) title_->LoadResources();
    KitWaitASyncLoadAll();
    title_->Enter();
    system_->state = kSceneTitle;
  }
  // The title at its menu, as after the update check.
  void EnterTitleMenu() {
    EnterTitle();
    title_->state = kTitleMenu;
  }

  // One pass of the game's frame loop.
  void Frame() {
    scenes_->Put(kSceneTitle, title_);
    RunFrame(system_);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Frames until `done` holds, for up to `limit` frames (each frame waits for
  // the work it started: the service, the updater, the loads).
  bool FramesUntil(const std::function<bool()>& done, int limit = 4000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // A key pressed in the next frame and let go in the one after (two frames run).
  void Tap(int key) {
    const int f = KitHarnessFrameNumber();
    KitHarnessKey(f + 1, key, true);
    KitHarnessKey(f + 2, key, false);
    Frames(2);
  }
  // Text typed into the open entry, then Enter (three frames run).
  void Type(const std::string& cp932) {
    const int f = KitHarnessFrameNumber();
    KitHarnessText(f + 1, cp932);
    Frame();
    Tap(KIT_KEY_RETURN);
  }
  // Back-buffer pixel of a logical point.
  static int WindowX(int x) {
    const InputManager* input = Singleton<InputManager>::get();
    return static_cast<int>((x + 0.5) / input->scale) + input->originX;
  }
  static int WindowY(int y) {
    const InputManager* input = Singleton<InputManager>::get();
    return static_cast<int>((y + 0.5) / input->scale) + input->originY;
  }
  // The mouse moved to a logical point in the next frame (one frame runs).
  void MoveMouse(int x, int y) {
    KitHarnessMouseMove(KitHarnessFrameNumber() + 1, WindowX(x), WindowY(y));
    Frame();
  }
  // A left click at a logical point: pressed in the next frame, let go in the one after.
  void Click(int x, int y) {
    const int f = KitHarnessFrameNumber();
    KitHarnessMouseMove(f + 1, WindowX(x), WindowY(y));
    KitHarnessMouseButton(f + 1, 1, true);
    KitHarnessMouseButton(f + 2, 1, false);
    Frames(2);
  }

  // The message boxes shown so far (CP932).
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const KitMessageBoxRecord& box : KitHarnessMessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  static bool AnyBoxHas(const std::string& part) {
    for (const std::string& text : BoxTexts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
  // Log lines written since the test began.
  std::vector<std::string> NewLog() const {
    std::vector<std::string> lines = KitGetLogLines();
    return std::vector<std::string>(lines.begin() + static_cast<long>(logStart_), lines.end());
  }
  bool LogHas(const std::string& line) const {
    for (const std::string& l : NewLog())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }

  // An auto-login file for `id` and `password`, as a saved login leaves it.
  void WriteLoginKey(const std::string& id, const std::string& password) {
    const std::string keptId = save_->AccountID;
    const std::string keptPass = save_->Pass;
    save_->AccountID = id;
    save_->Pass = password;
    save_->SaveLoginKey();
    save_->AccountID = keptId;
    save_->Pass = keptPass;
    ASSERT_TRUE(LoginKeyFileOpens());
  }

  fs::path base_;
  fs::path root_;
  fs::path home_;
  std::unique_ptr<ScopedWorkingFolder> folder_;
  std::unique_ptr<apptest::ScopedPrivateTemp> temp_;
  std::unique_ptr<ScopedEnv> dataHome_;
  std::unique_ptr<ScopedEnv> baseVariable_;
  bool deathTestChild_ = false;
  System* system_ = nullptr;
  SaveData* save_ = nullptr;
  std::unique_ptr<SceneTitle> owned_;
  SceneTitle* title_ = nullptr;
  std::unique_ptr<testkit::ScenesInPlace> scenes_;
  size_t logStart_ = 0;
  testkit::HeadlessKit kit_;
};

// The same with the service peer behind the account requests (tests skip without it).
class TitlePeerSession : public TitleSession {
 protected:
  void SetUp() override {
    peer_ = testpeer::ServicePeer::Get();
    if (!peer_) GTEST_SKIP() << "the service peer is not running";
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->ClearLog());
    ASSERT_TRUE(peer_->Seed("\"wipe\": true"));
    TitleSession::SetUp();
  }

  // One account the peer knows.
  void SeedAccount(const std::string& id, const std::string& password, bool agreed,
                   bool credentialsSet = true, const std::string& extra = "") {
    ASSERT_TRUE(peer_->Seed("\"accounts\": [{\"account_id\": \"" + id + "\", \"password\": \"" +
                            password + "\", \"name\": \"tester\", \"agreed\": " +
                            (agreed ? "true" : "false") + ", \"credentials_set\": " +
                            (credentialsSet ? "true" : "false") + extra + "}]"));
  }
  // The peer's log entries for one endpoint, oldest first.
  std::vector<testpeer::Json> Requests(const std::string& endpoint) const {
    testpeer::Json log = testpeer::ParseJson(peer_->Log());
    std::vector<testpeer::Json> out;
    for (const testpeer::Json& e : log["entries"].items)
      if (e["endpoint"].str() == endpoint) out.push_back(e);
    return out;
  }
  testpeer::Json Rows(const std::string& table) const {
    return testpeer::ParseJson(peer_->State(table))["rows"];
  }

  testpeer::ServicePeer* peer_ = nullptr;
};

}  // namespace titletest
