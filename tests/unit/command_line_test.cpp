// Scripted and unattended starts: the switches read, the two runs asked for by name, quiet runs and
// the record a script keeps.
#include <regex>

#include "documented.h"
#include "main/program.h"
#include "setup1/command_line.h"

namespace {

using hostwin::RegValue;
using hostwin::World;
using Setup1::CommandLine;
using Setup1::RunMode;
using Request = Setup1::CommandLine::Request;

// --- reading the command line

TEST(CommandLineTest, ReadsSwitchesTheWindowsWay) {
  struct Case {
    int line;
    std::vector<std::string> arguments;
    Request asked;
    RunMode mode;
    bool quiet;
    std::string not_understood;
  };
  const Case cases[] = {
      {__LINE__, {}, Request::Run, RunMode::Toggle, false, ""},
      {__LINE__, {"/install"}, Request::Run, RunMode::Install, false, ""},
      {__LINE__, {"-INSTALL"}, Request::Run, RunMode::Install, false, ""},
      {__LINE__, {"/Uninstall", "/QUIET"}, Request::Run, RunMode::Uninstall, true, ""},
      {__LINE__, {"-quiet"}, Request::Run, RunMode::Toggle, true, ""},
      {__LINE__, {"/install", "/install"}, Request::Run, RunMode::Install, false, ""},
      // A file dropped on the exe in Explorer passes its path: no switch, ignored.
      {__LINE__, {"C:\\Users\\me\\Desktop\\notes.txt"}, Request::Run, RunMode::Toggle, false, ""},
      {__LINE__, {"install"}, Request::Run, RunMode::Toggle, false, ""},
      {__LINE__, {"/?"}, Request::Help, RunMode::Toggle, false, ""},
      {__LINE__, {"-help", "/quiet"}, Request::Help, RunMode::Toggle, true, ""},
      {__LINE__, {"/install", "/uninstall"}, Request::NotUnderstood, RunMode::Install, false, "/install /uninstall"},
      {__LINE__, {"/instal"}, Request::NotUnderstood, RunMode::Toggle, false, "/instal"},
      {__LINE__, {"/install", "/S", "/x"}, Request::NotUnderstood, RunMode::Install, false, "/S"},
      {__LINE__, {"/?", "/silent"}, Request::NotUnderstood, RunMode::Toggle, false, "/silent"},
      {__LINE__, {"-"}, Request::NotUnderstood, RunMode::Toggle, false, "-"},
      {__LINE__, {"/"}, Request::NotUnderstood, RunMode::Toggle, false, "/"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, "");
    const CommandLine command = Setup1::ReadCommandLine(c.arguments);
    EXPECT_EQ(command.Asked, c.asked);
    if (c.asked != Request::NotUnderstood) {
      EXPECT_EQ(command.Options.Mode, c.mode);
    }
    EXPECT_EQ(command.Options.Quiet, c.quiet);
    EXPECT_EQ(command.NotUnderstood, c.not_understood);
  }
}

// --- whole starts

const std::string kExeFolder = "C:\\Tools\\";
const std::string kHere = kExeFolder + "Quillmak7.dll";

const RegValue kDword{REG_DWORD, std::string("\x07\0\0\0", 4)};

class StartTest : public WorldTest {
 protected:
  // A start with Delphi 7 and Quillmak7 beside the exe, its value as `value` (none when null), and
  // a file as standard output.
  int Start(const std::vector<std::string>& arguments, const RegValue* value) {
    world().ansi_code_page = 936;
    world().module_path = kExeFolder + "Brontiv.exe";
    world().std_output_type = FILE_TYPE_DISK;
    world().AddKey(VersionKey("7.0"));
    world().AddFile(kHere);
    if (value) world().SetValue(ExpertsKey("7.0"), "Quillmak7", value->type, value->data);
    return RunProgram(arguments);
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> shown;
    for (const auto& box : world().boxes) shown.push_back(box.text);
    return shown;
  }
  const RegValue* Value() { return world().FindValue(ExpertsKey("7.0"), "Quillmak7"); }
};

const std::string kInstalled = documented::InstalledText("Quillmak7", "Delphi 7");
const std::string kRemoved = documented::RemovedText("Quillmak7", "Delphi 7");
const std::string kInstalledLine = "installed\tQuillmak7\tDelphi 7\t" + kHere + "\r\n";

// The two runs asked for by name, over what a row's value may hold. Each is its own fixed point: the
// same start again changes nothing and shows nothing.
TEST_F(StartTest, InstallAndUninstallMakeTheirStateWhateverTheRegistryHolds) {
  const RegValue here = Sz(kHere), elsewhere = Sz("D:\\Old\\Quillmak7.dll"), empty = Sz("");
  struct Case {
    int line;
    const char* mode;
    const RegValue* before;
    std::vector<std::string> boxes;
    const RegValue* after;
    std::string record;
  };
  const Case cases[] = {
      {__LINE__, "/install", nullptr, {kInstalled}, &here, kInstalledLine},
      {__LINE__, "/install", &empty, {kInstalled}, &here, kInstalledLine},
      {__LINE__, "/install", &here, {}, &here, ""},
      // Moved add-ins: the old folder's value is pointed here in one start; the record keeps what it named.
      {__LINE__, "/install", &elsewhere, {kInstalled}, &here,
       "installed\tQuillmak7\tDelphi 7\t" + kHere + "\tD:\\Old\\Quillmak7.dll\r\n"},
      // The toggle stops at a value of another type, every time; asked to install, it is replaced.
      {__LINE__, "/install", &kDword, {kInstalled}, &here, kInstalledLine},
      {__LINE__, "/uninstall", &here, {kRemoved}, nullptr, "removed\tQuillmak7\tDelphi 7\t" + kHere + "\r\n"},
      {__LINE__, "/uninstall", &elsewhere, {kRemoved}, nullptr, "removed\tQuillmak7\tDelphi 7\tD:\\Old\\Quillmak7.dll\r\n"},
      {__LINE__, "/uninstall", &kDword, {kRemoved}, nullptr, "removed\tQuillmak7\tDelphi 7\t\r\n"},
      {__LINE__, "/uninstall", nullptr, {}, nullptr, ""},
      // A value holding only its NUL is no registration: left as it is.
      {__LINE__, "/uninstall", &empty, {}, &empty, ""},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, "");
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(::testing::Message() << "start " << start);
      const RegValue* before = start == 1 ? c.before : c.after;
      std::optional<RegValue> seeded = before ? std::optional<RegValue>(*before) : std::nullopt;
      hostwin::Reset();
      EXPECT_EQ(Start({c.mode}, seeded ? &*seeded : nullptr), 0);
      EXPECT_EQ(Boxes(), start == 1 ? c.boxes : std::vector<std::string>{});
      ASSERT_EQ(Value() != nullptr, c.after != nullptr);
      if (c.after) {
        EXPECT_EQ(*Value(), *c.after);
      }
      EXPECT_EQ(world().std_output, start == 1 ? c.record : "");
      EXPECT_EQ(world().OpenKeyCount(), 0);
    }
  }
}

