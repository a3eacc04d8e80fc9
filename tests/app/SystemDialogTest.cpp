// In-game dialogs and what System draws: answers and how they are read,
// closing, the connecting animation, the mouse notice, the copy of the work
// screen to the back buffer, the version lines and screenshots.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "SystemFixture.h"
#include "app/Config.h"
#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/System.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"

namespace {

// System's fixture, its System with dialog images of the real sizes.
class DialogTestBase : public apptest::SystemFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SystemFixture::SetUp());
    system_->effects = std::make_unique<GraphExpansion>();
    for (KitHandle& button : system_->defaultButtonImages) button = KitMakeScreen(302, 70, 1);
  }

  // One frame's input as InputManager::Update leaves it: keys pressed this
  // frame read 1, the others 0, no click.
  void Keys(std::initializer_list<int> pressed) {
    Input().keyHold.fill(0);
    for (int k : pressed) Input().keyHold[k] = 1;
    Input().clickButton = 0;
    Input().touchPoints.clear();
  }
  void Click(int x, int y) {
    Keys({});
    Input().clickButton = 1;
    Input().clickX = x;
    Input().clickY = y;
  }
};

// ---- Answers -------------------------------------------------------------------------

enum class Act { kNone, kEnter, kLeft, kRight, kClickOne, kClickFirst, kClickSecond, kClickMiss };

struct AnswerCase {
  const char* what;
  const char* first;
  const char* second;
  bool selectSecond;
  std::vector<Act> acts;  // one a frame
  int answer;             // 0: still open at the end
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.what; }

class DialogAnswers : public DialogTestBase, public ::testing::WithParamInterface<AnswerCase> {
 protected:
  void Do(Act act) {
    switch (act) {
      case Act::kNone: Keys({}); break;
      case Act::kEnter: Keys({KIT_KEY_RETURN}); break;
      case Act::kLeft: Keys({KIT_KEY_LEFT}); break;
      case Act::kRight: Keys({KIT_KEY_RIGHT}); break;
      case Act::kClickOne: Click(489 + 10, 460 + 10); break;
      case Act::kClickFirst: Click(290 + 301, 460 + 69); break;  // the last pixel inside
      case Act::kClickSecond: Click(692, 460); break;
      case Act::kClickMiss: Click(290 + 302, 460); break;  // just right of the first button
    }
  }
};

TEST_P(DialogAnswers, AreReadOnceAfterTheDialogCloses) {
  const AnswerCase c = GetParam();
  EXPECT_EQ(system_->TakeDialogResult(), 0);  // nothing asked yet
  system_->ShowDialog("質問", c.first, c.second, c.selectSecond);
  EXPECT_EQ(Input().mode, kInputModeSystem);
  EXPECT_TRUE(system_->DialogOpen());
  for (Act act : c.acts) {
    EXPECT_EQ(system_->TakeDialogResult(), 0);  // open: 0 every frame
    Do(act);
    system_->Update();
  }
  if (c.answer == 0) {
    EXPECT_TRUE(system_->DialogOpen());
    EXPECT_EQ(system_->TakeDialogResult(), 0);
    EXPECT_EQ(Input().mode, kInputModeSystem);
    return;
  }
  EXPECT_FALSE(system_->DialogOpen());
  EXPECT_EQ(system_->TakeDialogResult(), c.answer);
  EXPECT_EQ(system_->TakeDialogResult(), -1);
  EXPECT_EQ(system_->TakeDialogResult(), -1);
  EXPECT_EQ(Input().mode, kInputModeAll);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogAnswers,
    ::testing::Values(
        AnswerCase{"TwoButtonsEnter", "はい", "いいえ", false, {Act::kEnter}, 1},
        AnswerCase{"PreselectedSecondEnterAtOnce", "はい", "いいえ", true, {Act::kEnter}, 2},
        AnswerCase{"RightThenEnter", "はい", "いいえ", false, {Act::kRight, Act::kEnter}, 2},
        AnswerCase{"RightLeftEnter", "はい", "いいえ", false,
                   {Act::kRight, Act::kLeft, Act::kNone, Act::kEnter}, 1},
        AnswerCase{"ClickFirst", "はい", "いいえ", true, {Act::kClickFirst}, 1},
        AnswerCase{"ClickSecond", "はい", "いいえ", false, {Act::kClickSecond}, 2},
        AnswerCase{"ClickBesideTheButtons", "はい", "いいえ", false, {Act::kClickMiss}, 0},
        AnswerCase{"OneButtonEnter", "OK", "", false, {Act::kNone, Act::kEnter}, 1},
        AnswerCase{"OneButtonClick", "OK", "", false, {Act::kClickOne}, 1},
        AnswerCase{"OneButtonArrowsDoNothing", "OK", "", false, {Act::kRight}, 0},
        AnswerCase{"NoButtonCannotBeClosed", "", "", false,
                   {Act::kEnter, Act::kClickOne, Act::kClickFirst}, 0}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.what); });

