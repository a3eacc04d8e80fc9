// System: start-up resources, the per-frame system step, scene changes, the
// window mode, rate counters and device-restore callbacks. The overlays and
// dialogs are in SystemDraw.cpp and SystemDialog.cpp.
#include "app/System.h"

#include <algorithm>
#include <utility>

#include "app/Config.h"
#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/GraphEx.h"
#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/LeftoverFiles.h"
#include "app/SceneHost.h"
#include "app/SoundEx.h"
#include "kit/Kit.h"

namespace {

// Touch guide: full alpha on a touch, then after a second of no touch it
// fades quickly to 45, slowly to 15, then out.
constexpr int kTouchIdleLimit = 60;

// Kit key codes of the system hot keys.
constexpr int kKeyLeftShift = KIT_KEY_LSHIFT;
constexpr int kKeyF12 = KIT_KEY_F12;
constexpr int kKeyF1 = KIT_KEY_F1;
constexpr int kKeyF2 = KIT_KEY_F2;
constexpr int kKeyF11 = KIT_KEY_F11;

// A window size the desktop cannot hold beside its panels (the window's frame
// counted) becomes the largest 16:9 size that it can.
void FitToWorkArea(int* width, int* height) {
  int areaW = 0, areaH = 0;
  // Without a known work area the wanted size stays as it is.
  if (KitGetDesktopWorkArea(&areaW, &areaH) != 0) return;
  int left = 0, top = 0, right = 0, bottom = 0;
  KitGetWindowFrameWidths(&left, &top, &right, &bottom);
  areaW -= left + right;
  areaH -= top + bottom;
  if (areaW <= 0 || areaH <= 0 || (*width <= areaW && *height <= areaH)) return;
  // An area of 1366x728 allows 1294 by its height, rounded down to 1280, which gives 1280x720. A
  // multiple of 16 keeps the height a whole number.
  const int fit = std::min(areaW, areaH * 16 / 9) / 16 * 16;
  if (fit <= 0) return;
  *width = fit;
  *height = fit / 16 * 9;
}

// The kit takes a plain function, so the System is looked up when the call comes.
void ActiveStateThunk(int active, void*) {
  if (System* system = Singleton<System>::get()) system->OnWindowActivate(active);
}

void DeviceRestoreThunk(void*) {
  if (System* system = Singleton<System>::get()) system->OnDeviceRestore();
}

bool IsFullscreenMode() {
  return Singleton<Config>::get()->window_mode == kWindowModeFullscreen;
}

int FirstFrameWidth(const std::vector<KitHandle>& frames) {
  if (frames.empty()) return 0;
  int w = 0, h = 0;
  // With a width of 0 the effect's corner, not its middle, lands on the touch.
  if (KitGetImageSize(frames[0], &w, &h) != 0) return 0;
  return w;
}

bool ContainsText(const char* name, const std::string& part) {
  // find reports an empty part in every name, so that case is ruled out first.
  return !part.empty() && std::string(name).find(part) != std::string::npos;
}

}  // namespace

// The host must be set before the first use of System; without one the window stays null, which
// OpenSettingWindow and UpdateHotKeys check for.
System::System() : settingWindow(sceneHost ? sceneHost->MakeSettingWindow() : nullptr) {}

System::~System() = default;

// ---- Start-up ------------------------------------------------------------------

