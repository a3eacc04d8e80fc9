// The frame-wide services around the scenes: scene state and scene changes
// with their white fade and loader, the system hot keys, the window mode, the
// FPS counters, device-restore callbacks, and the overlays drawn over every
// scene (dialogs, loading and connecting animations, touch guide and effects,
// the mouse notice, the version and FPS lines, screenshots).
//
// Every scene draws into `workScreen` (1280x720); Draw stretches it onto the
// back buffer. Reach it through Singleton<System>::get(). Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/IScene.h"
#include "app/Singleton.h"
#include "kit/KitTypes.h"

class GraphExpansion;
class SceneHost;
class SettingWindow;

class System {
 public:
  // Logical screen every scene draws into.
  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 720;
  // Scene-change fade: up by 5 a frame to 255, down by 10 (paced by time in the play scene).
  static constexpr int kFadeOutStep = 5;
  static constexpr int kFadeInStep = 10;
  static constexpr int kFadeFull = 255;
  static constexpr int64_t kPlayFadeStepMicros = 16000;
  // Freed pages kept past a change's loads for its first frames.
  static constexpr int64_t kKeptForFirstFrames = int64_t{16} << 20;
  static constexpr double kLoadingFrameCount = 27.0;
  // Frames counted per FPS window and judge passes per judge-rate window.
  static constexpr int kFpsWindowFrames = 50;
  static constexpr int kJudgeWindowPasses = 100;
  // Dialog answers in `choice`.
  static constexpr int kChoiceFirst = 1;
  static constexpr int kChoiceSecond = 2;
  static constexpr int kChoiceInput = 10;

  System();
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // ---- Scene state and frame timing ------------------------------------------
  int state = kSceneSelect;  // a SceneId; 0 while a change's loader runs
  bool skipDraw = false;     // the next scene draw is skipped once
  std::unique_ptr<GraphExpansion> effects;  // slot 0 touch hold, 1 touch start, 2 connecting
  int frameLeft = 0;  // main window frame widths, read in full-screen mode
  int frameTop = 0;
  int graphWidth = 0;  // back-buffer width in window mode: 1920, 1600 or 1280
  std::shared_ptr<SettingWindow> settingWindow;
  int64_t fpsPeriodStart = 0;  // µs
  int64_t fpsPeriodEnd = 0;
  int64_t fpsFrameCount = 0;
  int64_t frameStartTime = 0;  // µs, start of the current frame (written by the frame loop)
  int64_t frameEndTime = 0;    // µs, end of the previous frame
  double fps = 0.0;            // 0.0 until the first window has ended
  int64_t judgePeriodStart = 0;
  int64_t judgePeriodEnd = 0;
  int64_t judgeCount = 0;
  double judgeFps = 0.0;
  int desktopWidth = 0;
  int desktopHeight = 0;
  bool screenshotRequested = false;
  // The player has been told that screenshots cannot be written; one that is
  // written again clears it.
  bool screenshotFailureTold = false;
  KitHandle infoFont = 0;
  KitHandle workScreen = 0;
  int drawWidth = 0;  // the 16:9 area of the desktop in full-screen mode
  int drawHeight = 0;

  // ---- Touch guide and effects -----------------------------------------------
  std::vector<KitHandle> touchStartFrames;
  std::vector<KitHandle> touchHoldFrames;
  int touchIdleFrames = 0;  // frames since the last touch, up to 60
  KitHandle touchGuideImage = 0;
  double touchGuideAlpha = 0.0;
  int touchGuideFullAlpha = 0;

  // ---- Overlays and dialogs --------------------------------------------------
  std::vector<KitHandle> connectingFrames;
  bool connecting = false;
  KitHandle mouseNoticeImage = 0;
  int mouseNoticeTimer = 0;
  KitHandle dialogFont = 0;
  KitHandle hideFilterImage = 0;
  KitHandle dialogWindowImage = 0;
  KitHandle inputWindowImage = 0;
  std::array<KitHandle, 4> defaultButtonImages{};  // first off, first on, second off, second on
  std::array<KitHandle, 4> buttonImages{};         // those of the open dialog
  KitHandle progressFrontImage = 0;
  KitHandle progressBackImage = 0;  // frames the text entry of the input dialog
  KitHandle decideSound = 0;
  KitHandle selectSound = 0;
  std::string message;  // the dialog is open while this is not empty
  std::string firstButtonText;
  std::string secondButtonText;
  bool inputDialog = false;
  KitHandle keyInput = 0;
  int choice = 0;  // 1 first button, 2 second button, 10 text entry finished