// A locked Experts key stops an asked-for run as it stops the toggle: the report (or, quiet, only the
// record), exit code 1, the value untouched.
TEST_F(StartTest, ALockedKeyIsAFailureInEveryMode) {
  const RegValue elsewhere = Sz("D:\\Old\\Quillmak7.dll");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"/install"}, {"/uninstall"}, {"/install", "/quiet"}}) {
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " /quiet" : ""));
    hostwin::Reset();
    world().DenyAccess(ExpertsKey("7.0"), KEY_SET_VALUE);
    EXPECT_EQ(Start(arguments, &elsewhere), 1);
    // /uninstall only opens the key it would delete from: it never creates one.
    const std::string failure =
        (arguments[0] == "/uninstall" ? "Failed to open key '" : "Failed to create key '") + ExpertsKey("7.0") + "'";
    EXPECT_EQ(Boxes().size(), arguments.size() > 1 ? 0u : 1u);
    if (!Boxes().empty()) {
      EXPECT_NE(Boxes()[0].find(failure), std::string::npos) << Boxes()[0];
    }
    EXPECT_EQ(*Value(), elsewhere);
    EXPECT_EQ(MaskedAddress(world().std_output),
              "failed\tException ERegistryException in module Brontiv.exe at XXXXXXXX. " + failure + ".\r\n");
  }
}

