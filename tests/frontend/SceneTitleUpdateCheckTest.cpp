// The update check of the first title screen: what starts it, the sample
// data's own updater run through the whole path, the checking text, each
// outcome of the updater's exit code, the hand-over after an update was found,
// and the refusals (an updater this build does not know, a missing list, a
// copy taken away or not written, an updater that cannot start).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SceneTitleTestSupport.h"
#include "app/Constants.h"
#include "app/StringUtil.h"
#include "kit/KitFile.h"
#include "support/AtomicCallRecorder.h"

namespace {

namespace fs = std::filesystem;
using titletest::ReadAll;
using titletest::Sha256Hex;
using titletest::TitleSession;

constexpr const char* kChecking = "\n更新データ確認中";

class SceneTitleUpdateCheck : public TitleSession {
 protected:
  bool CheckDone() const { return title_->updateFlags->updateDone.load(); }
  // Runs frames until the check has ended and its outcome was taken.
  void RunCheck() {
    ASSERT_TRUE(FramesUntil([&] { return CheckDone(); }, 20000));
    Frames(2);
  }
};

TEST_F(SceneTitleUpdateCheck, EnterRunsTheSampleUpdaterAndTheMenuFollows) {
  EnterTitle();
  Frames(5);
  EXPECT_EQ(title_->state, kTitleUpdateCheck);
  EXPECT_EQ(title_->updateState, kUpdateWaitForStart);
  // The whole screen stands for Return.
  const auto& areas = Singleton<InputManager>::get()->touchAreas;
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0].x2, 1280);
  EXPECT_EQ(areas[0].y2, 720);
  EXPECT_EQ(areas[0].key, KIT_KEY_RETURN);
  EXPECT_EQ(areas[0].scope, kScopeNormal);

  const UpdateCheckFlags* idle = title_->updateFlags.get();
  Tap(KIT_KEY_RETURN);
  // The frame waits for the check it started, so it may be over already.
  EXPECT_NE(title_->updateFlags.get(), idle) << "Return starts the check";
  EXPECT_EQ(system_->message, kChecking);
  EXPECT_TRUE(system_->firstButtonText.empty());
  RunCheck();
  EXPECT_EQ(title_->state, kTitleMenu);
  EXPECT_EQ(title_->updateState, kUpdateWaitForStart);
  // The checking dialog closed as System closes one: the menu answers at once.
  EXPECT_TRUE(system_->message.empty());
  EXPECT_EQ(Singleton<InputManager>::get()->mode, kInputModeAll);
  EXPECT_TRUE(LogHas("DataUpdate Version 102")) << "the sample data's version";
  EXPECT_TRUE(LogHas("DataUpdate exitcode 0"));
  EXPECT_TRUE(BoxTexts().empty());

  // The copies in the working folder: the updater byte for byte, runnable by us only.
  const std::string updater =
      ReadAll(std::string(LUMAVALE_SOURCE_DIR) + "/tools/updater/update.py");
  EXPECT_EQ(ReadAll(root_ / "Update.exe"), updater);
  EXPECT_EQ(fs::status(root_ / "Update.exe").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(ReadAll(root_ / "Update.bat").find("Lumavale update list"), std::string::npos);
  EXPECT_EQ(title_->updateFlags->updaterDigest, Sha256Hex(updater));
  // A key still held when the dialog closed is no new press; the next one is.
  Frame();
  Tap(KIT_KEY_RIGHT);
  EXPECT_EQ(title_->menuCursor, 1);
}

TEST_F(SceneTitleUpdateCheck, WhatStartsTheCheckByInputMode) {
  EnterTitle();
  Frame();
  InputManager* input = Singleton<InputManager>::get();
  // A check that started would be over within its frame: the flags it makes tell.
  const UpdateCheckFlags* idle = title_->updateFlags.get();
  // While the settings window has the input, neither a click nor Return starts it.
  input->mode = kInputModeSetting;
  Click(640, 360);
  Tap(KIT_KEY_RETURN);
  EXPECT_EQ(title_->updateFlags.get(), idle);
  // Keys only (mode 5): a click does not count, Return does.
  input->mode = kInputModeKeyPlay;
  Click(640, 360);
  EXPECT_EQ(title_->updateFlags.get(), idle);
  Tap(KIT_KEY_RETURN);
  EXPECT_NE(title_->updateFlags.get(), idle) << "Return starts the check";
  RunCheck();
  EXPECT_EQ(title_->state, kTitleMenu);
}