using SystemDialogs = DialogTestBase;

TEST_F(SystemDialogs, ArrowsMoveTheSelectionOnlyOnTheFirstFrameOfAPress) {
  system_->ShowDialog("質問", "はい", "いいえ", false);
  Keys({KIT_KEY_RIGHT});
  system_->Update();
  EXPECT_EQ(system_->choice, 2);
  Input().keyHold[KIT_KEY_RIGHT] = 2;
  Input().keyHold[KIT_KEY_LEFT] = 3;  // held from before: no new press
  system_->Update();
  EXPECT_EQ(system_->choice, 2);
}

TEST_F(SystemDialogs, ClosingUsesUpTheFrameInput) {
  Input().AddTouchArea(0, 0, 10, 10, KIT_KEY_RETURN, kScopeSystem);
  Input().AddTouchArea(0, 0, 10, 10, KIT_KEY_SPACE, kScopeNormal);
  Input().AddTouchArea(5, 5, 20, 20, KIT_KEY_LEFT, kScopeSystem);
  system_->ShowDialog("質問", "はい", "いいえ", false);
  Keys({KIT_KEY_RETURN});
  Input().clickButton = 1;  // a click beside the buttons in the same frame
  system_->Update();
  ASSERT_FALSE(system_->DialogOpen());
  EXPECT_TRUE(std::all_of(Input().keyHold.begin(), Input().keyHold.end(),
                          [](int32_t v) { return v == 2; }));
  EXPECT_EQ(Input().clickButton, 0);
  EXPECT_EQ(Input().mode, kInputModeAll);
  ASSERT_EQ(Input().touchAreas.size(), 1u);  // only the dialog's own areas go
  EXPECT_EQ(Input().touchAreas[0].scope, kScopeNormal);
  // The scene's Enter test of this frame does not see a new press.
  EXPECT_FALSE(Input().IsKeyDown(KIT_KEY_RETURN, kScopeNormal));
}

TEST_F(SystemDialogs, TapOnTheSelectedButtonsAreaConfirmsIt) {
  // The scene lays touch areas standing for the arrow keys over the buttons.
  Input().AddTouchArea(692, 460, 994, 530, KIT_KEY_RIGHT, kScopeSystem);
  Input().AddTouchArea(290, 460, 592, 530, KIT_KEY_LEFT, kScopeSystem);
  system_->ShowDialog("質問", "はい", "いいえ", true);
  // A tap on the other button selects it (it stands for the arrow key) but answers nothing.
  Keys({});
  Input().touchPoints = {TouchPoint{300, 470, 1, 1}};
  system_->Update();
  EXPECT_TRUE(system_->DialogOpen());
  EXPECT_EQ(system_->choice, 1);
  // A finger resting there since before does not confirm.
  Keys({});
  Input().touchPoints = {TouchPoint{300, 470, 1, 4}};
  system_->Update();
  EXPECT_TRUE(system_->DialogOpen());
  // A new tap on the selected button does.
  Keys({});
  Input().touchPoints = {TouchPoint{310, 480, 2, 1}};
  system_->Update();
  EXPECT_FALSE(system_->DialogOpen());
  EXPECT_EQ(system_->TakeDialogResult(), 1);
}

TEST_F(SystemDialogs, ShowDialogTakesTheDefaultButtonsWhichTheSceneMayReplace) {
  system_->buttonImages = {1, 2, 3, 4};
  system_->ShowDialog("a", "b", "c", false);
  EXPECT_EQ(system_->buttonImages, system_->defaultButtonImages);
  EXPECT_FALSE(system_->inputDialog);
  EXPECT_EQ(system_->firstButtonText, "b");
  EXPECT_EQ(system_->secondButtonText, "c");
}

// ---- Text entry ------------------------------------------------------------------------

class InputDialog : public DialogTestBase {
 protected:
  void Frame() {
    Input().Update();
    system_->Update();
    KitScreenFlip();
  }
  int Next() const { return KitHarnessFrameNumber() + 1; }
};