// Several rows in one asked-for run: every applicable row follows the request, whatever the first
// one holds (the toggle would let the first decide).
TEST_F(StartTest, EveryApplicableRowFollowsTheRequest) {
  world().AddKey(VersionKey("5.0"));
  world().AddFile(kExeFolder + "Quillmak5.dll");
  world().SetString(ExpertsKey("5.0"), "Quillmak5", "D:\\Old\\Quillmak5.dll");
  const RegValue here = Sz(kHere);
  EXPECT_EQ(Start({"/install", "/quiet"}, &here), 0);
  EXPECT_TRUE(world().boxes.empty());
  EXPECT_EQ(*world().FindValue(ExpertsKey("5.0"), "Quillmak5"), Sz(kExeFolder + "Quillmak5.dll"));
  EXPECT_EQ(world().std_output,
            "installed\tQuillmak5\tDelphi 5\t" + kExeFolder + "Quillmak5.dll\tD:\\Old\\Quillmak5.dll\r\n");
}

// Any start where no library lies beside the exe for this user's versions (the exe opened from a ZIP
// archive) did nothing: a failure, with nothing touched. The modes a script asks for end in the
// report; the toggle, which a person starts, in a box that says what to do.
TEST_F(StartTest, WorkWithNoLibraryIsAFailure) {
  struct Case {
    int line;
    std::vector<std::string> arguments;
    std::string box_caption;  // empty: no box
    std::string box_text;     // a part of it
    std::string record;
  };
  const std::string report = "Application Error";
  const std::string failed_report =
      "failed\tException Exception in module Brontiv.exe at XXXXXXXX. " + Utf8(documented::kNoLibraryMessage) + ".\r\n";
  std::string told = Utf8(documented::Text("no-library-here"));
  told.replace(told.find("\r\n"), 2, " ");
  const Case cases[] = {
      {__LINE__, {"/install"}, report, documented::kNoLibraryMessage, failed_report},
      {__LINE__, {"/uninstall", "/quiet"}, "", "", failed_report},
      {__LINE__, {}, documented::kNoticeCaption, documented::Text("no-library-here"), "failed\t" + told + "\r\n"},
      {__LINE__, {"/quiet"}, "", "", "failed\t" + told + "\r\n"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, "");
    hostwin::Reset();
    world().ansi_code_page = 936;
    world().std_output_type = FILE_TYPE_PIPE;
    world().AddKey(VersionKey("7.0"));
    world().AddFile(kExeFolder + "Quillmak5.dll");  // of a version this user lacks
    EXPECT_EQ(RunProgram(c.arguments), 1);
    ASSERT_EQ(world().boxes.size(), c.box_caption.empty() ? 0u : 1u);
    if (!c.box_caption.empty()) {
      EXPECT_EQ(world().boxes[0].caption, c.box_caption);
      EXPECT_NE(world().boxes[0].text.find(c.box_text), std::string::npos);
    }
    for (const std::string& call : world().calls)
      EXPECT_TRUE(call.rfind("RegOpenKeyExA", 0) == 0 || call.rfind("FindFirstFileA", 0) == 0) << call;
    EXPECT_FALSE(world().HasKey(ExpertsKey("7.0")));
    EXPECT_EQ(MaskedAddress(world().std_output), c.record);
  }
}

