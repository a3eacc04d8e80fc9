/*
 * Checks how login credentials are saved to and read from an encrypted file in the user's data
 * folder. Tests either save through SaveData or put hand-made text on disk, then compare what
 * ReadLoginKey returns; unusable content must give an empty list. The fixture points XDG_DATA_HOME
 * at a temporary folder, which has to happen before the first path lookup of a test. The last test
 * sets up its own home folders and also covers the pending-play file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "OnlineTestSupport.h"
#include "app/Constants.h"
#include "app/Cryptography.h"
#include "kit/KitFile.h"
#include "online/ApiEnvelope.h"
#include "online/LoginKeyFile.h"
#include "online/PendingPlay.h"
#include "online/SaveData.h"
#include "support/TempFolder.h"

namespace {

using onlinetest::ScopedEnv;

class LoginKeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testtemp::MakeFolder("lumavale_loginkey_");
    env_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", home_.string());
    file_ = home_ / "Lumavale" / "game" / "login.key";
  }
  void TearDown() override {
    // The override goes first, so the variable no longer names the folder when that is removed.
    env_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
  // Binary mode keeps the CR LF bytes as stored, since the tests check them by position. A file
  // that can't be opened gives an empty string.
  std::string Contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Goes round SaveLoginKey, so a test can store text that the game itself would not write.
  void Write(const std::string& text) const {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }

  std::filesystem::path home_;
  std::filesystem::path file_;
  std::unique_ptr<ScopedEnv> env_;
};

TEST_F(LoginKeyFile, WrittenPrivatelyAndReadBack) {
  SaveData save;
  save.AccountID = "player01";
  save.Pass = "pass,word";
  EXPECT_TRUE(save.SaveLoginKey());
  ASSERT_TRUE(std::filesystem::exists(file_));
  EXPECT_EQ(KitHostPath(LoginKeyPath()), file_.string());
  struct stat st;
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(file_.parent_path())) entries += e.exists();
  EXPECT_EQ(entries, 1);

  const std::string text = Contents();
  // The layout is 32 hex digits of IV, CR LF at offset 32, and the cipher from offset 34. The size
  // is asserted first because substr throws when its start is past the end.
  ASSERT_GE(text.size(), 34u);
  EXPECT_TRUE(ApiEnvelope::IsIvHex(text.substr(0, 32)));
  EXPECT_EQ(text.substr(32, 2), "\r\n");
  const std::string cipher = text.substr(34);
  EXPECT_EQ(cipher.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(
      Cryptography::Decrypt(cipher, Cryptography::Sha256(kLoginKeyPassphrase), text.substr(0, 32)),
      std::optional<std::string>("player01,pass,word"));
  // The password holds ',': the callers take the first two fields.
  std::vector<std::string> fields = ReadLoginKey();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "player01");

  // A second write replaces the file whole, under a new IV.
  save.Pass = "password";
  save.SaveLoginKey();
  const std::string second = Contents();
  // The two plaintexts differ, so the cipher would change even under a repeated IV. Comparing the
  // first 32 characters is what shows that the IV is new.
  EXPECT_NE(second.substr(0, 32), text.substr(0, 32));
  EXPECT_NE(second.substr(34), cipher);
  EXPECT_EQ(ReadLoginKey(), (std::vector<std::string>{"player01", "password"}));
  // Nothing of the secret is in the file in the clear.
  EXPECT_EQ(second.find("player01"), std::string::npos);
}

TEST_F(LoginKeyFile, LineFeedAloneReadsTheSame) {
  std::string text = MakeLoginKeyText("player02", "secret99");
  ASSERT_EQ(text.substr(32, 2), "\r\n");
  // Swaps the two-byte CR LF for a single LF and adds one after the cipher, so both the separator
  // and a trailing line end are covered.
  Write(text.substr(0, 32) + "\n" + text.substr(34) + "\n");
  EXPECT_EQ(ReadLoginKey(), (std::vector<std::string>{"player02", "secret99"}));
}

TEST_F(LoginKeyFile, DamagedFilesGiveNoCredentials) {
  EXPECT_TRUE(ReadLoginKey().empty());  // no file
  const std::string good = MakeLoginKeyText("player03", "secret99");
  const std::string iv = good.substr(0, 32);
  const std::string cipher = good.substr(34);
  // Sealed under the login key's own passphrase, so the fault in this case is the missing comma,
  // not the key.
  const auto oneField = ApiEnvelope::Seal("onlyid", kLoginKeyPassphrase);
  // Line 1 of another write is no case: under CBC it garbles the first block
  // alone, which may still split into two fields.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"one line", iv},
      {"short IV", iv.substr(0, 30) + "\r\n" + cipher},
      {"IV not hex", std::string(32, 'z') + "\r\n" + cipher},
      {"cipher not base64", iv + "\r\n" + "!!!!"},
      {"cut cipher", iv + "\r\n" + cipher.substr(0, cipher.size() - 4)},
      {"one field", oneField->ivHex + "\r\n" + oneField->cipherBase64},
      {"empty ID", MakeLoginKeyText("", "secret99")},
  };
  // In the cut case, the last four base64 characters hold at most 3 bytes, so what is left is no
  // longer a whole number of 16-byte blocks.
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    Write(text);
    EXPECT_TRUE(ReadLoginKey().empty());
  }
}

TEST_F(LoginKeyFile, UnwritableFolderLeavesNoFileAndSaysSo) {
  std::filesystem::create_directories(home_ / "Lumavale");
  // A regular file named like the folder makes creating the folder fail whatever rights the test
  // runs with, which permission bits would not do for root.
  std::ofstream(home_ / "Lumavale" / "game") << "a file where the folder should be";
  SaveData save;
  save.AccountID = "player04";
  save.Pass = "secret99";
  KitHarnessSetScriptedMessageBoxes(true);
  KitHarnessClearMessageBoxes();
  // The log may already hold lines from earlier, so only those added after this point are
  // searched.
  const size_t logStart = KitGetLogLines().size();
  EXPECT_FALSE(save.SaveLoginKey());
  // The caller tells the player; the log says which file and why.
  EXPECT_TRUE(KitHarnessMessageBoxes().empty());
  const std::vector<std::string> log = KitGetLogLines();
  bool logged = false;
  // One new line is enough, but it must name login.key without giving the account ID.
  for (size_t i = logStart; i < log.size(); ++i)
    logged = logged || (log[i].find("login.key") != std::string::npos &&
                        log[i].find("player04") == std::string::npos);
  EXPECT_TRUE(logged);
  EXPECT_TRUE(ReadLoginKey().empty());
  save.AccountID = "player05";
  // With the obstacle gone, the same object must save again: the failure may leave nothing behind
  // that blocks a later try.
  std::filesystem::remove(home_ / "Lumavale" / "game");
  EXPECT_TRUE(save.SaveLoginKey());
  EXPECT_EQ(ReadLoginKey()[0], "player05");
}

// A fresh home: the user's data folder and the folders above it are not
// made yet. The game's files are written all the same.
TEST(AppDataFiles, AreWrittenWhereNoFolderOfThePathExistsYet) {
  // The process ID keeps test runs going on at the same time out of each other's folders.
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("lumavale_freshhome_" + std::to_string(::getpid()));
  struct Case {
    const char* what;
    const char* home;      // under `base`
    const char* dataHome;  // under `base`; nullptr: not set
    const char* folder;    // where the game's folder must come, under `base`
  };
  const Case cases[] = {
      {"an empty home", "home", nullptr, "home/.local/share/Lumavale/game"},
      {"a data home not made yet", "home", "data/not/yet", "data/not/yet/Lumavale/game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / c.home);
    ScopedEnv home("HOME", (base / c.home).string());
    ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome ? (base / c.dataHome).string() : "");
    // The guard above has set the variable to an empty string. Removing it makes the case run with
    // it truly unset, where the files are expected under .local/share in the home folder.
    if (!c.dataHome) ::unsetenv("XDG_DATA_HOME");
    const std::filesystem::path folder = base / c.folder;

    SaveData save;
    save.AccountID = "player06";
    save.Pass = "secret99";
    EXPECT_TRUE(save.SaveLoginKey());
    EXPECT_TRUE(std::filesystem::exists(folder / "login.key"));
    EXPECT_EQ(ReadLoginKey(), (std::vector<std::string>{"player06", "secret99"}));

    // Starts from a bare home again, so the pending-play write has to make the folders itself and
    // can't rely on those the login key left.
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / c.home);
    PendingPlay play;
    play.accountId = "player06";
    play.scorePending = true;
    EXPECT_TRUE(play.Write());
    EXPECT_TRUE(PendingPlay::Read("player06").has_value());
    // rfind with position 0 matches at the start only, so this is a prefix test. The added slash
    // keeps a sibling such as "game2" from passing.
    EXPECT_EQ(KitHostPath(PendingPlay::PathFor("player06")).rfind(folder.string() + "/", 0), 0u);
  }
  std::filesystem::remove_all(base);
}

}  // namespace
