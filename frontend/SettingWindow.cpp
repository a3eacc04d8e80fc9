/*
 * Draws the settings window into its own work screen each frame, then slides that picture up or
 * down over the screen that was current. The first frame on which it shows builds the images,
 * font, sliders and button groups. From then on a frame runs the tabs, the controls of the
 * selected tab and the close button, and at the end moves and draws the sheet. `open` gives the
 * direction of the slide and `slidePosition` how far it has come, so a closed window keeps
 * updating until it has sunk.
 */
#include "frontend/SettingWindow.h"

#include "app/Config.h"
#include "app/GraphEx.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/StringUtil.h"
#include "frontend/BGMVolumeControl.h"
#include "frontend/BarWidthControl.h"
#include "frontend/ButtonGroup.h"
#include "frontend/CloseGameControl.h"
#include "frontend/CloseSettingWindowControl.h"
#include "frontend/DelayTimingControl.h"
#include "frontend/DrawSystemInfomationControl.h"
#include "frontend/NoticeNoteControl.h"
#include "frontend/PfFChangeControl.h"
#include "frontend/SENoControl.h"
#include "frontend/SEVolumeControl.h"
#include "frontend/SkinControl.h"
#include "frontend/Slider.h"
#include "frontend/SliderUnit.h"
#include "frontend/WallpaperGroup.h"
#include "frontend/WindowModeAndSizeControl.h"
#include "kit/Kit.h"

namespace {

constexpr const char* kImageFolder = "data\\image\\setting\\";
constexpr const char* kClickSoundPath = "data\\se\\engine\\choice.ogg";
constexpr const char* kValueFontFace = "07ラノベPOP";
constexpr int kValueFontSize = 32;
constexpr int kValueFontThickness = 1;
constexpr int kValueFontEdge = 3;
constexpr int kDefaultCharSet = -1;

}  // namespace

SettingWindow::SettingWindow() {
  // The window plays its sounds through SoundEx, which therefore outlives it
  // (and System, which owns the window) at exit.
  Singleton<SoundEx>::get();
}

SettingWindow::~SettingWindow() {
  // A window that was never shown has loaded nothing and has nothing to release.
  if (!built_) return;
  // The tabs' page pictures are not in this map; WallpaperGroup deletes those itself.
  for (auto& [name, image] : images) KitDeleteHandle(image);
  KitDeleteHandle(sliderBaseImage);
  KitDeleteHandle(sliderKnobImage);
  KitDeleteHandle(workScreen);
  KitDeleteHandle(valueFont);
  if (SoundEx* sound = Singleton<SoundEx>::get()) sound->Delete(clickSound);
}

void SettingWindow::LoadImage(const std::string& name, const std::string& path) {
  // Loading a second image under the same name would drop the earlier handle undeleted, so Build
  // uses each name once.
  images[name] = GraphEx::LoadGraphFile(path, false);
}

// The slider images and the value font are passed on as they stand at the call, so they must be
// loaded before the first slider is added.
void SettingWindow::AddSlider(std::vector<std::shared_ptr<SliderUnit>>& list, int x, int y,
                              int min, int max, int labelX, int labelY,
                              std::shared_ptr<ISettingSliderControl> control) {
  auto slider = std::make_shared<Slider>(x, y, min, max, std::move(control), sliderBaseImage,
                                         sliderKnobImage);
  list.push_back(std::make_shared<SliderUnit>(labelX, labelY, valueFont, std::move(slider)));
}