TEST_F(InputDialog, FinishedEntryAnswersTen) {
  const KitHandle entry = KitMakeKeyInput(16, 1, 0, 0);
  system_->ShowInputDialog("名前を入力してください", entry);
  EXPECT_EQ(Input().mode, kInputModeSystem);
  EXPECT_EQ(KitGetActiveKeyInput(), entry);
  EXPECT_EQ(system_->choice, 10);
  KitHarnessText(Next(), "Mirela");
  Frame();
  EXPECT_EQ(system_->TakeDialogResult(), 0);
  KitHarnessKey(Next(), KIT_KEY_RETURN, true);
  Frame();
  EXPECT_FALSE(system_->DialogOpen());
  EXPECT_EQ(system_->TakeDialogResult(), 10);
  EXPECT_EQ(system_->TakeDialogResult(), -1);
  EXPECT_EQ(KitGetKeyInputText(entry), "Mirela");
  EXPECT_EQ(Input().mode, kInputModeAll);
  KitDeleteHandle(entry);
}

TEST_F(InputDialog, CancelledEntryKeepsTheDialogOpen) {
  const KitHandle entry = KitMakeKeyInput(16, 1, 0, 0);
  system_->ShowInputDialog("名前を入力してください", entry);
  KitHarnessKey(Next(), KIT_KEY_ESCAPE, true);
  Frame();
  EXPECT_EQ(KitCheckKeyInput(entry), 2);
  EXPECT_TRUE(system_->DialogOpen());
  EXPECT_EQ(system_->TakeDialogResult(), 0);
  KitDeleteHandle(entry);
}

// ---- Connecting animation --------------------------------------------------------------

TEST_F(SystemDialogs, ConnectingAnimationLoopsInSlotTwoUntilSwitchedOff) {
  system_->connectingFrames = {KitMakeScreen(320, 80, 1), KitMakeScreen(320, 80, 1)};
  system_->ShowConnecting(true);
  EXPECT_TRUE(system_->connecting);
  ASSERT_EQ(system_->effects->effectSlots[2].size(), 1u);
  const Effect& e = *system_->effects->effectSlots[2][0];
  EXPECT_EQ(e.x, 960);
  EXPECT_EQ(e.y, 0);
  EXPECT_TRUE(e.loop);
  EXPECT_DOUBLE_EQ(e.scale, 1.0);
  system_->ShowConnecting(true);  // each call adds one more
  EXPECT_EQ(system_->effects->effectSlots[2].size(), 2u);
  system_->ShowConnecting(false);
  EXPECT_FALSE(system_->connecting);
  EXPECT_TRUE(system_->effects->effectSlots[2].empty());
}

TEST_F(SystemDialogs, TouchesStartEffectsCentredOnTheFinger) {
  system_->touchHoldFrames = {KitMakeScreen(96, 96, 1)};
  system_->touchStartFrames = {KitMakeScreen(128, 128, 1)};
  Input().scale = 0.5;
  Input().touchPoints = {TouchPoint{400, 300, 1, 1}, TouchPoint{100, 50, 2, 3}};
  system_->Update();
  const auto& hold = system_->effects->effectSlots[0];
  const auto& start = system_->effects->effectSlots[1];
  ASSERT_EQ(hold.size(), 2u);
  ASSERT_EQ(start.size(), 1u);  // only the touch that has just begun
  EXPECT_EQ(hold[0]->x, 400 - 24);
  EXPECT_EQ(hold[0]->y, 300 - 24);
  EXPECT_DOUBLE_EQ(hold[0]->scale, 0.5);
  EXPECT_FALSE(hold[0]->loop);
  EXPECT_EQ(start[0]->x, 400 - 32);
  EXPECT_EQ(hold[1]->x, 100 - 24);
  EXPECT_EQ(hold[1]->y, 50 - 24);
}

// ---- Drawing ---------------------------------------------------------------------------

class SystemDraw : public DialogTestBase {
 protected:
  void SetUp() override {
    DialogTestBase::SetUp();
    system_->workScreen = KitMakeScreen(1280, 720, 0);
    system_->infoFont = KitCreateFont(nullptr, 14, 4, KIT_FONTTYPE_AA8_EDGE, -1, -1, 0, -1);
    KitSetDrawScreen(system_->workScreen);
  }
  // The scene's part of a frame: the work screen cleared and a red box drawn.
  void SceneFrame() {
    KitSetDrawScreen(system_->workScreen);
    KitClearDrawScreen();
    KitDrawBox(0, 0, 640, 360, KitGetColor(255, 0, 0), 1);
  }
  static uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }
};

