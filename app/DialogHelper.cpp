/*
 * Turns message codes into modal boxes and, where a message is fatal or a question is refused,
 * into the end of the process. A code is looked up in one of two tables, and the entry's kind
 * picks the caption, the buttons, the log header and whether control comes back. GameExit is the
 * common way out: it shows a pending exit notice, releases the kit, destroys the singletons,
 * removes folders and fonts, then ends the process. The notice and the maintenance fetcher are
 * file-wide state, so they must be set before the call that uses them.
 */
#include "app/DialogHelper.h"

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <utility>

#include "app/Constants.h"
#include "app/FontFiles.h"
#include "kit/KitCore.h"
#include "kit/KitFont.h"
#include "kit/KitGraphics.h"
#include "kit/KitSound.h"
#include "kit/KitWindow.h"

namespace {

using K = MessageKind;

const char kUnknownCodeText[] =
    "エラーコードが設定されていません。\nエラーコードを間違えているかエラーメッセージが入力されてない可能性があります。";
// Shared by codes 9196 to 9199: the first two warn and go on, the last two end the game.
const char kDbErrorText[] = "DBErrorが発生しました。\n時間を空けて再度お試しください。";

// Lookup scans from the front and returns the first match, so a second entry with the same code
// would not be reached.
const MessageEntry kByCodeTable[] = {
    {1, K::kContinueQuestion,
     "INIファイルが破損しています。\n\"いいえ\"を選択すると、なにもせずゲームを\"終了\"します。\nはい\"を選択すると、INIファイルを初期化した後ゲームを\"終了\"します。\n初期化されるデータにゲームのセーブデータは含まれておりません。\nゲームで遊ぶ場合は終了後、もう一度ゲームを起動してください。"},
    {2, K::kContinueQuestion,
     "INIファイルに指定されているアスペクト比には対応していません。\n\"はい\"を選択すると、INIファイルを初期化した後ゲームを\"終了\"します。\n初期化されるデータにゲームのセーブデータは含まれておりません。\nゲームで遊ぶ場合は終了後、もう一度ゲームを起動してください。"},
    {4, K::kFatal,
     "kpdファイルが見つかりませんでした。\nファイルが不足しているため、再インストールしてください。"},
    {5, K::kFatal, "Update.exeがありません。\nセキュリティソフトが削除していないか確認してください。"},
    {6, K::kFatal,
     "Update.kpdが正しいデータではありませんでした。\nHPからダウンロードしなおしてください。"},
    {1101, K::kHiddenCommand,
     "INIファイルを初期化する隠しコマンドです。\n\"はい\"を選択すると、INIファイルを初期化した後、INIファイルの再読み込み・反映を行います。\n\"いいえ\"を選択した場合は、INIファイルは初期化せずコマンド実行をキャンセルします。\n[注意]INIファイルは閉じてから\"はい\"を押してください。初期化に失敗することがあります。"},
    {2013, K::kFatal, "1曲も指定されていないジャンルがあります。"},
    {2017, K::kWarning,
     "リプレイデータがありません。\n未プレイ 又は アカウントID変更後プレイしていない譜面です。"},
    {4001, K::kContinueQuestion, "告知リンクが設定されていません。\n"},
    {6002, K::kContinueQuestion, "ネットワークエラーが発生しました。リトライしますか？"},
    {8010, K::kFatal,
     "譜面ファイルが見つかりませんでした。\nscoreフォルダの中に決められた形式でデータを入れていください。"},
    {9003, K::kFatal, "ルール違反の応答が返されました。\n再現性のある場合は、問い合わせください。"},
    {9194, K::kFatal, "APIから応答が帰ってきませんでした。\n再現性のある場合は、問い合わせください。"},
};
// The box does not print this -1: callers format the code they were asked for. An unknown code
// here leaves the player a choice, while kWithDetailOther ends the game.
const MessageEntry kByCodeOther = {-1, K::kContinueQuestion, kUnknownCodeText};

const MessageEntry kWithDetailTable[] = {
    {1001, K::kFatal, "フォントの読み込みに失敗しました。\nフォントデータがあるか確認してください。"},
    {2001, K::kWarning, "文字列が短すぎます。"},
    {2011, K::kFatal,
     "ジャンルファイルの読み込みに失敗しました。\nデータが破損している可能性があります。"},
    {2012, K::kFatal,
     "チュートリアル譜面の読み込みに失敗しました。\nデータが破損している可能性があります。"},
    {2014, K::kFatal,
     "info.dataファイルの読み込みに失敗しました。\nデータが破損している可能性があります。"},
    {3002, K::kFatal, "ログインに失敗しました。\n返却されたデータに不整合があります。"},
    {3003, K::kFatal, "通信に失敗しました。"},
    {3005, K::kResendQuestion, "セーブデータの送信に失敗しました。\n「はい」を押すと再送します。"},
    {9001, K::kFatal,
     "クラスの初期化に失敗しました。利用できないパラメータが含まれていないか確認してください。"},
    {9002, K::kFatal, "ファイルロードエラー\n正しい形式ではありません。ファイルを確認してください。"},
    {9100, K::kFatal,
     "通信処理に失敗しました。\nゲームを再起動し、もう一度お試しください。\n改善しない場合は最新版をHPからダウンロードしてください、"},
    {9101, K::kFatal, "AccountがBanされています。\n\nBan事由"},
    {9102, K::kWarning, "ログイン制限中です。\n時間を空けて再度お試しください。"},
    {9103, K::kWarning,
     "IDが存在しないか、パスワードが違います。\n\nアカウントID 又は パスワードを更新した場合は、\nタイトル画面の Account -> Login より\n再ログインしてください。"},
    {9104, K::kWarning,
     "連続してID/パスワードを間違えたため、ログインを制限しました。\n時間を空けて再度お試しください。"},
    {9105, K::kWarning, "名前に使用できない文字列が含まれています。"},
    {9106, K::kWarning, "名前に予約済みの文字列が含まれています。"},
    {9107, K::kWarning, "名前が短すぎます。"},
    {9108, K::kWarning, "名前が長すぎます。"},
    {9109, K::kWarning, "すでに使用されている名前です。"},
    {9111, K::kWarning, "ランキングデータの取得に失敗したか、\nランキングデータがありません。\n"},
    {9113, K::kFatal, "ゲートが閉鎖されています。"},
    {9114, K::kFatal, "APPIDが不正です。"},
    {9115, K::kFatal, "有効なゲストIDではありません。"},
    {9195, K::kFatal, "APIから不明な応答がありました。\n再現性のある場合は、問い合わせください。"},
    {9196, K::kWarning, kDbErrorText},
    {9197, K::kWarning, kDbErrorText},
    {9198, K::kFatal, kDbErrorText},
    {9199, K::kFatal, kDbErrorText},
    {DialogHelper::kSilentCode, K::kSilent, ""},
};
const MessageEntry kWithDetailOther = {-1, K::kFatal, kUnknownCodeText};

// Both suffixes are appended after Limit has cut the text, so a long message cannot push them out
// of the box.
const char kContinueSuffix[] = "\n\nゲームを継続しますか？";
const char kEndSuffix[] = "\n\nゲームを終了します。";
const char kCaptionError[] = "Error";
const char kCaptionWarning[] = "Warning";
const char kCaptionHidden[] = "隠しコマンド";

constexpr unsigned kStyleQuestion = KIT_MB_YESNO | KIT_MB_ICONERROR;             // 0x14
constexpr unsigned kStyleWarning = KIT_MB_OK | KIT_MB_ICONWARNING;               // 0x30
constexpr unsigned kStyleHidden = KIT_MB_YESNO | KIT_MB_ICONINFORMATION;         // 0x44
constexpr unsigned kStyleFatal = KIT_MB_OK | KIT_MB_ICONERROR;                   // 0x10
constexpr unsigned kStyleInformation = KIT_MB_OK | KIT_MB_ICONINFORMATION;       // 0x40

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Measures first, then writes. A va_list cannot be read twice, hence the copy for the measuring
// pass. "ErrorCode:%04d" with 2 measures 14 bytes, gets 15 for the terminator and is trimmed back
// to 14. A formatting error or an empty result gives an empty string.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

// The message text as its 1000-byte buffer holds it.
std::string MessageText(const MessageEntry& entry) {
  return CutCp932(entry.text, DialogHelper::kMessageBufferBytes - 1);
}

// The box text as the formatter writes it (at most 1023 bytes).
std::string Limit(const std::string& text) {
  return CutCp932(text, DialogHelper::kFormattedLimitBytes - 1);
}

void LogBox(const char* header, const std::string& text) {
  KitLogAddFormat("%s", header);
  KitLogAddFormat("*** message : %s ***", text.c_str());
}

int ShowBox(const std::string& text, const char* caption, unsigned style) {
  // A scene may have hidden the cursor; the player needs it to answer the box. Nothing here hides
  // it again.
  KitSetMouseCursorVisible(1);
  return KitMessageBox(KitGetMainWindowHandle(), text.c_str(), caption, style);
}

// Returns a reference to a table entry or to `other`, so both must outlive its use; the tables
// here last for the whole run.
const MessageEntry& Lookup(const MessageEntry* begin, const MessageEntry* end, MessageCode code,
                           const MessageEntry& other) {
  for (const MessageEntry* e = begin; e != end; ++e)
    if (e->code == code) return *e;
  return other;
}

DialogHelper::MaintenanceFetcher& Fetcher() {
  // Built on first use, so a fetcher can be installed even while other files' globals are still
  // being constructed.
  static DialogHelper::MaintenanceFetcher fetcher;
  return fetcher;
}
bool g_maintenancePageUnfetched = true;
// Once set it stays set: a nested GameExit must not release the kit a second time.
bool g_kitReleased = false;

std::string& ExitNoticeText() {
  static std::string text;
  return text;
}

}  // namespace