TEST_F(SceneTitleUpdateCheck, AClickOrATouchStartsItInModeZero) {
  for (bool touch : {false, true}) {
    SCOPED_TRACE(touch ? "touch" : "click");
    if (title_->resourcesLoaded) {
      title_->Exit();
      title_->ReleaseResources();
    }
    title_->state = kTitleUpdateCheck;
    title_->updateState = kUpdateWaitForStart;
    EnterTitle();
    Frame();
    const UpdateCheckFlags* idle = title_->updateFlags.get();
    if (touch) {
      const int f = KitHarnessFrameNumber();
      KitHarnessTouch(f + 1, 3, WindowX(100), WindowY(650), true);
      KitHarnessTouch(f + 3, 3, WindowX(100), WindowY(650), false);
      Frames(3);
    } else {
      Click(1200, 50);
    }
    EXPECT_NE(title_->updateFlags.get(), idle) << "the check started";
    RunCheck();
    EXPECT_EQ(title_->state, kTitleMenu);
  }
}

TEST_F(SceneTitleUpdateCheck, CheckingTextTurnsEveryThirtyFrames) {
  // The updater answers once the test lets it.
  UseUpdater(PythonUpdater(0,
                           "    while not os.path.exists('go'):\n"
                           "        time.sleep(0.005)\n"));
  // The test holds the check back itself: frames go on meanwhile.
  KitHarnessSetFlipWaitsForWork(false);
  EnterTitle();
  Frame();
  Tap(KIT_KEY_RETURN);
  ASSERT_EQ(title_->updateState, kUpdateChecking);
  std::vector<std::string> texts;
  std::vector<int> changes;
  std::string last = system_->message;
  for (int frame = 1; frame <= 300; ++frame) {
    Frame();
    if (system_->message != last) {
      last = system_->message;
      texts.push_back(last);
      changes.push_back(frame);
    }
  }
  ASSERT_FALSE(CheckDone());
  const std::string base = "\n更新データがないか確認中";
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], base + "・");
  EXPECT_EQ(texts[1], base + "・・");
  EXPECT_EQ(texts[2], base + "・・・");
  EXPECT_EQ(texts[3], base);
  EXPECT_EQ(texts[4], base + "・");
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(changes[i] - changes[i - 1], 30) << i;
  apptest::WriteFile(root_ / "go", "");
  KitHarnessSetFlipWaitsForWork(true);
  RunCheck();
  EXPECT_EQ(title_->state, kTitleMenu);
  EXPECT_TRUE(LogHas("DataUpdate Version 7"));
}

TEST_F(SceneTitleUpdateCheck, ExitCodeDecidesTheOutcome) {
  struct Case {
    int status;  // the updater's exit status
    int state;   // updateState after the check
    const char* text;
  };
  const Case cases[] = {
      {0, kUpdateWaitForStart, ""},
      {1, kUpdateFound, "更新ファイルが見つかりました！\n更新するため、ゲームを終了します。"},
      {42, kUpdateFound, "更新ファイルが見つかりました！\n更新するため、ゲームを終了します。"},
      {255, kUpdateFailed,
       "更新チェックでエラーが発生しました。\nネットワーク接続を見直してください。\nゲームを終了します。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    if (title_->resourcesLoaded) {
      title_->Exit();
      title_->ReleaseResources();
    }
    system_->message.clear();
    Singleton<InputManager>::get()->mode = kInputModeAll;
    title_->state = kTitleUpdateCheck;
    title_->updateState = kUpdateWaitForStart;
    UseUpdater(PythonUpdater(c.status));
    EnterTitle();
    Frame();
    Tap(KIT_KEY_RETURN);
    RunCheck();
    EXPECT_EQ(title_->updateState, c.state);
    EXPECT_EQ(title_->state, c.status == 0 ? kTitleMenu : kTitleUpdateCheck);
    EXPECT_EQ(system_->message, c.text);
    if (c.status != 0) {
      EXPECT_EQ(system_->firstButtonText, "終了");
      EXPECT_TRUE(system_->secondButtonText.empty());
    }
    EXPECT_TRUE(LogHas("DataUpdate exitcode " + std::to_string(UpdaterExitCode(c.status))));
    EXPECT_FALSE(title_->updateFlags->updateLaunchFailed.load());
  }
}

