// The settings window run headless on a copy of the sample data: System is
// brought up as the game does, the window is opened with F2 or by System's
// opener, and scripted mouse input drags its sliders and clicks its tabs and
// buttons. Each Frame() is one pass of the frame loop on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/Config.h"
#include "app/Constants.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/System.h"
#include "entry/FrameLoop.h"
#include "frontend/ButtonGroup.h"
#include "frontend/CloseSettingWindowControl.h"
#include "frontend/SettingLayoutFile.h"
#include "frontend/SettingWindow.h"
#include "frontend/Slider.h"
#include "frontend/SliderUnit.h"
#include "frontend/WallpaperGroup.h"
#include "kit/Kit.h"
#include "kit/KitHarness.h"
#include "kit/platform/Platform.h"
#include "support/DataPack.h"
#include "support/FreshSystem.h"
#include "support/HeadlessKit.h"
#include "support/ScenesInPlace.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLeft = 1;
constexpr int kSoundTab = 0;
constexpr int kDisplayTab = 1;
constexpr int kSystemTab = 2;

// The working copy of the data, removed by the exit of a death test (whose
// child never reaches TearDown).
std::string g_workCopy;

// The exit of a death test: prints the boxes shown so far, then ends.
void ExitShowingBoxes(int code) {
  if (!g_workCopy.empty()) {
    std::error_code ec;
    fs::remove_all(fs::path(g_workCopy).parent_path(), ec);
  }
  for (const KitMessageBoxRecord& box : KitHarnessMessageBoxes()) {
    std::fprintf(stderr, "box [%s] %s\n", KitCp932ToUtf8(box.caption).c_str(),
                 KitCp932ToUtf8(box.text).c_str());
  }
  std::fprintf(stderr, "boxes shown: %zu\n", KitHarnessMessageBoxes().size());
  std::fflush(stderr);
  std::_Exit(code);
}

class SettingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = CopyOfTestDataPack();
    g_workCopy = root_;
    folder_ = std::make_unique<ScopedWorkingFolder>(root_);
    temp_ = std::make_unique<apptest::ScopedPrivateTemp>();
    KitSetExitHandler(&apptest::ThrowingExit);
    KitHarnessSetScriptedMessageBoxes(true);
    KitHarnessClearMessageBoxes();

    ASSERT_NO_FATAL_FAILURE(kit_.Start());

    system_ = Singleton<System>::get();
    ResetSystem();
    system_->ApplyWindowMode();
    system_->Init();
    KitWaitASyncLoadAll();
    // A window of the test's own: the one System made may hold handles of an
    // earlier kit start.
    systemWindow_ = system_->settingWindow;
    window_ = std::make_shared<SettingWindow>();
    system_->settingWindow = window_;
    scenes_ = std::make_unique<testkit::ScenesInPlace>();
    scenes_->PutEverywhere(&backdrop_, true);
    // As the start-up: the first frame's wait counts from here.
    system_->MeasureFps();
  }

  void TearDown() override {
    if (kit_.started()) {
      system_->settingWindow = systemWindow_;
      window_.reset();
      kit_.Stop();
      ResetSystem();
    }
    scenes_.reset();
    KitSetExitHandler(nullptr);
    KitHarnessClearMessageBoxes();
    temp_.reset();
    folder_.reset();
    if (!root_.empty()) {
      std::error_code ec;
      fs::remove_all(fs::path(root_).parent_path(), ec);
    }
    g_workCopy.clear();
  }

  static void ResetSystem() { testkit::ResetSystem(kSceneSelect); }

  // One pass of the game's frame loop, with a striped backdrop standing for the scene.
  void Frame() { RunFrame(system_); }
  static void DrawBackdrop() {
    for (int y = 0; y < 720; y += 40) {
      KitDrawBox(0, y, 1280, y + 40, KitGetColor(40 + y / 6, 90, 60 + y / 8), 1);
    }
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  int NextFrame() const { return KitHarnessFrameNumber() + 1; }

  // A back-buffer pixel that the input manager maps to logical x / y.
  static int BufferX(int x) {
    InputManager* input = Singleton<InputManager>::get();
    int bx = static_cast<int>(x / input->scale) + input->originX;
    while (input->ToLogicalX(bx) < x) ++bx;
    return bx;
  }
  static int BufferY(int y) {
    InputManager* input = Singleton<InputManager>::get();
    int by = static_cast<int>(y / input->scale) + input->originY;
    while (input->ToLogicalY(by) < y) ++by;
    return by;
  }
  void MoveAt(int frame, int x, int y) { KitHarnessMouseMove(frame, BufferX(x), BufferY(y)); }

  // A left click at a logical point in the next frame, let go in the one after.
  void Click(int x, int y) {
    const int f = NextFrame();
    MoveAt(f, x, y);
    KitHarnessMouseButton(f, kLeft, true);
    KitHarnessMouseButton(f + 1, kLeft, false);
    Frames(2);
  }
  template <class R>
  void ClickInside(const R& rect) {
    Click((rect.x1 + rect.x2) / 2, (rect.y1 + rect.y2) / 2);
  }
  // A key pressed in the next frame and let go in the one after (two frames run).
  void Tap(int key) {
    const int f = NextFrame();
    KitHarnessKey(f, key, true);
    KitHarnessKey(f + 1, key, false);
    Frames(2);
  }

  // Grabs the slider's knob in its middle, moves it to x in two steps and lets go.
  void Drag(const Slider& slider, int toX) {
    const int grabX = slider.knobX + slider.knobWidth / 2;
    const int grabY = slider.knobY + slider.knobHeight / 2;
    const int f = NextFrame();
    MoveAt(f, grabX, grabY);
    KitHarnessMouseButton(f, kLeft, true);
    MoveAt(f + 1, (grabX + toX) / 2, grabY);
    MoveAt(f + 2, toX, grabY + 30);  // off the bar: the drag holds
    KitHarnessMouseButton(f + 4, kLeft, false);
    Frames(6);
  }
  // The x at which the knob's middle stands for `value`.
  static int XFor(const Slider& slider, int value) {
    return slider.x + static_cast<int>(std::lround(static_cast<double>(slider.barWidth) *
                                                   (value - slider.min) /
                                                   (slider.max - slider.min)));
  }

  // Opens the window as F2 does and lets it rise fully.
  void OpenFully() {
    system_->OpenSettingWindow();
    Frame();
    KitWaitASyncLoadAll();  // the click sound
    Frames(SettingWindow::kSlideSteps - 1);
    ASSERT_EQ(window_->slidePosition, SettingWindow::kSlideSteps);
  }
  void ShowTab(int tab) {
    ASSERT_LT(tab, static_cast<int>(window_->pages->pages.size()));
    ClickInside(*window_->pages->pages[tab]);
    ASSERT_EQ(window_->pages->selectedTab, tab);
  }

  Slider& SliderOf(std::vector<std::shared_ptr<SliderUnit>>& list, size_t i) {
    return *list.at(i)->slider;
  }

  static std::string Ini(const char* section, const char* key) {
    char buffer[256] = {};
    KitIniGetString(section, key, "(missing)", buffer, sizeof buffer, Config::kIniPath);
    return buffer;
  }
  static Config& Settings() { return *Singleton<Config>::get(); }
  static InputManager& Input() { return *Singleton<InputManager>::get(); }

  // Pixels of the window's own screen and of an image, alpha included.
  uint32_t WindowPixel(int x, int y) const { return KitGetPixel(window_->workScreen, x, y); }
  static uint32_t Rgb(KitHandle image, int x, int y) { return KitGetPixel(image, x, y) & 0xFFFFFF; }

  // Layout files of the copy, written before the window is built.
  void WriteLayout(const std::string& name, const std::string& text) {
    apptest::WriteFile(fs::path(root_) / "data" / "image" / "setting" / name, text);
  }

  std::string root_;
  std::unique_ptr<ScopedWorkingFolder> folder_;
  std::unique_ptr<apptest::ScopedPrivateTemp> temp_;
  System* system_ = nullptr;
  std::shared_ptr<SettingWindow> window_;
  std::shared_ptr<SettingWindow> systemWindow_;
  testkit::HeadlessKit kit_;
  testkit::StandInScene backdrop_{&DrawBackdrop};
  std::unique_ptr<testkit::ScenesInPlace> scenes_;
};

// ---- Opening, sliding and closing -------------------------------------------------