TEST_F(SystemDraw, WindowModeStretchesTheWorkScreenOverTheBackBuffer) {
  Singleton<Config>::get()->SystemInfomation = false;
  system_->desktopWidth = 1920;
  system_->desktopHeight = 1080;
  system_->SetupWindow();  // 1920 x 1080 back buffer
  SceneFrame();
  system_->Draw();
  EXPECT_EQ(KitGetDrawScreen(), system_->workScreen);  // ready for the next frame
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 10, 10)), 0xFF0000u);
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 950, 530)), 0xFF0000u);  // 640x360 scaled by 1.5
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 970, 550)), 0x000000u);
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 1919, 1079)), 0x000000u);
}

TEST_F(SystemDraw, FullScreenLetterboxesTheSixteenByNineArea) {
  Singleton<Config>::get()->SystemInfomation = false;
  Singleton<Config>::get()->window_mode = "fullscreen";
  system_->desktopWidth = 1920;
  system_->desktopHeight = 1200;
  system_->SetupFullscreen();
  SceneFrame();
  KitDrawBox(0, 0, 1280, 720, KitGetColor(0, 0, 255), 1);  // the whole picture blue
  system_->Draw();
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 960, 59)), 0x000000u);  // bar above
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 960, 60)), 0x0000FFu);
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 960, 1139)), 0x0000FFu);
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 960, 1140)), 0x000000u);  // bar below
}

TEST_F(SystemDraw, FadeCoversTheSceneWhileAChangeRuns) {
  Singleton<Config>::get()->SystemInfomation = false;
  system_->desktopWidth = 1600;
  system_->desktopHeight = 900;
  system_->SetupWindow();
  system_->changing = true;
  system_->fadeAlpha = 255;
  SceneFrame();
  system_->Draw();
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 10, 10)), 0xFFFFFFu);
  system_->fadeAlpha = -5;  // the last frame of a fade-in draws no white
  SceneFrame();
  system_->Draw();
  EXPECT_EQ(Rgb(KitGetPixel(kKitBackBuffer, 10, 10)), 0xFF0000u);
}

TEST_F(SystemDraw, VersionAndFpsLinesFollowTheSetting) {
  system_->desktopWidth = 1920;
  system_->desktopHeight = 1080;
  system_->SetupWindow();
  auto inkAt = [](int x1, int y1, int x2, int y2) {
    int ink = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) ink += (KitGetPixel(kKitBackBuffer, x, y) & 0xFFFFFF) != 0;
    return ink;
  };
  Singleton<Config>::get()->SystemInfomation = false;
  SceneFrame();
  KitClearDrawScreen();
  system_->Draw();
  EXPECT_EQ(inkAt(0, 1062, 200, 1080), 0);
  Singleton<Config>::get()->SystemInfomation = true;
  SceneFrame();
  KitClearDrawScreen();
  system_->Draw();
  EXPECT_GT(inkAt(0, 1062, 200, 1080), 20);      // the version at (3, h - 18)
  EXPECT_GT(inkAt(1838, 1062, 1920, 1080), 10);  // "Fps:wait" at (w - 82, h - 18)
  EXPECT_EQ(inkAt(1678, 1062, 1830, 1080), 0);
  system_->state = kSceneGame;
  system_->fps = 60.0;
  system_->judgeFps = 120.0;
  SceneFrame();
  KitClearDrawScreen();
  system_->Draw();
  EXPECT_GT(inkAt(1678, 1062, 1830, 1080), 10);  // the judge rate starts 160 further left
}

TEST_F(SystemDraw, MouseNoticeAfterAClickNothingLookedAt) {
  system_->mouseNoticeImage = KitMakeScreen(1280, 720, 1);
  Input().clickButton = 1;
  Input().clickSeen = true;  // a scene tested the click
  system_->Draw();
  EXPECT_EQ(system_->mouseNoticeTimer, 0);
  Input().clickSeen = false;
  System::recentTouchFrames = 3;  // a finger was down a moment ago
  system_->Draw();
  EXPECT_EQ(system_->mouseNoticeTimer, 0);
  EXPECT_EQ(System::recentTouchFrames, 2);
  System::recentTouchFrames = 0;
  system_->Draw();
  EXPECT_EQ(system_->mouseNoticeTimer, 89);  // set to 90, counted down while drawn
  Input().clickButton = 0;
  for (int i = 0; i < 89; ++i) system_->Draw();
  EXPECT_EQ(system_->mouseNoticeTimer, 0);
  Input().touchPoints = {TouchPoint{1, 1, 1, 1}};
  system_->Draw();
  EXPECT_EQ(System::recentTouchFrames, 30);
}

