// What is registered where: /status, which touches nothing; every mode under a registry profile
// (Delphi's -rNAME); the record written before each notice.
#include "documented.h"
#include "main/program.h"
#include "setup1/command_line.h"

namespace {

using hostwin::RegValue;
using hostwin::World;
using Setup1::CommandLine;
using Setup1::RunMode;
using Request = Setup1::CommandLine::Request;

const std::string kExeFolder = "C:\\Tools\\";
std::string Here(const std::string& value_name) { return kExeFolder + value_name + ".dll"; }

class StatusTest : public WorldTest {
 protected:
  void Arrange() {
    world().ansi_code_page = 936;
    world().module_path = kExeFolder + "Brontiv.exe";
    world().std_output_type = FILE_TYPE_DISK;
  }
  // Every key and value under Software\Borland, as the registry lists them.
  std::vector<World::ListedKey> Tree() { return world().ListTree("Software\\Borland"); }
};

// A row's line in the box and in the record.
struct Row {
  std::string value_name;
  std::string status;        // the record's word
  std::string box_status;    // the documented text after the row's names
  std::string path;          // what the value names, if anything
};
std::string BoxLine(const Row& row) {
  return documented::RowOf(row.value_name).display_name + "  " + row.value_name + documented::Text("status-name-end") +
         row.box_status;
}
std::string RecordLine(const Row& row) {
  return "status\t" + row.value_name + "\t" + documented::RowOf(row.value_name).display_name + "\t" + row.status +
         "\t" + row.path + "\r\n";
}

// Every state a row can be in, newest version first, in one box; exit code 0 only where every
// library beside the exe is registered with its path here. Nothing is written, deleted or created.
TEST_F(StatusTest, TellsEveryRowOfTheVersionsPresentAndTouchesNothing) {
  const RegValue dword{REG_DWORD, std::string("\x07\0\0\0", 4)};
  const std::string elsewhere = "D:\\Old\\Quillmak5.dll";
  const Row registered{"Quillmak7", "registered", documented::Text("status-registered"), Here("Quillmak7")};
  const Row moved{"Quillmak5", "elsewhere", documented::Text("status-elsewhere") + elsewhere, elsewhere};
  const Row other_type{"Quillmak4", "other-type", documented::Text("status-other-type"), ""};
  const Row unregistered{"Quillmakp", "unregistered", documented::Text("status-unregistered"), ""};
  const Row missing{"Quillmak3", "no-library", documented::Text("status-no-library"), ""};
  const Row missing_but_named{"Quillmak", "no-library",
                              documented::Text("status-no-library") + documented::Text("status-but-names") +
                                  "D:\\Old\\Quillmak.dll",
                              "D:\\Old\\Quillmak.dll"};
  const Row missing_unregistered{"Quillmak2", "no-library", documented::Text("status-no-library"), ""};
  const std::string gone = "E:\\Stick\\Quillmak5.dll";
  const Row file_gone{"Quillmak5", "missing",
                      documented::Text("status-missing") + gone + documented::Text("status-missing-tail"), gone};
  struct Case {
    int line;
    const char* what;
    std::function<void(World&)> arrange;
    std::vector<Row> rows;
    int exit_code;
  };
  const Case cases[] = {
      {__LINE__, "every state at once",
       [&](World& w) {
         for (const char* v : {"7.0", "5.0", "4.0", "3.0", "2.0"}) w.AddKey(VersionKey(v));
         for (const char* name : {"Quillmak7", "Quillmak5", "Quillmak4", "Quillmakp"}) w.AddFile(Here(name));
         w.SetString(ExpertsKey("7.0"), "Quillmak7", Here("Quillmak7"));
         w.SetString(ExpertsKey("5.0"), "Quillmak5", elsewhere);
         w.AddFile(elsewhere);
         w.SetValue(ExpertsKey("4.0"), "Quillmak4", dword.type, dword.data);
         w.SetString(ExpertsKey("2.0"), "Quillmak", "D:\\Old\\Quillmak.dll");
       },
       {registered, moved, other_type, unregistered, missing, missing_but_named, missing_unregistered}, 3},
      // Each state of a library here that is not registered here is exit code 3 on its own.
      {__LINE__, "registered elsewhere, where the file is",
       [&](World& w) {
         w.AddKey(VersionKey("5.0"));
         w.AddFile(Here("Quillmak5"));
         w.AddFile(elsewhere);
         w.SetString(ExpertsKey("5.0"), "Quillmak5", elsewhere);
       },
       {moved}, 3},
      {__LINE__, "registered as a file that has gone",
       [&](World& w) {
         w.AddKey(VersionKey("5.0"));
         w.AddFile(Here("Quillmak5"));
         w.SetString(ExpertsKey("5.0"), "Quillmak5", gone);
       },
       {file_gone}, 3},
      {__LINE__, "a folder at the registered path is no file",
       [&](World& w) {
         w.AddKey(VersionKey("5.0"));
         w.AddFile(Here("Quillmak5"));
         w.AddDirectory(gone);
         w.SetString(ExpertsKey("5.0"), "Quillmak5", gone);
       },
       {file_gone}, 3},
      {__LINE__, "a path that cannot be looked for (a variable, a relative path) is not called gone",
       [&](World& w) {
         w.AddKey(VersionKey("5.0"));
         w.AddKey(VersionKey("4.0"));
         w.AddFile(Here("Quillmak5"));
         w.AddFile(Here("Quillmak4"));
         w.SetString(ExpertsKey("5.0"), "Quillmak5", "%ProgramFiles%\\Q\\Quillmak5.dll");
         w.SetString(ExpertsKey("4.0"), "Quillmak4", "Quillmak4.dll");
       },
       {{"Quillmak5", "elsewhere", documented::Text("status-elsewhere") + "%ProgramFiles%\\Q\\Quillmak5.dll",
         "%ProgramFiles%\\Q\\Quillmak5.dll"},
        {"Quillmak4", "elsewhere", documented::Text("status-elsewhere") + "Quillmak4.dll", "Quillmak4.dll"}},
       3},
      {__LINE__, "a registered path whose look fails (a share out of reach) is not called gone",
       [&](World& w) {
         w.AddKey(VersionKey("5.0"));
         w.AddFile(Here("Quillmak5"));
         w.SetString(ExpertsKey("5.0"), "Quillmak5", gone);
         w.FailCall("FindFirstFileA", ERROR_BAD_NETPATH, 2);  // the look at the registered path
       },
       {{"Quillmak5", "elsewhere", documented::Text("status-elsewhere") + gone, gone}}, 3},
      {__LINE__, "a value of another type",
       [&](World& w) {
         w.AddKey(VersionKey("4.0"));
         w.AddFile(Here("Quillmak4"));
         w.SetValue(ExpertsKey("4.0"), "Quillmak4", dword.type, dword.data);
       },
       {other_type}, 3},
      {__LINE__, "all registered here; a library missing does not count",
       [&](World& w) {
         w.AddKey(VersionKey("7.0"));
         w.AddKey(VersionKey("3.0"));
         w.AddFile(Here("Quillmak7"));
         w.SetString(ExpertsKey("7.0"), "Quillmak7", Here("Quillmak7"));
       },
       {registered, {"Quillmakp", "no-library", documented::Text("status-no-library"), ""}, missing}, 0},
      {__LINE__, "a read-only Experts key is read all the same",
       [&](World& w) {
         w.AddKey(VersionKey("7.0"));
         w.AddFile(Here("Quillmak7"));
         w.SetString(ExpertsKey("7.0"), "Quillmak7", Here("Quillmak7"));
         w.DenyAccess(ExpertsKey("7.0"), KEY_SET_VALUE);
       },
       {registered}, 0},
      {__LINE__, "no Experts key: nothing registered, and none created",
       [&](World& w) {
         w.AddKey(VersionKey("7.0"));
         w.AddFile(Here("Quillmak7"));
       },
       {{"Quillmak7", "unregistered", documented::Text("status-unregistered"), ""}}, 3},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      CASE_TRACE(c, std::string(c.what) + (quiet ? ", quiet" : ""));
      hostwin::Reset();
      Arrange();
      c.arrange(world());
      const auto before = Tree();
      EXPECT_EQ(RunProgram(quiet ? std::vector<std::string>{"/status", "/quiet"} : std::vector<std::string>{"-STATUS"}),
                c.exit_code);
      std::string box = documented::Text("status-head"), record;
      for (const Row& row : c.rows) {
        box += "\r\n" + BoxLine(row);
        record += RecordLine(row);
      }
      ASSERT_EQ(world().boxes.size(), quiet ? 0u : 1u);
      if (!quiet) {
        EXPECT_EQ(world().boxes[0].text, box);
        EXPECT_EQ(world().boxes[0].caption, documented::kNoticeCaption);
        EXPECT_EQ(world().boxes[0].style, MB_OK | MB_ICONINFORMATION);
      }
      EXPECT_EQ(world().std_output, record);
      EXPECT_EQ(Tree(), before) << "the registry as it was";
      for (const std::string& call : world().calls)
        EXPECT_TRUE(call.rfind("RegOpenKeyExA", 0) == 0 || call.rfind("RegQueryValueExA", 0) == 0 ||
                    call.rfind("FindFirstFileA", 0) == 0)
            << call;
      EXPECT_EQ(world().OpenKeyCount(), 0);
    }
  }
}

