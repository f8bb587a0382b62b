// The add-ins' entry in Apps & features: written after a run that leaves a library beside the exe
// registered, removed once nothing is registered, untouched by what writes nothing, and second to the
// job where it cannot be written.
#include "documented.h"
#include "main/program.h"

namespace {

using hostwin::RegValue;
using hostwin::World;

const std::string kExeFolder = "C:\\Tools\\";
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kEntry = kUninstall + documented::TheFacts().names.at("entry-key");
const std::string kProfileEntry = kEntry + ".D7Test";
const std::string kOtherProgram = kUninstall + "SomeoneElse";

// REG_SZ as a wide function stores it: UTF-16LE and its NUL.
RegValue Text(const std::u16string& text) {
  RegValue value{REG_SZ, std::string()};
  for (char16_t unit : text + u'\0') {
    value.data += static_cast<char>(unit & 0xFF);
    value.data += static_cast<char>(unit >> 8);
  }
  value.wide = true;
  return value;
}
RegValue Number(DWORD number) { return RegValue{REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)}; }

// Every value of an entry for the exe at `exe` in `folder`, under the profile `profile` (empty:
// Delphi's own), as documented.
std::map<std::string, RegValue> EntryValues(const std::u16string& folder, const std::u16string& exe,
                                            const std::u16string& profile = u"") {
  const std::u16string profile_switch = profile.empty() ? u"" : u" /profile=" + profile;
  const std::u16string uninstall = u"\"" + exe + u"\" /uninstall" + profile_switch;
  return {
      {"displayname", Text(Decoded(documented::Text("entry-display-name"), "GBK") + (profile.empty() ? u"" : u" -r" + profile))},
      {"displayicon", Text(exe)},
      {"displayversion", Text(u"2.5.0.0")},
      {"publisher", Text(u"Brontiv Software")},
      {"installlocation", Text(folder)},
      {"uninstallstring", Text(uninstall)},
      {"quietuninstallstring", Text(uninstall + u" /quiet")},
      {"nomodify", Number(1)},
      {"norepair", Number(1)},
  };
}

// A start with its command line, and what the world holds besides the fixture's.
struct RunCase {
  int line;
  const char* what;
  std::vector<std::string> arguments;
  std::function<void(World&)> arrange;
};

class EntryTest : public WorldTest {
 protected:
  // Delphi 7 and 5, both libraries beside the exe; another program's entry that no run may touch.
  void Arrange(const std::string& profile = "Delphi") {
    world().ansi_code_page = 936;
    world().module_path = kExeFolder + "Brontiv.exe";
    world().std_output_type = FILE_TYPE_DISK;
    for (const char* version : {"7.0", "5.0"}) world().AddKey("Software\\Borland\\" + profile + "\\" + version);
    for (const char* name : {"Quillmak7", "Quillmak5"}) world().AddFile(kExeFolder + name + ".dll");
    world().SetString(kOtherProgram, "DisplayName", "Someone else's program");
  }
  // The case's start in a fresh world.
  void Start(const RunCase& c) {
    hostwin::Reset();
    Arrange();
    c.arrange(world());
    RunProgram(c.arguments);
  }
  std::map<std::string, RegValue> Entry(const std::string& key = kEntry) { return world().Values(key); }
  void ExpectOtherProgramUntouched() {
    EXPECT_EQ(world().Values(kOtherProgram), (std::map<std::string, RegValue>{{"displayname", Sz("Someone else's program")}}));
  }
};

// Each run that leaves a library beside the exe registered with this path: the entry, value for value
// and byte for byte, for Delphi's own profile and for another.
TEST_F(EntryTest, ARunThatLeavesARegistrationHereWritesTheEntry) {
  const RunCase cases[] = {
      {__LINE__, "the toggle's install run", {}, [](World&) {}},
      {__LINE__, "/install", {"/install", "/quiet"}, [](World&) {}},
      {__LINE__, "/install that changes nothing, the entry missing", {"/install", "/quiet"},
       [](World& w) {
         w.SetString(ExpertsKey("7.0"), "Quillmak7", kExeFolder + "Quillmak7.dll");
         w.SetString(ExpertsKey("5.0"), "Quillmak5", kExeFolder + "Quillmak5.dll");
       }},
      {__LINE__, "a failure after a change: true to what is registered", {},
       [](World& w) { w.FailCall("RegSetValueExA", ERROR_ACCESS_DENIED, 2); }},
  };
  for (const RunCase& c : cases) {
    CASE_TRACE(c, c.what);
    Start(c);
    EXPECT_EQ(Entry(), EntryValues(u"C:\\Tools", u"C:\\Tools\\Brontiv.exe"));
    ExpectOtherProgramUntouched();
    EXPECT_EQ(world().OpenKeyCount(), 0);
  }
  hostwin::Reset();
  Arrange();
  EXPECT_EQ(RunProgram({"/profile=DELPHI"}), 0);
  EXPECT_EQ(Entry(), EntryValues(u"C:\\Tools", u"C:\\Tools\\Brontiv.exe")) << "Delphi's own profile, however spelt";
  EXPECT_FALSE(world().HasKey(kEntry + ".DELPHI"));
  hostwin::Reset();
  Arrange("D7Test");
  EXPECT_EQ(RunProgram({"/profile=D7Test"}), 0);
  EXPECT_EQ(Entry(kProfileEntry), EntryValues(u"C:\\Tools", u"C:\\Tools\\Brontiv.exe", u"D7Test"));
  EXPECT_FALSE(world().HasKey(kEntry)) << "Delphi's own profile has no registration";
}