// Walks from the first byte, because a byte in the middle of CP932 text does not show by itself
// whether it starts a character. With a limit of 4 and one single-byte character followed by
// double-byte ones, i goes 0, 1, 3; the next step would reach 5, so 3 bytes are kept.
std::string CutCp932(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t i = 0;
  while (i < maxBytes) {
    const size_t step = KitCp932CharBytes(text, i);
    if (i + step > maxBytes) break;
    i += step;
  }
  return text.substr(0, i);
}

const MessageEntry& DialogHelper::LookupByCode(MessageCode code) {
  return Lookup(std::begin(kByCodeTable), std::end(kByCodeTable), code, kByCodeOther);
}

const MessageEntry& DialogHelper::LookupWithDetail(MessageCode code) {
  return Lookup(std::begin(kWithDetailTable), std::end(kWithDetailTable), code, kWithDetailOther);
}

bool DialogHelper::ShowMessageByCode(MessageCode code) {
  const MessageEntry& entry = LookupByCode(code);
  const std::string message = MessageText(entry);
  switch (entry.kind) {
    case K::kHiddenCommand: {
      std::string text = Limit(Format("Hidden Code:%d\n%s", code, message.c_str()));
      LogBox("*** HiddenCode ***", text);
      // The one path that returns true; the caller carries out the command itself.
      return ShowBox(text, kCaptionHidden, kStyleHidden) == KIT_IDYES;
    }
    case K::kWarning: {
      std::string text = Limit(Format("ErrorCode:%04d\n%s", code, message.c_str()));
      LogBox("*** Warning ***", text);
      ShowBox(text, kCaptionWarning, kStyleWarning);
      return false;
    }
    case K::kFatal: {
      // No zero padding in this form: code 4 reads "ErrorCode:4", while the question form shows
      // code 2 as "ErrorCode:0002".
      std::string text = Limit(Format("ErrorCode:%d\n%s", code, message.c_str()));
      LogBox("*** Error ***", text);
      ShowBox(text + kEndSuffix, kCaptionError, kStyleFatal);
      // GameExit does not return, so control cannot run on into the question below.
      GameExit(1);
    }
    default: {  // continue question
      std::string text = Limit(Format("ErrorCode:%04d\n%s", code, message.c_str()));
      LogBox("*** Error ***", text);
      if (ShowBox(text + kContinueSuffix, kCaptionError, kStyleQuestion) != KIT_IDYES) GameExit(1);
      return false;
    }
  }
}

