/*
 * Passes an address to the desktop's browser and returns the kit's code unchanged; only kNoBrowser
 * also logs a warning and shows a box.
 */
#include "app/WebPage.h"

#include "kit/Kit.h"

namespace {

constexpr int kNoBrowser = -2;

}  // namespace

int OpenWebPage(const std::string& address, const std::string& shown) {
  const int result = KitShellOpen(address.c_str());
  if (result != kNoBrowser) return result;
  KitLogAddFormat("*** Warning *** the web browser did not open %s ***", shown.c_str());
  const std::string text = "ウェブブラウザで次のページを開けませんでした。\n\n" + shown +
                           "\n\nウェブブラウザが使えるか確認してください。";
  // Nothing here hides the cursor again once the box closes.
  KitSetMouseCursorVisible(1);
  KitMessageBox(KitGetMainWindowHandle(), text.c_str(), "Warning", KIT_MB_OK | KIT_MB_ICONWARNING);
  return result;
}
