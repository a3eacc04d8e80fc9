// Registering font files and finding their faces by any name of the name table.
#include <gtest/gtest.h>

#include <fstream>

#include "FontTestSupport.h"

namespace {

using namespace fonttest;

// Counts over the whole log, which also holds lines from earlier tests. Callers take the count
// before and after a step and compare the two.
int CountLogLines(const char* needle) {
  int n = 0;
  for (const auto& line : KitGetLogLines())
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

// All tests here share three copies of one font file, made once for the suite. Registrations
// outlast a test, so a test adds the files it needs itself and must not count on a file being
// unregistered.
class FontRegistration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TempFolder();
    maruberi_ = CopyInto(temp_->path(), kMaruberi, "maruberi.ttf");
    // This copy has a Windows Japanese name and the next a Mac one, so each kind of record has to
    // be read for its own lookup to succeed.
    pop_ = RenamedCopy(temp_->path(), kMaruberi, "pop.ttf", "LanobePOP Test",
                       Utf8(u8"07ラノベPOP"), true, false);
    kiniro_ = RenamedCopy(temp_->path(), kMaruberi, "kiniro.ttf", "GN Kiniro Test",
                          Utf8(u8"GN-きんいろサンセリフ"), false, true);
  }
  static void TearDownTestSuite() {
    // Files are unregistered before their folder is deleted. The result is ignored because a test
    // may have removed a file already or never added it.
    for (const auto* p : {&maruberi_, &pop_, &kiniro_})
      if (!p->empty()) KitRemoveFontResource(p->c_str());
    delete temp_;
    temp_ = nullptr;
  }
  void SetUp() override {
    if (maruberi_.empty()) GTEST_SKIP() << "fonts-motoya-l-maruberi is not installed";
  }

  // The Maruberi face is monospaced and the default faces are not: equal widths
  // of narrow and wide letters show that the named face was found.
  static bool IsMaruberi(KitHandle font) {
    int narrow = KitGetStringWidthToFont("iiii", -1, font);
    int wide = KitGetStringWidthToFont("WWWW", -1, font);
    // The check for more than 0 matters: two failed measurements would both give -1 and pass as
    // equal.
    return narrow > 0 && narrow == wide;
  }

  static TempFolder* temp_;
  static std::string maruberi_, pop_, kiniro_;
};

TempFolder* FontRegistration::temp_ = nullptr;
std::string FontRegistration::maruberi_, FontRegistration::pop_, FontRegistration::kiniro_;

TEST_F(FontRegistration, CountsFacesAndRefusesWhatIsNoFont) {
  // The result is the number of faces in the file, and 0 means failure.
  EXPECT_EQ(KitAddFontResource(maruberi_.c_str()), 1);
  EXPECT_EQ(KitAddFontResource(maruberi_.c_str()), 1) << "registering again is no failure";
  EXPECT_EQ(KitBroadcastFontChange(), 0);

  fs::path text = temp_->path() / "notafont.ttf";
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the file is registered.
  std::ofstream(text) << "this is not a font file\n";
  fs::path empty = temp_->path() / "empty.otf";
  // Opening the stream creates the file; with nothing written it stays at zero bytes.
  std::ofstream(empty).flush();
  EXPECT_EQ(KitAddFontResource(text.c_str()), 0);
  EXPECT_EQ(KitAddFontResource(empty.c_str()), 0);
  EXPECT_EQ(KitAddFontResource((temp_->path() / "missing.ttf").c_str()), 0);
  EXPECT_EQ(KitAddFontResource(nullptr), 0);
  EXPECT_EQ(KitAddFontResource(""), 0);
}