TEST_F(SceneTitleUpdateCheck, ClosingTheErrorDialogEndsTheGame) {
  UseUpdater(PythonUpdater(255));
  EnterTitle();
  Frame();
  Tap(KIT_KEY_RETURN);
  RunCheck();
  ASSERT_EQ(title_->updateState, kUpdateFailed);
  EXPECT_GAME_END(Tap(KIT_KEY_RETURN), 0, "boxes: 0");
}

TEST_F(SceneTitleUpdateCheck, FoundUpdateHandsOverToTheUpdaterAndEnds) {
  UseUpdater(PythonUpdater(1), "restart\r\n");
  EnterTitle();
  Frame();
  Tap(KIT_KEY_RETURN);
  RunCheck();
  ASSERT_EQ(title_->updateState, kUpdateFound);
  EXPECT_GAME_END(Tap(KIT_KEY_RETURN), 0, "boxes: 0");
  // The updater was started with the list, the game's process and program.
  for (int i = 0; i < 5000 && !fs::exists(root_ / "applied"); ++i) ::usleep(1000);
  const std::string applied = ReadAll(root_ / "applied");
  const std::vector<std::string> args = Split(applied, '\n');
  ASSERT_EQ(args.size(), 4u) << applied;
  EXPECT_EQ(args[0], "/a");
  EXPECT_EQ(args[1], "Update.bat");
  EXPECT_GT(std::stoi(args[2]), 0);
  EXPECT_NE(args[3].find("test_frontend"), std::string::npos);
}

TEST_F(SceneTitleUpdateCheck, OldCopiesAreReplacedAndLinksAreNotWrittenThrough) {
  const fs::path outside = base_ / "outside.txt";
  apptest::WriteFile(outside, "keep me");
  apptest::WriteFile(root_ / "Update.exe", "an old updater");
  fs::create_symlink(outside, root_ / "Update.bat");
  EnterTitle();
  Frame();
  Tap(KIT_KEY_RETURN);
  RunCheck();
  EXPECT_EQ(title_->state, kTitleMenu);
  EXPECT_EQ(ReadAll(outside), "keep me");
  EXPECT_FALSE(fs::is_symlink(root_ / "Update.bat"));
  EXPECT_NE(ReadAll(root_ / "Update.bat").find("Lumavale update list"), std::string::npos);
  EXPECT_EQ(ReadAll(root_ / "Update.exe").rfind("#!/usr/bin/python3 -I", 0), 0u);
  for (const auto& entry : fs::directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename().string().find(".XXXXXX"), std::string::npos);
    EXPECT_EQ(entry.path().filename().string().find(kKitAtomicTempInfix), std::string::npos);
  }
}

