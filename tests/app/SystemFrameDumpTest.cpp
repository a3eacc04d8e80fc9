// A headless run on the sample data: System loads its resources, a scene
// change runs from start to end with its loader, then a dialog, the
// connecting animation and the mouse notice are shown. Frames are dumped to
// PNG (LUMAVALE_SYSTEM_DUMP_DIR keeps them; otherwise they go with the test's
// folder) and checked where a pixel can tell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/FontFiles.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "support/ExactFrames.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"
#include "support/ScenesInPlace.h"

namespace {

int g_loaderCalls = 0;
bool DummyLoader(bool first) {
  if (first) g_loaderCalls = 0;
  ++g_loaderCalls;
  // Stands for a scene's loads: a little while at full fade, and nothing pending.
  return g_loaderCalls >= 20 && KitGetASyncLoadCount() == 0;
}

class SystemHeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string cmd = std::string("/usr/bin/python3 ") + LUMAVALE_SOURCE_DIR +
                            "/tools/datagen/make_data.py --out " + folder_.path().string() +
                            " --only 00_platform,05_config,10_system > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // One song folder of our own, so the score folder is not empty.
    apptest::WriteFile(folder_.path() / "score" / "demo" / "VersionID.txt", "demo-1\r\n");
    if (const char* keep = std::getenv("LUMAVALE_SYSTEM_DUMP_DIR")) {
      dumps_ = keep;
    } else {
      dumps_ = folder_.path() / "dumps";
    }
    std::filesystem::create_directories(dumps_);

    testkit::FreshFrameServices();
    ASSERT_NO_FATAL_FAILURE(kit_.StartKit());
    scenes_ = std::make_unique<testkit::ScenesInPlace>();
    scenes_->PutEverywhere(&standIn_, false);
    ASSERT_EQ(RegisterFontFiles(), nullptr) << "a font the kit cannot register";
  }
  void TearDown() override {
    system_.reset();
    scenes_.reset();
    kit_.Stop();
    testkit::FreshFrameServices();
  }

  // One pass of the game's frame loop: a plain scene stands for the title.
  void Frame() { RunFrame(system_.get(), testkit::ExactFrames(16667)); }
  void DrawScene() {
    for (int y = 0; y < 720; y += 40) {
      KitDrawBox(0, y, 1280, y + 40, KitGetColor(30 + y / 8, 60, 120 + y / 8), 1);
    }
    KitDrawFormatStringToFont(40, 40, KitGetColor(255, 255, 255), system_->dialogFont,
                              "scene %d", system_->state);
  }
  // Dumps the back buffer after flip `frame` as <name>.png.
  void Dump(int frame, const std::string& name) {
    KitHarnessDumpFrame(frame, (dumps_ / (name + ".png")).string());
  }
  static uint32_t Rgb(int x, int y) { return KitGetPixel(kKitBackBuffer, x, y) & 0xFFFFFF; }
  static int Ink(int x1, int y1, int x2, int y2, uint32_t background) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) n += Rgb(x, y) != background;
    return n;
  }

  apptest::ScopedWorkFolder folder_;
  apptest::ScopedPrivateTemp temp_;
  apptest::ScopedHarness harness_;
  std::filesystem::path dumps_;
  std::unique_ptr<System> system_;
  testkit::HeadlessKit kit_;
  testkit::StandInScene standIn_{[this] { DrawScene(); }};
  std::unique_ptr<testkit::ScenesInPlace> scenes_;
};