void DialogHelper::ShowErrorWithDetail(MessageCode code, std::string detail) {
  const MessageEntry& entry = LookupWithDetail(code);
  // Leaves before formatting, so a silent code reaches neither the log nor the screen.
  if (entry.kind == K::kSilent) return;
  const std::string message = MessageText(entry);
  std::string text = Limit(Format("ErrorCode:%04d\n%s\n\n%s", code, message.c_str(), detail.c_str()));
  switch (entry.kind) {
    case K::kWarning:
      LogBox("*** Warning ***", text);
      ShowBox(text, kCaptionWarning, kStyleWarning);
      return;
    case K::kResendQuestion:
      LogBox("*** ErrorMessage ***", text);
      // Yes simply returns; sending the data again is up to the caller.
      if (ShowBox(text + kContinueSuffix, kCaptionError, kStyleQuestion) != KIT_IDYES) GameExit(1);
      return;
    default:  // fatal
      LogBox("*** ErrorMessage ***", text);
      ShowBox(text + kEndSuffix, kCaptionError, kStyleFatal);
      GameExit(1);
  }
}

// The order matters: the notice needs the kit's window, and sounds and images are deleted before
// KitEnd. If a singleton's destroyer calls back in here, the inner call finishes the clean-up and
// its exit code is the one the process ends with.
void DialogHelper::GameExit(int code) {
  // A destroyer may raise a fatal message and come back here: the kit is then
  // released already, and the finalizer goes on with the destroyers left.
  if (!g_kitReleased) {
    if (!ExitNoticeText().empty()) {
      // Emptied before the box opens, so the notice cannot be shown twice.
      const std::string notice = std::exchange(ExitNoticeText(), std::string());
      LogBox("*** Warning ***", notice);
      ShowBox(notice, kCaptionWarning, kStyleWarning);
    }
    // Set ahead of the release calls, so that re-entry during any of them skips this block.
    g_kitReleased = true;
    KitDeleteAllSounds(0);
    KitDeleteAllImages(0);
    KitEnd();
  }
  // Destroyers run after KitEnd and cannot count on kit handles still being valid.
  SingletonFinalizer::finalize();
  const std::string temp = KitGetTempPath();
  DeleteFolder(temp + kTempFolderName1);
  DeleteFolder(temp + kTempFolderName2);
  // Goes through the whole list, even if RegisterFontFiles stopped early at a font it could not
  // register.
  for (const char* path : kFontFiles) KitRemoveFontResource(path);
  KitExitProcess(code);
}