// ---- Screenshots -----------------------------------------------------------------------

TEST(SystemScreenshotName, NumbersWithoutLeadingZeros) {
  EXPECT_EQ(System::ScreenshotBaseName(2024, 1, 11, 9, 5, 3), "Screenshot_2024111_953");
  EXPECT_EQ(System::ScreenshotBaseName(2024, 11, 1, 9, 5, 3), "Screenshot_2024111_953");
  EXPECT_EQ(System::ScreenshotBaseName(2025, 12, 31, 23, 59, 59), "Screenshot_20251231_235959");
}

TEST_F(SystemDraw, ScreenshotsNeverReplaceAnEarlierOne) {
  Singleton<Config>::get()->SystemInfomation = false;
  system_->desktopWidth = 1600;
  system_->desktopHeight = 900;
  system_->SetupWindow();
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    SceneFrame();
    system_->Draw();
    KitSetDrawScreen(kKitBackBuffer);
    names.push_back(system_->SaveScreenshot());
    KitSetDrawScreen(system_->workScreen);
  }
  // F11's way: the request is saved by the next Draw and cleared.
  system_->screenshotRequested = true;
  SceneFrame();
  system_->Draw();
  EXPECT_FALSE(system_->screenshotRequested);

  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Screenshot_", 0) == 0) files.insert(name);
  }
  // Runs may cross a second; however the names fall, there are four files.
  EXPECT_EQ(files.size(), 4u);
  for (const std::string& name : names) {
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(files.count(name)) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".png");
  }
  // The picture saved is the area that shows the game.
  KitHandle shot = KitLoadImage(names[0].c_str(), 0);
  int w = 0, h = 0;
  ASSERT_EQ(KitGetImageSize(shot, &w, &h), 0);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 900);
  EXPECT_EQ(KitGetPixel(shot, 5, 5) & 0xFFFFFF, 0xFF0000u);
}

int Screenshots() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    n += entry.path().filename().string().rfind("Screenshot_", 0) == 0;
  return n;
}

// A screenshot that cannot be written (the disk full, the folder gone) is
// logged each time and told to the player once, until one is written again;
// no file is left half written.
TEST_F(SystemDraw, AScreenshotThatCannotBeWrittenIsLoggedAndShownOnce) {
  const char kShown[] = "スクリーンショットを保存できませんでした。";
  Singleton<Config>::get()->SystemInfomation = false;
  system_->desktopWidth = 1600;
  system_->desktopHeight = 900;
  system_->SetupWindow();
  auto shoot = [this] {
    SceneFrame();
    system_->screenshotRequested = true;
    system_->Draw();
  };
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::filesystem::path folder = folder_.path();
  struct Case {
    const char* name;
    std::function<void()> block, unblock;
  } cases[] = {
      {"disk full",
       [&] {
         std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
         rlimit small = limit;
         small.rlim_cur = 4096;
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         setrlimit(RLIMIT_FSIZE, &limit);
         std::signal(SIGXFSZ, SIG_DFL);
       }},
      {"folder gone", [&] { std::filesystem::remove_all(folder); },
       [&] {
         std::filesystem::create_directories(folder);
         std::filesystem::current_path(folder);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitHarnessClearMessageBoxes();
    const size_t logged = KitGetLogLines().size();
    c.block();
    shoot();
    shoot();
    c.unblock();
    const std::vector<KitMessageBoxRecord> boxes = KitHarnessMessageBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    for (const KitMessageBoxRecord& box : boxes) {
      EXPECT_EQ(box.text.find(kShown), 0u) << KitCp932ToUtf8(box.text);
      EXPECT_EQ(box.caption, "Warning");
    }
    const std::vector<std::string> lines = KitGetLogLines();
    EXPECT_EQ(std::count_if(lines.begin() + static_cast<long>(logged), lines.end(),
                            [](const std::string& l) {
                              return l.find("cannot be saved") != std::string::npos;
                            }),
              2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              0)
        << "nothing left half written";
    // Written again: nothing more to tell.
    shoot();
    EXPECT_EQ(KitHarnessMessageBoxes().size(), boxes.size());
    EXPECT_EQ(Screenshots(), 1);
    for (const auto& entry : std::filesystem::directory_iterator("."))
      std::filesystem::remove(entry.path());
  }
}

}  // namespace
