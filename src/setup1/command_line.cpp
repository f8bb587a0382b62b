#include "setup1/command_line.h"

#include <algorithm>
#include <iterator>

#include "platform/error_report.h"
#include "platform/message_box.h"
#include "platform/wide_text.h"
#include "setup1/notices.h"

namespace Setup1 {

namespace {

enum class Switch { Install, Uninstall, Status, Quiet, Help };

// Every switch by its name, lower case.
struct SwitchName {
  const char* Name;
  Switch Meaning;
};
constexpr SwitchName kSwitches[] = {
    {"install", Switch::Install}, {"uninstall", Switch::Uninstall}, {"status", Switch::Status},
    {"quiet", Switch::Quiet},     {"?", Switch::Help},              {"help", Switch::Help},
};

// The switches that say what the run does, of which a start takes one at the most.
struct ModeSwitch {
  Switch Meaning;
  RunMode Mode;
  const char* Name;  // as a command line not understood names it
};
constexpr ModeSwitch kModeSwitches[] = {
    {Switch::Install, RunMode::Install, "/install"},
    {Switch::Uninstall, RunMode::Uninstall, "/uninstall"},
    {Switch::Status, RunMode::Status, "/status"},
};

// "/profile=NAME": NAME is what the user gives Delphi's -r, one key under Software\Borland.
constexpr char kProfileSwitch[] = "profile=";
constexpr size_t kLongestKeyName = 255;  // characters: the registry's limit for a key's name

// The usage text, in the program's own code page 936: the switches, what each does, the exit codes.
constexpr char kUsage[] =
    "\xD3\xC3\xB7\xA8\xA3\xBA" "Brontiv.exe [/install | /uninstall | /status] [/quiet] [/profile=\xC3\xFB\xB3\xC6]\r\n"  // 用法：Brontiv.exe [/install | /uninstall | /status] [/quiet] [/profile=名称]
    "\r\n"
    "\xB2\xBB\xB4\xF8\xBF\xAA\xB9\xD8\xA3\xBA\xC7\xD0\xBB\xBB\xA1\xA3\xB2\xE5\xBC\xFE\xCE\xB4\xD7\xA2\xB2\xE1\xCA\xB1\xD7\xA2\xB2\xE1\xB1\xBE\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xB5\xC4\xB2\xE5\xBC\xFE\xA3\xAC\xD2\xD1\xD7\xA2\xB2\xE1\xCA\xB1\xC9\xBE\xB3\xFD\xCB\xFC\xC3\xC7\xB5\xC4\xD7\xA2\xB2\xE1\r\n"  // 不带开关：切换。插件未注册时注册本文件夹中的插件，已注册时删除它们的注册
    "/install\xA3\xBA\xD7\xA2\xB2\xE1\xB1\xBE\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xD0\xB5\xC4\xB2\xE5\xBC\xFE\xA3\xAC\xD2\xD1\xD6\xB8\xCF\xF2\xD5\xE2\xC0\xEF\xB5\xC4\xB1\xA3\xB3\xD6\xB2\xBB\xB1\xE4\xA3\xAC\xB4\xD3\xB2\xBB\xC9\xBE\xB3\xFD\r\n"  // /install：注册本文件夹中的插件，已指向这里的保持不变，从不删除
    "/uninstall\xA3\xBA\xC9\xBE\xB3\xFD\xD5\xE2\xD0\xA9\xB2\xE5\xBC\xFE\xB5\xC4\xD7\xA2\xB2\xE1\xA3\xAC\xB4\xD3\xB2\xBB\xD0\xB4\xC8\xEB\r\n"  // /uninstall：删除这些插件的注册，从不写入
    "/status\xA3\xBA\xD6\xBB\xCF\xD4\xCA\xBE\xD5\xE2\xD0\xA9\xB2\xE5\xBC\xFE\xD4\xDA\xB8\xF7 Delphi \xB0\xE6\xB1\xBE\xD6\xD0\xB5\xC4\xD7\xA2\xB2\xE1\xC7\xE9\xBF\xF6\xA3\xAC\xB2\xBB\xD7\xF6\xC8\xCE\xBA\xCE\xB8\xC4\xB6\xAF\r\n"  // /status：只显示这些插件在各 Delphi 版本中的注册情况，不做任何改动
    "/quiet\xA3\xBA\xB2\xBB\xCF\xD4\xCA\xBE\xC8\xCE\xBA\xCE\xB6\xD4\xBB\xB0\xBF\xF2\xA3\xAC\xBD\xE1\xB9\xFB\xBC\xFB\xCD\xCB\xB3\xF6\xC2\xEB\xBA\xCD\xB1\xEA\xD7\xBC\xCA\xE4\xB3\xF6\xC9\xCF\xB5\xC4\xBC\xC7\xC2\xBC\r\n"  // /quiet：不显示任何对话框，结果见退出码和标准输出上的记录
    "/profile=\xC3\xFB\xB3\xC6\xA3\xBA\xB8\xC4\xD3\xC3 Delphi \xD2\xD4 -r\xC3\xFB\xB3\xC6 \xC6\xF4\xB6\xAF\xCA\xB1\xCB\xF9\xD3\xC3\xB5\xC4\xD7\xA2\xB2\xE1\xB1\xED\xC5\xE4\xD6\xC3\r\n"  // /profile=名称：改用 Delphi 以 -r名称 启动时所用的注册表配置
    "/? \xBB\xF2 /help\xA3\xBA\xCF\xD4\xCA\xBE\xB1\xBE\xCB\xB5\xC3\xF7\r\n"  // /? 或 /help：显示本说明
    "\xBF\xAA\xB9\xD8\xD2\xB2\xBF\xC9\xD2\xD4\xD3\xC3 - \xBF\xAA\xCD\xB7\xA3\xAC\xB2\xBB\xB7\xD6\xB4\xF3\xD0\xA1\xD0\xB4\r\n"  // 开关也可以用 - 开头，不分大小写
    "\r\n"
    "\xCD\xCB\xB3\xF6\xC2\xEB\xA3\xBA" "0 \xCD\xEA\xB3\xC9\xA3\xA8\xB0\xFC\xC0\xA8\xCE\xDE\xCA\xC2\xBF\xC9\xD7\xF6\xA3\xA9\xA3\xAC" "1 \xCA\xA7\xB0\xDC\xA3\xAC" "2 \xC3\xFC\xC1\xEE\xD0\xD0\xD3\xD0\xCE\xF3\xA3\xAC" "3 /status \xCA\xB1\xB2\xE5\xBC\xFE\xC3\xBB\xD3\xD0\xC8\xAB\xB2\xBF\xD7\xA2\xB2\xE1\xD4\xDA\xD5\xE2\xC0\xEF";  // 退出码：0 完成（包括无事可做），1 失败，2 命令行有误，3 /status 时插件没有全部注册在这里
// "无法识别的命令行参数：", before the argument and the usage text.
constexpr char kNotUnderstood[] =
    "\xCE\xDE\xB7\xA8\xCA\xB6\xB1\xF0\xB5\xC4\xC3\xFC\xC1\xEE\xD0\xD0\xB2\xCE\xCA\xFD\xA3\xBA";
constexpr unsigned kHelpStyle = BoxStyle::kOk | BoxStyle::kInformation;
constexpr unsigned kNotUnderstoodStyle = BoxStyle::kOk | BoxStyle::kWarning;

bool IsSwitch(const std::string& argument) {
  return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

// ASCII letters folded: the switches are ASCII, and a folded lead byte could turn into one.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool FindSwitch(const std::string& argument, Switch* meaning) {
  const std::string name = Lower(argument.substr(1));
  for (const SwitchName& known : kSwitches)
    if (name == known.Name) {
      *meaning = known.Meaning;
      return true;
    }
  return false;
}

bool IsProfileSwitch(const std::string& argument) {
  return Lower(argument.substr(1, sizeof kProfileSwitch - 1)) == kProfileSwitch;
}

// One key's name: not empty, no backslash, within the registry's length, counted in characters of
// the system code page (where a double-byte character's trail byte may be 0x5C, no backslash).
bool NamesOneKey(const std::string& name) {
  WideText wide;
  if (name.empty() || !ToWide(ScreenText(name, CodePage::SystemAnsi), &wide)) return false;
  wide.pop_back();  // its final NUL
  return wide.size() <= kLongestKeyName && std::find(wide.begin(), wide.end(), u'\\') == wide.end();
}

void NotUnderstood(CommandLine* command, const std::string& what) {
  if (command->NotUnderstood.empty()) command->NotUnderstood = what;
}

}  // namespace

bool UnderDelphisOwnProfile(const RunOptions& Options) { return Lower(Options.Profile) == Lower(kDefaultProfile); }

CommandLine ReadCommandLine(const std::vector<std::string>& Arguments) {
  CommandLine command;
  bool help = false, profile_given = false;
  bool mode_given[std::size(kModeSwitches)] = {};
  for (const std::string& argument : Arguments) {
    if (!IsSwitch(argument)) continue;
    Switch meaning;
    if (IsProfileSwitch(argument)) {
      const std::string name = argument.substr(sizeof kProfileSwitch);  // after the "/" and "profile="
      if (profile_given || !NamesOneKey(name)) NotUnderstood(&command, argument);
      command.Options.Profile = name;
      profile_given = true;
    } else if (!FindSwitch(argument, &meaning)) {
      NotUnderstood(&command, argument);
    } else {
      for (size_t i = 0; i < std::size(kModeSwitches); ++i) mode_given[i] |= meaning == kModeSwitches[i].Meaning;
      help |= meaning == Switch::Help;
      command.Options.Quiet |= meaning == Switch::Quiet;
    }
  }
  std::string modes;  // every mode asked for, as a conflict between them is named
  for (size_t i = 0; i < std::size(kModeSwitches); ++i) {
    if (!mode_given[i]) continue;
    modes += (modes.empty() ? "" : " ") + std::string(kModeSwitches[i].Name);
    command.Options.Mode = kModeSwitches[i].Mode;
  }
  if (modes.find(' ') != std::string::npos) NotUnderstood(&command, modes);
  command.Asked = !command.NotUnderstood.empty() ? CommandLine::Request::NotUnderstood
                  : help                         ? CommandLine::Request::Help
                                                 : CommandLine::Request::Run;
  return command;
}

int AnswerWithUsage(const CommandLine& Command) {
  const ScreenText caption(NoticeCaption, CodePage::Chinese);
  if (Command.Asked == CommandLine::Request::Help) {
    if (!Command.Options.Quiet) ShowMessageBox(ScreenText(kUsage, CodePage::Chinese), caption, kHelpStyle);
    return 0;
  }
  // The argument is the system's ANSI bytes, as the run-time library split them.
  ScreenText problem(kNotUnderstood, CodePage::Chinese);
  problem.Add(Command.NotUnderstood, CodePage::SystemAnsi);
  RecordFailure(problem);
  if (!Command.Options.Quiet) {
    ScreenText text = problem;
    text.Add("\r\n\r\n", CodePage::Chinese).Add(kUsage, CodePage::Chinese);
    ShowMessageBox(text, caption, kNotUnderstoodStyle);
  }
  return kCommandLineExitCode;
}

}  // namespace Setup1
