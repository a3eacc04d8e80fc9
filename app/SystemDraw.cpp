// What System draws over the scenes each frame, the copy of the work screen
// to the back buffer, the version and FPS lines, and screenshots.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>

#include "app/Config.h"
#include "app/Constants.h"
#include "app/GraphExpansion.h"
#include "app/InputManager.h"
#include "app/SceneHost.h"
#include "app/System.h"
#include "kit/Kit.h"

namespace {

// The mouse notice stays 90 frames after a click nothing could take, fading over the last 30.
constexpr int kMouseNoticeFrames = 90;
constexpr int kMouseNoticeFadeFrames = 30;
// Reloaded while a finger is down and counted down afterwards, so a click that comes shortly after
// a touch does not raise the mouse notice.
constexpr int kRecentTouchFrames = 30;

constexpr const char kScreenshotNotWrittenText[] =
    "スクリーンショットを保存できませんでした。\n"
    "ゲームのフォルダが書き込み可能か、ディスクの空きがあるか確認してください。";

int ClampAlpha(int alpha) { return std::clamp(alpha, 0, 255); }

// Draws a button text centred on `centre`.
void DrawCentred(int centre, int y, const std::string& text, KitHandle font) {
  // The measured width is halved to find the left edge: a text 100 pixels wide centred on 441
  // starts at 391.
  const int width = KitGetFormatStringWidthToFont(font, "%s", text.c_str());
  KitDrawFormatStringToFont(centre - width / 2, y, KitGetColor(0, 0, 0), font, "%s", text.c_str());
}

bool IsFullscreenMode() {
  return Singleton<Config>::get()->window_mode == kWindowModeFullscreen;
}

}  // namespace

int System::ShownWidth() const { return IsFullscreenMode() ? desktopWidth : graphWidth; }

// Dividing before multiplying loses nothing for window widths that are multiples of 16: 1600 / 16
// * 9 is 900. Draw stretches the work screen with the same formula, so the two must change
// together.
int System::ShownHeight() const {
  return IsFullscreenMode() ? desktopHeight : graphWidth / 16 * 9;
}

// Expects the work screen to be the draw target on entry and makes it the target again at the end,
// ready for the next scene draw. The order sets the layers: the dialog and settings window lie
// over the touch effects, the white fade covers them all, and the connecting animation and mouse
// notice stay visible above the fade.
void System::Draw() {
  KitSetDrawBlendMode(KIT_BLEND_ALPHA, ClampAlpha(static_cast<int>(touchGuideAlpha)));
  if (touchGuideImage > 0) KitDrawImage(0, 0, touchGuideImage, 1);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);

  if (effects) {
    effects->DrawEffect(0);
    effects->DrawEffect(1);
  }
  if (!message.empty()) DrawDialog();
  if (settingWindow && sceneHost) sceneHost->UpdateSettingWindow(*settingWindow);

  if (changing) {
    // This blend mode stays on for the loading picture too, so the picture appears and vanishes
    // together with the white box.
    KitSetDrawBlendMode(KIT_BLEND_ALPHA, ClampAlpha(fadeAlpha));
    KitDrawBox(0, 0, kScreenWidth, kScreenHeight, KitGetColor(255, 255, 255), 1);
    if (!loadingFrames.empty()) {
      // The counter runs to 27 whatever the sheet holds: wrap into the frames there are.
      const size_t frame = static_cast<size_t>(loadingFrame) % loadingFrames.size();
      KitDrawImage(553, 274, loadingFrames[frame], 1);
    }
    KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
  }

  if (effects) effects->DrawEffect(2);

  DrawMouseNotice();

  KitSetDrawScreen(kKitBackBuffer);
  KitClearDrawScreen();
  KitSetDrawBlendMode(KIT_BLEND_PMA_ALPHA, 255);
  if (IsFullscreenMode()) {
    // Centres the 16:9 area and leaves the cleared back buffer as bars. A 1920x1200 desktop with a
    // 1920x1080 area gives x1 = 0 and y1 = 60, so the picture fills rows 60 to 1140.
    const int x1 = (desktopWidth - drawWidth) / 2;
    const int y1 = (desktopHeight - drawHeight) / 2;
    KitDrawImageStretched(x1, y1, desktopWidth - x1, desktopHeight - y1, workScreen, 0);
  } else {
    KitDrawImageStretched(0, 0, graphWidth, graphWidth / 16 * 9, workScreen, 1);
  }
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);

  // Drawn after the stretch, directly on the back buffer, so the text keeps its font size at every
  // window size.
  DrawSystemInfo();

  // Has to run while the back buffer is still the draw target and after the info lines, which
  // therefore appear in the picture. The request is cleared whether or not the save worked, so a
  // failure is not retried every frame.
  if (screenshotRequested) {
    SaveScreenshot();
    screenshotRequested = false;
  }
  KitSetDrawScreen(workScreen);
}

