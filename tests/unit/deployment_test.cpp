// What the switches promise, held where they are deployed: no box where no person can see it, a
// record on a Windows without code page 936, /uninstall that never writes, /status that only reads.
#include "documented.h"
#include "main/program.h"

namespace {

using hostwin::World;

const std::string kExeFolder = "C:\\Tools\\";
const std::string kHere = kExeFolder + "Quillmak7.dll";
const std::string kInstalledLine = "installed\tQuillmak7\tDelphi 7\t" + kHere + "\r\n";

// The record's failure told in the user's words: their line break folded into a blank.
std::string Told(const std::string& text) {
  std::string line = "failed\t" + Utf8(text) + "\r\n";
  line.replace(line.find("\r\n"), 2, " ");
  return line;
}

class DeploymentTest : public WorldTest {
 protected:
  // Delphi 7 with Quillmak7 beside the exe, a file as standard output.
  void Arrange(UINT code_page = 936) {
    world().ansi_code_page = code_page;
    world().module_path = kExeFolder + "Brontiv.exe";
    world().std_output_type = FILE_TYPE_DISK;
    world().AddKey(VersionKey("7.0"));
    world().AddFile(kHere);
  }
  std::string Failed(const std::string& message, const char* class_name) {
    return "failed\tException " + std::string(class_name) + " in module Brontiv.exe at XXXXXXXX. " + Utf8(message) +
           ".\r\n";
  }
};

// On a window station no person sees (a service's, a scheduled task's run whether or not the user is
// logged on) every mode behaves as /quiet: no box of any kind, the record and the exit code tell.
// Where the system cannot tell, boxes as ever.
TEST_F(DeploymentTest, NoBoxWhereNoOneCanSeeIt) {
  struct Case {
    int line;
    const char* what;
    std::vector<std::string> arguments;
    std::function<void(World&)> arrange;
    int exit_code;
    std::string record;  // with the report's address masked
  };
  const Case cases[] = {
      {__LINE__, "the toggle", {}, [](World&) {}, 0, kInstalledLine},
      {__LINE__, "/install", {"/install"}, [](World&) {}, 0, kInstalledLine},
      {__LINE__, "/uninstall", {"/uninstall"},
       [](World& w) { w.SetString(ExpertsKey("7.0"), "Quillmak7", kHere); }, 0,
       "removed\tQuillmak7\tDelphi 7\t" + kHere + "\r\n"},
      {__LINE__, "/status", {"/status"}, [](World&) {}, 3, "status\tQuillmak7\tDelphi 7\tunregistered\t\r\n"},
      {__LINE__, "/?", {"/?"}, [](World&) {}, 0, ""},
      {__LINE__, "a switch not understood", {"/bogus"}, [](World&) {}, 2,
       "failed\t" + Utf8(documented::kNotUnderstood) + "/bogus\r\n"},
      {__LINE__, "no Delphi", {}, [](World& w) { w.DeleteTree("Software\\Borland"); }, 1,
       "failed\tException ERegistryException in module Brontiv.exe at XXXXXXXX. " + Utf8(documented::kNoIdeMessage) +
           ".\r\n"},
      {__LINE__, "the exe alone: its box that says what to do", {},
       [](World& w) { w.module_path = "D:\\Downloads\\Brontiv.exe"; }, 1, Told(documented::Text("no-library-here"))},
      {__LINE__, "Delphi never started: its box that says what to do", {},
       [](World& w) {
         w.DeleteTree("Software\\Borland");
         w.AddKey(World::MachineKey("Software\\Borland\\Delphi\\7.0"));
       },
       1, Told(documented::Filled("never-started", "7"))},
      {__LINE__, "Delphi running", {}, [](World& w) { w.window_classes.insert("TAppBuilder"); }, 0,
       kInstalledLine + "delphi-running\t" + Utf8(documented::Text("restart-delphi")) + "\r\n"},
      {__LINE__, "another account: it may not ask, and goes on as a quiet run does", {"/install"},
       [](World& w) {
         w.accounts["S-1-5-21-1-2-3-500"] = "PC\\Administrator";
         w.process_account = "S-1-5-21-1-2-3-500";
       },
       0, "other-account\tPC\\Administrator\tPC\\user\r\n" + kInstalledLine},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    Arrange();
    world().window_station_visible = false;
    c.arrange(world());
    EXPECT_EQ(RunProgram(c.arguments), c.exit_code);
    EXPECT_TRUE(world().boxes.empty());
    EXPECT_EQ(MaskedAddress(world().std_output), c.record);
  }
  for (const char* api : {"GetProcessWindowStation", "GetUserObjectInformationA"}) {
    SCOPED_TRACE(std::string("cannot tell: ") + api + " fails");
    hostwin::Reset();
    Arrange();
    world().window_station_visible = false;
    world().FailCall(api);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(world().boxes.size(), 1u);
  }
}

// Every kind of record line, whole and byte for byte in UTF-8, on a Windows that cannot convert code
// page 936 (2000 and XP without East Asian support): the program's own words need no conversion by
// the system; a path is the system's code page, which it always has.
TEST_F(DeploymentTest, EveryRecordLineWithoutCodePage936) {
  struct Case {
    int line;
    const char* what;
    std::vector<std::string> arguments;
    std::function<void(World&)> arrange;
    std::string record;
  };
  const std::string cafe = "C:\\Caf\xE9\\Quillmak5.dll";  // é in code page 1252
  const Case cases[] = {
      {__LINE__, "installed, with the path it replaced", {"/install", "/quiet"},
       [&](World& w) { w.SetString(ExpertsKey("7.0"), "Quillmak7", cafe); },
       kInstalledLine.substr(0, kInstalledLine.size() - 2) + "\tC:\\Caf\xC3\xA9\\Quillmak5.dll\r\n"},
      {__LINE__, "removed", {"/quiet"}, [&](World& w) { w.SetString(ExpertsKey("7.0"), "Quillmak7", kHere); },
       "removed\tQuillmak7\tDelphi 7\t" + kHere + "\r\n"},
      {__LINE__, "status", {"/status", "/quiet"}, [&](World& w) { w.SetString(ExpertsKey("7.0"), "Quillmak7", kHere); },
       "status\tQuillmak7\tDelphi 7\tregistered\t" + kHere + "\r\n"},
      {__LINE__, "delphi-running", {"/quiet"}, [](World& w) { w.window_classes.insert("TAppBuilder"); },
       kInstalledLine + "delphi-running\t" + Utf8(documented::Text("restart-delphi")) + "\r\n"},
      {__LINE__, "failed: the report", {"/quiet"}, [](World& w) { w.DeleteTree("Software\\Borland"); },
       Failed(documented::kNoIdeMessage, "ERegistryException")},
      {__LINE__, "failed: told in the user's words", {"/quiet"},
       [](World& w) { w.AddKey(World::MachineKey("Software\\Borland\\Delphi\\5.0")); w.DeleteTree("Software\\Borland"); },
       Told(documented::Filled("never-started", "5"))},
      {__LINE__, "failed: not understood", {"/bogus", "/quiet"}, [](World&) {},
       "failed\t" + Utf8(documented::kNotUnderstood) + "/bogus\r\n"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    Arrange(1252);
    world().missing_code_pages = {936};
    c.arrange(world());
    RunProgram(c.arguments);
    EXPECT_EQ(MaskedAddress(world().std_output), c.record);
  }
}

// /uninstall never writes: an applicable row whose Experts key is missing holds nothing to delete, and
// no key is made for it (the toggle still makes it, as it always did). A key that is there but cannot
// be opened is a failure that names it.
TEST_F(DeploymentTest, UninstallNeverCreatesAKey) {
  Arrange();
  world().AddKey(VersionKey("5.0"));
  world().AddFile(kExeFolder + "Quillmak5.dll");
  world().SetString(ExpertsKey("5.0"), "Quillmak5", kExeFolder + "Quillmak5.dll");
  EXPECT_EQ(RunProgram({"/uninstall", "/quiet"}), 0);
  EXPECT_FALSE(world().HasKey(ExpertsKey("7.0")));
  EXPECT_EQ(world().FindValue(ExpertsKey("5.0"), "Quillmak5"), nullptr);
  EXPECT_EQ(world().std_output, "removed\tQuillmak5\tDelphi 5\t" + kExeFolder + "Quillmak5.dll\r\n");
  for (const std::string& call : world().calls) EXPECT_EQ(call.rfind("RegCreateKeyExA", 0), std::string::npos) << call;

  hostwin::Reset();
  Arrange();
  EXPECT_EQ(RunProgram({"/uninstall", "/quiet"}), 0) << "nothing registered: nothing to do, done";
  EXPECT_FALSE(world().HasKey(ExpertsKey("7.0")));
  EXPECT_EQ(world().std_output, "");
}

// /status only reads: a version key the user may only read is a version present; an Experts key it
// cannot read at all is a failure that names the key (exit code 1), not a row taken for unregistered.
TEST_F(DeploymentTest, StatusOnlyReads) {
  Arrange();
  world().SetString(ExpertsKey("7.0"), "Quillmak7", kHere);
  world().DenyAccess(VersionKey("7.0"), KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE);
  world().DenyAccess(ExpertsKey("7.0"), KEY_SET_VALUE);
  EXPECT_EQ(RunProgram({"/status", "/quiet"}), 0);
  EXPECT_EQ(world().std_output, "status\tQuillmak7\tDelphi 7\tregistered\t" + kHere + "\r\n");

  hostwin::Reset();
  Arrange();
  world().SetString(ExpertsKey("7.0"), "Quillmak7", kHere);
  world().DenyAccess(ExpertsKey("7.0"), KEY_QUERY_VALUE);
  EXPECT_EQ(RunProgram({"/status", "/quiet"}), 1);
  EXPECT_EQ(MaskedAddress(world().std_output),
            Failed("Failed to open key '" + ExpertsKey("7.0") + "'", "ERegistryException"));
  EXPECT_EQ(world().OpenKeyCount(), 0);
}

}  // namespace