// The copies are written as every file of ours is: a write that a signal cuts
// off is carried on, and each copy reaches the disk before it takes its name
// (its folder after), so neither a signal nor a power cut loses it.
TEST_F(SceneTitleUpdateCheck, CopiesSurviveAnInterruptedWriteAndReachTheDiskBeforeTheirNames) {
  const std::string updater = PythonUpdater(0);
  UseUpdater(updater, "the list\r\n");
  const std::string folder = fs::canonical(root_).string();
  testsupport::AtomicCallRecorder recorder([&](const std::string& path) {
    if (path == folder) return std::string("folder");
    std::string name = path.rfind(folder + "/", 0) == 0 ? path.substr(folder.size() + 1) : path;
    const size_t temp = name.find(kKitAtomicTempInfix);
    return temp == std::string::npos ? name : name.substr(0, temp) + " temp";
  });
  recorder.interruptions = 1;  // the updater's first write; the list's goes through
  const auto flags = std::make_shared<UpdateCheckFlags>();
  RunUpdateCheck({flags, title_->updaterDigests, "https://localhost/list", 0});

  EXPECT_EQ(recorder.interruptions, 0);
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{
                "write Update.exe temp", "fsync Update.exe temp", "close Update.exe temp",
                "rename Update.exe temp Update.exe", "fsync folder", "close folder",
                "write Update.bat temp", "fsync Update.bat temp", "close Update.bat temp",
                "rename Update.bat temp Update.bat", "fsync folder", "close folder"}));
  EXPECT_EQ(flags->fatalMessage.load(), 0) << "the copy is there";
  EXPECT_TRUE(flags->updateDone.load());
  EXPECT_EQ(ReadAll(root_ / "Update.exe"), updater);
  EXPECT_EQ(fs::status(root_ / "Update.exe").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(ReadAll(root_ / "Update.bat"), "the list\r\n");
  EXPECT_EQ(fs::status(root_ / "Update.bat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SceneTitleUpdateCheck, UpdaterThatCannotStartShowsTheLaunchFailure) {
  UseUpdater("#!/nonexistent/interpreter\nexit 0\n");
  EnterTitle();
  Frame();
  Tap(KIT_KEY_RETURN);
  RunCheck();
  EXPECT_TRUE(title_->updateFlags->updateLaunchFailed.load());
  EXPECT_EQ(title_->updateState, kUpdateFailed);
  EXPECT_EQ(system_->message,
            "更新チェックの実施に失敗しました。\n再インストールをしてみてください。\nゲームを終了します。");
  EXPECT_TRUE(LogHas("DataUpdate Version 0"));
  EXPECT_FALSE(LogHas("DataUpdate exitcode"));
}

// The updater is not run: the data is not ours, or something is missing.
class SceneTitleUpdateRefusal : public SceneTitleUpdateCheck {
 protected:
  void StartCheckAndExpectMessage(int code, const std::string& regex) {
    EnterTitle();
    Frame();
    EXPECT_GAME_END(Tap(KIT_KEY_RETURN); RunCheck(), 1, regex);
    EXPECT_FALSE(fs::exists(root_ / "ran"));
    (void)code;
  }
  // An updater that leaves a mark when it runs.
  static std::string MarkingUpdater() {
    return "#!/usr/bin/python3 -I\nopen('ran', 'w').close()\n";
  }
};

TEST_F(SceneTitleUpdateRefusal, AnUpdaterThisBuildDoesNotKnow) {
  UseUpdater(MarkingUpdater());
  title_->updaterDigests = BuiltInUpdaterDigests();  // the sample's, not this one
  StartCheckAndExpectMessage(6, "ErrorCode:6 Update.kpd");
  EXPECT_FALSE(fs::exists(root_ / "Update.exe"));
}

TEST_F(SceneTitleUpdateRefusal, AMissingUpdateList) {
  UseUpdater(MarkingUpdater());
  fs::remove(root_ / "data" / "update" / "Update.bat");
  StartCheckAndExpectMessage(6, "ErrorCode:6 Update.kpd");
}

TEST_F(SceneTitleUpdateRefusal, ACopyThatCannotBeWritten) {
  UseUpdater(MarkingUpdater());
  fs::create_directory(root_ / "Update.exe");  // stands in the copy's way
  StartCheckAndExpectMessage(5, "ErrorCode:5 Update.exe");
}

// The copies that cannot be written are logged, each with its cause; the
// updater's then shows as missing (message 5) and nothing is run.
TEST_F(SceneTitleUpdateRefusal, ACopyThatCannotBeWrittenIsLoggedWithItsCause) {
  UseUpdater(MarkingUpdater());
  fs::create_directory(root_ / "Update.exe");
  fs::create_directory(root_ / "Update.bat");
  auto flags = std::make_shared<UpdateCheckFlags>();
  RunUpdateCheck({flags, title_->updaterDigests, "https://127.0.0.1:9/list", 0});
  EXPECT_TRUE(flags->updateDone.load());
  EXPECT_EQ(flags->fatalMessage.load(), SceneTitle::kMessageUpdaterMissing);
  EXPECT_TRUE(LogHas("could not write Update.exe: Is a directory"));
  EXPECT_TRUE(LogHas("could not write Update.bat: Is a directory"));
  EXPECT_FALSE(fs::exists(root_ / "ran"));
}

TEST(SceneTitleUpdaterCodes, ExitStatusAndBuiltInDigests) {
  EXPECT_EQ(UpdaterExitCode(0), 0);
  EXPECT_EQ(UpdaterExitCode(1), 1);
  EXPECT_EQ(UpdaterExitCode(254), 254);
  EXPECT_EQ(UpdaterExitCode(255), -1);
  const std::vector<std::string> digests = BuiltInUpdaterDigests();
  ASSERT_FALSE(digests.empty());
  EXPECT_EQ(digests[0], Sha256Hex(ReadAll(std::string(LUMAVALE_SOURCE_DIR) +
                                          "/tools/updater/update.py")));
}

}  // namespace
