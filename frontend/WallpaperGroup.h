// The tabs of the settings window and their page images. The layout file
// data\image\setting\button_wallpaper.csv gives one tab rectangle a line, at
// most three; tab i shows data\image\setting\setting_<i + 1>.png.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/Wallpaper.h"
#include "kit/KitTypes.h"

class WallpaperGroup {
 public:
  static constexpr int kMaxTabs = 3;

  // Loads the page images and the tabs; a bad layout file ends the game with
  // message 9002.
  WallpaperGroup();
  ~WallpaperGroup();
  WallpaperGroup(const WallpaperGroup&) = delete;
  WallpaperGroup& operator=(const WallpaperGroup&) = delete;

  // A click on a tab selects it (with the select sound, also for the tab
  // already shown); then the selected page is drawn at (0, 0).
  void Update();

  std::vector<std::shared_ptr<Wallpaper>> pages;
  std::string layoutPath = "data\\image\\setting\\button_wallpaper.csv";
  std::map<std::string, KitHandle> images;  // "setting_1" .. "setting_3"
  int selectedTab = 0;
};
