/*
 * Types into the kit's text entries and checks what they hold, how they end and what happens once
 * they are deleted. Characters come from scripted text, scripted keys or SDL text events, and a
 * message pump hands them to the one active entry. Text is kept in CP932 and lengths count bytes,
 * so limits, caret moves and deletions must respect two-byte characters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit_platform/PlatformFixture.h"

namespace {

using lumatest::HeadlessKit;

class TextEntry : public HeadlessKit {
 protected:
  // Makes the entry active at once, so text typed next goes to it. EXPECT is used because a fatal
  // assertion cannot return from a function with a value.
  KitHandle Make(int maxLength, bool cancel, bool single, bool number) {
    KitHandle h = KitMakeKeyInput(maxLength, cancel, single, number);
    EXPECT_GT(h, 0);
    EXPECT_EQ(KitSetActiveKeyInput(h), 0);
    return h;
  }
  // Types through the script, as the frame's pump would.
  void Type(const std::string& cp932) {
    // The current frame number plus one is the frame in progress, so the very next pump takes the
    // text without a flip.
    KitHarnessText(KitHarnessFrameNumber() + 1, cp932);
    KitProcessMessages();
  }
  // Down and up get a pump of their own, so repeated presses of one key arrive as separate
  // presses.
  void Press(int code) {
    KitHarnessKey(KitHarnessFrameNumber() + 1, code, true);
    KitProcessMessages();
    KitHarnessKey(KitHarnessFrameNumber() + 1, code, false);
    KitProcessMessages();
  }
  void TearDown() override {
    // Done while the kit is still running, before the base class ends it.
    KitSetActiveKeyInput(-1);
    HeadlessKit::TearDown();
  }
};

TEST_F(TextEntry, LimitsAndKindsOfCharacters) {
  struct Case {
    int maxLength;
    bool single, number;
    std::string typed, want;
  };
  // In the first case あい takes 4 of 5 bytes, う needs 2 and is skipped, and x still fits in the
  // fifth.
  const Case cases[] = {
      {5, false, false, "あいうx", "あいx"},  // a double-byte character that does not fit is left out
      {6, false, false, "あいう", "あいう"},
      {3, false, false, "abcd", "abc"},
      {10, true, false, "aあbｱ", "abｱ"},     // half-width kana is single-byte
      {10, false, true, "1a2３-", "12"},
      {10, false, false, "a\tb\x7f" "c", "abc"},
      {4, true, false, "ソ\\", "\\"},        // 0x83 0x5C is one character, not '\\'
  };
  for (const Case& c : cases) {
    KitHandle h = Make(c.maxLength, false, c.single, c.number);
    Type(c.typed);
    EXPECT_EQ(KitGetKeyInputText(h), c.want) << c.typed;
    // Room for maxLength bytes and the terminator. The 'z' filling would show up in the comparison
    // if no terminator were written.
    std::string buffer(c.maxLength + 1, 'z');
    ASSERT_EQ(KitGetKeyInputString(buffer.data(), h), 0);
    EXPECT_STREQ(buffer.c_str(), c.want.c_str());
    KitDeleteHandle(h);
  }
}

TEST_F(TextEntry, BackspaceAndCaretKeepDoubleByteCharactersWhole) {
  KitHandle h = Make(20, false, false, false);
  Type("aソ表b");  // trail bytes of ソ and 表 are '\\'
  Press(KIT_KEY_BACK);
  EXPECT_EQ(KitGetKeyInputText(h), "aソ表");
  Press(KIT_KEY_BACK);
  EXPECT_EQ(KitGetKeyInputText(h), "aソ");
  // One step left passes both bytes of ソ, so x lands between a and ソ.
  Press(KIT_KEY_LEFT);
  Type("x");
  EXPECT_EQ(KitGetKeyInputText(h), "axソ");
  Press(0xC7);  // Home
  Press(0xD3);  // Delete
  EXPECT_EQ(KitGetKeyInputText(h), "xソ");
  Press(0xCF);  // End
  Press(KIT_KEY_BACK);
  Press(KIT_KEY_BACK);
  // One press more than there are characters: Backspace on an empty entry does nothing.
  Press(KIT_KEY_BACK);
  EXPECT_EQ(KitGetKeyInputText(h), "");
}

TEST_F(TextEntry, EnterFinishesAndEscCancelsOnlyWhenAllowed) {
  KitHandle plain = Make(8, false, true, false);
  Type("abc");
  Press(KIT_KEY_ESCAPE);
  // The state is 0 while editing, 1 after Enter, 2 after a cancel and -1 for a bad handle.
  EXPECT_EQ(KitCheckKeyInput(plain), 0);
  EXPECT_EQ(KitGetActiveKeyInput(), plain);
  Press(KIT_KEY_RETURN);
  EXPECT_EQ(KitCheckKeyInput(plain), 1);
  EXPECT_EQ(KitGetActiveKeyInput(), -1);
  Type("zz");  // nothing is active any more
  EXPECT_EQ(KitGetKeyInputText(plain), "abc");

  KitHandle cancellable = Make(8, true, false, false);
  Press(KIT_KEY_ESCAPE);
  EXPECT_EQ(KitCheckKeyInput(cancellable), 2);
  ASSERT_EQ(KitSetActiveKeyInput(cancellable), 0);  // editing again
  EXPECT_EQ(KitCheckKeyInput(cancellable), 0);
  EXPECT_EQ(KitCheckKeyInput(-1), -1);
  EXPECT_EQ(KitCheckKeyInput(12345), -1);
}

TEST_F(TextEntry, SdlTextIsConvertedAndCharactersWithoutCp932AreDropped) {
  KitHandle h = Make(20, false, false, false);
  EXPECT_TRUE(SDL_IsTextInputActive());
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = WindowId();
  std::strcpy(e.text.text, reinterpret_cast<const char*>(u8"日本😀～"));
  Push(e);
  KitProcessMessages();
  // The emoji has no CP932 form and is left out without losing the text after it.
  EXPECT_EQ(KitGetKeyInputText(h), "日本～");
  KitSetActiveKeyInput(-1);
  KitProcessMessages();
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(TextEntry, SetStringCutsWithoutSplittingAndDeletedEntriesAreGone) {
  KitHandle h = Make(3, false, false, false);
  // "aあ" fills the 3 bytes; い would need two more.
  ASSERT_EQ(KitSetKeyInputString("aあい", h), 0);
  EXPECT_EQ(KitGetKeyInputText(h), "aあ");
  Type("b");  // full
  EXPECT_EQ(KitGetKeyInputText(h), "aあ");
  EXPECT_EQ(KitDrawKeyInputString(10, 10, h), 0);
  EXPECT_EQ(KitDrawKeyInputModeString(0, 0), 0);
  KitDeleteHandle(h);
  EXPECT_EQ(KitGetActiveKeyInput(), -1);
  // The deleted handle is refused with -1 from here on, not treated as an empty entry.
  EXPECT_EQ(KitSetKeyInputString("x", h), -1);
  EXPECT_EQ(KitGetKeyInputString(nullptr, h), -1);
  EXPECT_EQ(KitDrawKeyInputString(0, 0, h), -1);
  EXPECT_EQ(KitSetActiveKeyInput(h), -1);
  EXPECT_EQ(KitMakeKeyInput(0, 0, 0, 0), -1);
}

}  // namespace