void System::Init() {
  SoundEx* sound = Singleton<SoundEx>::get();
  loadingFrames = GraphEx::LoadDividedGraph("system\\loading");
  touchStartFrames = GraphEx::LoadDividedGraph("system\\touch_single");
  touchHoldFrames = GraphEx::LoadDividedGraph("system\\touch_long");
  connectingFrames = GraphEx::LoadDividedGraph("system\\connecting");
  dialogFont = KitCreateFont("07ラノベPOP", 34, 1, KIT_FONTTYPE_AA8_EDGE, -1, 0, 0, -1);
  hideFilterImage = GraphEx::LoadGraphFile("data\\image\\system\\HideFilter.png", true);
  dialogWindowImage = GraphEx::LoadGraphFile("data\\image\\system\\infomation_window.png", true);
  inputWindowImage =
      GraphEx::LoadGraphFile("data\\image\\system\\infomation_window_input.png", true);
  defaultButtonImages[0] = GraphEx::LoadGraphFile("data\\image\\system\\Button1_off.png", true);
  defaultButtonImages[1] = GraphEx::LoadGraphFile("data\\image\\system\\Button1_on.png", true);
  defaultButtonImages[2] = GraphEx::LoadGraphFile("data\\image\\system\\Button2_off.png", true);
  defaultButtonImages[3] = GraphEx::LoadGraphFile("data\\image\\system\\Button2_on.png", true);
  progressFrontImage = GraphEx::LoadGraphFile("data\\image\\system\\progress_front.png", true);
  progressBackImage = GraphEx::LoadGraphFile("data\\image\\system\\progress_back.png", true);
  mouseNoticeImage =
      GraphEx::LoadGraphFile("data\\image\\system\\mouse_unavailable_info.png", true);
  decideSound = sound->Load("data\\se\\engine\\choice.ogg", kSoundEffect, 90.0);
  selectSound = sound->Load("data\\se\\engine\\select.ogg", kSoundEffect, 90.0);

  if (!effects) {
    effects = std::make_unique<GraphExpansion>();
  } else {
    // A repeated Init keeps the same object, so pointers to it stay valid.
    effects->Reset();
  }
  connecting = false;
  mouseNoticeTimer = 0;

  KitSetActiveStateChangeCallback(&ActiveStateThunk, nullptr);
  KitSetDrawMode(KIT_DRAWMODE_BILINEAR);
  workScreen = KitMakeScreen(kScreenWidth, kScreenHeight, 0);
  infoFont = KitCreateFont(nullptr, 14, 4, KIT_FONTTYPE_AA8_EDGE, -1, -1, 0, -1);
  ScanVersionIds("data");
  ScanVersionIds("score");
  KitSetDrawScreen(workScreen);
  KitSetDeviceRestoreCallback(&DeviceRestoreThunk, nullptr);
  // Made before the sweep below, which goes through this folder.
  KitMakeDirectory("Replay");
  // A run killed half way through a write leaves its temporary file behind.
  RemoveLeftoverTempFiles();
  MakeTempFolders();
  LogDisplayModes();
}

void System::MakeTempFolders() {
  const std::string temp = KitGetTempPath();
  // An empty path would put both folders into the working folder.
  if (temp.empty()) return;
  // One left by an earlier run is taken over only when it is a folder of our own.
  for (const std::string* name : {&kTempFolderName1, &kTempFolderName2}) {
    if (KitMakePrivateDirectory((temp + *name).c_str()) != 0)
      KitLogAddFormat("temporary folder %s cannot be made", name->c_str());
  }
}

void System::LogDisplayModes() {
  KitLogAdd("********************利用可能のディスプレイ解像度********************\n");
  const int count = KitGetDisplayModeCount(0);
  for (int i = 0; i < count; ++i) {
    KitDisplayMode mode = KitGetDisplayMode(i, 0);
    KitLogAddFormat("%dx%d %dbit %dHz", mode.width, mode.height, mode.colorBits,
                    mode.refreshRate);
  }
  KitLogAdd((std::string(65, '*') + "\n").c_str());
}

