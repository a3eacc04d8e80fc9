/*
 * Loads the player's settings from the ini file, checks them and writes changes back. Load reads
 * one key after another into the fields and gathers range errors in a single flag; a bad value
 * leads to a question, a rewrite from the default table and the end of the game. The setters work
 * the other way: each brings its value into the form Load accepts or stores it as given, updates
 * the field and passes the text to WriteSetting. Reads and writes go through small helpers bound
 * to the same path, and a process-wide flag keeps repeated write failures from opening a box each
 * time.
 */
#include "app/Config.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

#include "app/Constants.h"
#include "app/DialogHelper.h"
#include "app/StringUtil.h"
#include "kit/KitCore.h"
#include "kit/KitFile.h"
#include "kit/KitWindow.h"

#if __has_include("app/SoundEx.h")
#include "app/SoundEx.h"
// Set only when the sound header exists, so the file also builds without it; the volume setters
// then just store their values.
#define LUMAVALE_HAVE_SOUNDEX 1
#endif

namespace {

// The fallback size for a desktop too small for the player's choice. It must stay 16:9 and agree
// with the window_sizeX and window_sizeY defaults in the table below.
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;

// The defaults the rewrite writes, in the order it writes them.
struct DefaultKey {
  const char* section;
  const char* key;
  const char* value;
};
// Each value must pass the checks in Load, or a freshly rewritten file would be refused at the
// next start. GuestMode is not listed, so a rewrite that deletes the old file also turns it off.
constexpr DefaultKey kDefaultKeys[] = {
    {"startup", "window_mode", "window"},
    {"startup", "window_sizeX", "1280"},
    {"startup", "window_sizeY", "720"},
    {"system", "fpsmode", "2"},
    {"system", "memorymode", "1"},
    {"system", "delaytiming", "0.0"},
    {"system", "SystemInfomation", "1"},
    {"system", "videoQuality", "1"},
    {"volume", "bgm", "50"},
    {"volume", "se", "45"},
    {"game", "skin", "1"},
    {"game", "barWidth", "500"},
    {"game", "noticeNote", "1"},
    {"game", "seNo", "1"},
    {"game", "SePfFChange", "0"},
};

const char kWriteFailedText[] =
    "INIファイルの書き込みに失敗しました。\nconfigフォルダとsystem.iniが書き込み可能か確認してください。";

// The setters pull a value to the nearest end, while Load refuses the same value through InRange.
// The limits of both must agree, or a stored setting could fail at the next start.
int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

int ReadInt(const char* section, const char* key, int fallback) {
  return KitIniGetInt(section, key, fallback, Config::kIniPath);
}

// The buffer is cut at its first zero byte, and a result of zero or below gives an empty text. The
// string's own terminator lies behind the buffer, so strlen stops even if the kit fills every
// byte.
std::string ReadString(const char* section, const char* key, const char* fallback, int bufferBytes) {
  std::string buffer(static_cast<size_t>(bufferBytes), '\0');
  int n = KitIniGetString(section, key, fallback, buffer.data(), bufferBytes, Config::kIniPath);
  buffer.resize(n > 0 ? std::strlen(buffer.c_str()) : 0);
  return buffer;
}

bool WriteKey(const char* section, const char* key, const std::string& value) {
  // Here a nonzero result means success, the reverse of KitGetDesktopState and KitMakeDirectory,
  // where 0 does.
  if (KitIniWriteString(section, key, value.c_str(), Config::kIniPath) != 0) return true;
  KitLogAddFormat("*** Config: could not write [%s] %s to %s ***", section, key, Config::kIniPath);
  return false;
}

// The display's size; false when the kit cannot tell (then every size is
// taken). A panel does not count: the window is fitted beside it when it is
// made (System::SetupWindow), and the player's sizes stay as they are.
bool DesktopSize(int* width, int* height) {
  int w = 0, h = 0;
  // The outputs are written only on success, so callers must test the result before using them.
  if (KitGetDesktopState(&w, &h, nullptr, nullptr) != 0 || w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

void Config::Load() {
  bool invalid = false;

  // Twelve bytes hold "fullscreen", ten characters and a zero. A missing key falls back to
  // "window", which is valid.
  std::string mode = ReadString("startup", "window_mode", "window", 12);
  if (mode != kWindowModeWindow && mode != kWindowModeFullscreen) invalid = true;

  const int sizeX = ReadInt("startup", "window_sizeX", 0);
  const int sizeY = ReadInt("startup", "window_sizeY", 0);
  // Tests for 16:9. 1280 x 720 gives 80 on both sides, while 1366 x 768 gives 85.375 against about
  // 85.33 and is refused. If both keys are missing, 0 equals 0 and passes here; the check for
  // sizes of zero or below catches it.
  if (sizeX * 0.0625 != sizeY / 9.0) {
    DialogHelper::ShowMessageByCode(2);  // No ends the game with 1
    WriteDefaults();
    DialogHelper::GameExit(0);
  }

  window_mode = mode;

  // A size of zero or below would make a window nobody can see.
  if (sizeX <= 0 || sizeY <= 0) {
    invalid = true;
  } else {
    int desktopW = 0, desktopH = 0;
    if (!DesktopSize(&desktopW, &desktopH) || (desktopW >= sizeX && desktopH >= sizeY)) {
      window_sizeX = sizeX;
      window_sizeY = sizeY;
    } else if (desktopW >= kDefaultWidth && desktopH >= kDefaultHeight) {
      // This also rewrites both size keys. With 2560 x 1440 in the file and a 1920 x 1080 desktop,
      // the game runs at 1280 x 720 and the file says so afterwards.
      SetWindowSize(kDefaultWidth, kDefaultHeight);
    } else {
      // A desktop below 1280 x 720: the largest 16:9 size that fits, for this run only.
      int w = std::min(desktopW, desktopH * 16 / 9) / 16 * 16;
      // Assigned directly, not through SetWindowSize, so the file keeps the player's size. A 1366
      // x 700 desktop gives min(1366, 1244) = 1244, rounded down to 1232, and a height of 77 * 9 =
      // 693.
      window_sizeX = w;
      window_sizeY = w / 16 * 9;
    }
  }

  // The fallback -1 lies outside the accepted values, so a missing key counts as invalid. Other
  // keys below use the same device.
  const int fps = ReadInt("system", "fpsmode", -1);
  if (fps == 2) fpsmode = fps; else invalid = true;

  const int memory = ReadInt("system", "memorymode", -1);
  if (InRange(memory, 1, 3)) memorymode = memory; else invalid = true;

  // The text "null" stands for a missing key, since any number could be a real entry.
  const std::string delayText = ReadString("system", "delaytiming", "null", 256);
  if (delayText == "null") {
    invalid = true;
  } else {
    std::istringstream in(delayText);
    // The classic locale makes the point the decimal sign, whatever locale the process uses.
    in.imbue(std::locale::classic());
    double delay = 0.0;
    // A failed read leaves 0.0 (no number) or the nearest limit (too large), as streams do.
    in >> delay;
    if (std::isnan(delay)) delay = 0.0;
    if (std::fabs(delay) <= 1.0) delaytiming = delay; else invalid = true;
  }

  SystemInfomation = ReadInt("system", "SystemInfomation", 0) == 1;

  // The fallback 0 is in range, so a missing key is accepted as 0, although the default table
  // writes 1.
  const int video = ReadInt("system", "videoQuality", 0);
  if (InRange(video, 0, 1)) videoQuality = video; else invalid = true;

  GuestMode = ReadString("system", "GuestMode", "0", 999) == "GuestModeEnable";

  const int music = ReadInt("volume", "bgm", -1);
  if (InRange(music, 0, 100)) bgm = music; else invalid = true;
  const int effects = ReadInt("volume", "se", -1);
  if (InRange(effects, 0, 100)) se = effects; else invalid = true;

  const int skinValue = ReadInt("game", "skin", -1);
  if (InRange(skinValue, 1, 4)) skin = skinValue; else invalid = true;
  const int bar = ReadInt("game", "barWidth", -1);
  if (InRange(bar, 100, 3000)) barWidth = bar; else invalid = true;

  // A missing key reads as -1 and so counts as on; only 0 turns it off.
  noticeNote = ReadInt("game", "noticeNote", -1) != 0;

  const int tapSet = ReadInt("game", "seNo", -1);
  if (InRange(tapSet, 1, 4)) seNo = tapSet; else invalid = true;

  SePfFChange = ReadInt("game", "SePfFChange", 0) != 0;

  // Checked after the last key, so several bad values lead to one question.
  if (invalid) {
    DialogHelper::ShowMessageByCode(1);  // No ends the game with 1
    WriteDefaults();
    DialogHelper::GameExit(0);
  }
}

bool Config::WriteDefaults() {
  bool ok = true;
  // A file the player marked read-only is kept: its writes below fail too.
  const std::string host = KitHostPath(kIniPath);
  if (KitHostFileIsReadOnly(host)) {
    KitLogAddFormat("*** Config: %s is read-only ***", kIniPath);
    ok = false;
  } else if (KitRemoveHostFile(host) == KitRemoveResult::kFailed) {
    KitLogAddFormat("*** Config: could not delete %s ***", kIniPath);
    ok = false;
  }
  if (KitMakeDirectory("config") != 0) {
    KitLogAddFormat("*** Config: could not create the folder config ***");
    ok = false;
  }
  // The loop goes on after a failure, so the log names each key that could not be written, while
  // the player sees a single box at the end.
  for (const DefaultKey& entry : kDefaultKeys) {
    if (!WriteKey(entry.section, entry.key, entry.value)) ok = false;
  }
  if (!ok) {
    KitLogAddFormat("*** Error ***");
    KitLogAddFormat("*** message : %s ***", kWriteFailedText);
    KitSetMouseCursorVisible(1);
    KitMessageBox(KitGetMainWindowHandle(), kWriteFailedText, "Error", KIT_MB_OK | KIT_MB_ICONERROR);
  }
  return ok;
}

// Whether the player has been told that settings cannot be written; a write
// that succeeds again clears it.
namespace {
std::atomic<bool> g_settingWriteFailureShown{false};
}  // namespace

bool Config::WriteSetting(const char* section, const char* key, const std::string& value) {
  if (WriteKey(section, key, value)) {
    g_settingWriteFailureShown = false;
    return true;
  }
  // Once, not at every step of a slider.
  if (!g_settingWriteFailureShown.exchange(true)) {
    KitSetMouseCursorVisible(1);
    KitMessageBox(KitGetMainWindowHandle(), kWriteFailedText, "Error", KIT_MB_OK | KIT_MB_ICONERROR);
  }
  return false;
}

// The text is stored unchecked. Anything but the two window mode constants makes the next Load
// refuse the file.
void Config::SetWindowMode(std::string mode) {
  window_mode = std::move(mode);
  WriteSetting("startup", "window_mode", window_mode);
}

// Nothing is stored or written when the size is refused. The 16:9 ratio is left to the caller,
// because Load rejects a pair that breaks it.
bool Config::SetWindowSize(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  int desktopW = 0, desktopH = 0;
  if (DesktopSize(&desktopW, &desktopH) && (desktopW < width || desktopH < height)) {
    KitMessageBox(nullptr,
                  "ディスプレイが対応していない解像度です。\n他の解像度を選択してください。",
                  "Information", KIT_MB_OK | KIT_MB_ICONINFORMATION);
    return false;
  }
  window_sizeX = width;
  window_sizeY = height;
  WriteSetting("startup", "window_sizeX", ToString(width));
  WriteSetting("startup", "window_sizeY", ToString(height));
  return true;
}

void Config::SetDelayTiming(double seconds) {
  // NaN must go first: both comparisons below are false for it, so it would slip through the
  // limits.
  if (std::isnan(seconds)) seconds = 0.0;
  if (seconds > 1.0) seconds = 1.0;
  if (seconds < -1.0) seconds = -1.0;
  delaytiming = seconds;
  WriteSetting("system", "delaytiming", ToString(seconds));
}

void Config::SetBgmVolume(int percent) {
  bgm = Clamp(percent, 0, 100);
  WriteSetting("volume", "bgm", ToString(bgm));
#ifdef LUMAVALE_HAVE_SOUNDEX
  // Runs after the field is set, so an update that reads the field sees the new volume. Without a
  // sound object the value is just kept.
  if (SoundEx* sound = Singleton<SoundEx>::get()) sound->Update();
#endif
}

void Config::SetSeVolume(int percent) {
  se = Clamp(percent, 0, 100);
  WriteSetting("volume", "se", ToString(se));
#ifdef LUMAVALE_HAVE_SOUNDEX
  if (SoundEx* sound = Singleton<SoundEx>::get()) sound->Update();
#endif
}

void Config::SetBarWidth(int width) {
  barWidth = Clamp(width, 100, 3000);
  WriteSetting("game", "barWidth", ToString(barWidth));
}

void Config::SetSkin(int value) {
  skin = Clamp(value, 1, 4);
  WriteSetting("game", "skin", ToString(skin));
}
