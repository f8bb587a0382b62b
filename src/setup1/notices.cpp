#include "setup1/notices.h"

#include "platform/message_box.h"
#include "platform/record.h"

namespace Setup1 {

// Texts are written as byte escapes so the compiler stores the GBK bytes, not UTF-8. The oddities
// are the text users know and are kept: lone carriage returns, the doubled 行, no full stop.

// "安装Delphi源码排列"
const char NoticeCaption[] = "\xB0\xB2\xD7\xB0" "Delphi" "\xD4\xB4\xC2\xEB\xC5\xC5\xC1\xD0";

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

// "另一个 Brontiv.exe 正在运行，它的提示框可能被别的窗口挡住了。请先在那里点“确定”，再点“重试”；点“取消”则
// 退出，不做任何改动"
constexpr char kOtherCopyRunning[] =
    "\xC1\xED\xD2\xBB\xB8\xF6 Brontiv.exe \xD5\xFD\xD4\xDA\xD4\xCB\xD0\xD0\xA3\xAC\xCB\xFC\xB5\xC4\xCC\xE1"
    "\xCA\xBE\xBF\xF2\xBF\xC9\xC4\xDC\xB1\xBB\xB1\xF0\xB5\xC4\xB4\xB0\xBF\xDA\xB5\xB2\xD7\xA1\xC1\xCB\xA1\xA3"
    "\xC7\xEB\xCF\xC8\xD4\xDA\xC4\xC7\xC0\xEF\xB5\xE3\xA1\xB0\xC8\xB7\xB6\xA8\xA1\xB1\xA3\xAC\xD4\xD9\xB5\xE3"
    "\xA1\xB0\xD6\xD8\xCA\xD4\xA1\xB1\xA3\xBB\xB5\xE3\xA1\xB0\xC8\xA1\xCF\xFB\xA1\xB1\xD4\xF2\xCD\xCB\xB3\xF6"
    "\xA3\xAC\xB2\xBB\xD7\xF6\xC8\xCE\xBA\xCE\xB8\xC4\xB6\xAF";
constexpr unsigned kOtherCopyStyle = BoxStyle::kRetryCancel | BoxStyle::kWarning;

// The record's actions, the first field of a change's line.
constexpr char kInstalledAction[] = "installed";
constexpr char kRemovedAction[] = "removed";

// "ACTION<tab>LIBRARY<tab>IDE VERSION<tab>PATH": the names are the program's own, the path is the
// system's ANSI bytes.
void RecordChange(const char* Action, const std::string& ValueName, const std::string& DisplayName,
                  const std::string& Path) {
  ScreenText line(std::string(Action) + "\t" + ValueName + "\t" + DisplayName + "\t", CodePage::Chinese);
  WriteRecordLine(line.Add(Path, CodePage::SystemAnsi));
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
                   bool Quiet) {
  RecordChange(kInstalledAction, ValueName, DisplayName, Path);
  if (!Quiet) ShowInstalledNotice(ValueName, DisplayName);
}

void TellRemoved(const std::string& ValueName, const std::string& DisplayName, const std::string& Path, bool Quiet) {
  RecordChange(kRemovedAction, ValueName, DisplayName, Path);
  if (!Quiet) ShowNotice(RemovalNotice(ValueName, DisplayName));
}

bool AskToWaitForTheOtherCopy() {
  return ShowMessageBox(ScreenText(kOtherCopyRunning, CodePage::Chinese), ScreenText(NoticeCaption, CodePage::Chinese),
                        kOtherCopyStyle) == kRetryAnswer;
}

}  // namespace Setup1
