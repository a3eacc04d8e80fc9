// Harness scripts: scripted input for headless runs (LUMAVALE_SCRIPT=<file>).
//
// One command a line; '#' starts a comment (also after a command, except
// text and dump, which take the rest of the line); blank lines are skipped.
// Frames count flips: events "at N" are applied by the first event pump after
// flip N-1, so the frame that flip N ends sees them (at 0 and at 1 both reach
// the very first frame). Positions are back-buffer pixels. Numbers are decimal
// or 0x hexadecimal.
//
//   at <frame> key <code> down|up        key by its key code (Esc 1, Enter 28, F10 68, ...)
//   at <frame> mouse <x> <y>             moves the mouse
//   at <frame> click <x> <y> [left|right|middle]
//                                        moves there and presses the button (default left);
//                                        it is released at the next frame
//   at <frame> button left|right|middle down|up
//   at <frame> wheel <notches>           forward positive
//   at <frame> touch <id> <x> <y> down|up
//                                        a finger (id >= 0) goes down or moves (down), or ends (up)
//   at <frame> text <text>               typed into the active text entry; the rest of the
//                                        line, UTF-8 (converted) or CP932
//   at <frame> close                     the player clicks the window's close button
//   at <frame> dump <png path>           saves the back buffer right after flip <frame>
//   at <frame> quit                      presses and holds F10 (the game's quit key)
//   at <frame> stall <ms>                the frame loop is held up <ms> at its next event
//                                        pump (KitWait: on the virtual clock time moves on)
//   answer yes|no|ok|cancel [after <ms>] answer for the next message box, in order; with
//                                        after, the box stays open <ms> first
//
// A file with a bad line adds nothing and reports "line N: ...".
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/KitCore.h"
#include "kit/KitHarness.h"
#include "kit/platform/Platform.h"

namespace {

bool ParseInt(const std::string& t, int* out) {
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseDown(const std::string& t, bool* down) {
  if (t == "down") {
    *down = true;
  } else if (t == "up") {
    *down = false;
  } else {
    return false;
  }
  return true;
}

bool ParseButton(const std::string& t, int* bit) {
  if (t == "left") *bit = 1;
  else if (t == "right") *bit = 2;
  else if (t == "middle") *bit = 4;
  else return false;
  return true;
}

bool IsUtf8(const std::string& t) {
  size_t i = 0;
  while (i < t.size()) {
    auto c = static_cast<unsigned char>(t[i]);
    int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (n < 0 || i + n >= t.size()) return false;
    for (int k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(t[i + k]) >> 6) != 0x2) return false;
    }
    i += n + 1;
  }
  return true;
}

// The rest of the line after `count` words.
std::string RestAfterWords(const std::string& line, int count) {
  size_t i = 0;
  for (int w = 0; w < count; ++w) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  if (i < line.size()) ++i;  // the one separator after the command word
  return line.substr(std::min(i, line.size()));
}