TEST_F(SystemHeadlessRun, SceneChangeDialogAndOverlaysOnTheSampleData) {
  Singleton<Config>::get()->Load();
  // A temporary folder left by an earlier run, readable by others.
  const std::string temp = KitHostPath(KitGetTempPath());
  std::filesystem::create_directory(temp + kTempFolderName2);
  std::filesystem::permissions(temp + kTempFolderName2, std::filesystem::perms(0755));
  system_ = std::make_unique<System>();
  system_->ApplyWindowMode();
  system_->Init();
  // Both temporary folders are there and only ours.
  for (const std::string* name : {&kTempFolderName1, &kTempFolderName2}) {
    struct stat st {};
    ASSERT_EQ(lstat((temp + *name).c_str(), &st), 0) << *name;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << *name;
  }

  // Start-up checks: versions logged, fonts found, folders made.
  const std::string log = harness_.NewLog();
  EXPECT_NE(log.find("-- VersionID data --"), std::string::npos) << log;
  EXPECT_NE(log.find("data\\image:image-sample-1.02"), std::string::npos) << log;
  EXPECT_NE(log.find("-- VersionID score --\nscore\\demo:demo-1"), std::string::npos) << log;
  EXPECT_NE(log.find("利用可能のディスプレイ解像度"), std::string::npos);
  EXPECT_NE(log.find("1920x1080 32bit 60Hz"), std::string::npos);
  EXPECT_EQ(log.find("Font face not found"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_directory("Replay"));
  ASSERT_EQ(system_->loadingFrames.size(), 27u);
  ASSERT_EQ(system_->connectingFrames.size(), 12u);
  EXPECT_EQ(KitGetDrawScreen(), system_->workScreen);
  KitWaitASyncLoadAll();

  // The start-up change: to the title with the loader, from state 0.
  system_->state = kSceneNone;
  system_->ChangeScene(kSceneTitle, &DummyLoader);
  Dump(25, "01_fade_out");
  Dump(60, "02_loading");
  Dump(80, "03_fade_in");
  Dump(110, "04_title_with_fps");
  std::map<int, int> alphaAt;
  int frames = 0;
  while (system_->changing && frames < 200) {
    Frame();
    alphaAt[++frames] = system_->fadeAlpha;
    if (frames == 60) {
      // Full white with the loading animation in the middle.
      EXPECT_EQ(Rgb(100, 100), 0xFFFFFFu);
      EXPECT_GT(Ink(830, 410, 1090, 670, 0xFFFFFF), 200);
    }
  }
  EXPECT_EQ(system_->state, kSceneTitle);
  EXPECT_EQ(frames, 51 + 20 + 26 + 1);
  EXPECT_EQ(alphaAt[51], 255);
  while (frames < 110) {
    Frame();
    ++frames;
  }
  EXPECT_GT(system_->fps, 59.0);
  EXPECT_LT(system_->fps, 61.0);
  // The version line bottom left and the FPS line bottom right of the 1920x1080 back buffer.
  EXPECT_GT(Ink(0, 1062, 200, 1080, Rgb(1000, 1070)), 30);
  EXPECT_GT(Ink(1838, 1062, 1920, 1080, Rgb(1000, 1070)), 20);

  // A two-button dialog, the connecting animation over it, then the answer.
  system_->ShowDialog("通信を開始しますか？\nこの画面はテスト用です。", "はい", "いいえ", false);
  system_->ShowConnecting(true);
  Dump(frames + 2, "05_dialog_connecting");
  Frame();
  Frame();
  frames += 2;
  KitHarnessKey(frames + 1, KIT_KEY_RIGHT, true);
  KitHarnessKey(frames + 2, KIT_KEY_RIGHT, false);
  Dump(frames + 2, "06_dialog_second_selected");
  Frame();
  Frame();
  frames += 2;
  EXPECT_EQ(system_->choice, 2);
  KitHarnessKey(frames + 1, KIT_KEY_RETURN, true);
  Frame();
  ++frames;
  EXPECT_EQ(system_->TakeDialogResult(), 2);
  KitHarnessKey(frames + 1, KIT_KEY_RETURN, false);
  system_->ShowConnecting(false);

  // A click nothing on screen takes: the mouse notice.
  KitHarnessMouseButton(frames + 1, 1, true);
  KitHarnessMouseButton(frames + 2, 1, false);
  Dump(frames + 3, "07_mouse_notice");
  for (int i = 0; i < 3; ++i) Frame();
  frames += 3;
  EXPECT_GT(system_->mouseNoticeTimer, 80);

  // F11: the screenshot of this frame in the working folder.
  KitHarnessKey(frames + 1, KIT_KEY_F11, true);
  Frame();
  bool shot = false;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    shot |= entry.path().filename().string().rfind("Screenshot_", 0) == 0;
  }
  EXPECT_TRUE(shot);
  for (const char* name : {"01_fade_out", "02_loading", "03_fade_in", "04_title_with_fps",
                           "05_dialog_connecting", "06_dialog_second_selected",
                           "07_mouse_notice"}) {
    EXPECT_TRUE(std::filesystem::exists(dumps_ / (std::string(name) + ".png"))) << name;
  }
}

}  // namespace
