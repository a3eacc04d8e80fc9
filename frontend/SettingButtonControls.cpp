// The settings window's button controls. The keys Config has no setter for
// (seNo, SePfFChange, noticeNote, SystemInfomation) are written here, one key
// at a time, the moment a button is clicked.
#include <algorithm>
#include <string>

#include "app/Config.h"
#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/SoundEx.h"
#include "app/StringUtil.h"
#include "app/System.h"
#include "frontend/CloseGameControl.h"
#include "frontend/CloseSettingWindowControl.h"
#include "frontend/DrawSystemInfomationControl.h"
#include "frontend/NoticeNoteControl.h"
#include "frontend/PfFChangeControl.h"
#include "frontend/SENoControl.h"
#include "frontend/SettingWindow.h"
#include "frontend/WindowModeAndSizeControl.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"

namespace {

Config* Settings() { return Singleton<Config>::get(); }

// A write that fails leaves the setting in force for this run only.
void WriteKey(const char* section, const char* key, const std::string& value) {
  Config::WriteSetting(section, key, value);
}

// An entry's position in the table below plus one is its button index, because button 0 is
// fullscreen. Reordering the entries changes which size each button picks.
struct WindowSize {
  int width;
  int height;
};
// Buttons 1 to 4 of the window-size row.
constexpr WindowSize kWindowSizes[] = {{1840, 1035}, {1600, 900}, {1280, 720}, {960, 540}};

}  // namespace

// ---- Tap-sound set ---------------------------------------------------------------

int SENoControl::GetValue() { return Settings()->seNo - 1; }

// Buttons count from 0 but seNo counts from 1: button 2 stores 3, and GetValue subtracts one to
// give 2 back.
void SENoControl::SetValue(int index) {
  Config* config = Settings();
  // The clamp keeps the stored number within 1 to 4, so an index of 7 would be saved as 4.
  config->seNo = std::clamp(index + 1, 1, 4);
  WriteKey("game", "seNo", ToString(config->seNo));
  // Plays a sample of the chosen set at once: button 0 plays the file under se1_A.
  Singleton<SoundEx>::get()->PlayOneShot("data\\se\\game\\se" + ToString(index + 1) +
                                         "_A\\F_se.ogg");
}

// ---- P-Fantastic sound ------------------------------------------------------------

int PfFChangeControl::GetValue() { return Settings()->SePfFChange ? 1 : 0; }

// Here button 0 means off and any other index means on, the reverse of the notice and overlay
// controls below.
void PfFChangeControl::SetValue(int index) {
  Config* config = Settings();
  config->SePfFChange = index != 0;
  WriteKey("game", "SePfFChange", config->SePfFChange ? "1" : "0");
}

// ---- Window mode and size -----------------------------------------------------------

int WindowModeAndSizeControl::GetValue() {
  const Config* config = Settings();
  // Fullscreen is tested first, since a window size may still be stored while it is in force.
  if (config->window_mode == kWindowModeFullscreen) return 0;
  for (size_t i = 0; i < std::size(kWindowSizes); ++i) {
    // Width alone identifies the button, which works because no two entries share one: 1280
    // matches the third entry and gives 3. A new entry needs a width of its own.
    if (config->window_sizeX == kWindowSizes[i].width) return static_cast<int>(i) + 1;
  }
  // In window mode with a width outside the table, no button of the row matches.
  return -1;
}

void WindowModeAndSizeControl::SetValue(int index) {
  Config* config = Settings();
  const int sizes = static_cast<int>(std::size(kWindowSizes));
  if (index == 0) {
    config->SetWindowMode(kWindowModeFullscreen);
  } else if (index >= 1 && index <= sizes) {
    // Button 0 has no entry, hence the shift by one: button 3 reads entry 2, 1280 by 720.
    const WindowSize& size = kWindowSizes[index - 1];
    // A size the desktop cannot show is refused with a box, and nothing changes.
    if (!config->SetWindowSize(size.width, size.height)) return;
    // The mode changes only after the size was accepted, so a refused size cannot take the player
    // out of fullscreen.
    config->SetWindowMode(kWindowModeWindow);
  } else {
    DialogHelper::ShowErrorWithDetail(DialogHelper::kSilentCode,
                                      "WindowModeAndSizeControl: no window size for button " +
                                          ToString(index));
  }
  Singleton<System>::get()->ApplyWindowMode();
}

// ---- Note notice --------------------------------------------------------------------

int NoticeNoteControl::GetValue() { return Settings()->noticeNote ? 0 : 1; }

// Button 0 is on and button 1 is off, so the index is the inverse of the saved "1" or "0". Any
// other index leaves the setting and its key untouched.
void NoticeNoteControl::SetValue(int index) {
  Config* config = Settings();
  if (index == 0) {
    config->noticeNote = true;
    WriteKey("game", "noticeNote", "1");
  } else if (index == 1) {
    config->noticeNote = false;
    WriteKey("game", "noticeNote", "0");
  } else {
    DialogHelper::ShowErrorWithDetail(DialogHelper::kSilentCode,
                                      "NoticeNoteControl: no setting for button " +
                                          ToString(index));
  }
}

// ---- End game -------------------------------------------------------------------------

int CloseGameControl::GetValue() { return -1; }

void CloseGameControl::SetValue(int) { DialogHelper::GameExit(0); }

// ---- Version and FPS overlay ---------------------------------------------------------

int DrawSystemInfomationControl::GetValue() { return Settings()->SystemInfomation ? 0 : 1; }

// Button 0 turns the overlay on; every other index turns it off and is saved as "0".
void DrawSystemInfomationControl::SetValue(int index) {
  Config* config = Settings();
  config->SystemInfomation = index == 0;
  WriteKey("system", "SystemInfomation", config->SystemInfomation ? "1" : "0");
}

// ---- Close the window ------------------------------------------------------------------

int CloseSettingWindowControl::GetValue() {
  // Reading the value also uses up one step of the highlight. After a click, button 0 is reported
  // for kHighlightFrames calls, then -1, so an extra call per frame would shorten the highlight.
  if (highlightFrames >= 1) {
    --highlightFrames;
    return 0;
  }
  return -1;
}

void CloseSettingWindowControl::SetValue(int) {
  window_->Close();
  highlightFrames = kHighlightFrames;
}