// Logs the first line of the VersionID.txt in each subfolder or archive of `folder`. An archive is
// addressed like a folder, by its name without the extension.
void System::ScanVersionIds(std::string folder) {
  KitFileInfo info{};
  KitHandle search = KitFileFindFirst((folder + "\\*").c_str(), &info);
  if (search == -1) DialogHelper::ShowMessageByCode(4);  // fatal: the game ends
  KitLogAddFormat("-- VersionID %s --", folder.c_str());
  // Reached only if the message call returns; the search handle is not usable then.
  if (search == -1) return;
  do {
    const std::string name = info.name;
    // In a do-while, continue goes to the condition, so a skipped entry still moves the search on.
    if (name == "." || name == "..") continue;
    const bool archive = ContainsText(info.name, kArchiveExtension);
    if (!info.isDirectory && !archive) continue;
    std::string dataName = name;
    // Drops the last four characters; a name of four or fewer becomes empty and is skipped below.
    if (archive) dataName = dataName.size() > 4 ? dataName.substr(0, dataName.size() - 4) : "";
    if (dataName.empty()) continue;
    const std::string dataFolder = folder + "\\" + dataName;
    KitFileInfo match{};
    KitHandle inner = KitFileFindFirst((dataFolder + "\\VersionID.txt").c_str(), &match);
    if (inner == -1) continue;
    do {
      if (std::string(match.name) == ".") continue;
      KitHandle file = KitFileOpen((dataFolder + "\\" + match.name).c_str(), 0);
      if (file == 0 || file == -1) continue;
      char line[201] = {};
      // A failed read is logged as an empty ID.
      if (KitFileGets(line, sizeof line, file) < 0) line[0] = '\0';
      KitFileClose(file);
      KitLogAddFormat("%s:%s", dataFolder.c_str(), line);
    } while (KitFileFindNext(inner, &match) == 0);
    KitFileFindClose(inner);
  } while (KitFileFindNext(search, &info) == 0);
  KitFileFindClose(search);
}

// ---- The per-frame step -----------------------------------------------------------

void System::Update() {
  UpdateTouch();
  // Repeated every frame, so a window that has been moved goes back with its frame just outside
  // the desktop.
  if (IsFullscreenMode()) KitSetWindowPosition(-frameLeft, -frameTop);
  UpdateHotKeys();
  UpdateWindowClose();
  if (changing) UpdateSceneChange();
  if (!message.empty()) UpdateDialogInput();
}

void System::UpdateTouch() {
  InputManager* input = Singleton<InputManager>::get();
  const std::vector<TouchPoint> touches = input->touchPoints;
  if (!touches.empty()) {
    // From 255 the guide holds for 60 frames without a touch, then takes 105 frames down to 45,
    // about 750 down to 15 and 5 more to vanish. Any touch starts this over.
    touchGuideAlpha = touchGuideFullAlpha;
    touchIdleFrames = 0;
  } else if (touchIdleFrames < kTouchIdleLimit) {
    ++touchIdleFrames;
  } else if (touchGuideAlpha > 45.0) {
    touchGuideAlpha -= 2.0;
  } else if (touchGuideAlpha > 15.0) {
    touchGuideAlpha -= 0.04;
  } else if (touchGuideAlpha > 0.0) {
    touchGuideAlpha -= 3.0;
  } else {
    touchGuideAlpha = 0.0;
  }

  if (!effects) return;
  const double s = input->scale;
  for (const TouchPoint& p : touches) {
    if (!touchHoldFrames.empty()) {
      // Half the drawn width centres the effect on the finger: 100 pixels at scale 0.8 shift it by
      // 40. The same half serves for y, which suits square frames.
      const double half = FirstFrameWidth(touchHoldFrames) * s * 0.5;
      effects->SetEffect(0, static_cast<int>(p.x - half), static_cast<int>(p.y - half),
                         touchHoldFrames, s, false);
    }
    // The start effect is set once per touch, while the hold effect above is set again in every
    // frame of it.
    if (p.frames == 1 && !touchStartFrames.empty()) {
      const double half = FirstFrameWidth(touchStartFrames) * s * 0.5;
      effects->SetEffect(1, static_cast<int>(p.x - half), static_cast<int>(p.y - half),
                         touchStartFrames, s, false);
    }
  }
}

