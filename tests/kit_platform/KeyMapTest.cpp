/*
 * Checks the mapping from SDL scancodes to the key codes the kit uses: known pairs, no code shared
 * within the main key groups, and 0 for scancodes without a key. The mapping takes a scancode and
 * gives a number, so these tests need neither a fixture nor a started kit.
 */
#include <gtest/gtest.h>

#include <map>

#include "kit/KitTypes.h"
#include "kit/platform/Platform.h"

namespace {

using kit::platform::ScancodeToKey;

TEST(KeyMap, ScancodesGiveTheirKeyCodes) {
  struct Case {
    SDL_Scancode scancode;
    int code;
  };
  // SDL numbers letters alphabetically, while these codes run along the keyboard rows (Q 0x10 to P
  // 0x19, A from 0x1E), so a fixed offset cannot replace the pairs. Some keys differ by 0x80
  // alone: keypad 7 is 0x47 and Home is 0xC7. Dropping that bit would merge them.
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, KIT_KEY_ESCAPE}, {SDL_SCANCODE_1, KIT_KEY_1},
      {SDL_SCANCODE_9, 0x0A},                 {SDL_SCANCODE_0, 0x0B},
      {SDL_SCANCODE_BACKSPACE, KIT_KEY_BACK}, {SDL_SCANCODE_TAB, KIT_KEY_TAB},
      {SDL_SCANCODE_Q, 0x10},                 {SDL_SCANCODE_P, 0x19},
      {SDL_SCANCODE_RETURN, KIT_KEY_RETURN},  {SDL_SCANCODE_LCTRL, KIT_KEY_LCONTROL},
      {SDL_SCANCODE_A, 0x1E},                 {SDL_SCANCODE_D, 0x20},
      {SDL_SCANCODE_F, 0x21},                 {SDL_SCANCODE_J, 0x24},
      {SDL_SCANCODE_K, 0x25},                 {SDL_SCANCODE_L, 0x26},
      {SDL_SCANCODE_LSHIFT, KIT_KEY_LSHIFT},  {SDL_SCANCODE_Z, 0x2C},
      {SDL_SCANCODE_M, 0x32},                 {SDL_SCANCODE_SLASH, 0x35},
      {SDL_SCANCODE_RSHIFT, KIT_KEY_RSHIFT},  {SDL_SCANCODE_SPACE, KIT_KEY_SPACE},
      {SDL_SCANCODE_F1, KIT_KEY_F1},          {SDL_SCANCODE_F2, KIT_KEY_F2},
      {SDL_SCANCODE_F7, KIT_KEY_F7},          {SDL_SCANCODE_F10, KIT_KEY_F10},
      {SDL_SCANCODE_F11, KIT_KEY_F11},        {SDL_SCANCODE_F12, KIT_KEY_F12},
      {SDL_SCANCODE_KP_7, 0x47},              {SDL_SCANCODE_KP_0, 0x52},
      {SDL_SCANCODE_KP_ENTER, 0x9C},          {SDL_SCANCODE_RCTRL, 0x9D},
      {SDL_SCANCODE_KP_DIVIDE, 0xB5},         {SDL_SCANCODE_RALT, 0xB8},
      {SDL_SCANCODE_HOME, 0xC7},              {SDL_SCANCODE_UP, KIT_KEY_UP},
      {SDL_SCANCODE_PAGEUP, 0xC9},            {SDL_SCANCODE_LEFT, KIT_KEY_LEFT},
      {SDL_SCANCODE_RIGHT, KIT_KEY_RIGHT},    {SDL_SCANCODE_END, 0xCF},
      {SDL_SCANCODE_DOWN, KIT_KEY_DOWN},      {SDL_SCANCODE_PAGEDOWN, 0xD1},
      {SDL_SCANCODE_INSERT, 0xD2},            {SDL_SCANCODE_DELETE, 0xD3},
      {SDL_SCANCODE_LGUI, 0xDB},              {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
      {SDL_SCANCODE_INTERNATIONAL4, 0x79},    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
      {SDL_SCANCODE_INTERNATIONAL2, 0x70},    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScancodeToKey(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
  }
}

TEST(KeyMap, EveryLetterDigitAndFunctionKeyHasItsOwnCode) {
  // Keeps the first scancode found for a code, so a clash can name both keys.
  std::map<int, SDL_Scancode> seen;
  auto check = [&](SDL_Scancode sc) {
    int code = ScancodeToKey(sc);
    // 0 means no key, and callers use the code as an index into 256 key states, hence the range 1
    // to 255. A fatal assertion leaves just this lambda, so the loops go on to the next key.
    ASSERT_GT(code, 0) << SDL_GetScancodeName(sc);
    ASSERT_LE(code, 255);
    // emplace does not overwrite: on a clash, fresh is false and it points at the earlier key.
    auto [it, fresh] = seen.emplace(code, sc);
    EXPECT_TRUE(fresh) << SDL_GetScancodeName(sc) << " and " << SDL_GetScancodeName(it->second);
  };
  // SDL places the digits 1 to 9 and then 0 right after Z, so one loop covers 36 keys.
  for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_0; ++sc) check(static_cast<SDL_Scancode>(sc));
  for (int sc = SDL_SCANCODE_F1; sc <= SDL_SCANCODE_F12; ++sc) check(static_cast<SDL_Scancode>(sc));
  for (int sc = SDL_SCANCODE_KP_DIVIDE; sc <= SDL_SCANCODE_KP_PERIOD; ++sc) {
    check(static_cast<SDL_Scancode>(sc));
  }
  // The eight modifier keys, left and right, which must stay distinguishable.
  for (int sc = SDL_SCANCODE_LCTRL; sc <= SDL_SCANCODE_RGUI; ++sc) check(static_cast<SDL_Scancode>(sc));
}

TEST(KeyMap, UnknownAndOutOfRangeScancodesGiveNoKey) {
  EXPECT_EQ(ScancodeToKey(SDL_SCANCODE_UNKNOWN), 0);
  // SDL_NUM_SCANCODES is one past the last scancode. Like the negative value below, it must be
  // turned away before it can index a table.
  EXPECT_EQ(ScancodeToKey(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)), 0);
  EXPECT_EQ(ScancodeToKey(static_cast<SDL_Scancode>(-5)), 0);
  // A real SDL key, in range, that simply has no code here.
  EXPECT_EQ(ScancodeToKey(SDL_SCANCODE_F24), 0);
}

}  // namespace
