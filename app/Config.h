// The player's settings, kept in config\system.ini.
#pragma once
#include <string>

#include "app/Singleton.h"

class Config {
 public:
  // Path of the settings file (a game path, relative to the working folder).
  static constexpr const char* kIniPath = "config\\system.ini";

  // Until Load the fields hold the defaults the file is written with.
  std::string window_mode = "window";
  int window_sizeX = 1280;
  int window_sizeY = 720;
  int bgm = 50;
  int se = 45;
  int fpsmode = 2;
  int memorymode = 1;
  double delaytiming = 0.0;
  bool SystemInfomation = true;
  int videoQuality = 1;
  bool noticeNote = true;
  int skin = 1;
  int barWidth = 500;
  int seNo = 1;
  bool SePfFChange = false;
  bool GuestMode = false;

  // Reads and checks the whole file. Returns only when it is valid; otherwise
  // asks whether to rewrite it with defaults and ends the game either way.
  void Load();
  // Replaces the file with the default settings (the fields stay as they are).
  // A failed write is logged and shown; false then.
  bool WriteDefaults();

  // Each setter stores one value and writes its key at once.
  void SetWindowMode(std::string mode);
  // False (with a box) when the desktop is smaller than the size.
  bool SetWindowSize(int width, int height);
  void SetDelayTiming(double seconds);  // clamped to -1.0..1.0
  void SetBgmVolume(int percent);       // clamped to 0..100, applied to the music
  void SetSeVolume(int percent);        // clamped to 0..100
  void SetBarWidth(int width);          // clamped to 100..3000
  void SetSkin(int skin);               // clamped to 1..4

  // Writes one key of the file (the setters and the settings window). A
  // failed write is logged; the value then holds for this run only.
  static bool WriteSetting(const char* section, const char* key, const std::string& value);
};
