// A start that cannot do anything says so, in the user's words: no library beside the exe for the
// Delphi versions the user has, and a Delphi the machine has but the user never started.
#include "documented.h"
#include "main/program.h"

namespace {

using hostwin::World;

const std::string kExeFolder = "C:\\Tools\\";
const std::string kMachineDelphi = "Software\\Borland\\Delphi\\";

std::string Here(const std::string& value_name) { return kExeFolder + value_name + ".dll"; }

class FirstContactTest : public WorldTest {
 protected:
  void Arrange() {
    world().ansi_code_page = 936;
    world().module_path = kExeFolder + "Brontiv.exe";
    world().std_output_type = FILE_TYPE_DISK;
  }
  std::vector<World::ListedKey> Tree() { return world().ListTree("Software"); }
};

struct Case {
  int line;
  const char* what;
  std::function<void(World&)> arrange;
  std::vector<std::string> arguments;
  std::string box;     // the text of the one box, where one is expected
  std::string record;  // the record's failure, after "failed<TAB>"
};

// Where the run cannot do anything: one box of the program's own (a warning, under the notices'
// caption), the same text as the record's failure, exit code 1, and nothing under HKEY_CURRENT_USER
// created or changed. Quiet: the record alone.
TEST_F(FirstContactTest, AStartThatCanDoNothingSaysWhatToDo) {
  const std::string no_library_here = documented::Text("no-library-here");
  const std::string seven = documented::Filled("never-started", "7");
  const std::string five_and_seven = documented::Filled("never-started", "5" + documented::Text("version-and") + "7");
  const Case cases[] = {
      {__LINE__, "the exe alone", [](World& w) { w.AddKey(VersionKey("7.0")); }, {}, no_library_here,
       Utf8(no_library_here)},
      {__LINE__, "beside a library of a version the user lacks",
       [](World& w) {
         w.AddKey(VersionKey("7.0"));
         w.AddFile(Here("Quillmak5"));
       },
       {}, no_library_here, Utf8(no_library_here)},
      {__LINE__, "Delphi 7 installed on the machine, never started by this user",
       [](World& w) {
         w.AddKey(World::MachineKey(kMachineDelphi + "7.0"));
         w.AddFile(Here("Quillmak7"));
       },
       {}, seven, Utf8(seven)},
      {__LINE__, "two versions installed, named oldest first",
       [](World& w) {
         w.AddKey(World::MachineKey(kMachineDelphi + "7.0"));
         w.AddKey(World::MachineKey(kMachineDelphi + "5.0"));
         w.AddKey(World::MachineKey("Software\\Borland\\C++Builder\\6.0"));
         w.AddFile(Here("Quillmak7"));
       },
       {}, five_and_seven, Utf8(five_and_seven)},
      {__LINE__, "every mode says it",
       [](World& w) { w.AddKey(World::MachineKey(kMachineDelphi + "7.0")); }, {"/status"}, seven, Utf8(seven)},
      {__LINE__, "quiet: the record alone",
       [](World& w) { w.AddKey(World::MachineKey(kMachineDelphi + "7.0")); }, {"/install", "/quiet"}, "",
       Utf8(seven)},
      {__LINE__, "under a profile, the -r switch that makes it",
       [](World& w) {
         w.AddKey(VersionKey("7.0"));  // Delphi's own profile was started; D7Test never was
         w.AddKey(World::MachineKey(kMachineDelphi + "7.0"));
       },
       {"/profile=D7Test"}, documented::Filled("never-started-profile", "7", "D7Test"),
       Utf8(documented::Filled("never-started-profile", "7", "D7Test"))},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    Arrange();
    c.arrange(world());
    const auto before = Tree();
    EXPECT_EQ(RunProgram(c.arguments), 1);
    ASSERT_EQ(world().boxes.size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(world().boxes[0].text, c.box);
      EXPECT_EQ(world().boxes[0].caption, documented::kNoticeCaption);
      EXPECT_EQ(world().boxes[0].style, MB_OK | MB_ICONWARNING);
    }
    // The record folds the text's line break into a blank.
    std::string record = c.record;
    for (size_t at; (at = record.find("\r\n")) != std::string::npos;) record.replace(at, 2, " ");
    EXPECT_EQ(world().std_output, "failed\t" + record + "\r\n");
    EXPECT_EQ(Tree(), before) << "nothing created or changed";
    for (const std::string& call : world().calls) EXPECT_EQ(call.rfind("RegCreateKeyExA", 0), std::string::npos) << call;
    EXPECT_EQ(world().OpenKeyCount(), 0);
  }
}

// Where the machine tells nothing of a Delphi (no key, a key only in the 64-bit view where Delphi's
// 32-bit installer never writes, a key this user may not read, a failing call) the report is the
// one it always was; the machine's keys are only ever read.
TEST_F(FirstContactTest, NoDelphiAnywhereIsTheReportAsEver) {
  const Case cases[] = {
      {__LINE__, "nothing on the machine either", [](World&) {}, {}, "", ""},
      {__LINE__, "a key in the 64-bit view only",
       [](World& w) { w.AddKey(World::MachineKey(kMachineDelphi + "7.0", false)); }, {}, "", ""},
      {__LINE__, "a machine key this user may not read",
       [](World& w) { w.DenyAccess(w.MachineKey(kMachineDelphi + "7.0"), KEY_READ); }, {}, "", ""},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    Arrange();
    world().AddFile(Here("Quillmak7"));
    c.arrange(world());
    const auto before = Tree();
    EXPECT_EQ(RunProgram(), 1);
    ASSERT_EQ(world().boxes.size(), 1u);
    EXPECT_EQ(world().boxes[0].caption, "Application Error");
    EXPECT_EQ(MaskedAddress(world().boxes[0].text),
              "Exception ERegistryException in module Brontiv.exe at XXXXXXXX.\r\n" + documented::kNoIdeMessage +
                  ".\r\n");
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(world().OpenKeyCount(), 0);
  }
  hostwin::Reset();
  Arrange();
  world().AddKey(World::MachineKey(kMachineDelphi + "7.0"));
  // The six probes of the user's keys, then the machine's 2.0 to 7.0: the twelfth is 7.0's.
  world().FailCall("RegOpenKeyExA", ERROR_ACCESS_DENIED, 12);
  EXPECT_EQ(RunProgram(), 1);
  ASSERT_EQ(world().boxes.size(), 1u);
  EXPECT_EQ(world().boxes[0].caption, "Application Error") << "a failing call tells nothing";
}

// Some versions started and others only installed: the run works on the started ones as it always
// did, and asks the machine nothing.
TEST_F(FirstContactTest, AStartedVersionIsWorkedOnAsEver) {
  Arrange();
  world().AddKey(World::MachineKey(kMachineDelphi + "7.0"));
  world().AddKey(World::MachineKey(kMachineDelphi + "5.0"));
  world().AddKey(VersionKey("5.0"));
  world().AddFile(Here("Quillmak7"));
  world().AddFile(Here("Quillmak5"));
  EXPECT_EQ(RunProgram(), 0);
  ASSERT_EQ(world().boxes.size(), 1u);
  EXPECT_EQ(world().boxes[0].text, documented::InstalledText("Quillmak5", "Delphi 5"));
  EXPECT_EQ(*world().FindValue(ExpertsKey("5.0"), "Quillmak5"), Sz(Here("Quillmak5")));
  EXPECT_FALSE(world().HasKey(VersionKey("7.0")));
}

}  // namespace
