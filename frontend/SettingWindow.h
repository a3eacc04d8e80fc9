// The settings window: three tab pages of sliders and option buttons that
// rise over the title and selection scenes. System makes the one window and
// drives it every frame from its Draw; while it is open the input mode is 3
// and every query of the window uses the scope "setting". Every control reads
// its setting each frame and writes it back the moment the player changes it.
//
// The window's images, font and layout files are loaded the first time it is
// shown (Build): System makes the window before the game's fonts are
// registered and before its data is known to be there.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/KitTypes.h"

class ButtonGroup;
class ISettingSliderControl;
class SliderUnit;
class WallpaperGroup;

class SettingWindow {
 public:
  static constexpr int kSlideSteps = 12;
  static constexpr int kSlideDistance = 720;
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;
  // Where the skin thumbnail is drawn on the display page.
  static constexpr int kThumbX1 = 100;
  static constexpr int kThumbY1 = 415;
  static constexpr int kThumbX2 = 228;
  static constexpr int kThumbY2 = 487;

  SettingWindow();
  ~SettingWindow();
  SettingWindow(const SettingWindow&) = delete;
  SettingWindow& operator=(const SettingWindow&) = delete;

  // Layout files of the button rows.
  std::string seNoLayoutPath = "data\\image\\setting\\button1_seno.csv";
  std::string windowSizeLayoutPath = "data\\image\\setting\\button2_windowsize.csv";
  std::string noticeNoteLayoutPath = "data\\image\\setting\\button2_2.csv";
  std::string endLayoutPath = "data\\image\\setting\\button3_end.csv";
  std::string closeLayoutPath = "data\\image\\setting\\button_close.csv";
  std::string systemInfoLayoutPath = "data\\image\\setting\\button3_info.csv";
  std::string pfSoundLayoutPath = "data\\image\\setting\\button1_ongen.csv";

  int slideSteps = kSlideSteps;
  int slideDistance = kSlideDistance;
  bool open = false;       // written by the openers and by closing
  int slidePosition = 0;   // 0 closed .. slideSteps fully open
  int savedInputMode = 0;  // the input mode to put back when the window closes

  // "setting_1_on" .. "setting_3_on" (the pages with every button lit) and
  // "skin_thumb_1" .. "skin_thumb_4".
  std::map<std::string, KitHandle> images;
  KitHandle workScreen = 0;  // 1280x720 with alpha
  KitHandle sliderBaseImage = 0;
  KitHandle sliderKnobImage = 0;
  KitHandle valueFont = 0;
  KitHandle clickSound = 0;

  std::vector<std::shared_ptr<SliderUnit>> soundSliders;  // music, effects
  std::vector<std::shared_ptr<SliderUnit>> skinSliders;   // skin
  std::vector<std::shared_ptr<SliderUnit>> playSliders;   // bar width, delay timing
  std::vector<std::shared_ptr<ButtonGroup>> soundGroups;    // tap-sound set, P-Fantastic sound
  std::vector<std::shared_ptr<ButtonGroup>> displayGroups;  // window mode and size, note notice
  std::vector<std::shared_ptr<ButtonGroup>> systemGroups;   // end game, version overlay
  std::vector<std::shared_ptr<ButtonGroup>> closeGroups;    // the close button, on every tab
  std::shared_ptr<WallpaperGroup> pages;

  // Loads the images, sounds, font and layout files and makes the controls;
  // later calls do nothing. A bad layout file or setting ends the game with
  // message 9002 or 9001.
  void Build();
  bool Built() const { return built_; }

  // Closes the window and puts the saved input mode back.
  void Close();

  // Input and drawing of one frame, over the current draw screen (System::Draw
  // calls it with the work screen current). Nothing happens while the window
  // is closed and has sunk out of sight.
  void Update();

 private:
  void LoadImage(const std::string& name, const std::string& path);
  void AddSlider(std::vector<std::shared_ptr<SliderUnit>>& list, int x, int y, int min, int max,
                 int labelX, int labelY, std::shared_ptr<ISettingSliderControl> control);
  void UpdatePage(int tab);

  bool built_ = false;
};