TEST_F(SettingWindowTest, F2OpensInModeThreeAndRisesOverTwelveFrames) {
  ASSERT_EQ(Input().mode, kInputModeAll);
  Frame();
  const uint32_t backdrop = Rgb(system_->workScreen, 640, 700);
  const uint32_t above = Rgb(system_->workScreen, 640, 590);
  Tap(KIT_KEY_F2);
  EXPECT_TRUE(window_->open);
  EXPECT_EQ(window_->savedInputMode, kInputModeAll);
  EXPECT_EQ(Input().mode, kInputModeSetting);
  EXPECT_EQ(window_->slidePosition, 2);
  // At position 2 the window's top edge is at 720 - 120.
  EXPECT_NE(Rgb(system_->workScreen, 640, 700), backdrop);
  EXPECT_EQ(Rgb(system_->workScreen, 640, 590), above);

  // Esc and F2 while it rises do not close it.
  Tap(KIT_KEY_ESCAPE);
  Tap(KIT_KEY_F2);
  EXPECT_TRUE(window_->open);
  EXPECT_EQ(window_->slidePosition, 6);
  Frames(6);
  EXPECT_EQ(window_->slidePosition, 12);
  Frames(3);
  EXPECT_EQ(window_->slidePosition, 12);

  Tap(KIT_KEY_F2);
  EXPECT_FALSE(window_->open);
  EXPECT_EQ(Input().mode, kInputModeAll);
  EXPECT_EQ(window_->slidePosition, 10);  // sinking since the press
  Frames(10);
  EXPECT_EQ(window_->slidePosition, 0);
  Frame();
  EXPECT_EQ(Rgb(system_->workScreen, 640, 700), backdrop);
}

TEST_F(SettingWindowTest, EscClosesOnceFullyOpenAndTheHeldOpeningKeyDoesNot) {
  // F2 held for half a second: the window opens and stays open.
  const int f = NextFrame();
  KitHarnessKey(f, KIT_KEY_F2, true);
  KitHarnessKey(f + 30, KIT_KEY_F2, false);
  Frames(31);
  EXPECT_TRUE(window_->open);
  EXPECT_EQ(window_->slidePosition, 12);
  EXPECT_EQ(Input().mode, kInputModeSetting);

  Tap(KIT_KEY_ESCAPE);
  EXPECT_FALSE(window_->open);
  EXPECT_EQ(Input().mode, kInputModeAll);
}

TEST_F(SettingWindowTest, CloseButtonWorksWhileRisingAndPutsTheSavedModeBack) {
  Input().mode = kInputModeSystem;  // opened over an in-game dialog
  system_->OpenSettingWindow();
  Frames(3);
  ASSERT_EQ(window_->closeGroups.size(), 1u);
  ButtonGroup& close = *window_->closeGroups[0];
  ASSERT_EQ(close.parts.size(), 1u);
  auto* control = dynamic_cast<CloseSettingWindowControl*>(close.control.get());
  ASSERT_NE(control, nullptr);

  ClickInside(*close.parts[0]);
  EXPECT_FALSE(window_->open);
  EXPECT_EQ(Input().mode, kInputModeSystem);

  // Reports itself lit for ten frames from a click (the click's own frame and
  // the next used two of them), while the window sinks.
  OpenFully();
  ClickInside(*close.parts[0]);
  EXPECT_EQ(Input().mode, kInputModeSystem);
  EXPECT_EQ(control->highlightFrames, 8);
  Frames(7);
  EXPECT_EQ(control->highlightFrames, 1);
  Frame();
  EXPECT_EQ(control->highlightFrames, 0);
  EXPECT_EQ(close.control->GetValue(), -1);
  Input().mode = kInputModeAll;
}

// ---- Sliders -----------------------------------------------------------------------

struct DragCase {
  const char* name;
  int tab;
  int list;  // 0 the tab's first slider, 1 its second
  int value;  // where the knob is dropped; kFarLeft / kFarRight go past the ends
  int shown;  // the slider's value afterwards
  const char* section;
  const char* key;
  const char* written;
  std::function<bool(const Config&)> stored;
};
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }
constexpr int kFarLeft = -100000;
constexpr int kFarRight = 100000;

class SettingWindowDrag : public SettingWindowTest,
                          public ::testing::WithParamInterface<DragCase> {};