bool ParseLine(const std::string& raw, std::vector<std::function<void()>>* out, std::string* why) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  if (w.empty() || w[0][0] == '#') return true;
  if (w[0] == "answer") {
    int hold = 0;
    if (w.size() != 2 && !(w.size() == 4 && w[2] == "after" && ParseInt(w[3], &hold) && hold >= 0))
      return *why = "answer takes yes, no, ok or cancel, and 'after <ms>'", false;
    int a = w[1] == "yes" ? KIT_IDYES : w[1] == "no" ? KIT_IDNO : w[1] == "ok" ? KIT_IDOK
          : w[1] == "cancel" ? KIT_IDCANCEL : 0;
    if (!a) return *why = "unknown answer '" + w[1] + "'", false;
    out->push_back([a, hold] { KitHarnessQueueMessageBoxAnswer(a, hold); });
    return true;
  }
  int frame = 0;
  if (w[0] != "at" || w.size() < 3 || !ParseInt(w[1], &frame) || frame < 0) {
    return *why = "expected 'at <frame> <command>' or 'answer'", false;
  }
  const std::string cmd = w[2];
  if (cmd != "text" && cmd != "dump") {
    // A comment may end the line.
    auto hash = std::find_if(w.begin(), w.end(), [](const std::string& t) { return t[0] == '#'; });
    w.erase(hash, w.end());
  }
  size_t n = w.size();
  int a = 0, b = 0, c = 0;
  bool down = false;
  if (cmd == "key") {
    if (n != 5 || !ParseInt(w[3], &a) || a <= 0 || a > 255 || !ParseDown(w[4], &down)) {
      return *why = "key takes a code 1..255 and down or up", false;
    }
    out->push_back([=] { KitHarnessKey(frame, a, down); });
  } else if (cmd == "mouse") {
    if (n != 5 || !ParseInt(w[3], &a) || !ParseInt(w[4], &b)) return *why = "mouse takes x y", false;
    out->push_back([=] { KitHarnessMouseMove(frame, a, b); });
  } else if (cmd == "click") {
    int bit = 1;
    if ((n != 5 && n != 6) || !ParseInt(w[3], &a) || !ParseInt(w[4], &b) ||
        (n == 6 && !ParseButton(w[5], &bit))) {
      return *why = "click takes x y and left, right or middle", false;
    }
    out->push_back([=] {
      KitHarnessMouseMove(frame, a, b);
      KitHarnessMouseButton(frame, bit, true);
      KitHarnessMouseButton(frame + 1, bit, false);
    });
  } else if (cmd == "button") {
    int bit = 0;
    if (n != 5 || !ParseButton(w[3], &bit) || !ParseDown(w[4], &down)) {
      return *why = "button takes left, right or middle and down or up", false;
    }
    out->push_back([=] { KitHarnessMouseButton(frame, bit, down); });
  } else if (cmd == "wheel") {
    if (n != 4 || !ParseInt(w[3], &a)) return *why = "wheel takes a number of notches", false;
    out->push_back([=] { KitHarnessWheel(frame, a); });
  } else if (cmd == "touch") {
    if (n != 7 || !ParseInt(w[3], &a) || a < 0 || !ParseInt(w[4], &b) || !ParseInt(w[5], &c) ||
        !ParseDown(w[6], &down)) {
      return *why = "touch takes id x y and down or up", false;
    }
    out->push_back([=] { KitHarnessTouch(frame, a, b, c, down); });
  } else if (cmd == "text") {
    std::string text = RestAfterWords(line, 3);
    if (text.empty()) return *why = "text needs some text", false;
    if (IsUtf8(text)) text = KitUtf8ToCp932(text);
    out->push_back([=] { KitHarnessText(frame, text); });
  } else if (cmd == "close") {
    if (n != 3) return *why = "close takes nothing", false;
    out->push_back([=] { KitHarnessCloseWindow(frame); });
  } else if (cmd == "dump") {
    std::string path = RestAfterWords(line, 3);
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.pop_back();
    if (path.empty()) return *why = "dump needs a path", false;
    out->push_back([=] { KitHarnessDumpFrame(frame, path); });
  } else if (cmd == "stall") {
    if (n != 4 || !ParseInt(w[3], &a) || a < 0) return *why = "stall takes milliseconds", false;
    out->push_back([=] { KitHarnessStall(frame, a); });
  } else if (cmd == "quit") {
    if (n != 3) return *why = "quit takes nothing", false;
    out->push_back([=] { KitHarnessKey(frame, KIT_KEY_F10, true); });
  } else {
    return *why = "unknown command '" + cmd + "'", false;
  }
  return true;
}

}  // namespace

bool KitHarnessLoadScript(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::vector<std::function<void()>> actions;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string why;
    if (!ParseLine(line, &actions, &why)) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  for (auto& act : actions) act();
  if (error) error->clear();
  return true;
}