// The record, byte for byte: UTF-8, one line each, where the process has a file or a pipe for its
// output; nothing, and no failure, where it has none or a console; a failing write fails nothing.
TEST_F(StartTest, TheRecordGoesWhereAScriptKeepsIt) {
  struct Case {
    int line;
    DWORD output;
    bool write_fails;
    std::string record;
  };
  const Case cases[] = {
      {__LINE__, FILE_TYPE_DISK, false, kInstalledLine},
      {__LINE__, FILE_TYPE_PIPE, false, kInstalledLine},
      {__LINE__, FILE_TYPE_CHAR, false, ""},
      {__LINE__, FILE_TYPE_UNKNOWN, false, ""},
      {__LINE__, FILE_TYPE_DISK, true, ""},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, "");
    hostwin::Reset();
    if (c.write_fails) world().FailCall("WriteFile", ERROR_ACCESS_DENIED);
    world().module_path = kExeFolder + "Brontiv.exe";
    world().AddKey(VersionKey("7.0"));
    world().AddFile(kHere);
    world().std_output_type = c.output;
    EXPECT_EQ(RunProgram({"/install", "/quiet"}), 0);
    EXPECT_EQ(world().std_output, c.record);
    EXPECT_EQ(*Value(), Sz(kHere));
  }
}

// A folder the system code page spells in double bytes, and the report of a quiet run that failed:
// the record is UTF-8 whatever the code page.
TEST_F(StartTest, TheRecordIsUtf8) {
  world().ansi_code_page = 936;
  world().std_output_type = FILE_TYPE_DISK;
  world().module_path = "C:\\" + kTools + "\\Brontiv.exe";
  world().AddKey(VersionKey("7.0"));
  world().AddFile("C:\\" + kTools + "\\Quillmak7.dll");
  EXPECT_EQ(RunProgram({"/install", "/quiet"}), 0);
  EXPECT_EQ(world().std_output, "installed\tQuillmak7\tDelphi 7\tC:\\\xE5\xB7\xA5\xE5\x85\xB7\\Quillmak7.dll\r\n");  // 工具

  hostwin::Reset();
  world().ansi_code_page = 1252;
  world().std_output_type = FILE_TYPE_DISK;
  EXPECT_EQ(RunProgram({"/quiet"}), 1);
  EXPECT_TRUE(world().boxes.empty());
  EXPECT_EQ(MaskedAddress(world().std_output),
            "failed\tException ERegistryException in module Brontiv.exe at XXXXXXXX. " +
                Utf8(documented::kNoIdeMessage) + ".\r\n");
}

// /? shows the usage and touches nothing; a command line not understood shows it too, under the
// argument it could not take, and ends with exit code 2; /quiet keeps the box away.
TEST_F(StartTest, TheUsageAnswersHelpAndWhatItDoesNotUnderstand) {
  struct Case {
    int line;
    std::vector<std::string> arguments;
    int exit_code;
    std::u16string box;  // as the user reads it; empty: none
    UINT style;
    std::string record;
  };
  const std::u16string not_understood = u"无法识别的命令行参数：";
  const Case cases[] = {
      {__LINE__, {"/?"}, 0, documented::kUsageReading, MB_OK | MB_ICONINFORMATION, ""},
      {__LINE__, {"/help", "/quiet"}, 0, u"", 0, ""},
      {__LINE__, {"/S"}, 2, not_understood + u"/S\r\n\r\n" + documented::kUsageReading, MB_OK | MB_ICONWARNING,
       "failed\t" + Utf8(documented::kNotUnderstood) + "/S\r\n"},
      {__LINE__, {"/install", "-uninstall", "/quiet"}, 2, u"", 0,
       "failed\t" + Utf8(documented::kNotUnderstood) + "/install /uninstall\r\n"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, "");
    hostwin::Reset();
    world().ansi_code_page = 936;
    world().std_output_type = FILE_TYPE_DISK;
    world().AddKey(VersionKey("7.0"));
    world().AddFile(kHere);
    EXPECT_EQ(RunProgram(c.arguments), c.exit_code);
    ASSERT_EQ(world().boxes.size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(TextTheUserReads(world().boxes[0]), c.box);
      EXPECT_EQ(world().boxes[0].caption, documented::kNoticeCaption);
      EXPECT_EQ(world().boxes[0].style, c.style);
    }
    EXPECT_TRUE(world().calls.empty()) << "nothing touched";
    EXPECT_TRUE(world().mutexes.empty()) << "not even the lock";
    EXPECT_EQ(world().std_output, c.record);
  }
}

}  // namespace