  // ---- Scene change ----------------------------------------------------------
  bool loaderStarted = false;
  bool fadingIn = false;
  bool changing = false;
  int fadeAlpha = 0;
  TransitionCallback loader = nullptr;
  int nextState = 0;
  double loadingFrame = 0.0;  // 0.0 up to below 27.0
  std::vector<KitHandle> loadingFrames;
  std::vector<std::weak_ptr<std::function<void()>>> restoreCallbacks;

  // The scenes and the settings window, handed over by the entry before
  // System is made (the constructor makes the settings window through it).
  static inline SceneHost* sceneHost = nullptr;
  // Paces the fade-in of changes in the play scene (µs).
  static inline int64_t lastFadeStep = 0;
  // Frames since the last touch, for the mouse notice.
  static inline int recentTouchFrames = 0;

  // ---- Operations -------------------------------------------------------------

  // Loads the system resources and prepares the frame services (once, at start).
  void Init();
  // The per-frame system step: touch guide and effects, hot keys, the
  // window-close question, the scene change, dialog input.
  void Update();
  // Starts a scene change to `next`, whose loader is called at full fade.
  // A call during a change starts it again from alpha 0.
  void ChangeScene(int next, TransitionCallback loaderCallback);

  // Applies Config::window_mode (reads the desktop size first).
  void ApplyWindowMode();
  void SetupFullscreen();
  void SetupWindow();
  // The kit's activation callback (active non-zero when the window became active).
  void OnWindowActivate(int active);

  // End of every frame: the FPS window (and, in the play scene, the judge rate).
  void MeasureFps();
  // One judge pass of the play scene.
  void MeasureJudgeFps();

  // Runs `callback` after every device restore while the caller keeps it alive.
  void AddRestoreCallback(std::shared_ptr<std::function<void()>> callback);
  void OnDeviceRestore();

  // Shown by the selection scene; fades out when nobody touches the screen.
  void SetTouchGuide(KitHandle image);
  // Logs the VersionID.txt of every data folder or archive in `folder`.
  void ScanVersionIds(std::string folder);

  // Opens the settings window as F2 does (the title menu uses it too).
  void OpenSettingWindow();

  // Dialog with no button (firstText empty), one (secondText empty) or two.
  // `selectSecond` preselects the second button.
  void ShowDialog(std::string text, std::string firstText, std::string secondText,
                  bool selectSecond);
  // Text-entry dialog on a text-entry handle the scene made.
  void ShowInputDialog(std::string text, KitHandle input);
  // The connecting animation in the top-right corner, on or off.
  void ShowConnecting(bool on);
  // The frame's dialog result for a scene: 0 while a dialog is open; after it
  // has closed its answer (1, 2 or 10) once; -1 when there is nothing to read.
  int TakeDialogResult();
  bool DialogOpen() const { return !message.empty(); }

  // Overlays, the copy of the work screen to the back buffer, the version and
  // FPS lines and the screenshot. After the scene's draw, every frame.
  void Draw();
  void DrawDialog();
  void DrawSystemInfo();

  // The picture's size on the back buffer (the desktop in full screen).
  int ShownWidth() const;
  int ShownHeight() const;
  // Saves the shown picture as Screenshot_<date>_<time>[_n].png in the
  // working folder, never over an earlier file. The name, or "" on failure
  // (logged, and told to the player once).
  std::string SaveScreenshot();
  // The file name for a local time (no leading zeros), before any suffix.
  static std::string ScreenshotBaseName(int year, int month, int day, int hour, int minute,
                                        int second);

 private:
  void UpdateTouch();
  void UpdateHotKeys();
  void UpdateWindowClose();
  void UpdateSceneChange();
  void UpdateDialogInput();
  void CloseDialog();
  void MakeTempFolders();
  void LogDisplayModes();
  void DrawMouseNotice();

  uint64_t changeGeneration_ = 0;  // counts ChangeScene calls (a loader may start a new change)
};