// The failures every mode has: no Delphi (the report as ever), no library beside the exe for any
// version the user has; each exit code 1.
TEST_F(StatusTest, FailsWhereEveryModeFails) {
  struct Case {
    int line;
    const char* what;
    std::function<void(World&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {__LINE__, "no Delphi", [](World& w) { w.AddFile(Here("Quillmak7")); }, documented::kNoIdeMessage},
      {__LINE__, "no library of a version the user has",
       [](World& w) {
         w.AddKey(VersionKey("7.0"));
         w.AddFile(Here("Quillmak5"));
       },
       documented::kNoLibraryMessage},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    Arrange();
    c.arrange(world());
    EXPECT_EQ(RunProgram({"/status"}), 1);
    ASSERT_EQ(world().boxes.size(), 1u);
    EXPECT_EQ(world().boxes[0].caption, "Application Error");
    EXPECT_NE(world().boxes[0].text.find(c.message), std::string::npos);
    EXPECT_FALSE(world().HasKey(ExpertsKey("7.0")));
  }
}

// /status and /profile=NAME on the command line, and what they cannot be combined with.
TEST_F(StatusTest, TheCommandLineReadsStatusAndProfile) {
  struct Case {
    int line;
    UINT code_page;
    std::vector<std::string> arguments;
    Request asked;
    RunMode mode;
    std::string profile;
    std::string not_understood;
  };
  const std::string chinese_255 = Repeat(kTools, 127) + Bytes("B9 A4");  // 255 characters, 510 bytes
  const std::string name_256 = std::string(256, 'x');
  const Case cases[] = {
      {__LINE__, 1252, {"/status"}, Request::Run, RunMode::Status, "Delphi", ""},
      {__LINE__, 1252, {"/profile=D7Test"}, Request::Run, RunMode::Toggle, "D7Test", ""},
      {__LINE__, 1252, {"-PROFILE=Mixed Case", "/install"}, Request::Run, RunMode::Install, "Mixed Case", ""},
      {__LINE__, 1252, {"/profile=" + std::string(255, 'x')}, Request::Run, RunMode::Toggle, std::string(255, 'x'), ""},
      {__LINE__, 936, {"/profile=" + chinese_255}, Request::Run, RunMode::Toggle, chinese_255, ""},
      // 誠 (D5 5C) ends in the byte of a backslash, but is none.
      {__LINE__, 936, {"/profile=" + Bytes("D5 5C")}, Request::Run, RunMode::Toggle, Bytes("D5 5C"), ""},
      {__LINE__, 1252, {"/profile="}, Request::NotUnderstood, RunMode::Toggle, "", "/profile="},
      {__LINE__, 1252, {"/profile"}, Request::NotUnderstood, RunMode::Toggle, "Delphi", "/profile"},
      {__LINE__, 1252, {"/profile=a\\b"}, Request::NotUnderstood, RunMode::Toggle, "", "/profile=a\\b"},
      {__LINE__, 1252, {"/profile=" + name_256}, Request::NotUnderstood, RunMode::Toggle, "", "/profile=" + name_256},
      {__LINE__, 936, {"/profile=" + chinese_255 + "x"}, Request::NotUnderstood, RunMode::Toggle, "",
       "/profile=" + chinese_255 + "x"},
      {__LINE__, 1252, {"/profile=A", "/profile=B"}, Request::NotUnderstood, RunMode::Toggle, "", "/profile=B"},
      {__LINE__, 1252, {"/status", "/install"}, Request::NotUnderstood, RunMode::Toggle, "", "/install /status"},
      {__LINE__, 1252, {"/uninstall", "-Status", "/quiet"}, Request::NotUnderstood, RunMode::Toggle, "",
       "/uninstall /status"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, "");
    hostwin::Reset();
    world().ansi_code_page = c.code_page;
    const CommandLine command = Setup1::ReadCommandLine(c.arguments);
    EXPECT_EQ(command.Asked, c.asked);
    EXPECT_EQ(command.NotUnderstood, c.not_understood);
    if (c.asked == Request::Run) {
      EXPECT_EQ(command.Options.Mode, c.mode);
      EXPECT_EQ(command.Options.Profile, c.profile);
    }
  }
}

// Under a profile every mode works in Software\Borland\NAME: the probe, the Experts keys, the status;
// Software\Borland\Delphi, which holds a registration of its own, is never opened.
TEST_F(StatusTest, EveryModeWorksUnderTheProfileAlone) {
  const std::string profile_key = "Software\\Borland\\D7Test\\7.0";
  struct Case {
    int line;
    std::vector<std::string> arguments;
    bool registered_before;
    int exit_code;
    bool registered_after;
  };
  const Case cases[] = {
      {__LINE__, {"/profile=D7Test"}, false, 0, true},
      {__LINE__, {"/profile=D7Test"}, true, 0, false},
      {__LINE__, {"/install", "/profile=D7Test"}, false, 0, true},
      {__LINE__, {"/uninstall", "/profile=D7Test"}, true, 0, false},
      {__LINE__, {"/status", "/profile=D7Test"}, true, 0, true},
      {__LINE__, {"/status", "/profile=D7Test"}, false, 3, false},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.arguments[0]);
    hostwin::Reset();
    Arrange();
    world().AddFile(Here("Quillmak7"));
    world().AddKey(profile_key);
    world().SetString(ExpertsKey("7.0"), "Quillmak7", "D:\\Default\\Quillmak7.dll");
    if (c.registered_before) world().SetString(profile_key + "\\Experts", "Quillmak7", Here("Quillmak7"));
    const auto default_profile = world().ListTree("Software\\Borland\\Delphi");
    EXPECT_EQ(RunProgram(c.arguments), c.exit_code);
    EXPECT_EQ(world().FindValue(profile_key + "\\Experts", "Quillmak7") != nullptr, c.registered_after);
    EXPECT_EQ(world().ListTree("Software\\Borland\\Delphi"), default_profile);
    for (const std::string& call : world().calls)
      EXPECT_EQ(call.find("Borland\\Delphi"), std::string::npos) << call;
  }
}

// A change's record line is written before its notice is shown: a run stopped at a box (the user
// logs off, a script's time runs out) has already recorded what it did.
TEST_F(StatusTest, EachChangeIsRecordedBeforeItsNotice) {
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "removal" : "install");
    hostwin::Reset();
    Arrange();
    for (const char* version : {"7.0", "5.0"}) world().AddKey(VersionKey(version));
    for (const char* name : {"Quillmak7", "Quillmak5"}) {
      world().AddFile(Here(name));
      if (registered) world().SetString(ExpertsKey(name == std::string("Quillmak7") ? "7.0" : "5.0"), name, Here(name));
    }
    EXPECT_EQ(RunProgram(), 0);
    std::vector<std::string> order;
    for (const std::string& act : world().sequence)
      if (act == "WriteFile" || act == "MessageBox") order.push_back(act);
    EXPECT_EQ(order, (std::vector<std::string>{"WriteFile", "MessageBox", "WriteFile", "MessageBox"}));
  }
}

}  // namespace
