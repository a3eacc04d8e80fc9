// Text entry boxes: typed text (CP932) with a caret, limits in bytes.
#include <algorithm>
#include <cstring>
#include <memory>

#include "kit/KitCore.h"
#include "kit/KitFont.h"
#include "kit/KitGraphics.h"
#include "kit/KitInput.h"
#include "kit/internal/Handles.h"
#include "kit/platform/Platform.h"

namespace kit::platform {
namespace {

constexpr int kMaxEntryBytes = 1 << 16;

struct KeyInput : kit::Object {
  int maxLength = 0;
  bool cancelValid = false;
  bool singleByteOnly = false;
  bool numberOnly = false;
  std::string text;  // CP932
  size_t caret = 0;  // byte offset, always on a character boundary
  // KitSetActiveKeyInput puts this back to 0, so a finished or cancelled entry can be edited
  // again.
  int state = 0;     // 0 editing, 1 finished, 2 cancelled
};

std::shared_ptr<KeyInput> Entry(KitHandle handle) {
  return kit::Get<KeyInput>(handle, KIT_HANDLE_KEYINPUT);
}

// Looks the handle up on each call, so an entry deleted elsewhere reads as no active entry. The
// returned shared_ptr keeps the object alive while the caller works on it.
std::shared_ptr<KeyInput> ActiveEntry() {
  State& s = S();
  if (s.activeInput == -1) return nullptr;
  auto e = Entry(s.activeInput);
  if (!e) s.activeInput = -1;  // deleted while active
  return e;
}

// Returns 0 only at or past the end, which makes Delete and Right harmless there. A lead byte that
// is the last byte counts as 1, so walks over the text always advance and never step past its end.
size_t CharLen(const std::string& t, size_t pos) {
  if (pos >= t.size()) return 0;
  if (KitIsCp932LeadByte(static_cast<unsigned char>(t[pos])) && pos + 1 < t.size()) return 2;
  return 1;
}

// Start of the character before `pos` (trail bytes can look like lead bytes,
// so the text is walked from its start).
size_t PrevBoundary(const std::string& t, size_t pos) {
  // With a one-byte, a two-byte and a one-byte character and pos 3, i goes 0, 1, 3 while prev
  // follows with 0, 1, so the result is 1. A pos of 0 gives 0.
  size_t i = 0, prev = 0;
  while (i < pos && i < t.size()) {
    prev = i;
    i += CharLen(t, i);
  }
  return prev;
}

// Cuts the text to `limit` bytes without splitting a double-byte character.
void CutTo(std::string& t, size_t limit) {
  size_t i = 0;
  while (i < t.size()) {
    size_t n = CharLen(t, i);
    // With limit 4 and characters of 1, 2 and 2 bytes, i reaches 3 and the last one would end at
    // 5, so the text is cut to 3 bytes.
    if (i + n > limit) break;
    i += n;
  }
  t.resize(i);
}

// Ends editing but leaves the text in the entry for later reads. activeInput must be cleared
// before UpdateTextInputState, which looks at the active entry to decide whether SDL's text input
// stays on.
void Finish(KeyInput& e, int state) {
  e.state = state;
  S().activeInput = -1;
  S().composition.clear();
  UpdateTextInputState();
}

// Filters and inserts one whole character at a time, so the caret stays on a boundary and typed
// and pasted text obey the same limits.
void Insert(KeyInput& e, const std::string& cp932) {
  size_t i = 0;
  while (i < cp932.size()) {
    size_t n = CharLen(cp932, i);
    std::string ch = cp932.substr(i, n);
    i += n;
    auto c = static_cast<unsigned char>(ch[0]);
    // Drops control characters, such as the line breaks and tabs a paste may carry.
    if (n == 1 && (c < 0x20 || c == 0x7F)) continue;
    if (e.numberOnly && !(n == 1 && c >= '0' && c <= '9')) continue;
    if (e.singleByteOnly && n != 1) continue;
    // Skips this character but goes on: with 3 of 4 bytes used, a double-byte character is left
    // out (3 + 2 > 4), yet a single-byte one after it still fits.
    if (e.text.size() + n > static_cast<size_t>(e.maxLength)) continue;
    e.text.insert(e.caret, ch);
    e.caret += n;
  }
}

}  // namespace

// Call this after any change of activeInput. SDL is called only when the wanted state differs from
// textInputOn, so repeated calls cost nothing.
void UpdateTextInputState() {
  State& s = S();
  bool want = s.initialised && ActiveEntry() != nullptr;
  if (want == s.textInputOn) return;
  if (s.initialised) {
    if (want) {
      SDL_StartTextInput();
    } else {
      SDL_StopTextInput();
    }
  }
  s.textInputOn = want;
}

void TextTyped(const std::string& cp932) {
  auto e = ActiveEntry();
  if (!e || e->state != 0) return;
  Insert(*e, cp932);
}

// Text composed while no entry is active is dropped, so it can't show up in the next one.
void CompositionChanged(const std::string& cp932) {
  S().composition = ActiveEntry() ? cp932 : std::string();
}

void EntryKey(int code) {
  State& s = S();
  auto e = ActiveEntry();
  if (!e || e->state != 0 || !s.composition.empty()) return;  // the IME has the keys
  std::string& t = e->text;
  switch (code) {
    case 0x0E:  // Backspace
      if (e->caret > 0) {
        // Removes the whole character before the caret, one or two bytes.
        size_t p = PrevBoundary(t, e->caret);
        t.erase(p, e->caret - p);
        e->caret = p;
      }
      break;
    case 0xD3:  // Delete
      t.erase(e->caret, CharLen(t, e->caret));
      break;
    case 0xCB:  // Left
      e->caret = PrevBoundary(t, e->caret);
      break;
    case 0xCD:  // Right
      e->caret += CharLen(t, e->caret);
      break;
    case 0xC7:  // Home
      e->caret = 0;
      break;
    case 0xCF:  // End
      e->caret = t.size();
      break;
    case 0x1C:  // Enter
    case 0x9C:  // keypad Enter
      Finish(*e, 1);
      break;
    case 0x01:  // Esc
      if (e->cancelValid) Finish(*e, 2);
      break;
    case 0x2F:  // V: Ctrl+V pastes
      // Ctrl is taken from the held key states, not from a modifier flag, so scripted keys work as
      // real ones do.
      if ((s.keys[0x1D] || s.keys[0x9D]) && s.initialised && SDL_HasClipboardText()) {
        char* clip = SDL_GetClipboardText();
        if (clip) {
          Insert(*e, TypedToCp932(clip));
          // SDL allocated the clipboard text, so it must be freed with SDL_free.
          SDL_free(clip);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace kit::platform

using namespace kit::platform;

// The new entry is empty and inactive; it gets no input until KitSetActiveKeyInput is called with
// its handle.
KitHandle KitMakeKeyInput(int maxLength, int cancelValid, int singleByteOnly, int numberOnly) {
  if (maxLength <= 0 || maxLength > kMaxEntryBytes) return -1;
  auto e = std::make_shared<KeyInput>();
  e->maxLength = maxLength;
  e->cancelValid = cancelValid != 0;
  e->singleByteOnly = singleByteOnly != 0;
  e->numberOnly = numberOnly != 0;
  return kit::AddObject(KIT_HANDLE_KEYINPUT, e);
}

int KitSetActiveKeyInput(KitHandle input) {
  State& s = S();
  if (input == -1 || input == 0) {
    s.activeInput = -1;
    s.composition.clear();
    UpdateTextInputState();
    return 0;
  }
  auto e = Entry(input);
  if (!e) return -1;
  e->state = 0;
  // Activating the entry that is already active keeps its unfinished composition; switching to
  // another discards it.
  if (s.activeInput != input) s.composition.clear();
  s.activeInput = input;
  UpdateTextInputState();
  return 0;
}

KitHandle KitGetActiveKeyInput() { return ActiveEntry() ? S().activeInput : -1; }

int KitCheckKeyInput(KitHandle input) {
  auto e = Entry(input);
  return e ? e->state : -1;
}

// The buffer must hold maxLength + 1 bytes: no size is passed, and the text can fill the whole
// limit before the terminator is added.
int KitGetKeyInputString(char* buffer, KitHandle input) {
  auto e = Entry(input);
  if (!e || !buffer) return -1;
  std::memcpy(buffer, e->text.data(), e->text.size());
  buffer[e->text.size()] = '\0';
  return 0;
}

std::string KitGetKeyInputText(KitHandle input) {
  auto e = Entry(input);
  return e ? e->text : std::string();
}

// Replaces the whole text, with null taken as empty, and puts the caret at the end.
int KitSetKeyInputString(const char* text, KitHandle input) {
  auto e = Entry(input);
  if (!e) return -1;
  e->text = text ? text : "";
  CutTo(e->text, static_cast<size_t>(e->maxLength));
  e->caret = e->text.size();
  return 0;
}

int KitDrawKeyInputString(int x, int y, KitHandle input) {
  auto e = Entry(input);
  if (!e) return -1;
  State& s = S();
  bool active = s.activeInput == input && e->state == 0;
  // The conditional yields a temporary string, and binding it to the const reference keeps it
  // alive to the end of the function.
  const std::string& comp = active ? s.composition : std::string();
  std::string before = e->text.substr(0, e->caret);
  std::string shown = before + comp + e->text.substr(e->caret);
  const KitColor white = KitGetColor(255, 255, 255);
  const KitColor black = KitGetColor(0, 0, 0);
  if (!shown.empty()) KitDrawString(x, y, shown.c_str(), white, black);
  if (!active) return 0;
  int lineH = KitGetFontLineHeight(kKitDefaultFont);
  if (lineH <= 0) lineH = 16;
  int wb = before.empty() ? 0 : KitGetStringWidth(before.c_str(), static_cast<int>(before.size()));
  int wc = 0;
  if (!comp.empty()) {
    std::string upto = before + comp;
    // Measures both parts together and subtracts: if `before` is 24 wide and the two together 40,
    // the composition takes 16.
    wc = KitGetStringWidth(upto.c_str(), static_cast<int>(upto.size())) - wb;
    KitDrawBox(x + wb, y + lineH - 1, x + wb + wc, y + lineH, white, 1);  // composing underline
  }
  // The caret blinks once a second: shown for milliseconds 0 to 499, hidden for 500 to 999.
  if ((KitGetNowMilliseconds() / 500) % 2 == 0) {
    int cx = x + wb + wc;
    KitDrawBox(cx, y, cx + 2, y + lineH, white, 1);
  }
  return 0;
}

int KitDrawKeyInputModeString(int x, int y) {
  auto e = ActiveEntry();
  if (!e) return 0;
  // Linux gives no IME state to ask; entries that take only single-byte
  // characters say so, the others take both kinds.
  const char* text = (e->singleByteOnly || e->numberOnly) ? "半角"
                     : !S().composition.empty()            ? "全角"
                                                           : "全角/半角";
  return KitDrawString(x, y, text, KitGetColor(255, 255, 255), KitGetColor(0, 0, 0));
}