void SettingWindow::Build() {
  if (built_) return;
  // Set before the loading, so that a failed load is not tried again on the next frame.
  built_ = true;

  pages = std::make_shared<WallpaperGroup>();

  const std::string folder = kImageFolder;
  for (int i = 1; i <= 3; ++i) {
    // The map key is also the file name: i = 1 loads setting_1_on.png as "setting_1_on".
    const std::string name = "setting_" + ToString(i) + "_on";
    LoadImage(name, folder + name + ".png");
  }
  // The button groups below are given this handle, so it is loaded ahead of them.
  clickSound = Singleton<SoundEx>::get()->Load(kClickSoundPath, kSoundEffect, 100.0);
  workScreen = KitMakeScreen(kWidth, kHeight, 1);
  sliderBaseImage = GraphEx::LoadGraphFile(folder + "slider_base.png", false);
  sliderKnobImage = GraphEx::LoadGraphFile(folder + "slider_top.png", false);
  valueFont = KitCreateFont(kValueFontFace, kValueFontSize, kValueFontThickness,
                            KIT_FONTTYPE_AA8_EDGE, kDefaultCharSet, kValueFontEdge, 0, -1);

  // Each range must hold the setting's current value, because Slider checks it as soon as it is
  // made.
  AddSlider(soundSliders, 310, 144, 0, 100, 263, 131, std::make_shared<BGMVolumeControl>());
  AddSlider(soundSliders, 835, 144, 0, 100, 790, 131, std::make_shared<SEVolumeControl>());
  AddSlider(skinSliders, 290, 445, 1, 4, 255, 431, std::make_shared<SkinControl>());
  // The control works in tenths of the setting, so 10 to 300 here means a bar width of 100 to
  // 3000.
  AddSlider(playSliders, 855, 135, 10, 300, 805, 122, std::make_shared<BarWidthControl>());
  // In hundredths: -100 to 100 covers a delay of -1.0 to 1.0.
  AddSlider(playSliders, 855, 208, -100, 100, 805, 195, std::make_shared<DelayTimingControl>());

  // One thumbnail for each step of the skin slider, 1 to 4; i = 2 loads skin02.png as
  // "skin_thumb_2".
  for (int i = 1; i <= 4; ++i) {
    LoadImage("skin_thumb_" + ToString(i),
              folder + "skin_thumb\\skin0" + ToString(i) + ".png");
  }

  // Read only after the loading above: operator[] would add an empty handle for a name not yet in
  // the map.
  const KitHandle soundLit = images["setting_1_on"];
  const KitHandle displayLit = images["setting_2_on"];
  const KitHandle systemLit = images["setting_3_on"];
  // The tap-sound buttons play the chosen set's sound instead of the click.
  soundGroups.push_back(
      std::make_shared<ButtonGroup>(seNoLayoutPath, std::make_shared<SENoControl>(), soundLit, 0));
  soundGroups.push_back(std::make_shared<ButtonGroup>(
      pfSoundLayoutPath, std::make_shared<PfFChangeControl>(), soundLit, clickSound));
  displayGroups.push_back(std::make_shared<ButtonGroup>(
      windowSizeLayoutPath, std::make_shared<WindowModeAndSizeControl>(), displayLit, clickSound));
  displayGroups.push_back(std::make_shared<ButtonGroup>(
      noticeNoteLayoutPath, std::make_shared<NoticeNoteControl>(), displayLit, clickSound));
  systemGroups.push_back(std::make_shared<ButtonGroup>(
      endLayoutPath, std::make_shared<CloseGameControl>(), systemLit, clickSound));
  // This control keeps to no tab, so its group gets 0 in place of a lit page picture.
  closeGroups.push_back(std::make_shared<ButtonGroup>(
      closeLayoutPath, std::make_shared<CloseSettingWindowControl>(this), 0, clickSound));
  systemGroups.push_back(std::make_shared<ButtonGroup>(
      systemInfoLayoutPath, std::make_shared<DrawSystemInfomationControl>(), systemLit,
      clickSound));
}

void SettingWindow::Close() {
  // The input mode goes back at once, although the sheet still needs up to slideSteps frames to
  // sink. Whoever sets `open` must have stored savedInputMode first, or an outdated mode is put
  // back here.
  open = false;
  Singleton<InputManager>::get()->mode = savedInputMode;
}

// Only the selected tab's controls run, so those of the other tabs are neither drawn nor given
// input.
void SettingWindow::UpdatePage(int tab) {
  switch (tab) {
    case 0:
      for (auto& unit : soundSliders) unit->Update();
      for (auto& group : soundGroups) group->Update();
      break;
    case 1: {
      for (auto& unit : skinSliders) unit->Update();
      for (auto& group : displayGroups) group->Update();
      // Looked up after the skin slider has run, so a newly chosen skin shows its thumbnail in the
      // same frame. With find, a number without a thumbnail draws nothing and adds no entry to the
      // map.
      auto thumb = images.find("skin_thumb_" + ToString(Singleton<Config>::get()->skin));
      if (thumb != images.end()) {
        KitDrawImageStretched(kThumbX1, kThumbY1, kThumbX2, kThumbY2, thumb->second, 0);
      }
      break;
    }
    case 2:
      for (auto& unit : playSliders) unit->Update();
      for (auto& group : systemGroups) group->Update();
      break;
    default:
      break;
  }
}

void SettingWindow::Update() {
  if (!open && slidePosition == 0) return;
  // Has to come before the switch of screens, which needs workScreen.
  Build();
  InputManager* input = Singleton<InputManager>::get();
  Singleton<SoundEx>::get()->Update();

  const KitHandle target = KitGetDrawScreen();
  KitSetDrawScreen(workScreen);
  KitClearDrawScreen();

  // Only a press made while the window is fully open closes it: the F2 that
  // opened it may still be held when it gets there.
  if ((input->GetKey(KIT_KEY_F2, kScopeSetting) == 1 ||
       input->GetKey(KIT_KEY_ESCAPE, kScopeSetting) == 1) &&
      slidePosition == slideSteps) {
    // The rest of the frame still runs; with `open` now false the sheet takes its first step down
    // below.
    Close();
  }

  // The tabs go first: they draw the page picture that the controls are drawn over, and a newly
  // selected tab gets its own controls in this same frame.
  pages->Update();
  UpdatePage(pages->selectedTab);
  for (auto& group : closeGroups) group->Update();

  KitSetDrawScreen(target);
  KitSetDrawBlendMode(KIT_BLEND_PMA_ALPHA, 255);
  // One step a frame either way; a change of direction midway carries on from the present
  // position.
  if (open) {
    if (slidePosition < slideSteps) ++slidePosition;
  } else if (slidePosition > 0) {
    --slidePosition;
  }
  // With 720 and 12 a step is 60 pixels: position 0 draws at y = 720, just below the screen, 6 at
  // 360 and 12 at 0. The division is in whole numbers, so slideDistance must be a multiple of
  // slideSteps; 7 steps of 102 would stop at y = 6.
  KitDrawImage(0, slideDistance - (slideDistance / slideSteps) * slidePosition, workScreen, 1);
  KitSetDrawBlendMode(KIT_BLEND_NONE, 0);
}