void System::UpdateHotKeys() {
  InputManager* input = Singleton<InputManager>::get();
  Config* config = Singleton<Config>::get();

  // Both are tested as held, since two keys seldom go down in the same frame. The normal scope
  // keeps this quiet during dialogs, the settings window and scene changes.
  if (input->GetKey(kKeyLeftShift, kScopeNormal) != 0 && input->GetKey(kKeyF12, kScopeNormal) != 0) {
    if (DialogHelper::ShowMessageByCode(1101)) {
      // The order matters: the defaults are written, then loaded, and only then is the window set
      // up from them.
      config->WriteDefaults();
      config->Load();
      ApplyWindowMode();
    }
  }

  if (input->GetKey(kKeyF1, kScopeSystem) == 1) {
    // Both setups compute from the desktop size, so it is read again before either runs.
    KitGetDesktopState(&desktopWidth, &desktopHeight, nullptr, nullptr);
    if (config->window_mode != kWindowModeFullscreen) {
      // Stored before the setup, because OnWindowActivate and Update judge the mode by this
      // setting.
      config->SetWindowMode(kWindowModeFullscreen);
      SetupFullscreen();
    } else {
      config->SetWindowMode(kWindowModeWindow);
      SetupWindow();
    }
  }

  if (state != kSceneGame) {
    // The system scope does not answer in kInputModeSetting, so F2 cannot open the window twice
    // and save that mode as the one to put back.
    if (input->GetKey(kKeyF2, kScopeSystem) == 1) OpenSettingWindow();
  } else if (settingWindow && sceneHost) {
    // Runs on every frame of the play scene; the host does nothing when the window is already
    // closed.
    sceneHost->CloseSettingWindow(*settingWindow);
  }

  if (input->GetKey(kKeyF11, kScopeSystem) == 1) screenshotRequested = true;
}

void System::OpenSettingWindow() {
  if (!settingWindow || !sceneHost) return;
  InputManager* input = Singleton<InputManager>::get();
  // The current mode is handed over before the next line replaces it, or closing would not bring
  // it back.
  sceneHost->OpenSettingWindow(*settingWindow, input->mode);
  input->mode = kInputModeSetting;
}

void System::UpdateWindowClose() {
  if (KitGetWindowUserCloseFlag(1) == 0) return;
  const int answer = KitMessageBox(KitGetMainWindowHandle(), "終了しますか？", "確認", KIT_MB_YESNO);
  // Yes leaves through the orderly exit, so the temporary folders go too.
  if (answer == KIT_IDYES) DialogHelper::GameExit(0);
}

// ---- Scene change -------------------------------------------------------------------

void System::ChangeScene(int next, TransitionCallback loaderCallback) {
  // Only a change whose loader has begun has switched the keeping on.
  if (changing && loaderStarted) KitKeepFreedMemory(0);  // what it kept for is left
  // No query that checks scopes answers until the loader is done. The old scene's state stays in
  // place until the fade is full.
  Singleton<InputManager>::get()->mode = kInputModeNone;
  nextState = next;
  loader = loaderCallback;
  loaderStarted = false;
  fadingIn = false;
  changing = true;
  fadeAlpha = 0;
  // Lets UpdateSceneChange notice a change started from inside the loader, even one to the same
  // scene with the same loader.
  ++changeGeneration_;
}

