// Native message boxes through SDL, with the Windows style numbers.
#include "kit/KitHarness.h"
#include "kit/internal/Subsystems.h"
#include "kit/platform/Platform.h"

namespace kit::platform {
namespace {

const char* U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

}  // namespace

int ShowMessageBox(void* owner, const char* utf8Text, const char* utf8Caption, unsigned style) {
  State& s = S();
  unsigned buttons = style & 0x0F;
  bool yesNo = buttons == 3 || buttons == 4;
  bool okCancel = buttons == 1;
  // What a box that cannot be shown answers: the button Esc would press.
  int dismissed = yesNo ? (buttons == 3 ? KIT_IDCANCEL : KIT_IDNO)
                  : okCancel ? KIT_IDCANCEL : KIT_IDOK;
  if (KitHarnessHeadless()) {
    // Never on a screen in headless runs: the script answers, else the default.
    int scripted = kit::core::ScriptedMessageBoxAnswer(style);
    return scripted ? scripted : (yesNo ? KIT_IDYES : KIT_IDOK);
  }
  ++s.messageBoxBackendCalls;
  SDL_MessageBoxButtonData data[3];
  int n = 0;
  constexpr Uint32 kEnter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  constexpr Uint32 kEsc = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  if (yesNo) {
    data[n++] = {kEnter, KIT_IDYES, U8(u8"はい")};
    data[n++] = {buttons == 4 ? kEsc : 0u, KIT_IDNO, U8(u8"いいえ")};
    if (buttons == 3) data[n++] = {kEsc, KIT_IDCANCEL, U8(u8"キャンセル")};
  } else if (okCancel) {
    data[n++] = {kEnter, KIT_IDOK, "OK"};
    data[n++] = {kEsc, KIT_IDCANCEL, U8(u8"キャンセル")};
  } else {
    data[n++] = {kEnter | kEsc, KIT_IDOK, "OK"};
  }
  Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  switch (style & 0xF0) {
    case KIT_MB_ICONERROR: flags |= SDL_MESSAGEBOX_ERROR; break;
    case KIT_MB_ICONWARNING: flags |= SDL_MESSAGEBOX_WARNING; break;
    case KIT_MB_ICONQUESTION:  // SDL has no question mark; the question is plain
    case KIT_MB_ICONINFORMATION: flags |= SDL_MESSAGEBOX_INFORMATION; break;
    default: break;
  }
  SDL_Window* parent = nullptr;
  if (owner && s.window && (SDL_GetWindowFlags(s.window) & SDL_WINDOW_SHOWN)) parent = s.window;
  SDL_MessageBoxData box{flags, parent, utf8Caption ? utf8Caption : "",
                         utf8Text ? utf8Text : "", n, data, nullptr};
  // Keys held when the box opened are released inside it, where we do not see them.
  if (std::this_thread::get_id() == s.mainThread) ReleaseAllKeys();
  int answer = 0;
  if (SDL_ShowMessageBox(&box, &answer) != 0 || answer <= 0) return dismissed;
  return answer;
}


}  // namespace kit::platform