// A run that leaves none of the eight values removes its profile's entry, and no other; one that
// leaves only other folders' values leaves the entry as it is.
TEST_F(EntryTest, NothingLeftRemovesTheEntry) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"/uninstall"}}) {
    SCOPED_TRACE(arguments.empty() ? "the toggle's removal run" : "/uninstall");
    hostwin::Reset();
    Arrange();
    EXPECT_EQ(RunProgram(), 0);  // installs, and writes the entry
    world().AddKey(kProfileEntry);  // another profile's
    EXPECT_EQ(RunProgram(arguments), 0);
    EXPECT_FALSE(world().HasKey(kEntry));
    EXPECT_TRUE(world().HasKey(kProfileEntry));
    ExpectOtherProgramUntouched();
  }
  // Quillmak5 lies elsewhere now and is registered from there: removing what is here leaves that
  // value, and the entry as it was.
  hostwin::Reset();
  Arrange();
  EXPECT_EQ(RunProgram(), 0);
  const auto written = Entry();
  world().SetString(ExpertsKey("5.0"), "Quillmak5", "D:\\Old\\Quillmak5.dll");
  world().FailCall("FindFirstFileA", 0, 2);  // Quillmak5.dll is not beside the exe for this run
  EXPECT_EQ(RunProgram({"/uninstall", "/quiet"}), 0);
  EXPECT_EQ(world().FindValue(ExpertsKey("7.0"), "Quillmak7"), nullptr);
  EXPECT_EQ(Entry(), written);
}

// What writes nothing writes no entry.
TEST_F(EntryTest, WhatWritesNothingWritesNoEntry) {
  const RunCase cases[] = {
      {__LINE__, "/status", {"/status"}, [](World&) {}},
      {__LINE__, "/?", {"/?"}, [](World&) {}},
      {__LINE__, "a command line not understood", {"/bogus"}, [](World&) {}},
      {__LINE__, "no Delphi", {}, [](World& w) { w.DeleteTree("Software\\Borland"); }},
      {__LINE__, "a failure before the first change", {}, [](World& w) { w.FailCall("RegSetValueExA"); }},
      {__LINE__, "cancelled", {},
       [](World& w) {
         w.accounts["S-1-5-21-1-2-3-500"] = "PC\\Administrator";
         w.process_account = "S-1-5-21-1-2-3-500";
         w.box_answers[1] = IDCANCEL;
       }},
      {__LINE__, "a service account", {}, [](World& w) { w.process_account = "S-1-5-18"; }},
  };
  for (const RunCase& c : cases) {
    CASE_TRACE(c, c.what);
    Start(c);
    EXPECT_FALSE(world().HasKey(kEntry));
    for (const std::string& call : world().calls) EXPECT_EQ(call.find("Uninstall"), std::string::npos) << call;
  }
}

// Where the entry cannot be written (a policy denies the key, a call fails), the registrations
// stand, the exit code is the run's, no box says so, and the record has a line that names the key.
TEST_F(EntryTest, AnEntryThatCannotBeWrittenIsSecondToTheJob) {
  struct Case {
    int line;
    const char* what;
    std::function<void(World&)> arrange;
  };
  const Case cases[] = {
      {__LINE__, "a policy denies the Uninstall key", [](World& w) { w.DenyAccess(kUninstall.substr(0, kUninstall.size() - 1), KEY_CREATE_SUB_KEY); }},
      {__LINE__, "a value's write fails", [](World& w) { w.FailCall("RegSetValueExW", ERROR_ACCESS_DENIED, 3); }},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    Arrange();
    c.arrange(world());
    EXPECT_EQ(RunProgram({"/install"}), 0);
    EXPECT_EQ(world().boxes.size(), 2u) << "the two notices, and no box of the entry's";
    EXPECT_NE(world().FindValue(ExpertsKey("7.0"), "Quillmak7"), nullptr);
    EXPECT_NE(world().FindValue(ExpertsKey("5.0"), "Quillmak5"), nullptr);
    const std::string record = world().std_output;
    EXPECT_EQ(record.substr(record.rfind("entry-not-written")), "entry-not-written\t" + kEntry + "\r\n");
    EXPECT_EQ(world().OpenKeyCount(), 0);
  }
}

// A folder the system code page cannot spell: the entry names the form that starts the exe, the 8.3
// form the registrations use.
TEST_F(EntryTest, AFolderTheCodePageCannotSpellIsNamedByItsShortForm) {
  Arrange();
  world().ansi_code_page = 1252;
  world().module_path_wide = u"C:\\\u5DE5\u5177\\Brontiv.exe";  // C:\工具
  world().short_paths[u"C:\\\u5DE5\u5177"] = u"C:\\__~~~FHE";
  for (const char* name : {"Quillmak7", "Quillmak5"}) world().AddFile(std::string("C:\\__~~~FHE\\") + name + ".dll");
  EXPECT_EQ(RunProgram({"/install", "/quiet"}), 0);
  EXPECT_EQ(Entry(), EntryValues(u"C:\\__~~~FHE", u"C:\\__~~~FHE\\Brontiv.exe"));
}

}  // namespace
