// What the user is documented to read, and the table a run is documented to walk, written out from
// their documented bytes. Tests hold the program to these; an expectation rebuilt with the
// program's own builders or tables could not catch a fault in them.
#pragma once

#include <stdexcept>
#include <string>

#include "test_world.h"

namespace documented {

// The target table, in its order: value name (and library base name), display name, IDE version.
struct Row {
  const char* value_name;
  const char* display_name;
  const char* version;
};
inline const Row kRows[] = {
    {"Quillmak7", "Delphi 7", "7.0"}, {"Quillmak6", "Delphi 6", "6.0"},
    {"Quillmak5", "Delphi 5", "5.0"}, {"Quillmak4", "Delphi 4", "4.0"},
    {"Quillmakp", "Delphi 3", "3.0"}, {"Quillmak3", "Delphi 3", "3.0"},
    {"Quillmak", "Delphi 2", "2.0"},  {"Quillmak2", "Delphi 2", "2.0"},
};

inline const Row& RowOf(const std::string& value_name) {
  for (const Row& row : kRows)
    if (value_name == row.value_name) return row;
  throw std::invalid_argument("no documented row for " + value_name);
}

// The version keys in the order they are probed: oldest first.
inline const char* const kProbedVersions[] = {"2.0", "3.0", "4.0", "5.0", "6.0", "7.0"};

// 安装Delphi源码排列
inline const std::string kNoticeCaption = Bytes("B0 B2 D7 B0 44 65 6C 70 68 69 D4 B4 C2 EB C5 C5 C1 D0");

// The installed notice's pieces around the row's names.
inline const std::string kInstalledInto = Bytes("D2 D1 B3 C9 B9 A6 B5 D8 B0 B2 D7 B0 B5 BD");  // 已成功地安装到
inline const std::string kNewLineIn = Bytes("0D BF C9 D4 DA");  // CR 可在
inline const std::string kToolsMenu = Bytes(  // 的 "Tools" 菜单下可找到运行行菜单
    "B5 C4 20 22 54 6F 6F 6C 73 22 20 B2 CB B5 A5 CF C2 BF C9 D5 D2 B5 BD D4 CB D0 D0 D0 D0 B2 CB B5 A5");
inline const std::string kNewLineRunAgain = Bytes("0D D4 D9 B4 CE D4 CB D0 D0 20");  // CR 再次运行
inline const std::string kUninstalls =  //  可以反安装这个程序
    Bytes("20 BF C9 D2 D4 B7 B4 B0 B2 D7 B0 D5 E2 B8 F6 B3 CC D0 F2");
// The removal notice's pieces.
inline const std::string kRemovedFrom = Bytes("20 D2 D1 B4 D3 20");  //  已从
inline const std::string kRemoved = Bytes("20 C9 BE B3 FD A3 A1");  //  删除！

inline std::string InstalledText(const std::string& value_name, const std::string& display_name) {
  return value_name + kInstalledInto + display_name + kNewLineIn + display_name + kToolsMenu +
         kNewLineRunAgain + "Brontiv.exe" + kUninstalls;
}
inline std::string RemovedText(const std::string& value_name, const std::string& display_name) {
  return value_name + kRemovedFrom + display_name + kRemoved;
}

// Delphi 2, 3, 4, 5, 6 , 7 都没装呀！
inline const std::string kNoIdeMessage = Bytes(
    "44 65 6C 70 68 69 20 32 2C 20 33 2C 20 34 2C 20 35 2C 20 36 20 2C 20 37 20 B6 BC C3 BB D7 B0 D1 BD A3 A1");

// 无法确保同一时间只有一个 Brontiv.exe 在运行，注册表没有改动: the one-run-at-a-time lock cannot be had.
inline const std::string kNoLockMessage = Bytes(
    "CE DE B7 A8 C8 B7 B1 A3 CD AC D2 BB CA B1 BC E4 D6 BB D3 D0 D2 BB B8 F6 20 42 72 6F 6E 74 69 76 2E 65 78 65 20"
    " D4 DA D4 CB D0 D0 A3 AC D7 A2 B2 E1 B1 ED C3 BB D3 D0 B8 C4 B6 AF");
// The named mutex that keeps one run at a time in a logon session (see the README).
inline const char kRunLockName[] = "Local\\Brontiv.exe-Experts";

// 无法识别的命令行参数：, before the argument it could not take
inline const std::string kNotUnderstood = Bytes(
    "CE DE B7 A8 CA B6 B1 F0 B5 C4 C3 FC C1 EE D0 D0 B2 CE CA FD A3 BA");
// 另一个 Brontiv.exe 正在运行，它的提示框可能被别的窗口挡住了。请先在那里点“确定”，再点“重试”；点“取消”则退出，不做任何改动: the box after waiting long for another copy
inline const std::string kOtherCopyRunning = Bytes(
    "C1 ED D2 BB B8 F6 20 42 72 6F 6E 74 69 76 2E 65 78 65 20 D5 FD D4 DA D4 CB D0 D0 A3 AC CB FC B5 C4 CC E1 CA BE "
    "BF F2 BF C9 C4 DC B1 BB B1 F0 B5 C4 B4 B0 BF DA B5 B2 D7 A1 C1 CB A1 A3 C7 EB CF C8 D4 DA C4 C7 C0 EF B5 E3 A1 "
    "B0 C8 B7 B6 A8 A1 B1 A3 AC D4 D9 B5 E3 A1 B0 D6 D8 CA D4 A1 B1 A3 BB B5 E3 A1 B0 C8 A1 CF FB A1 B1 D4 F2 CD CB "
    "B3 F6 A3 AC B2 BB D7 F6 C8 CE BA CE B8 C4 B6 AF");
// 另一个 Brontiv.exe 仍在运行，注册表没有改动: a run that gave up waiting
inline const std::string kStillRunningMessage = Bytes(
    "C1 ED D2 BB B8 F6 20 42 72 6F 6E 74 69 76 2E 65 78 65 20 C8 D4 D4 DA D4 CB D0 D0 A3 AC D7 A2 B2 E1 B1 ED C3 BB "
    "D3 D0 B8 C4 B6 AF");
// Brontiv.exe 旁边没有本用户所装 Delphi 版本的插件库，注册表没有改动: an install or removal asked for with no library to act on
inline const std::string kNoLibraryMessage = Bytes(
    "42 72 6F 6E 74 69 76 2E 65 78 65 20 C5 D4 B1 DF C3 BB D3 D0 B1 BE D3 C3 BB A7 CB F9 D7 B0 20 44 65 6C 70 68 69 "
    "20 B0 E6 B1 BE B5 C4 B2 E5 BC FE BF E2 A3 AC D7 A2 B2 E1 B1 ED C3 BB D3 D0 B8 C4 B6 AF");

// The usage text as the user reads it: the switches, what each does, the exit codes (lines end in
// CR LF). Held against the box through its code page 936 bytes.
inline const std::u16string kUsageReading =
    u"用法：Brontiv.exe [/install | /uninstall] [/quiet]\r\n"
    u"\r\n"
    u"不带开关：切换。插件未注册时注册本文件夹中的插件，已注册时删除它们的注册\r\n"
    u"/install：注册本文件夹中的插件，已指向这里的保持不变，从不删除\r\n"
    u"/uninstall：删除这些插件的注册，从不写入\r\n"
    u"/quiet：不显示任何对话框，结果见退出码和标准输出上的记录\r\n"
    u"/? 或 /help：显示本说明\r\n"
    u"开关也可以用 - 开头，不分大小写\r\n"
    u"\r\n"
    u"退出码：0 完成（包括无事可做），1 失败，2 命令行有误";

// How long a run waits for another copy before it asks or gives up: 20 seconds (see the README).
constexpr DWORD kLockPatienceMs = 20000;

// The report of an exe folder that no form serves: kFolderHead, the folder as the user sees it (no
// final backslash), then why.
inline const std::string kFolderHead = Bytes("CE C4 BC FE BC D0 A1 B0");  // 文件夹“
// ”的名称含有本系统的代码页写不出的字符，也没有可用的短名称，Delphi 无法从那里加载插件。请把 Brontiv.exe 和插件移到别的文件夹再运行
inline const std::string kUnspellableTail = Bytes(
    "A1 B1 B5 C4 C3 FB B3 C6 BA AC D3 D0 B1 BE CF B5 CD B3 B5 C4 B4 FA C2 EB D2 B3 D0 B4 B2 BB B3 F6 B5 C4 D7 D6 B7 FB"
    " A3 AC D2 B2 C3 BB D3 D0 BF C9 D3 C3 B5 C4 B6 CC C3 FB B3 C6 A3 AC 44 65 6C 70 68 69 20 CE DE B7 A8 B4 D3 C4 C7"
    " C0 EF BC D3 D4 D8 B2 E5 BC FE A1 A3 C7 EB B0 D1 20 42 72 6F 6E 74 69 76 2E 65 78 65 20 BA CD B2 E5 BC FE D2 C6"
    " B5 BD B1 F0 B5 C4 CE C4 BC FE BC D0 D4 D9 D4 CB D0 D0");
// ”太深：插件的路径超过 259 个字符，也没有可用的短名称，Delphi 无法从那里加载插件。请把 Brontiv.exe 和插件移到较浅的文件夹再运行
inline const std::string kTooDeepTail = Bytes(
    "A1 B1 CC AB C9 EE A3 BA B2 E5 BC FE B5 C4 C2 B7 BE B6 B3 AC B9 FD 20 32 35 39 20 B8 F6 D7 D6 B7 FB A3 AC D2 B2 C3"
    " BB D3 D0 BF C9 D3 C3 B5 C4 B6 CC C3 FB B3 C6 A3 AC 44 65 6C 70 68 69 20 CE DE B7 A8 B4 D3 C4 C7 C0 EF BC D3 D4"
    " D8 B2 E5 BC FE A1 A3 C7 EB B0 D1 20 42 72 6F 6E 74 69 76 2E 65 78 65 20 BA CD B2 E5 BC FE D2 C6 B5 BD BD CF C7"
    " B3 B5 C4 CE C4 BC FE BC D0 D4 D9 D4 CB D0 D0");

}  // namespace documented
