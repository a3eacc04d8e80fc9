/*
 * Pairs page pictures with the tab rectangles of a layout file, switches tabs and draws the
 * selected page. The choice is held twice, in selectedTab and in the pages' `selected` flags, and
 * both must change together: SettingWindow picks its controls by the first, while the drawing here
 * goes by the second.
 */
#include "frontend/WallpaperGroup.h"

#include <utility>

#include "app/GraphEx.h"
#include "app/InputManager.h"
#include "app/SoundEx.h"
#include "app/StringUtil.h"
#include "frontend/SettingLayoutFile.h"
#include "kit/KitCore.h"
#include "kit/KitGraphics.h"

namespace {

constexpr const char* kSelectSoundPath = "data\\se\\engine\\select.ogg";

}  // namespace

WallpaperGroup::WallpaperGroup() {
  for (int i = 1; i <= kMaxTabs; ++i) {
    const std::string name = "setting_" + ToString(i);
    images[name] = GraphEx::LoadGraphFile("data\\image\\setting\\" + name + ".png", false);
  }
  // The limit of kMaxTabs means each rectangle has a picture loaded above.
  const std::vector<SettingLayoutRect> rects = SettingLayoutFile::Read(layoutPath, kMaxTabs);
  for (size_t i = 0; i < rects.size(); ++i) {
    auto page = std::make_shared<Wallpaper>();
    page->x1 = rects[i].x1;
    page->y1 = rects[i].y1;
    page->x2 = rects[i].x2;
    page->y2 = rects[i].y2;
    page->selected = false;
    // The page only borrows this handle; the destructor deletes it through `images`.
    page->pageImage = images["setting_" + ToString(static_cast<int>(i) + 1)];
    pages.push_back(std::move(page));
  }
  // The first page shows from the start: its tab and captions are in the
  // page image, and its controls answer before any tab is clicked.
  selectedTab = 0;
  // Without tabs no page is drawn, but selectedTab is still 0.
  if (!pages.empty()) pages[0]->selected = true;
}

WallpaperGroup::~WallpaperGroup() {
  for (auto& [name, image] : images) KitDeleteHandle(image);
}

void WallpaperGroup::Update() {
  InputManager* input = Singleton<InputManager>::get();
  for (size_t i = 0; i < pages.size(); ++i) {
    const Wallpaper& tab = *pages[i];
    // The loop does not stop at a hit: if two tabs report one, the later stays selected.
    if (!input->IsMouseIn(tab.x1, tab.y1, tab.x2, tab.y2, kScopeSetting)) continue;
    Singleton<SoundEx>::get()->PlayOneShot(kSelectSoundPath);
    selectedTab = static_cast<int>(i);
    for (size_t j = 0; j < pages.size(); ++j) pages[j]->selected = j == i;
  }
  for (const auto& page : pages) {
    if (page->selected) KitDrawImage(0, 0, page->pageImage, 1);
  }
}