// One step per update through three phases: fade out, call the loader until it is done, fade in.
// The new state is set when the fade-in begins, so the scene already runs beneath it.
void System::UpdateSceneChange() {
  loadingFrame += 1.0;
  if (loadingFrame >= kLoadingFrameCount) loadingFrame = 0.0;

  if (fadingIn) {
    // Tested before stepping, so the change ends one update after the fade has reached 0.
    if (fadeAlpha <= 0) {
      changing = false;
      // The new scene has made what its frames use: what is still free is
      // what the left scene and the loads let go of.
      KitKeepFreedMemory(0);
      KitReturnFreedMemory();
    } else if (state == kSceneGame) {
      const int64_t now = KitGetNowMicroseconds();
      // In the play scene the fade goes by the clock: updates that come sooner than the step time
      // leave the alpha alone.
      if (now - lastFadeStep > kPlayFadeStepMicros) {
        fadeAlpha -= kFadeInStep;
        lastFadeStep = now;
      }
    } else {
      fadeAlpha -= kFadeInStep;
    }
    return;
  }

  if (fadeAlpha < kFadeFull) {
    fadeAlpha += kFadeOutStep;
    // Returning even when this step reaches full leaves the loader to the next update, so the
    // loading does not begin before the fade is complete.
    return;
  }
  fadeAlpha = kFadeFull;
  const bool first = !loaderStarted;
  if (first) {
    state = kSceneNone;
    skipDraw = true;
    // Set before the loader is called, so that a ChangeScene from inside it sees the kept memory
    // and lets it go.
    loaderStarted = true;
    // The loads, and the new scene's first frames (a movie decodes ahead),
    // take the pages of the large blocks the left scene lets go.
    KitKeepFreedMemory(1);
  }
  const uint64_t generation = changeGeneration_;
  // A change without a loader is done at once.
  const bool done = loader ? loader(first) : true;
  // A loader that started another change has handed the fade over to it.
  if (generation != changeGeneration_) return;
  if (done) {
    // The loads are over: what the left scene let go of and no load took
    // would be held through the fade-in for the first frames (jackets, a
    // movie decoding ahead), which take a few megabytes at most.
    KitBoundKeptFreedMemory(kKeptForFirstFrames);
    fadingIn = true;
    state = nextState;
    skipDraw = true;
    // Input answers again from the start of the fade-in, not from its end.
    Singleton<InputManager>::get()->mode = kInputModeAll;
  }
}

// ---- Window mode --------------------------------------------------------------------

void System::ApplyWindowMode() {
  KitGetDesktopState(&desktopWidth, &desktopHeight, nullptr, nullptr);
  if (IsFullscreenMode()) {
    SetupFullscreen();
  } else {
    SetupWindow();
  }
}

void System::SetupFullscreen() {
  KitSetGraphMode(desktopWidth, desktopHeight, 32, 60);
  KitSetWindowSize(desktopWidth, desktopHeight);
  KitSetWindowSizeChangeEnable(0, 1);
  KitSetWindowStyleMode(2);
  // Measured after the style is set, since the style decides how wide the frame is.
  KitGetWindowFrameWidths(&frameLeft, &frameTop, nullptr, nullptr);
  KitSetWindowPosition(-frameLeft, -frameTop);

  // Fits a 16:9 picture into the desktop. 1920x1200 would need a width of 2133, so it gets
  // 1920x1080 with originY 60; 3440x1440 gets 2560x1440 with originX 440 and scale 0.5.
  drawWidth = desktopHeight * kScreenWidth / kScreenHeight;
  if (drawWidth >= desktopWidth) {
    drawWidth = desktopWidth;
    drawHeight = desktopWidth * kScreenHeight / kScreenWidth;
  } else {
    drawHeight = desktopHeight;
  }

  InputManager* input = Singleton<InputManager>::get();
  input->scale = drawWidth > 0 ? static_cast<double>(kScreenWidth) / drawWidth : 1.0;
  input->originX = (desktopWidth - drawWidth) / 2;
  input->originY = (desktopHeight - drawHeight) / 2;
}