void System::DrawMouseNotice() {
  InputManager* input = Singleton<InputManager>::get();
  const bool clickLookedAt = input->clickSeen;
  if (!input->touchPoints.empty()) {
    recentTouchFrames = kRecentTouchFrames;
  } else if (recentTouchFrames > 0) {
    --recentTouchFrames;
  }
  // The countdown above runs first, so a click counts again on the 30th frame without a touch.
  // Another such click while the notice is showing restarts it at 90.
  if (!clickLookedAt && recentTouchFrames == 0 && input->clickButton != 0) {
    mouseNoticeTimer = kMouseNoticeFrames;
  }
  if (mouseNoticeTimer <= 0) return;
  // Counted down before drawing, so a fresh notice is drawn with 89 down to 30 at full strength
  // (60 frames) and then with 29 down to 0 fading.
  --mouseNoticeTimer;
  if (mouseNoticeTimer >= kMouseNoticeFadeFrames) {
    KitDrawImage(0, 0, mouseNoticeImage, 1);
  } else {
    // The factor 8 keeps the alpha below 255: the fade starts at 29 * 8 = 232 and ends at 0.
    KitSetDrawBlendMode(KIT_BLEND_PMA_ALPHA, mouseNoticeTimer * 8);
    KitDrawImage(0, 0, mouseNoticeImage, 1);
    KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
  }
}

void System::DrawDialog() {
  const KitColor black = KitGetColor(0, 0, 0);
  KitDrawImage(0, 0, hideFilterImage, 1);
  KitDrawImage(207, 134, inputDialog ? inputWindowImage : dialogWindowImage, 1);
  KitDrawFormatStringToFont(288, 236, black, dialogFont, "%s", message.c_str());

  // Returns before the button code because ShowInputDialog does not clear the button texts of an
  // earlier dialog.
  if (inputDialog) {
    KitDrawImage(307, 365, progressBackImage, 1);
    KitDrawKeyInputString(317, 372, keyInput);
    KitDrawKeyInputModeString(1200, 0);
    return;
  }
  if (firstButtonText.empty()) return;
  // The "on" picture is laid over the "off" one for the selected button. Each text is centred 151
  // pixels right of its picture's left edge (290 to 441, 692 to 843), so moving a button means
  // moving its text and its hit test in UpdateDialogInput as well.
  if (!secondButtonText.empty()) {
    KitDrawImage(290, 460, buttonImages[0], 1);
    if (choice == kChoiceFirst) KitDrawImage(290, 460, buttonImages[1], 1);
    KitDrawImage(692, 460, buttonImages[2], 1);
    if (choice == kChoiceSecond) KitDrawImage(692, 460, buttonImages[3], 1);
    DrawCentred(441, 485, firstButtonText, dialogFont);
    DrawCentred(843, 485, secondButtonText, dialogFont);
  } else {
    // A single button is always shown as selected, without looking at choice.
    KitDrawImage(489, 460, buttonImages[0], 1);
    KitDrawImage(489, 460, buttonImages[1], 1);
    DrawCentred(640, 485, firstButtonText, dialogFont);
  }
}

void System::DrawSystemInfo() {
  if (!Singleton<Config>::get()->SystemInfomation) return;
  const KitColor white = KitGetColor(255, 255, 255);
  // Measured from the shown size, not the work screen: a 1280x720 window puts the FPS text at
  // 1198, 702. The longer play-scene line starts 160 pixels further left.
  const int x = ShownWidth() - 82;
  const int y = ShownHeight() - 18;
  KitDrawStringToFont(3, y, kVersionString.c_str(), white, infoFont);
  if (!kBuildNote.empty()) KitDrawStringToFont(3, y - 18, kBuildNote.c_str(), white, infoFont);
  if (state != kSceneGame) {
    if (fps == 0.0) {
      KitDrawStringToFont(x, y, "Fps:wait", white, infoFont);
    } else {
      KitDrawFormatStringToFont(x, y, white, infoFont, "Fps:%.2lf", fps);
    }
  } else {
    KitDrawFormatStringToFont(x - 160, y, white, infoFont, "JudgeFps:%.2lf  Fps:%.2lf", judgeFps,
                              fps);
  }
}

std::string System::ScreenshotBaseName(int year, int month, int day, int hour, int minute,
                                       int second) {
  // Without leading zeros, 11 January 2024 at 09:05:03 becomes Screenshot_2024111_953.
  return std::string("Screenshot_") +
         KitFormatString("%d%d%d_%d%d%d", year, month, day, hour, minute, second);
}

std::string System::SaveScreenshot() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string base = ScreenshotBaseName(local.tm_year + 1900, local.tm_mon + 1,
                                              local.tm_mday, local.tm_hour, local.tm_min,
                                              local.tm_sec);
  // Several shots in one second (and dates such as 2024-1-11 and 2024-11-1,
  // which read the same) get a suffix instead of replacing the earlier file.
  std::string name = base + ".png";
  // Each pass tests the name built by the one before. If the plain name and _2 are taken, the
  // third pass finds _3 free and stops.
  for (int n = 2; n < 1000; ++n) {
    if (KitHostPathExists(KitHostPath(name)) == 0) break;
    name = base + "_" + std::to_string(n) + ".png";
  }
  if (KitSaveDrawScreenPng(0, 0, ShownWidth(), ShownHeight(), name.c_str(), 0) != 0) {
    KitLogAddFormat("screenshot %s cannot be saved", name.c_str());
    // Once, not at every press of F11.
    if (!screenshotFailureTold) {
      screenshotFailureTold = true;
      KitMessageBox(KitGetMainWindowHandle(), kScreenshotNotWrittenText, "Warning",
                    KIT_MB_OK | KIT_MB_ICONWARNING);
    }
    return "";
  }
  screenshotFailureTold = false;
  return name;
}
