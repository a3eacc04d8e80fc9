/*
 * Checks how Config loads, validates, rewrites and saves config/system.ini, using real files in a
 * fresh current folder. Inputs start from DefaultIni, are altered by With and turned into text by
 * Render; Parse turns the file on disk back into a map so that keys can be compared. Message boxes
 * are scripted: a test queues the player's answer before the call that asks, then inspects the
 * boxes raised. An ended game arrives as an ExitCalled exception, which the fixture's Load turns
 * into an exit code. Two tests of failed saves use a child process, and some desktop sizes are set
 * through environment variables.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AppTestSupport.h"
#include "app/Config.h"
#include "kit/KitHarness.h"
#include "kit/KitWindow.h"

namespace {

using apptest::ExitCalled;

// The file as the rewrite writes it.
const char kDefaultFile[] =
    "[startup]\r\nwindow_mode=window\r\nwindow_sizeX=1280\r\nwindow_sizeY=720\r\n"
    "[system]\r\nfpsmode=2\r\nmemorymode=1\r\ndelaytiming=0.0\r\nSystemInfomation=1\r\n"
    "videoQuality=1\r\n"
    "[volume]\r\nbgm=50\r\nse=45\r\n"
    "[game]\r\nskin=1\r\nbarWidth=500\r\nnoticeNote=1\r\nseNo=1\r\nSePfFChange=0\r\n";

// One key line of the file. Values are plain text, so that cases can hold wrong ones such as
// "abc".
struct Entry {
  std::string section, key, value;
};
using Ini = std::vector<Entry>;

// Holds the same keys, values and order as kDefaultFile, so Render of it gives that text byte for
// byte; a changed default has to be entered in both.
Ini DefaultIni() {
  return {{"startup", "window_mode", "window"}, {"startup", "window_sizeX", "1280"},
          {"startup", "window_sizeY", "720"},   {"system", "fpsmode", "2"},
          {"system", "memorymode", "1"},        {"system", "delaytiming", "0.0"},
          {"system", "SystemInfomation", "1"},  {"system", "videoQuality", "1"},
          {"volume", "bgm", "50"},              {"volume", "se", "45"},
          {"game", "skin", "1"},                {"game", "barWidth", "500"},
          {"game", "noticeNote", "1"},          {"game", "seNo", "1"},
          {"game", "SePfFChange", "0"}};
}

// Sets (or with no value removes, or adds) one key.
Ini With(Ini ini, const std::string& section, const std::string& key,
         std::optional<std::string> value) {
  // The list was taken by value, so the caller's base stays as it is and calls can be nested to
  // change several keys.
  for (auto it = ini.begin(); it != ini.end(); ++it) {
    if (it->section == section && it->key == key) {
      if (value) it->value = *value; else ini.erase(it);
      return ini;
    }
  }
  if (!value) return ini;
  auto at = ini.end();  // after the section's last key, or a new section at the end
  // Ends one past the section's last entry: a GuestMode added to system goes to index 8, after
  // videoQuality and before bgm. Put at the end of the list instead, it would make Render open a
  // second [system] block.
  for (auto it = ini.begin(); it != ini.end(); ++it)
    if (it->section == section) at = it + 1;
  ini.insert(at, {section, key, *value});
  return ini;
}

// Writes a header whenever the section differs from the entry before, so entries of one section
// must stand together. Line ends are CR LF, as in kDefaultFile.
std::string Render(const Ini& ini) {
  std::string out, section;
  for (const Entry& e : ini) {
    if (e.section != section) out += "[" + e.section + "]\r\n";
    section = e.section;
    out += e.key + "=" + e.value + "\r\n";
  }
  return out;
}

// section.key -> value, as read back from a file.
std::map<std::string, std::string> Parse(const std::string& text) {
  // A map drops the order of lines, so two files compare by their settings alone; of a repeated
  // key the last value stays.
  std::map<std::string, std::string> out;
  std::string section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
      // Cut at the first '=', so a value may hold more of them: under [volume], "bgm=50" is stored
      // as volume.bgm with 50. A line with neither a leading bracket nor '=' is passed over.
      out[section + "." + line.substr(0, eq)] = line.substr(eq + 1);
    }
    start = end + 1;
  }
  return out;
}

// Each test gets a new current folder and scripted boxes. Config finds its file from the current
// folder, so IniPath points at the file that Load and the setters use.
class ConfigTest : public ::testing::Test {
 protected:
  std::filesystem::path IniPath() const { return folder_.path() / "config" / "system.ini"; }
  void WriteIni(const std::string& content) { apptest::WriteFile(IniPath(), content); }
  std::string ReadIni() const { return apptest::ReadFile(IniPath()); }

  // Runs Load; the exit code when the game would end.
  std::optional<int> Load(Config& config) {
    try {
      // ThrowingExit throws out of Load where the process would end, so the test goes on and
      // nothing of Load after that point runs.
      config.Load();
    } catch (const ExitCalled& e) {
      return e.code;
    }
    return std::nullopt;
  }

  // Order matters: members are destroyed in reverse, so the exit handler and boxes are put back
  // first and the folder is left and removed last.
  apptest::ScopedWorkFolder folder_;
  apptest::ScopedHarness harness_;
};

// Every field, for comparing two settings.
auto Fields(const Config& c) {
  // A field added to Config has to be listed here as well; left out, it would go uncompared
  // without any failure.
  return std::make_tuple(c.window_mode, c.window_sizeX, c.window_sizeY, c.bgm, c.se, c.fpsmode,
                         c.memorymode, c.delaytiming, c.SystemInfomation, c.videoQuality,
                         c.noticeNote, c.skin, c.barWidth, c.seNo, c.SePfFChange, c.GuestMode);
}

// What the game uses before the file is read (the first start, the rewrite
// question) is what the default file would give it.
TEST_F(ConfigTest, FieldsBeforeLoadHoldWhatTheDefaultFileGives) {
  const Config fresh;
  ASSERT_TRUE(Config().WriteDefaults());
  Config loaded;
  // Each field away from its default, so that only the file can bring it back.
  loaded.window_mode = "fullscreen";
  loaded.window_sizeX = 1920;
  loaded.window_sizeY = 1080;
  loaded.bgm = 7;
  loaded.se = 8;
  loaded.fpsmode = 0;
  loaded.memorymode = 3;
  loaded.delaytiming = 0.5;
  loaded.SystemInfomation = !fresh.SystemInfomation;
  loaded.videoQuality = 1 - fresh.videoQuality;
  loaded.noticeNote = !fresh.noticeNote;
  loaded.skin = 4;
  loaded.barWidth = 2000;
  loaded.seNo = 4;
  loaded.SePfFChange = !fresh.SePfFChange;
  // The default file has no GuestMode line, so Load must reset this field from the key's absence.
  loaded.GuestMode = !fresh.GuestMode;
  ASSERT_EQ(Load(loaded), std::nullopt) << ReadIni();
  EXPECT_EQ(Fields(fresh), Fields(loaded));
}

// One row of the load table; `what` names the row in a failure, and `check` may be empty.
struct LoadCase {
  const char* what;
  Ini ini;
  int message;  // 0 valid, 1 or 2
  std::function<void(const Config&)> check;
};

TEST_F(ConfigTest, LoadValidatesEveryKey) {
  // The valid base of the table. Apart from the first, a row changes one key, or two for a size or
  // the volumes, so a refusal can only come from that change.
  const Ini d = DefaultIni();
  // Limits are tried from both sides: barWidth 100 and 3000 load, 99 and 3001 do not. 1366 x 768
  // gives message 2 because 1366 * 9 is 12294 and 768 * 16 is 12288, while -1280 x -720 has the
  // right ratio and gives message 1. Missing keys differ: window_mode, SystemInfomation,
  // noticeNote and SePfFChange have a fallback, but fpsmode, delaytiming and se are refused.
  const std::vector<LoadCase> cases = {
      {"defaults", d, 0,
       [](const Config& c) {
         EXPECT_EQ(c.window_mode, "window");
         EXPECT_EQ(c.window_sizeX, 1280);
         EXPECT_EQ(c.window_sizeY, 720);
         EXPECT_EQ(c.fpsmode, 2);
         EXPECT_EQ(c.memorymode, 1);
         EXPECT_DOUBLE_EQ(c.delaytiming, 0.0);
         EXPECT_TRUE(c.SystemInfomation);
         EXPECT_EQ(c.videoQuality, 1);
         EXPECT_FALSE(c.GuestMode);
         EXPECT_EQ(c.bgm, 50);
         EXPECT_EQ(c.se, 45);
         EXPECT_EQ(c.skin, 1);
         EXPECT_EQ(c.barWidth, 500);
         EXPECT_TRUE(c.noticeNote);
         EXPECT_EQ(c.seNo, 1);
         EXPECT_FALSE(c.SePfFChange);
       }},
      {"fullscreen", With(d, "startup", "window_mode", "fullscreen"), 0,
       [](const Config& c) { EXPECT_EQ(c.window_mode, "fullscreen"); }},
      {"mode other case", With(d, "startup", "window_mode", "Window"), 1, nullptr},
      {"mode too long for its buffer", With(d, "startup", "window_mode", "fullscreen12"), 1, nullptr},
      {"mode missing reads window", With(d, "startup", "window_mode", std::nullopt), 0,
       [](const Config& c) { EXPECT_EQ(c.window_mode, "window"); }},
      {"1366x768 is not 16:9", With(With(d, "startup", "window_sizeX", "1366"), "startup", "window_sizeY", "768"), 2, nullptr},
      {"width only", With(d, "startup", "window_sizeY", std::nullopt), 2, nullptr},
      {"no size at all", With(With(d, "startup", "window_sizeX", std::nullopt), "startup", "window_sizeY", std::nullopt), 1, nullptr},
      {"negative size", With(With(d, "startup", "window_sizeX", "-1280"), "startup", "window_sizeY", "-720"), 1, nullptr},
      {"fpsmode 1", With(d, "system", "fpsmode", "1"), 1, nullptr},
      {"fpsmode 3", With(d, "system", "fpsmode", "3"), 1, nullptr},
      {"fpsmode missing", With(d, "system", "fpsmode", std::nullopt), 1, nullptr},
      {"memorymode 3", With(d, "system", "memorymode", "3"), 0,
       [](const Config& c) { EXPECT_EQ(c.memorymode, 3); }},
      {"memorymode 0", With(d, "system", "memorymode", "0"), 1, nullptr},
      {"memorymode 4", With(d, "system", "memorymode", "4"), 1, nullptr},
      {"delay 1.0", With(d, "system", "delaytiming", "1.0"), 0,
       [](const Config& c) { EXPECT_DOUBLE_EQ(c.delaytiming, 1.0); }},
      {"delay -1", With(d, "system", "delaytiming", "-1"), 0,
       [](const Config& c) { EXPECT_DOUBLE_EQ(c.delaytiming, -1.0); }},
      {"delay 0.05", With(d, "system", "delaytiming", "0.05"), 0,
       [](const Config& c) { EXPECT_DOUBLE_EQ(c.delaytiming, 0.05); }},
      {"delay abc reads 0", With(d, "system", "delaytiming", "abc"), 0,
       [](const Config& c) { EXPECT_DOUBLE_EQ(c.delaytiming, 0.0); }},
      {"delay 1.01", With(d, "system", "delaytiming", "1.01"), 1, nullptr},
      {"delay huge", With(d, "system", "delaytiming", "1e999"), 1, nullptr},
      {"delay null", With(d, "system", "delaytiming", "null"), 1, nullptr},
      {"delay missing", With(d, "system", "delaytiming", std::nullopt), 1, nullptr},
      {"SystemInfomation 2 is off", With(d, "system", "SystemInfomation", "2"), 0,
       [](const Config& c) { EXPECT_FALSE(c.SystemInfomation); }},
      {"SystemInfomation missing is off", With(d, "system", "SystemInfomation", std::nullopt), 0,
       [](const Config& c) { EXPECT_FALSE(c.SystemInfomation); }},
      {"videoQuality 0", With(d, "system", "videoQuality", "0"), 0,
       [](const Config& c) { EXPECT_EQ(c.videoQuality, 0); }},
      {"videoQuality 2", With(d, "system", "videoQuality", "2"), 1, nullptr},
      {"videoQuality -1", With(d, "system", "videoQuality", "-1"), 1, nullptr},
      {"guest mode", With(d, "system", "GuestMode", "GuestModeEnable"), 0,
       [](const Config& c) { EXPECT_TRUE(c.GuestMode); }},
      {"guest mode other case", With(d, "system", "GuestMode", "guestmodeenable"), 0,
       [](const Config& c) { EXPECT_FALSE(c.GuestMode); }},
      {"bgm 0 and se 100", With(With(d, "volume", "bgm", "0"), "volume", "se", "100"), 0,
       [](const Config& c) { EXPECT_EQ(c.bgm, 0); EXPECT_EQ(c.se, 100); }},
      {"bgm 101", With(d, "volume", "bgm", "101"), 1, nullptr},
      {"bgm -1", With(d, "volume", "bgm", "-1"), 1, nullptr},
      {"se missing", With(d, "volume", "se", std::nullopt), 1, nullptr},
      {"skin 4", With(d, "game", "skin", "4"), 0, [](const Config& c) { EXPECT_EQ(c.skin, 4); }},
      {"skin 5", With(d, "game", "skin", "5"), 1, nullptr},
      {"skin 0", With(d, "game", "skin", "0"), 1, nullptr},
      {"barWidth 100", With(d, "game", "barWidth", "100"), 0,
       [](const Config& c) { EXPECT_EQ(c.barWidth, 100); }},
      {"barWidth 3000", With(d, "game", "barWidth", "3000"), 0,
       [](const Config& c) { EXPECT_EQ(c.barWidth, 3000); }},
      {"barWidth 99", With(d, "game", "barWidth", "99"), 1, nullptr},
      {"barWidth 3001", With(d, "game", "barWidth", "3001"), 1, nullptr},
      {"noticeNote missing is on", With(d, "game", "noticeNote", std::nullopt), 0,
       [](const Config& c) { EXPECT_TRUE(c.noticeNote); }},
      {"noticeNote 0", With(d, "game", "noticeNote", "0"), 0,
       [](const Config& c) { EXPECT_FALSE(c.noticeNote); }},
      {"noticeNote 5", With(d, "game", "noticeNote", "5"), 0,
       [](const Config& c) { EXPECT_TRUE(c.noticeNote); }},
      {"seNo 0", With(d, "game", "seNo", "0"), 1, nullptr},
      {"seNo 5", With(d, "game", "seNo", "5"), 1, nullptr},
      {"SePfFChange missing is off", With(d, "game", "SePfFChange", std::nullopt), 0,
       [](const Config& c) { EXPECT_FALSE(c.SePfFChange); }},
      {"SePfFChange 2 is on", With(d, "game", "SePfFChange", "2"), 0,
       [](const Config& c) { EXPECT_TRUE(c.SePfFChange); }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A harness for each row empties the boxes of the row before and sets the throwing exit again,
    // which the end of the previous row's harness took away.
    apptest::ScopedHarness local;
    const std::string content = Render(c.ini);
    WriteIni(content);
    // Queued before Load, which asks while it runs. Accepted rows queue nothing, as no box is
    // expected.
    if (c.message) KitHarnessQueueMessageBoxAnswer(KIT_IDNO);
    Config config;
    std::optional<int> exit = Load(config);
    auto boxes = KitHarnessMessageBoxes();
    if (c.message == 0) {
      EXPECT_EQ(exit, std::nullopt);
      EXPECT_TRUE(boxes.empty());
      // Loading a valid file must not write to it, not even to fill in missing keys.
      EXPECT_EQ(ReadIni(), content);
      if (c.check) c.check(config);
    } else {
      EXPECT_EQ(exit, 1);  // No ends the game and keeps the file
      ASSERT_EQ(boxes.size(), 1u);
      // rfind with start 0 can match only at the very beginning, which makes it a test for the
      // prefix; the rest of the text is left open.
      EXPECT_EQ(boxes[0].text.rfind(c.message == 1 ? "ErrorCode:0001\n" : "ErrorCode:0002\n", 0), 0u)
          << boxes[0].text;
      EXPECT_EQ(boxes[0].style, 0x14u);
      EXPECT_EQ(ReadIni(), content);
    }
  }
}

TEST_F(ConfigTest, MissingFileAsksAndYesWritesDefaults) {
  // No file was written, so Load finds none; that is reported with code 0001, the same as a bad
  // value.
  KitHarnessQueueMessageBoxAnswer(KIT_IDYES);
  Config config;
  // Yes ends the game too, but with 0; the No of the table above gives 1.
  EXPECT_EQ(Load(config), 0);
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("ErrorCode:0001\n", 0), 0u);
  EXPECT_EQ(ReadIni(), kDefaultFile);

  // The rewritten file loads without a question.
  apptest::ScopedHarness again;
  Config reloaded;
  EXPECT_EQ(Load(reloaded), std::nullopt);
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

// The file has two wrong entries, a size of the wrong ratio and fpsmode 9. A single box with code
// 0002 shows that the ratio is settled first and ends the load before the other value is reported.
TEST_F(ConfigTest, AspectMismatchStopsAtOnceAndYesRewrites) {
  // GuestMode is not part of the defaults: the rewrite drops it.
  Ini ini = With(With(DefaultIni(), "startup", "window_sizeX", "1366"), "startup", "window_sizeY", "768");
  ini = With(With(ini, "system", "fpsmode", "9"), "system", "GuestMode", "GuestModeEnable");
  WriteIni(Render(ini));
  KitHarnessQueueMessageBoxAnswer(KIT_IDYES);
  Config config;
  EXPECT_EQ(Load(config), 0);
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);  // no message 1 after message 2
  EXPECT_EQ(boxes[0].text.rfind("ErrorCode:0002\n", 0), 0u);
  EXPECT_EQ(ReadIni(), kDefaultFile);
  EXPECT_EQ(config.window_sizeX, 1280);  // fields are not changed by the rewrite
}

TEST_F(ConfigTest, WriteDefaultsLeavesFieldsAndReportsAFailedWrite) {
  Config config;
  // Differs from the default 50, so a WriteDefaults that reset the fields would be noticed.
  config.bgm = 3;
  EXPECT_TRUE(config.WriteDefaults());
  EXPECT_EQ(ReadIni(), kDefaultFile);
  EXPECT_EQ(config.bgm, 3);

  // "config" is a file, not a folder: nothing can be written.
  std::filesystem::remove_all(folder_.path() / "config");
  apptest::WriteFile(folder_.path() / "config", "not a folder");
  apptest::ScopedHarness local;
  EXPECT_FALSE(config.WriteDefaults());
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].style, 0x10u);
  EXPECT_NE(local.NewLog().find("config"), std::string::npos);
}

// Each row runs one setter and checks three things: the field in memory, the key in the file, and
// that the other settings in the file are the same as before.
TEST_F(ConfigTest, SettersClampAndWriteOneKey) {
  WriteIni(kDefaultFile);
  struct SetterCase {
    const char* what;
    std::function<void(Config&)> set;
    std::string key;    // section.key
    std::string value;  // as written
    std::function<bool(const Config&)> stored;
  };
  // Out-of-range values are pulled to the nearest limit in memory and in the file alike: skin 7
  // becomes 4, delay -3 becomes -1. Delays are written in short form, so 1.5 is saved as "1" and
  // not "1.0".
  const SetterCase cases[] = {
      {"bgm -5", [](Config& c) { c.SetBgmVolume(-5); }, "volume.bgm", "0",
       [](const Config& c) { return c.bgm == 0; }},
      {"bgm 130", [](Config& c) { c.SetBgmVolume(130); }, "volume.bgm", "100",
       [](const Config& c) { return c.bgm == 100; }},
      {"se 33", [](Config& c) { c.SetSeVolume(33); }, "volume.se", "33",
       [](const Config& c) { return c.se == 33; }},
      {"se -1", [](Config& c) { c.SetSeVolume(-1); }, "volume.se", "0",
       [](const Config& c) { return c.se == 0; }},
      {"skin 7", [](Config& c) { c.SetSkin(7); }, "game.skin", "4",
       [](const Config& c) { return c.skin == 4; }},
      {"skin 0", [](Config& c) { c.SetSkin(0); }, "game.skin", "1",
       [](const Config& c) { return c.skin == 1; }},
      {"bar 50", [](Config& c) { c.SetBarWidth(50); }, "game.barWidth", "100",
       [](const Config& c) { return c.barWidth == 100; }},
      {"bar 5000", [](Config& c) { c.SetBarWidth(5000); }, "game.barWidth", "3000",
       [](const Config& c) { return c.barWidth == 3000; }},
      {"delay 0.05", [](Config& c) { c.SetDelayTiming(0.05); }, "system.delaytiming", "0.05",
       [](const Config& c) { return c.delaytiming == 0.05; }},
      {"delay -0.1", [](Config& c) { c.SetDelayTiming(-0.1); }, "system.delaytiming", "-0.1",
       [](const Config& c) { return c.delaytiming == -0.1; }},
      {"delay 1.5", [](Config& c) { c.SetDelayTiming(1.5); }, "system.delaytiming", "1",
       [](const Config& c) { return c.delaytiming == 1.0; }},
      {"delay -3", [](Config& c) { c.SetDelayTiming(-3); }, "system.delaytiming", "-1",
       [](const Config& c) { return c.delaytiming == -1.0; }},
      {"mode", [](Config& c) { c.SetWindowMode("fullscreen"); }, "startup.window_mode",
       "fullscreen", [](const Config& c) { return c.window_mode == "fullscreen"; }},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Read anew for each row, since earlier rows have changed the file.
    auto before = Parse(ReadIni());
    Config config;
    c.set(config);
    EXPECT_TRUE(c.stored(config));
    auto after = Parse(ReadIni());
    EXPECT_EQ(after[c.key], c.value);
    // Puts the expected change into the old map, so one comparison covers the other keys,
    // including any added or lost.
    before[c.key] = c.value;
    EXPECT_EQ(after, before);  // no other key changed
  }
}

// "config" is a file, not a folder: no setting can be written. Each failed
// key is logged, the player is told once (until a write succeeds again), the
// value holds for this run and the file stays as it was.
// Runs in a process of its own: the box it raises must not reach the
// singletons of the tests that follow.
TEST_F(ConfigTest, ASettingThatCannotBeWrittenIsLoggedShownOnceAndHeldForTheRun) {
  WriteIni(kDefaultFile);
  const std::filesystem::path root = folder_.path();
  // The block runs in a child process, whose gtest failures would not be counted here, so each
  // check leaves with a code of its own: 91 means a wrong number of boxes, 94 a key without a log
  // line. Four writes fail but one box is expected, and only exit code 0 passes.
  EXPECT_EXIT(
      {
        KitSetExitHandler(nullptr);
        Config config;
        config.SetSkin(2);
        std::filesystem::remove_all(root / "config");
        apptest::WriteFile(root / "config", "not a folder");
        apptest::ScopedHarness local;
        config.SetBarWidth(700);
        config.SetSkin(3);
        config.SetDelayTiming(0.25);
        Config::WriteSetting("game", "seNo", "2");
        if (config.barWidth != 700 || config.skin != 3 || config.delaytiming != 0.25)
          std::exit(90);
        const auto boxes = KitHarnessMessageBoxes();
        if (boxes.size() != 1) std::exit(91);
        if (boxes[0].text.find("INIファイルの書き込みに失敗しました。") != 0) std::exit(92);
        if (boxes[0].caption != "Error") std::exit(93);
        const std::string log = local.NewLog();
        for (const char* key : {"barWidth", "skin", "delaytiming", "seNo"})
          if (log.find(std::string("] ") + key + " ") == std::string::npos) std::exit(94);
        if (apptest::ReadFile(root / "config") != "not a folder") std::exit(95);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A settings file the player marked read-only is kept as it is: each setting
// is a failed write as any other (logged, told once, held for the run), and
// the rewrite with defaults leaves the file too. One that is a link is
// written through to what it names.
// The read-only part runs in a process of its own: the box it raises must not
// reach the singletons of the tests that follow.
TEST_F(ConfigTest, AReadOnlySettingsFileIsKeptAndALinkIsWrittenThrough) {
  // Skin 2 differs from the default 1 and from the 3 set below, so both a rewrite with defaults
  // and a setter's write would show.
  const std::string own = Render(With(DefaultIni(), "game", "skin", "2"));
  WriteIni(own);
  ASSERT_EQ(::chmod(IniPath().c_str(), 0444), 0);
  const std::filesystem::path ini = IniPath();
  // Besides the content, the child compares inode and mode. A save that writes a new file and
  // renames it over the old one would get past the file's own permission, since a rename needs
  // rights on the folder only, but it would change the inode. Codes 89 to 97 tell the checks
  // apart.
  EXPECT_EXIT(
      {
        KitSetExitHandler(nullptr);
        struct stat before;
        if (::stat(ini.c_str(), &before) != 0) std::exit(89);
        apptest::ScopedHarness local;
        Config config;
        config.SetSkin(3);
        config.SetBarWidth(700);
        if (config.skin != 3 || config.barWidth != 700) std::exit(90);
        const auto boxes = KitHarnessMessageBoxes();
        if (boxes.size() != 1) std::exit(91);
        if (boxes[0].text.find("INIファイルの書き込みに失敗しました。") != 0) std::exit(92);
        const std::string log = local.NewLog();
        for (const char* key : {"barWidth", "skin"})
          if (log.find(std::string("] ") + key + " ") == std::string::npos) std::exit(93);
        if (config.WriteDefaults()) std::exit(94);
        struct stat after;
        if (::stat(ini.c_str(), &after) != 0 || after.st_ino != before.st_ino) std::exit(95);
        if ((after.st_mode & 07777) != 0444) std::exit(96);
        if (apptest::ReadFile(ini) != own) std::exit(97);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");

  std::filesystem::remove(ini);
  const std::filesystem::path real = folder_.path() / "config" / "mine.ini";
  apptest::WriteFile(real, kDefaultFile);
  std::filesystem::create_symlink("mine.ini", ini);
  Config config;
  config.SetSkin(4);
  // A save that renamed a new file onto the link's own path would leave a plain file here and
  // mine.ini unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(ini));
  EXPECT_EQ(Parse(apptest::ReadFile(real))["game.skin"], "4");
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
}

TEST_F(ConfigTest, WindowSizeLargerThanTheDesktopIsRefused) {
  WriteIni(kDefaultFile);
  Config config;
  // Exactly 16:9, as 100000 * 9 and 56250 * 16 are both 900000, so only the size can be the reason
  // for the refusal.
  EXPECT_FALSE(config.SetWindowSize(100000, 56250));
  auto boxes = KitHarnessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "ディスプレイが対応していない解像度です。\n他の解像度を選択してください。");
  EXPECT_EQ(boxes[0].caption, "Information");
  EXPECT_EQ(boxes[0].style, 0x40u);
  EXPECT_EQ(config.window_sizeX, 1280);
  EXPECT_EQ(ReadIni(), kDefaultFile);

  int w = 0, h = 0;
  KitGetDesktopState(&w, &h, nullptr, nullptr);
  if (w >= 1280 && h >= 720) {
    EXPECT_TRUE(config.SetWindowSize(1280, 720));
    auto ini = Parse(ReadIni());
    EXPECT_EQ(ini["startup.window_sizeX"], "1280");
    EXPECT_EQ(ini["startup.window_sizeY"], "720");
  }
}

TEST_F(ConfigTest, ConfiguredSizeBeyondTheDesktopFallsBackWithoutAQuestion) {
  int w = 0, h = 0;
  KitGetDesktopState(&w, &h, nullptr, nullptr);
  if (w < 1280 || h < 720) GTEST_SKIP() << "desktop below 1280 x 720";
  // 160000 x 90000 keeps the 16:9 ratio, so no message 2 is due and only the desktop limit
  // applies.
  WriteIni(Render(With(With(DefaultIni(), "startup", "window_sizeX", "160000"), "startup",
                       "window_sizeY", "90000")));
  Config config;
  EXPECT_EQ(Load(config), std::nullopt);
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  EXPECT_EQ(config.window_sizeX, 1280);
  EXPECT_EQ(config.window_sizeY, 720);
  // The replacement is written to the file as well as to the fields.
  auto ini = Parse(ReadIni());
  EXPECT_EQ(ini["startup.window_sizeX"], "1280");
  EXPECT_EQ(ini["startup.window_sizeY"], "720");
}

// Sets an environment variable (or with no value removes it) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Copied at once, because setenv may invalidate the pointer getenv returned.
    if (old) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    // The optional keeps a variable that was set but empty apart from one that was not set at all.
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A desktop with a panel (the display 1920 x 1080, what a window may take
// 1920 x 1053): a saved size the display can show is kept, in window and in
// full-screen mode, and the player's file is left as it is; only a size
// larger than the display is replaced.
TEST_F(ConfigTest, SavedSizesTheDisplayCanShowAreKeptOnADesktopWithAPanel) {
  ScopedEnv desktop("LUMAVALE_DESKTOP", "1920x1080");
  ScopedEnv workArea("LUMAVALE_DESKTOP_WORKAREA", "1920x1053");
  int w = 0, h = 0;
  KitGetDesktopWorkArea(&w, &h);
  ASSERT_EQ(std::make_pair(w, h), std::make_pair(1920, 1053));
  KitGetDesktopState(&w, &h, nullptr, nullptr);
  ASSERT_EQ(std::make_pair(w, h), std::make_pair(1920, 1080));
  // 1080 is higher than the 1053 of the work area but not than the display, so the window-mode
  // pass shows that the display is the limit.
  for (const char* mode : {"window", "fullscreen"}) {
    SCOPED_TRACE(mode);
    const std::string file =
        Render(With(With(With(DefaultIni(), "startup", "window_mode", mode), "startup",
                         "window_sizeX", "1920"),
                    "startup", "window_sizeY", "1080"));
    WriteIni(file);
    Config config;
    EXPECT_EQ(Load(config), std::nullopt);
    EXPECT_EQ(std::make_pair(config.window_sizeX, config.window_sizeY),
              std::make_pair(1920, 1080));
    EXPECT_EQ(ReadIni(), file);
    // Chosen again in the settings window, it is taken.
    EXPECT_TRUE(config.SetWindowSize(1920, 1080));
    EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  }
  // 2560 x 1440 is 16:9 as well but exceeds the display: Load replaces it without ending the game,
  // and the setter below refuses the same size.
  WriteIni(Render(With(With(DefaultIni(), "startup", "window_sizeX", "2560"), "startup",
                       "window_sizeY", "1440")));
  Config config;
  EXPECT_EQ(Load(config), std::nullopt);
  EXPECT_EQ(std::make_pair(config.window_sizeX, config.window_sizeY), std::make_pair(1280, 720));
  EXPECT_EQ(Parse(ReadIni())["startup.window_sizeX"], "1280");
  EXPECT_FALSE(config.SetWindowSize(2560, 1440));
}

// Load runs before the kit starts: the sizes are checked against the display
// (SDL's offscreen one here, 1024 x 768), never against a fixed desktop, and
// video is left for the kit to start.
TEST_F(ConfigTest, SavedSizesAreCheckedAgainstTheRealDisplayBeforeTheKitStarts) {
  ScopedEnv headless("LUMAVALE_HEADLESS", nullptr);
  ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
  KitHarnessSetHeadless(false);
  // Video is started just to learn the display's size and stopped again before the result is
  // checked, so the check at the end cannot find it running because of the test.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_DisplayMode mode{};
  const int got = SDL_GetDesktopDisplayMode(0, &mode);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ASSERT_EQ(got, 0) << SDL_GetError();
  if (mode.w >= 1280 && mode.h >= 720) GTEST_SKIP() << "the display takes 1280 x 720";
  WriteIni(kDefaultFile);
  Config config;
  EXPECT_EQ(Load(config), std::nullopt);
  // Too large for the display: the largest 16:9 size that fits, for this run.
  const int fit = std::min(mode.w, mode.h * 16 / 9) / 16 * 16;
  // For 1024 x 768: 768 * 16 / 9 is 1365, the smaller width is 1024, already a multiple of 16, and
  // 1024 / 16 * 9 gives 576. Rounding the width down to a multiple of 16 keeps the height whole
  // and the ratio exact.
  EXPECT_EQ(std::make_pair(config.window_sizeX, config.window_sizeY),
            std::make_pair(fit, fit / 16 * 9));
  // The file keeps 1280 x 720, so the reduced size is not carried over to a later start on a
  // larger display.
  EXPECT_EQ(ReadIni(), kDefaultFile);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "video is left for the kit to start";
}

}  // namespace