void DialogHelper::ShowMaintenanceNotice() {
  if (g_maintenancePageUnfetched && Fetcher()) {
    // Cleared before the fetch: if the fetcher itself ends up in this notice, the inner call takes
    // the branch below instead of fetching again.
    g_maintenancePageUnfetched = false;
    std::string page = Fetcher()();
    // The page is shown as text: it ends at its first zero byte.
    page = std::string(page.c_str());
    // The heading counts towards the 999 bytes, so a long page loses its end.
    std::string text = CutCp932(Format("--- お知らせ ---\n\n%s", page.c_str()), kMessageBufferBytes - 1);
    ShowBox(text, "メンテナンス中", kStyleInformation);
  } else {
    g_maintenancePageUnfetched = false;
    ShowBox("ゲームデータ・メンテナンスページを取得できません。\n\nゲームを終了します。", "Error]",
            kStyleInformation);
  }
  GameExit(0);
}

// Replaces the earlier text: a single notice is kept, the last one set.
void DialogHelper::SetExitNotice(std::string text) { ExitNoticeText() = std::move(text); }

// The reference follows later changes, and GameExit empties the text it refers to.
const std::string& DialogHelper::ExitNotice() { return ExitNoticeText(); }

// Installing an empty function brings back the "cannot be fetched" box, since the notice tests the
// fetcher before calling it.
void DialogHelper::SetMaintenanceFetcher(MaintenanceFetcher fetcher) { Fetcher() = std::move(fetcher); }

void DialogHelper::ResetMaintenanceNoticeForTest() { g_maintenancePageUnfetched = true; }

void DeleteFolder(std::string path) {
  if (path.empty()) return;
  // The temporary folders are our own; a folder in use simply stays.
  KitRemoveFolderTree(path.c_str());
}