TEST_F(FontRegistration, CollectionCountsEveryFace) {
  if (!fs::exists(kNotoCjk)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  EXPECT_EQ(KitAddFontResource(kNotoCjk), 10);
  // Adding counts faces, but removing answers 1 for the file as a whole, even with ten faces in
  // it.
  EXPECT_EQ(KitRemoveFontResource(kNotoCjk), 1);
}

TEST_F(FontRegistration, FindsFacesByEveryNameOfTheNameTable) {
  ASSERT_FALSE(pop_.empty()) << "fontTools could not make the renamed copies";
  ASSERT_FALSE(kiniro_.empty());
  ASSERT_EQ(KitAddFontResource(maruberi_.c_str()), 1);
  ASSERT_EQ(KitAddFontResource(pop_.c_str()), 1);
  ASSERT_EQ(KitAddFontResource(kiniro_.c_str()), 1);
  KitBroadcastFontChange();

  struct Case {
    const char* face;  // CP932, as the game asks
    const char* why;
  };
  const Case cases[] = {
      {"MotoyaLMaru", "English family record"},
      {"motoyalmaru", "letters compare without case"},
      {"モトヤLマルベリ3等幅", "Windows Japanese record of the original font"},
      {"07ラノベPOP", "Windows Japanese record of a renamed copy"},
      {"LanobePOP Test", "English record of a renamed copy"},
      {"GN-きんいろサンセリフ", "Mac Japanese (Shift_JIS) record"},
  };
  for (const auto& c : cases) {
    // An unknown face also yields a working font, so a handle above 0 proves nothing. An unchanged
    // count of misses shows that the name itself was found.
    int misses = CountLogLines("Font face not found");
    KitHandle font = KitCreateFont(c.face, 24, 1, KIT_FONTTYPE_AA8_EDGE, 1, 3, 0, -1);
    ASSERT_GT(font, 0) << c.why;
    EXPECT_EQ(KitGetHandleType(font), KIT_HANDLE_FONT);
    // The three copies have the same glyphs, so this tells them from the default face but not from
    // one another.
    EXPECT_TRUE(IsMaruberi(font)) << c.why;
    EXPECT_EQ(CountLogLines("Font face not found"), misses) << c.why;
    EXPECT_EQ(KitDeleteHandle(font), 0);
  }
}

TEST_F(FontRegistration, UnknownFaceFallsBackToTheDefaultFaceWithALogLine) {
  int misses = CountLogLines("Font face not found");
  KitHandle font = KitCreateFont("NoSuchFace", 20, -1, KIT_FONTTYPE_AA8, 1, -1, 0, -1);
  ASSERT_GT(font, 0);
  EXPECT_GT(KitGetStringWidthToFont("abc", -1, font), 0);
  // One creation with an unknown name adds exactly one line.
  EXPECT_EQ(CountLogLines("Font face not found"), misses + 1);
  KitDeleteHandle(font);
}

TEST_F(FontRegistration, RemovedFileIsNoLongerFoundButItsFontsKeepDrawing) {
  ASSERT_FALSE(pop_.empty());
  ASSERT_EQ(KitAddFontResource(pop_.c_str()), 1);
  KitHandle kept = KitCreateFont("07ラノベPOP", 24, 1, KIT_FONTTYPE_AA8, 1, 0, 0, -1);
  ASSERT_TRUE(IsMaruberi(kept));
  // One removal is enough even when an earlier test had registered the file too; the second call
  // finds nothing and returns 0.
  EXPECT_EQ(KitRemoveFontResource(pop_.c_str()), 1);
  EXPECT_EQ(KitRemoveFontResource(pop_.c_str()), 0);
  int misses = CountLogLines("Font face not found");
  // Asks by the file's other name, since removal has to drop all its names and not just the one
  // used above.
  KitHandle later = KitCreateFont("LanobePOP Test", 24, 1, KIT_FONTTYPE_AA8, 1, 0, 0, -1);
  EXPECT_EQ(CountLogLines("Font face not found"), misses + 1);
  // The font made before the removal must still measure with its own face, not with the fallback.
  EXPECT_TRUE(IsMaruberi(kept));
  KitDeleteHandle(kept);
  KitDeleteHandle(later);
}

TEST_F(FontRegistration, CreateIntoAnExistingHandleKeepsTheHandle) {
  ASSERT_EQ(KitAddFontResource(maruberi_.c_str()), 1);
  KitHandle font = KitCreateFont("MotoyaLMaru", 16, -1, KIT_FONTTYPE_AA8, 1, 0, 0, -1);
  ASSERT_GT(font, 0);
  int small = KitGetStringWidthToFont("WWWW", -1, font);
  // The last argument names the handle to fill, where -1 asks for a new one. The same handle comes
  // back with the new size, so holders of it need no update.
  EXPECT_EQ(KitCreateFont("MotoyaLMaru", 32, -1, KIT_FONTTYPE_AA8, 1, 0, 0, font), font);
  EXPECT_EQ(KitGetFontSize(font), 32);
  EXPECT_GT(KitGetStringWidthToFont("WWWW", -1, font), small);
  KitDeleteHandle(font);
}

}  // namespace