TEST_P(SettingWindowDrag, DroppingTheKnobWritesTheNearestStepWithinTheRange) {
  const DragCase& c = GetParam();
  OpenFully();
  if (c.tab != kSoundTab) ShowTab(c.tab);
  auto& list = c.tab == kSoundTab     ? window_->soundSliders
               : c.tab == kDisplayTab ? window_->skinSliders
                                      : window_->playSliders;
  Slider& slider = SliderOf(list, static_cast<size_t>(c.list));
  const int x = c.value == kFarLeft    ? slider.x - 200
                : c.value == kFarRight ? slider.x + slider.barWidth + 200
                                       : XFor(slider, c.value);
  Drag(slider, std::clamp(x, 0, 1279));

  EXPECT_FALSE(slider.dragging);
  EXPECT_EQ(slider.value, c.shown);
  EXPECT_EQ(Ini(c.section, c.key), c.written);
  EXPECT_TRUE(c.stored(Settings()));
  // Let go, the knob rests where the setting puts it.
  Frame();
  EXPECT_EQ(slider.value, c.shown);
  EXPECT_EQ(slider.knobX, slider.KnobXFor(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Sliders, SettingWindowDrag,
    ::testing::Values(
        DragCase{"MusicTo73", kSoundTab, 0, 73, 73, "volume", "bgm", "73",
                 [](const Config& c) { return c.bgm == 73; }},
        DragCase{"MusicPastTheRightEnd", kSoundTab, 0, kFarRight, 100, "volume", "bgm", "100",
                 [](const Config& c) { return c.bgm == 100; }},
        DragCase{"EffectsPastTheLeftEnd", kSoundTab, 1, kFarLeft, 0, "volume", "se", "0",
                 [](const Config& c) { return c.se == 0; }},
        DragCase{"Skin3", kDisplayTab, 0, 3, 3, "game", "skin", "3",
                 [](const Config& c) { return c.skin == 3; }},
        DragCase{"BarWidth123", kSystemTab, 0, 123, 123, "game", "barWidth", "1230",
                 [](const Config& c) { return c.barWidth == 1230; }},
        DragCase{"BarWidthPastTheLeftEnd", kSystemTab, 0, kFarLeft, 10, "game", "barWidth",
                 "100", [](const Config& c) { return c.barWidth == 100; }},
        DragCase{"Delay5", kSystemTab, 1, 5, 5, "system", "delaytiming", "0.05",
                 [](const Config& c) { return c.delaytiming == 5 * 0.01; }},
        // 0.29 / 0.01 is 28.99...: the label must still show 29.
        DragCase{"Delay29", kSystemTab, 1, 29, 29, "system", "delaytiming", "0.29",
                 [](const Config& c) { return c.delaytiming == 29 * 0.01; }},
        DragCase{"DelayMinus58", kSystemTab, 1, -58, -58, "system", "delaytiming", "-0.58",
                 [](const Config& c) { return c.delaytiming == -58 * 0.01; }},
        // The lowest step of a range below zero can be reached.
        DragCase{"DelayPastTheLeftEnd", kSystemTab, 1, kFarLeft, -100, "system",
                 "delaytiming", "-1", [](const Config& c) { return c.delaytiming == -1.0; }},
        DragCase{"DelayPastTheRightEnd", kSystemTab, 1, kFarRight, 100, "system",
                 "delaytiming", "1", [](const Config& c) { return c.delaytiming == 1.0; }}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(SettingWindowTest, SliderValuesFollowTheSettingsAndAClickBesideTheKnobDoesNothing) {
  Settings().barWidth = 500;
  Settings().delaytiming = -0.29;
  OpenFully();
  ShowTab(kSystemTab);
  Slider& bar = SliderOf(window_->playSliders, 0);
  Slider& delay = SliderOf(window_->playSliders, 1);
  EXPECT_EQ(bar.value, 50);  // 500 shown in tenths
  EXPECT_EQ(delay.value, -29);
  // The knob's middle stands over the value on the bar.
  EXPECT_EQ(bar.knobX + bar.knobWidth / 2, XFor(bar, 50));
  EXPECT_EQ(bar.knobY, bar.y + (bar.barHeight - bar.knobHeight) / 2);

  const std::string before = apptest::ReadFile("config/system.ini");
  Click(bar.x + bar.barWidth - 5, bar.y + bar.barHeight / 2);  // on the bar, off the knob
  EXPECT_FALSE(bar.dragging);
  EXPECT_EQ(Settings().barWidth, 500);
  EXPECT_EQ(apptest::ReadFile("config/system.ini"), before);

  // A value changed elsewhere shows at once.
  Settings().barWidth = 2000;
  Frame();
  EXPECT_EQ(bar.value, 200);
}

// ---- Button rows ---------------------------------------------------------------------

struct ButtonCase {
  const char* name;
  int tab;
  int group;   // index in the tab's list of rows
  int button;  // line of the row's layout file
  const char* section;
  const char* key;
  const char* written;
  std::function<bool(const Config&)> stored;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class SettingWindowButtons : public SettingWindowTest,
                             public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(SettingWindowButtons, AClickWritesTheSettingAndLightsTheButton) {
  const ButtonCase& c = GetParam();
  OpenFully();
  if (c.tab != kSoundTab) ShowTab(c.tab);
  auto& groups = c.tab == kSoundTab     ? window_->soundGroups
                 : c.tab == kDisplayTab ? window_->displayGroups
                                        : window_->systemGroups;
  ButtonGroup& group = *groups.at(static_cast<size_t>(c.group));
  ASSERT_GT(group.parts.size(), static_cast<size_t>(c.button));
  ClickInside(*group.parts[c.button]);

  EXPECT_EQ(Ini(c.section, c.key), c.written);
  EXPECT_TRUE(c.stored(Settings()));
  EXPECT_EQ(group.control->GetValue(), c.button);
  const KitHandle lit = window_->images["setting_" + std::to_string(c.tab + 1) + "_on"];
  const KitHandle page = window_->pages->images["setting_" + std::to_string(c.tab + 1)];
  for (size_t i = 0; i < group.parts.size(); ++i) {
    const ButtonParts& part = *group.parts[i];
    EXPECT_EQ(part.selected, static_cast<int>(i) == c.button) << i;
    // A point of the button's face, above its text.
    const int x = part.x1 + 24;
    const int y = part.y1 + 8;
    EXPECT_EQ(WindowPixel(x, y), KitGetPixel(part.selected ? lit : page, x, y)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SettingWindowButtons,
    ::testing::Values(
        ButtonCase{"TapSoundSet3", kSoundTab, 0, 2, "game", "seNo", "3",
                   [](const Config& c) { return c.seNo == 3; }},
        ButtonCase{"TapSoundSet1", kSoundTab, 0, 0, "game", "seNo", "1",
                   [](const Config& c) { return c.seNo == 1; }},
        ButtonCase{"OwnPFantasticSound", kSoundTab, 1, 1, "game", "SePfFChange", "1",
                   [](const Config& c) { return c.SePfFChange; }},
        ButtonCase{"SharedPFantasticSound", kSoundTab, 1, 0, "game", "SePfFChange", "0",
                   [](const Config& c) { return !c.SePfFChange; }},
        ButtonCase{"Window1600", kDisplayTab, 0, 2, "startup", "window_sizeX", "1600",
                   [](const Config& c) {
                     return c.window_sizeY == 900 && c.window_mode == kWindowModeWindow;
                   }},
        ButtonCase{"FullScreen", kDisplayTab, 0, 0, "startup", "window_mode", "fullscreen",
                   [](const Config& c) { return c.window_mode == kWindowModeFullscreen; }},
        ButtonCase{"NoticeOff", kDisplayTab, 1, 1, "game", "noticeNote", "0",
                   [](const Config& c) { return !c.noticeNote; }},
        ButtonCase{"NoticeOn", kDisplayTab, 1, 0, "game", "noticeNote", "1",
                   [](const Config& c) { return c.noticeNote; }},
        ButtonCase{"SystemInfoHidden", kSystemTab, 1, 1, "system", "SystemInfomation", "0",
                   [](const Config& c) { return !c.SystemInfomation; }},
        ButtonCase{"SystemInfoShown", kSystemTab, 1, 0, "system", "SystemInfomation", "1",
                   [](const Config& c) { return c.SystemInfomation; }}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SettingWindowTest, TapSoundButtonsPlayTheChosenSetAndTheOthersClick) {
  OpenFully();
  SoundEx& sound = *Singleton<SoundEx>::get();
  const size_t oneShots = sound.oneShots.size();
  ClickInside(*window_->soundGroups[0]->parts[3]);
  ASSERT_EQ(sound.oneShots.size(), oneShots + 1);
  EXPECT_EQ(KitCheckSoundPlaying(sound.oneShots.back()), 1);
  EXPECT_EQ(KitCheckSoundPlaying(window_->clickSound), 0);  // no click for this row
  ClickInside(*window_->soundGroups[1]->parts[1]);
  EXPECT_EQ(KitCheckSoundPlaying(window_->clickSound), 1);
}

TEST_F(SettingWindowTest, WindowButtonsApplyTheModeAndShowTheCurrentOne) {
  OpenFully();
  ShowTab(kDisplayTab);
  ButtonGroup& row = *window_->displayGroups[0];
  ASSERT_EQ(row.parts.size(), 5u);
  EXPECT_EQ(row.control->GetValue(), 3);  // 1280 x 720 from the sample config

  ClickInside(*row.parts[1]);  // 1840 x 1035 fits the 1920 x 1080 desktop
  int w = 0, h = 0;
  KitGetWindowSize(&w, &h);
  EXPECT_EQ(w, 1840);
  EXPECT_EQ(h, 1035);
  EXPECT_EQ(Ini("startup", "window_sizeY"), "1035");
  EXPECT_EQ(row.control->GetValue(), 1);

  ClickInside(*row.parts[0]);
  EXPECT_EQ(system_->drawWidth, 1920);
  EXPECT_EQ(system_->drawHeight, 1080);
  EXPECT_EQ(row.control->GetValue(), 0);

  // A size the table does not know shows no button lit.
  Settings().window_mode = kWindowModeWindow;
  Settings().window_sizeX = 1920;
  EXPECT_EQ(row.control->GetValue(), -1);
  // Indexes beyond the row change nothing.
  row.control->SetValue(7);
  window_->displayGroups[1]->control->SetValue(5);
  EXPECT_EQ(Settings().window_sizeX, 1920);
  EXPECT_TRUE(Settings().noticeNote);
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

TEST_F(SettingWindowTest, ASizeLargerThanTheDesktopIsRefusedAndNothingChanges) {
  kit::platform::State& platform = kit::platform::S();
  platform.desktopWidth = 1366;
  platform.desktopHeight = 768;
  OpenFully();
  ShowTab(kDisplayTab);
  const std::string before = apptest::ReadFile("config/system.ini");
  ClickInside(*window_->displayGroups[0]->parts[2]);  // 1600 x 900

  const auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Information");
  EXPECT_EQ(Settings().window_sizeX, 1280);
  EXPECT_EQ(Settings().window_mode, kWindowModeWindow);
  EXPECT_EQ(apptest::ReadFile("config/system.ini"), before);
  EXPECT_EQ(window_->displayGroups[0]->control->GetValue(), 3);
}

// ---- Tabs and pages ----------------------------------------------------------------

TEST_F(SettingWindowTest, TheFirstPageShowsAtOnceAndTabsSwitchPagesAndControls) {
  OpenFully();
  ASSERT_EQ(window_->pages->pages.size(), 3u);
  WallpaperGroup& tabs = *window_->pages;
  EXPECT_EQ(tabs.selectedTab, 0);
  EXPECT_TRUE(tabs.pages[0]->selected);
  // A point of the page away from every control.
  EXPECT_EQ(WindowPixel(640, 600), KitGetPixel(tabs.images["setting_1"], 640, 600));

  // A window-size button's place on the sound page is nobody's.
  const ButtonParts& size960 = *window_->displayGroups[0]->parts[4];
  ClickInside(size960);
  EXPECT_EQ(Settings().window_sizeX, 1280);

  SoundEx& sound = *Singleton<SoundEx>::get();
  ShowTab(kDisplayTab);
  ASSERT_FALSE(sound.oneShots.empty());
  const KitHandle firstSelect = sound.oneShots.back();
  EXPECT_EQ(KitCheckSoundPlaying(firstSelect), 1);
  EXPECT_FALSE(tabs.pages[0]->selected);
  EXPECT_TRUE(tabs.pages[1]->selected);
  EXPECT_EQ(WindowPixel(640, 600), KitGetPixel(tabs.images["setting_2"], 640, 600));
  // The tab already shown plays the select sound again.
  ShowTab(kDisplayTab);
  EXPECT_NE(sound.oneShots.back(), firstSelect);
  EXPECT_EQ(KitCheckSoundPlaying(sound.oneShots.back()), 1);

  // The tab survives closing and opening again.
  Tap(KIT_KEY_F2);
  Frames(12);
  ASSERT_EQ(window_->slidePosition, 0);
  OpenFully();
  EXPECT_EQ(tabs.selectedTab, kDisplayTab);
  EXPECT_EQ(WindowPixel(640, 600), KitGetPixel(tabs.images["setting_2"], 640, 600));
}

TEST_F(SettingWindowTest, TheSkinThumbnailFollowsTheSkin) {
  OpenFully();
  ShowTab(kDisplayTab);
  for (int skin = 1; skin <= 4; ++skin) {
    Settings().skin = skin;
    Frame();
    const KitHandle thumb = window_->images["skin_thumb_" + std::to_string(skin)];
    // Stretched from 256 x 144 into 128 x 72: a plain corner of the picture.
    const uint32_t want = Rgb(thumb, 16, 16);
    const uint32_t got = WindowPixel(SettingWindow::kThumbX1 + 8, SettingWindow::kThumbY1 + 8);
    EXPECT_EQ(got >> 24, 0xFFu) << skin;  // drawn opaque
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((want >> shift) & 0xFF);
      const int b = static_cast<int>((got >> shift) & 0xFF);
      EXPECT_NEAR(a, b, 4) << "skin " << skin << " channel " << shift;
    }
  }
}

TEST_F(SettingWindowTest, TheEndButtonEndsTheGameAtOnceWithoutAQuestion) {
  OpenFully();
  ShowTab(kSystemTab);
  const ButtonParts end = *window_->systemGroups[0]->parts.at(0);
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingBoxes);
        ClickInside(end);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "boxes shown: 0");
}

// ---- A look at the pages ----------------------------------------------------------

// Frames of the window rising and of each page with a few settings changed,
// saved as PNG for a person to look at (LUMAVALE_SETTINGS_DUMP_DIR keeps them).
TEST_F(SettingWindowTest, EveryPageDrawnForALook) {
  fs::path dumps = fs::path(root_) / "dumps";
  if (const char* keep = std::getenv("LUMAVALE_SETTINGS_DUMP_DIR")) dumps = keep;
  fs::create_directories(dumps);
  auto dumpNext = [&](const std::string& name) {
    KitHarnessDumpFrame(NextFrame(), (dumps / (name + ".png")).string());
    Frame();
    EXPECT_TRUE(fs::exists(dumps / (name + ".png"))) << name;
  };

  Settings().bgm = 80;
  Settings().skin = 2;
  Settings().delaytiming = -0.12;
  system_->OpenSettingWindow();
  Frames(5);
  dumpNext("settings_rising");  // position 6: the top half of the window
  EXPECT_EQ(window_->slidePosition, 6);
  Frames(6);
  ASSERT_EQ(window_->slidePosition, 12);
  dumpNext("settings_sound");
  ShowTab(kDisplayTab);
  ClickInside(*window_->displayGroups[1]->parts[1]);  // note notice off
  dumpNext("settings_display");
  ShowTab(kSystemTab);
  Drag(SliderOf(window_->playSliders, 0), XFor(SliderOf(window_->playSliders, 0), 75));
  dumpNext("settings_system");
  EXPECT_EQ(Settings().barWidth, 750);

  Tap(KIT_KEY_ESCAPE);
  Frames(4);
  dumpNext("settings_sinking");
}

// ---- Layout files ------------------------------------------------------------------

struct LineCase {
  const char* line;
  bool ok;
  SettingLayoutRect rect;
};

TEST(SettingLayoutLine, FourDecimalFieldsMakeARectangle) {
  const LineCase cases[] = {
      {"60,150,276,220", true, {60, 150, 276, 220}},
      {" 10, 20 ,30,40", true, {10, 20, 30, 40}},
      {"-5,0,+7,8x", true, {-5, 0, 7, 8}},
      {"1,2,3", false, {}},
      {"1,2,3,4,", false, {}},
      {"1;2;3;4", false, {}},
      {",,,", true, {0, 0, 0, 0}},
  };
  for (const LineCase& c : cases) {
    SettingLayoutRect rect;
    ASSERT_EQ(SettingLayoutFile::ParseLine(c.line, &rect), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(rect.x1, c.rect.x1) << c.line;
    EXPECT_EQ(rect.y1, c.rect.y1) << c.line;
    EXPECT_EQ(rect.x2, c.rect.x2) << c.line;
    EXPECT_EQ(rect.y2, c.rect.y2) << c.line;
  }
}

TEST_F(SettingWindowTest, AMissingRowFileGivesNoButtonsAndAnEmptyLineEndsAFile) {
  fs::remove(fs::path(root_) / "data" / "image" / "setting" / "button3_info.csv");
  WriteLayout("button2_2.csv", "60,300,270,370\r\n\r\n290,300,500,370\r\n");
  // A line longer than the reader's buffer loses its end.
  WriteLayout("button3_end.csv", "60,560,440,640" + std::string(40, ' ') + "999\r\n");
  window_->Build();
  EXPECT_TRUE(window_->systemGroups.at(1)->parts.empty());
  EXPECT_EQ(window_->displayGroups.at(1)->parts.size(), 1u);
  ASSERT_EQ(window_->systemGroups.at(0)->parts.size(), 1u);
  EXPECT_EQ(window_->systemGroups[0]->parts[0]->y2, 640);
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  // The window works without them.
  OpenFully();
  ShowTab(kSystemTab);
  Frames(2);
  EXPECT_EQ(window_->systemGroups[1]->control->GetValue(), 0);
}

struct BadLayoutCase {
  const char* name;
  const char* file;
  const char* text;
  const char* pattern;  // of the box's text
  uintmax_t size = 0;   // when larger than the text: a hole after it (nothing of it written)
};

void PrintTo(const BadLayoutCase& c, std::ostream* os) { *os << c.name; }

class SettingWindowBadLayout : public SettingWindowTest,
                               public ::testing::WithParamInterface<BadLayoutCase> {};

TEST_P(SettingWindowBadLayout, EndsTheGameWithMessage9002NamingTheFile) {
  const BadLayoutCase& c = GetParam();
  WriteLayout(c.file, c.text);
  if (c.size > 0) fs::resize_file(fs::path(root_) / "data" / "image" / "setting" / c.file, c.size);
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingBoxes);
        window_->Build();
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), c.pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingWindowBadLayout,
    ::testing::Values(
        BadLayoutCase{"ThreeFields", "button1_seno.csv", "60,290,270,360\r\n290,290,500\r\n",
                      "ErrorCode:9002\n.*\n\ndata.image.setting.button1_seno\\.csv"},
        BadLayoutCase{"FiveFields", "button_close.csv", "1110,20,1250,84,1\r\n",
                      "ErrorCode:9002.*button_close\\.csv"},
        BadLayoutCase{"FourTabs", "button_wallpaper.csv",
                      "40,20,280,84\r\n290,20,530,84\r\n540,20,780,84\r\n790,20,900,84\r\n",
                      "ErrorCode:9002.*button_wallpaper\\.csv"},
        BadLayoutCase{"TabWithoutFields", "button_wallpaper.csv", "40 20 280 84\r\n",
                      "ErrorCode:9002.*button_wallpaper\\.csv"},
        // Far larger than any layout: not read at all.
        BadLayoutCase{"FarTooLarge", "button1_seno.csv", "60,290,270,360\r\n",
                      "ErrorCode:9002.*button1_seno\\.csv", SettingLayoutFile::kMaxFileBytes + 1}),
    [](const ::testing::TestParamInfo<BadLayoutCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SettingWindowTest, ASettingOutsideItsSliderEndsTheGameWithMessage9001) {
  Settings().bgm = 101;
  EXPECT_EXIT(
      {
        KitSetExitHandler(&ExitShowingBoxes);
        window_->Build();
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "ErrorCode:9001\n.*\n\nSlider");
}

}  // namespace