void System::SetupWindow() {
  KitSetWindowSizeChangeEnable(1, 1);
  KitSetWindowStyleMode(0);
  // Desktops up to 1600 wide draw at 1600x900, wider ones at 1920x1080. If that mode is refused,
  // 1280x720 is used, and graphWidth must follow because the input scale below depends on it.
  graphWidth = desktopWidth <= 1600 ? 1600 : 1920;
  if (KitSetGraphMode(graphWidth, graphWidth == 1600 ? 900 : 1080, 32, 60) != 0) {
    graphWidth = 1280;
    KitSetGraphMode(1280, 720, 32, 60);
  }
  // Fitted for this run only: the player's setting stays.
  const Config* config = Singleton<Config>::get();
  int width = config->window_sizeX;
  int height = config->window_sizeY;
  FitToWorkArea(&width, &height);
  KitSetWindowSize(width, height);
  const int x = (desktopWidth - width) / 2;
  // A 1280x720 window on a 1920x1080 desktop goes to 320, 137. One as tall as the desktop would
  // get -43 and is put at 0, which keeps its title bar reachable.
  int y = (desktopHeight - height - 86) / 2;
  if (y < 1) y = 0;
  KitSetWindowPosition(x, y);

  InputManager* input = Singleton<InputManager>::get();
  // Clears the margins that SetupFullscreen may have left.
  input->originX = 0;
  input->originY = 0;
  // Taken from the drawing width, not the window's: at 1600 it is 0.8 whatever size the window
  // has.
  input->scale = static_cast<double>(kScreenWidth) / graphWidth;
}

void System::OnWindowActivate(int active) {
  // In window mode the stacking order is left to the desktop.
  if (!IsFullscreenMode()) return;
  if (active != 0) {
    KitSetWindowZOrder(3, 1);
  } else {
    KitSetWindowZOrder(0, 0);
  }
}

// ---- Rate counters --------------------------------------------------------------------

namespace {

// Rate over one window of `span` counts; single precision, as shown.
void CountWindow(int64_t now, int span, int64_t& start, int64_t& end, int64_t& count,
                 double& rate) {
  // The call that finds `span` counts closes the window, so with a span of 60 the 61st call
  // measures 60 full intervals. At 16667 microseconds each that gives about 60. The next window
  // starts with the following call.
  if (count == 0) start = now;
  if (count >= span) {
    end = now;
    const float perCount = static_cast<float>(now - start) / static_cast<float>(span);
    // A window that took no time at all (a stopped clock) keeps the last figure.
    if (perCount > 0.0f) rate = static_cast<double>(1000000.0f / perCount);
    count = 0;
  } else {
    ++count;
  }
}

}  // namespace

void System::MeasureFps() {
  const int64_t now = KitGetNowMicroseconds();
  frameEndTime = now;
  CountWindow(now, kFpsWindowFrames, fpsPeriodStart, fpsPeriodEnd, fpsFrameCount, fps);
  if (state == kSceneGame) MeasureJudgeFps();
}

void System::MeasureJudgeFps() {
  CountWindow(KitGetNowMicroseconds(), kJudgeWindowPasses, judgePeriodStart, judgePeriodEnd,
              judgeCount, judgeFps);
}

// ---- Restore callbacks and the touch guide ---------------------------------------------

void System::AddRestoreCallback(std::shared_ptr<std::function<void()>> callback) {
  // Kept as a weak pointer: the caller has to hold the shared one for as long as it wants to be
  // called.
  restoreCallbacks.push_back(callback);
}

void System::OnDeviceRestore() {
  // Works on a copy, because a callback may register another one and move the list's storage.
  // Entries whose owner is gone fail to lock and are passed over.
  const std::vector<std::weak_ptr<std::function<void()>>> callbacks = restoreCallbacks;
  for (const auto& weak : callbacks) {
    if (std::shared_ptr<std::function<void()>> callback = weak.lock()) {
      // Calling an empty std::function would throw.
      if (*callback) (*callback)();
    }
  }
}

void System::SetTouchGuide(KitHandle image) {
  touchGuideImage = image;
  // Only the level a touch raises the guide to; touchGuideAlpha itself changes in UpdateTouch, at
  // the next touch.
  touchGuideFullAlpha = 255;
}
