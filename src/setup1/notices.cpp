#include "setup1/notices.h"

#include <initializer_list>

#include "platform/error_report.h"
#include "platform/exceptions.h"
#include "platform/message_box.h"
#include "platform/record.h"

namespace Setup1 {

// Texts are written as byte escapes so the compiler stores the GBK bytes, not UTF-8. The oddities
// are the text users know and are kept: lone carriage returns, the doubled 行, no full stop.

// "安装Delphi源码排列"
const char NoticeCaption[] = "\xB0\xB2\xD7\xB0" "Delphi" "\xD4\xB4\xC2\xEB\xC5\xC5\xC1\xD0";

const char VersionSeparator[] = "\xA1\xA2";  // "、"

namespace {

// The installed notice, piece by piece around the row's names.
constexpr char kInstalledInto[] =  // "已成功地安装到"
    "\xD2\xD1\xB3\xC9\xB9\xA6\xB5\xD8\xB0\xB2\xD7\xB0\xB5\xBD";
constexpr char kFoundIn[] =  // CR "可在"
    "\r\xBF\xC9\xD4\xDA";
constexpr char kToolsMenu[] =  // "的 \"Tools\" 菜单下可找到运行行菜单"
    "\xB5\xC4 \"Tools\" \xB2\xCB\xB5\xA5\xCF\xC2\xBF\xC9\xD5\xD2\xB5\xBD\xD4\xCB\xD0\xD0\xD0\xD0"
    "\xB2\xCB\xB5\xA5";
constexpr char kRunAgain[] =  // CR "再次运行 "
    "\r\xD4\xD9\xB4\xCE\xD4\xCB\xD0\xD0 ";
constexpr char kProgramName[] = "Brontiv.exe";
constexpr char kUninstalls[] =  // " 可以反安装这个程序"
    " \xBF\xC9\xD2\xD4\xB7\xB4\xB0\xB2\xD7\xB0\xD5\xE2\xB8\xF6\xB3\xCC\xD0\xF2";

// The removal notice's pieces.
constexpr char kRemovedFrom[] =  // " 已从 "
    " \xD2\xD1\xB4\xD3 ";
constexpr char kRemoved[] =  // " 删除！"
    " \xC9\xBE\xB3\xFD\xA3\xA1";

// "另一个 Brontiv.exe 正在运行，它的提示框可能被别的窗口挡住了。请先在那里点“确定”（OK），再点“重试”（Retry）；点
// “取消”（Cancel）则退出，不做任何改动": each button by both its names, as a Windows shown in Chinese and
// one shown in another language label it.
constexpr char kOtherCopyRunning[] =
    "\xC1\xED\xD2\xBB\xB8\xF6 Brontiv.exe \xD5\xFD\xD4\xDA\xD4\xCB\xD0\xD0\xA3\xAC\xCB\xFC\xB5\xC4\xCC\xE1"
    "\xCA\xBE\xBF\xF2\xBF\xC9\xC4\xDC\xB1\xBB\xB1\xF0\xB5\xC4\xB4\xB0\xBF\xDA\xB5\xB2\xD7\xA1\xC1\xCB\xA1\xA3"
    "\xC7\xEB\xCF\xC8\xD4\xDA\xC4\xC7\xC0\xEF\xB5\xE3\xA1\xB0\xC8\xB7\xB6\xA8\xA1\xB1\xA3\xA8OK\xA3\xA9\xA3\xAC"
    "\xD4\xD9\xB5\xE3\xA1\xB0\xD6\xD8\xCA\xD4\xA1\xB1\xA3\xA8Retry\xA3\xA9\xA3\xBB\xB5\xE3\xA1\xB0\xC8\xA1\xCF"
    "\xFB\xA1\xB1\xA3\xA8" "Cancel\xA3\xA9\xD4\xF2\xCD\xCB\xB3\xF6\xA3\xAC\xB2\xBB\xD7\xF6\xC8\xCE\xBA\xCE\xB8\xC4"
    "\xB6\xAF";
constexpr unsigned kOtherCopyStyle = BoxStyle::kRetryCancel | BoxStyle::kWarning;

// "Brontiv.exe 正以帐户 %1 运行，桌面却属于 %2。\r\n插件将注册给 %1，只有以该帐户运行的 Delphi 才能看到它们。
// 要为 %2 注册，请不要用“以管理员身份运行”，直接启动 Brontiv.exe。\r\n\r\n点“确定”（OK）继续为 %1 注册，点“取消”
// （Cancel）退出，不做任何改动": %1 the account the process runs as, %2 the desktop's user.
constexpr char kAnotherAccount[] =
    "Brontiv.exe \xD5\xFD\xD2\xD4\xD5\xCA\xBB\xA7 %1 \xD4\xCB\xD0\xD0\xA3\xAC\xD7\xC0\xC3\xE6\xC8\xB4\xCA\xF4\xD3\xDA %2"
    "\xA1\xA3\r\n\xB2\xE5\xBC\xFE\xBD\xAB\xD7\xA2\xB2\xE1\xB8\xF8 %1\xA3\xAC\xD6\xBB\xD3\xD0\xD2\xD4\xB8\xC3\xD5\xCA\xBB\xA7"
    "\xD4\xCB\xD0\xD0\xB5\xC4 Delphi \xB2\xC5\xC4\xDC\xBF\xB4\xB5\xBD\xCB\xFC\xC3\xC7\xA1\xA3\xD2\xAA\xCE\xAA %2 \xD7\xA2"
    "\xB2\xE1\xA3\xAC\xC7\xEB\xB2\xBB\xD2\xAA\xD3\xC3\xA1\xB0\xD2\xD4\xB9\xDC\xC0\xED\xD4\xB1\xC9\xED\xB7\xDD\xD4\xCB\xD0\xD0"
    "\xA1\xB1\xA3\xAC\xD6\xB1\xBD\xD3\xC6\xF4\xB6\xAF Brontiv.exe\xA1\xA3\r\n\r\n\xB5\xE3\xA1\xB0\xC8\xB7\xB6\xA8\xA1\xB1"
    "\xA3\xA8OK\xA3\xA9\xBC\xCC\xD0\xF8\xCE\xAA %1 \xD7\xA2\xB2\xE1\xA3\xAC\xB5\xE3\xA1\xB0\xC8\xA1\xCF\xFB\xA1\xB1\xA3\xA8"
    "Cancel\xA3\xA9\xCD\xCB\xB3\xF6\xA3\xAC\xB2\xBB\xD7\xF6\xC8\xCE\xBA\xCE\xB8\xC4\xB6\xAF";
// Cancel is the default: a press of Enter must not register for the wrong person.
constexpr unsigned kAnotherAccountStyle = BoxStyle::kOkCancel | BoxStyle::kWarning | BoxStyle::kSecondButtonDefault;

// "Delphi %1 已经装在这台电脑上，但还没有在您的帐户下启动过，插件无处注册，注册表没有改动。\r\n请先启动一次
// Delphi %1 并关闭它，再启动 Brontiv.exe": %1 the versions.
constexpr char kNeverStarted[] =
    "Delphi %1 \xD2\xD1\xBE\xAD\xD7\xB0\xD4\xDA\xD5\xE2\xCC\xA8\xB5\xE7\xC4\xD4\xC9\xCF\xA3\xAC\xB5\xAB\xBB\xB9\xC3\xBB\xD3\xD0"
    "\xD4\xDA\xC4\xFA\xB5\xC4\xD5\xCA\xBB\xA7\xCF\xC2\xC6\xF4\xB6\xAF\xB9\xFD\xA3\xAC\xB2\xE5\xBC\xFE\xCE\xDE\xB4\xA6\xD7\xA2"
    "\xB2\xE1\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED\xC3\xBB\xD3\xD0\xB8\xC4\xB6\xAF\xA1\xA3\r\n\xC7\xEB\xCF\xC8\xC6\xF4\xB6\xAF"
    "\xD2\xBB\xB4\xCE Delphi %1 \xB2\xA2\xB9\xD8\xB1\xD5\xCB\xFC\xA3\xAC\xD4\xD9\xC6\xF4\xB6\xAF Brontiv.exe";
// "Delphi %1 已经装在这台电脑上，但还没有以 -r%2 启动过，插件无处注册，注册表没有改动。\r\n请先以 -r%2 启动一次
// Delphi %1 并关闭它，再启动 Brontiv.exe": %1 the versions, %2 the profile.
constexpr char kNeverStartedWithProfile[] =
    "Delphi %1 \xD2\xD1\xBE\xAD\xD7\xB0\xD4\xDA\xD5\xE2\xCC\xA8\xB5\xE7\xC4\xD4\xC9\xCF\xA3\xAC\xB5\xAB\xBB\xB9\xC3\xBB\xD3\xD0"
    "\xD2\xD4 -r%2 \xC6\xF4\xB6\xAF\xB9\xFD\xA3\xAC\xB2\xE5\xBC\xFE\xCE\xDE\xB4\xA6\xD7\xA2\xB2\xE1\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED"
    "\xC3\xBB\xD3\xD0\xB8\xC4\xB6\xAF\xA1\xA3\r\n\xC7\xEB\xCF\xC8\xD2\xD4 -r%2 \xC6\xF4\xB6\xAF\xD2\xBB\xB4\xCE Delphi %1 "
    "\xB2\xA2\xB9\xD8\xB1\xD5\xCB\xFC\xA3\xAC\xD4\xD9\xC6\xF4\xB6\xAF Brontiv.exe";
constexpr unsigned kFailureStyle = BoxStyle::kOk | BoxStyle::kWarning;
// "无法显示询问框，注册表没有改动": a question whose box could not be shown was answered by no one.
constexpr char kQuestionNotShown[] =
    "\xCE\xDE\xB7\xA8\xCF\xD4\xCA\xBE\xD1\xAF\xCE\xCA\xBF\xF2\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED\xC3\xBB\xD3\xD0\xB8\xC4\xB6\xAF";

// "Delphi 正在运行，改动要在重新启动 Delphi 之后才生效"
constexpr char kRestartDelphi[] =
    "Delphi \xD5\xFD\xD4\xDA\xD4\xCB\xD0\xD0\xA3\xAC\xB8\xC4\xB6\xAF\xD2\xAA\xD4\xDA\xD6\xD8\xD0\xC2\xC6\xF4\xB6\xAF Delphi "
    "\xD6\xAE\xBA\xF3\xB2\xC5\xC9\xFA\xD0\xA7";

// /status: "Brontiv.exe 旁边的插件在各 Delphi 版本中的注册情况：", then a line a row.
constexpr char kStatusHead[] =
    "Brontiv.exe \xC5\xD4\xB1\xDF\xB5\xC4\xB2\xE5\xBC\xFE\xD4\xDA\xB8\xF7 Delphi \xB0\xE6\xB1\xBE\xD6\xD0\xB5\xC4\xD7\xA2\xB2"
    "\xE1\xC7\xE9\xBF\xF6\xA3\xBA";
constexpr char kStatusNameEnd[] = "\xA3\xBA";  // "："
// "这是帐户 %1 的注册表，不是桌面用户 %2 的": a /status run as another account than the desktop's user
// shows that account's registry, which Delphi on this desktop does not read.
constexpr char kStatusOfAnotherAccount[] =
    "\xD5\xE2\xCA\xC7\xD5\xCA\xBB\xA7 %1 \xB5\xC4\xD7\xA2\xB2\xE1\xB1\xED\xA3\xAC\xB2\xBB\xCA\xC7\xD7\xC0\xC3\xE6\xD3\xC3"
    "\xBB\xA7 %2 \xB5\xC4";
// "；注册的是 ": a library missing beside the exe, whose value names a path.
constexpr char kStatusButNames[] = "\xA3\xBB\xD7\xA2\xB2\xE1\xB5\xC4\xCA\xC7 ";

// Each row's status: the record's word, and what the box says (a path where the value names one).
struct StatusWords {
  RowStatus Status;
  const char* RecordWord;
  const char* Text;
  bool NamesPath;                   // the box names the path the value holds after the text
  const char* AfterPath = nullptr;  // and goes on after it
};
constexpr StatusWords kStatusWords[] = {
    {RowStatus::Registered, "registered", "\xD2\xD1\xD7\xA2\xB2\xE1", false},      // 已注册
    {RowStatus::Unregistered, "unregistered", "\xCE\xB4\xD7\xA2\xB2\xE1", false},  // 未注册
    {RowStatus::Elsewhere, "elsewhere",  // "注册的是别处的 " and the path
     "\xD7\xA2\xB2\xE1\xB5\xC4\xCA\xC7\xB1\xF0\xB4\xA6\xB5\xC4 ", true},
    {RowStatus::OtherType, "other-type",  // "注册值的类型不对，Delphi 不能使用"
     "\xD7\xA2\xB2\xE1\xD6\xB5\xB5\xC4\xC0\xE0\xD0\xCD\xB2\xBB\xB6\xD4\xA3\xAC" "Delphi \xB2\xBB\xC4\xDC\xCA\xB9\xD3\xC3", false},
    {RowStatus::NoLibrary, "no-library",  // "Brontiv.exe 旁边没有这个插件库", and where the value names a path, that
     "Brontiv.exe \xC5\xD4\xB1\xDF\xC3\xBB\xD3\xD0\xD5\xE2\xB8\xF6\xB2\xE5\xBC\xFE\xBF\xE2", true},
    // "注册的文件已不存在：" PATH "。Delphi 每次启动都会为此报错；在这里运行 /install 会改为注册这里的插件，
    // /uninstall 会删除这个注册"
    {RowStatus::Missing, "missing", "\xD7\xA2\xB2\xE1\xB5\xC4\xCE\xC4\xBC\xFE\xD2\xD1\xB2\xBB\xB4\xE6\xD4\xDA\xA3\xBA", true,
     "\xA1\xA3" "Delphi \xC3\xBF\xB4\xCE\xC6\xF4\xB6\xAF\xB6\xBC\xBB\xE1\xCE\xAA\xB4\xCB\xB1\xA8\xB4\xED\xA3\xBB\xD4\xDA\xD5"
     "\xE2\xC0\xEF\xD4\xCB\xD0\xD0 /install \xBB\xE1\xB8\xC4\xCE\xAA\xD7\xA2\xB2\xE1\xD5\xE2\xC0\xEF\xB5\xC4\xB2\xE5\xBC\xFE"
     "\xA3\xAC/uninstall \xBB\xE1\xC9\xBE\xB3\xFD\xD5\xE2\xB8\xF6\xD7\xA2\xB2\xE1"},
};
constexpr unsigned kInformationStyle = BoxStyle::kOk | BoxStyle::kInformation;

// The record's actions and conditions, the first field of a line.
constexpr char kInstalledAction[] = "installed";
constexpr char kRemovedAction[] = "removed";
constexpr char kStatusAction[] = "status";
constexpr char kOtherAccountCondition[] = "other-account";
constexpr char kDelphiRunningCondition[] = "delphi-running";

ScreenText Caption() { return ScreenText(NoticeCaption, CodePage::Chinese); }

// `text` with each "%1" and "%2" replaced by the first and second name.
ScreenText Filled(const std::string& text, const ScreenText& first, const ScreenText& second) {
  ScreenText filled;
  size_t from = 0;
  for (size_t at; (at = text.find('%', from)) != std::string::npos; from = at + 2) {
    filled.Add(text.substr(from, at - from), CodePage::Chinese).Add(text[at + 1] == '1' ? first : second);
  }
  return filled.Add(text.substr(from), CodePage::Chinese);
}

// A question's answer. One that could not be shown was answered by no one: not a Cancel, but a
// failure that says so, with nothing touched.
int Asked(const ScreenText& text, unsigned style) {
  const int answer = ShowMessageBox(text, Caption(), style);
  if (answer == 0) throw EAbort(kQuestionNotShown);
  return answer;
}

const StatusWords& WordsFor(RowStatus status) {
  for (const StatusWords& words : kStatusWords)
    if (words.Status == status) return words;
  return kStatusWords[0];
}

// "FIELD<tab>...<tab>PATH", and "<tab>REPLACED" where a change replaced a path: the fields are the
// program's own, the paths the system's ANSI bytes.
void RecordLine(std::initializer_list<const char*> Fields, const std::string& Path,
                const std::string& Replaced = std::string()) {
  ScreenText line;
  for (const char* field : Fields) line.Add(field, CodePage::Chinese).Add("\t", CodePage::Chinese);
  line.Add(Path, CodePage::SystemAnsi);
  if (!Replaced.empty()) line.Add("\t", CodePage::Chinese).Add(Replaced, CodePage::SystemAnsi);
  WriteRecordLine(line);
}

}  // namespace

std::string InstalledNotice(const std::string& ValueName, const std::string& DisplayName) {
  return ValueName + kInstalledInto + DisplayName + kFoundIn + DisplayName + kToolsMenu + kRunAgain +
         kProgramName + kUninstalls;
}

std::string RemovalNotice(const std::string& ValueName, const std::string& DisplayName) {
  return ValueName + kRemovedFrom + DisplayName + kRemoved;
}

void ShowNotice(const std::string& Text) { ShowMessage(Text, NoticeCaption); }

void ShowInstalledNotice(const std::string& ValueName, const std::string& DisplayName) {
  ShowNotice(InstalledNotice(ValueName, DisplayName));
}

void TellInstalled(const std::string& ValueName, const std::string& DisplayName, const std::string& Path,
                   const std::string& Replaced, bool Quiet) {
  RecordLine({kInstalledAction, ValueName.c_str(), DisplayName.c_str()}, Path, Replaced);
  if (!Quiet) ShowInstalledNotice(ValueName, DisplayName);
}

void TellRemoved(const std::string& ValueName, const std::string& DisplayName, const std::string& Path, bool Quiet) {
  RecordLine({kRemovedAction, ValueName.c_str(), DisplayName.c_str()}, Path);
  if (!Quiet) ShowNotice(RemovalNotice(ValueName, DisplayName));
}

bool AskToRegisterForAnotherAccount(const Account& account, bool MayAsk) {
  const ScreenText line = ScreenText(std::string(kOtherAccountCondition) + "\t", CodePage::Chinese)
                              .Add(account.runs_as).Add("\t", CodePage::Chinese).Add(account.desktop_user);
  const bool go_on =
      !MayAsk || Asked(Filled(kAnotherAccount, account.runs_as, account.desktop_user), kAnotherAccountStyle) == kOkAnswer;
  if (go_on) WriteRecordLine(line);
  return go_on;
}

ScreenText NeverStartedMessage(const std::string& Versions, const std::string& Profile) {
  const ScreenText versions(Versions, CodePage::Chinese);
  if (Profile.empty()) return Filled(kNeverStarted, versions, versions);
  return Filled(kNeverStartedWithProfile, versions, ScreenText(Profile, CodePage::SystemAnsi));
}

void TellFailure(const ScreenText& Text, bool Quiet) {
  RecordFailure(Text);
  if (!Quiet) ShowMessageBox(Text, Caption(), kFailureStyle);
}

void TellToRestartDelphi(bool Quiet) {
  WriteRecordLine(ScreenText(std::string(kDelphiRunningCondition) + "\t" + kRestartDelphi, CodePage::Chinese));
  if (!Quiet) ShowMessageBox(ScreenText(kRestartDelphi, CodePage::Chinese), Caption(), kInformationStyle);
}

StatusBox::StatusBox(const Account& account) : text_(kStatusHead, CodePage::Chinese) {
  if (account.whose == Whose::AnotherAccount)
    text_.Add("\r\n", CodePage::Chinese).Add(Filled(kStatusOfAnotherAccount, account.runs_as, account.desktop_user));
}

void StatusBox::Add(const char* ValueName, const char* DisplayName, RowStatus Status, const std::string& Path) {
  const StatusWords& words = WordsFor(Status);
  RecordLine({kStatusAction, ValueName, DisplayName, words.RecordWord}, Path);
  text_.Add(std::string("\r\n") + DisplayName + "  " + ValueName + kStatusNameEnd + words.Text, CodePage::Chinese);
  if (Status == RowStatus::NoLibrary && !Path.empty()) text_.Add(kStatusButNames, CodePage::Chinese);
  if (words.NamesPath) text_.Add(Path, CodePage::SystemAnsi);
  if (words.AfterPath) text_.Add(words.AfterPath, CodePage::Chinese);
}

void StatusBox::Show(bool Quiet) const {
  if (!Quiet) ShowMessageBox(text_, Caption(), kInformationStyle);
}

bool AskToWaitForTheOtherCopy() {
  return Asked(ScreenText(kOtherCopyRunning, CodePage::Chinese), kOtherCopyStyle) == kRetryAnswer;
}

}  // namespace Setup1
