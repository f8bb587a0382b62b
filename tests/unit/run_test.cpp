// Whole runs against the stand-in: what the user sees, the exit code, and what the registry holds
// afterwards.
#include <algorithm>
#include <regex>

#include "documented.h"
#include "main/program.h"
#include "setup1/setup1.h"

namespace {

using documented::kProbedVersions;
using documented::kRows;
using hostwin::RegValue;
using hostwin::World;
using Values = std::map<std::string, RegValue>;  // by lower-case value name

const std::string kExeFolder = "C:\\Tools\\";

// Boxes are compared as "caption|text", with the report's raise address masked.
std::string Installed(const std::string& value_name) {
  return documented::kNoticeCaption + "|" +
         documented::InstalledText(value_name, documented::RowOf(value_name).display_name);
}
std::string Removed(const std::string& value_name) {
  return documented::kNoticeCaption + "|" +
         documented::RemovedText(value_name, documented::RowOf(value_name).display_name);
}
std::string Report(const std::string& class_name, const std::string& second_line) {
  return "Application Error|Exception " + class_name + " in module Brontiv.exe at XXXXXXXX.\r\n" +
         second_line + "\r\n";
}
const std::string kNoIdeLine = documented::kNoIdeMessage + ".";

RegValue Library(const std::string& value_name) { return Sz(kExeFolder + value_name + ".dll"); }

void AddLibraries(World& w, std::initializer_list<const char*> names) {
  for (const char* name : names) w.AddFile(kExeFolder + name + ".dll");
}
void AddVersions(World& w, std::initializer_list<const char*> versions) {
  for (const char* version : versions) w.AddKey(VersionKey(version));
}
// The probe: every version key opened, oldest first.
std::vector<std::string> ProbeCalls() {
  std::vector<std::string> calls;
  for (const char* version : kProbedVersions) calls.push_back("RegOpenKeyExA " + VersionKey(version));
  return calls;
}

struct RunCase {
  int line;  // where the row stands, for a failure to name
  const char* what;
  std::function<void(World&)> arrange;
  std::vector<std::string> boxes;
  int exit_code;
  std::map<std::string, Values> experts;  // by version; a version left out has no Experts key
};

class RunTest : public WorldTest {
 protected:
  void Check(const RunCase& c) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    world().ansi_code_page = 936;  // the boxes' bytes reach MessageBoxA unchanged
    world().module_path = kExeFolder + "Brontiv.exe";
    c.arrange(world());
    EXPECT_EQ(RunProgram(), c.exit_code);

    std::vector<std::string> shown;
    for (const auto& box : world().boxes) {
      shown.push_back(MaskedAddress(box.caption + "|" + box.text));
      if (box.caption == "Application Error") {
        EXPECT_EQ(box.open_keys, 0) << "the report comes only after every key is closed";
      }
    }
    EXPECT_EQ(shown, c.boxes);
    for (const char* version : kProbedVersions) {
      SCOPED_TRACE(version);
      auto expected = c.experts.find(version);
      EXPECT_EQ(world().HasKey(ExpertsKey(version)), expected != c.experts.end());
      if (expected != c.experts.end()) {
        EXPECT_EQ(world().Values(ExpertsKey(version)), expected->second);
      }
    }
    EXPECT_EQ(world().OpenKeyCount(), 0) << "no key handle left open";
    EXPECT_EQ(world().OpenFindCount(), 0);
    EXPECT_EQ(world().bad_handle_closes, 0) << "no handle closed twice";
  }
};

TEST_F(RunTest, TheFirstApplicableRowDecidesTheWholeRun) {
  const RunCase cases[] = {
      {__LINE__, "install run over two versions",
       [](World& w) {
         AddVersions(w, {"7.0", "5.0"});
         AddLibraries(w, {"Quillmak7", "Quillmak6", "Quillmak5", "Quillmak3", "Quillmak2"});
       },
       {Installed("Quillmak7"), Installed("Quillmak5")},
       0,
       {{"7.0", {{"quillmak7", Library("Quillmak7")}}}, {"5.0", {{"quillmak5", Library("Quillmak5")}}}}},

      {__LINE__, "removal run over two versions",
       [](World& w) {
         AddLibraries(w, {"Quillmak7", "Quillmak5"});
         w.SetValue(ExpertsKey("7.0"), "Quillmak7", REG_SZ, "D:\\Elsewhere\\Quillmak7.dll");
         w.SetString(ExpertsKey("5.0"), "Quillmak5", kExeFolder + "Quillmak5.dll");
       },
       {Removed("Quillmak7"), Removed("Quillmak5")},
       0,
       {{"7.0", {}}, {"5.0", {}}}},

      {__LINE__, "install run leaves registered rows alone; removal creates a missing Experts key empty",
       [](World& w) {
         AddVersions(w, {"6.0"});
         AddLibraries(w, {"Quillmak7", "Quillmak6", "Quillmak5"});
         w.SetString(ExpertsKey("7.0"), "Quillmak7", "");  // only a NUL: not registered
         w.SetString(ExpertsKey("5.0"), "Quillmak5", "D:\\Old\\Quillmak5.dll");
       },
       {Installed("Quillmak7"), Installed("Quillmak6")},
       0,
       {{"7.0", {{"quillmak7", Library("Quillmak7")}}},
        {"6.0", {{"quillmak6", Library("Quillmak6")}}},
        {"5.0", {{"quillmak5", Sz("D:\\Old\\Quillmak5.dll")}}}}},

      {__LINE__, "removal run leaves unregistered rows alone",
       [](World& w) {
         AddVersions(w, {"5.0"});
         AddLibraries(w, {"Quillmak7", "Quillmak5"});
         w.SetString(ExpertsKey("7.0"), "Quillmak7", "x");
         w.SetValue(ExpertsKey("7.0"), "OtherAddIn", REG_DWORD, std::string("\1\0\0\0", 4));
       },
       {Removed("Quillmak7")},
       0,
       {{"7.0", {{"otheraddin", RegValue{REG_DWORD, std::string("\1\0\0\0", 4)}}}}, {"5.0", {}}}},

      {__LINE__, "a missing library leaves the decision to the next row",
       [](World& w) {
         AddVersions(w, {"7.0"});
         AddLibraries(w, {"Quillmak5"});
         w.AddDirectory(kExeFolder + "Quillmak7.dll");
         w.SetString(ExpertsKey("5.0"), "Quillmak5", "x");
       },
       {Removed("Quillmak5")},
       0,
       {{"5.0", {}}}},

      {__LINE__, "two libraries for 3.0 and for 2.0, in table order",
       [](World& w) {
         AddVersions(w, {"3.0", "2.0"});
         AddLibraries(w, {"Quillmak", "Quillmak2", "Quillmak3", "Quillmakp"});
       },
       {Installed("Quillmakp"), Installed("Quillmak3"), Installed("Quillmak"), Installed("Quillmak2")},
       0,
       {{"3.0", {{"quillmakp", Library("Quillmakp")}, {"quillmak3", Library("Quillmak3")}}},
        {"2.0", {{"quillmak", Library("Quillmak")}, {"quillmak2", Library("Quillmak2")}}}}},

      {__LINE__, "zero-size values of any type read as not registered",
       [](World& w) {
         AddLibraries(w, {"Quillmakp", "Quillmak3"});
         w.SetValue(ExpertsKey("3.0"), "Quillmakp", REG_BINARY, "");
         w.SetValue(ExpertsKey("3.0"), "Quillmak3", REG_EXPAND_SZ, "%X%\\Quillmak3.dll");
       },
       {Installed("Quillmakp")},
       0,
       {{"3.0", {{"quillmakp", Library("Quillmakp")},
                 {"quillmak3", RegValue{REG_EXPAND_SZ, "%X%\\Quillmak3.dll"}}}}}},

      {__LINE__, "a library of an absent version beside a present one: only the present one's row acts",
       [](World& w) {
         AddVersions(w, {"5.0"});
         AddLibraries(w, {"Quillmak7", "Quillmak5", "Quillmak4"});
       },
       {Installed("Quillmak5")},
       0,
       {{"5.0", {{"quillmak5", Library("Quillmak5")}}}}},

      // Nothing to do is no success: the person who started it is told what to do.
      {__LINE__, "IDE keys but no libraries: no key, one box that says what to do",
       [](World& w) { AddVersions(w, {"7.0", "4.0", "2.0"}); },
       {documented::kNoticeCaption + "|" + documented::Text("no-library-here")},
       1,
       {}},

      {__LINE__, "no IDE at all",
       [](World& w) { AddLibraries(w, {"Quillmak7"}); },
       {Report("ERegistryException", kNoIdeLine)},
       1,
       {}},

      {__LINE__, "a version key refusing full access counts as absent",
       [](World& w) {
         w.RefuseFullAccess(VersionKey("7.0"));
         AddLibraries(w, {"Quillmak7"});
       },
       {Report("ERegistryException", kNoIdeLine)},
       1,
       {}},

      {__LINE__, "a value of the wrong type stops the run, earlier changes stay",
       [](World& w) {
         AddVersions(w, {"7.0"});
         AddLibraries(w, {"Quillmak7", "Quillmak5", "Quillmak4"});
         w.SetValue(ExpertsKey("5.0"), "Quillmak5", REG_MULTI_SZ, std::string("a\0\0", 3));
         w.AddKey(VersionKey("4.0"));
       },
       {Installed("Quillmak7"), Report("ERegistryException", "Invalid data type for 'Quillmak5'.")},
       1,
       {{"7.0", {{"quillmak7", Library("Quillmak7")}}},
        {"5.0", {{"quillmak5", RegValue{REG_MULTI_SZ, std::string("a\0\0", 3)}}}}}},
  };
  for (const RunCase& c : cases) Check(c);
}

TEST_F(RunTest, RegistryFailuresEndTheRunThroughTheReport) {
  const auto installable = [](World& w) {
    AddLibraries(w, {"Quillmak7", "Quillmak5"});
    w.AddKey(ExpertsKey("7.0"));
    w.AddKey(VersionKey("5.0"));
  };
  const auto removable = [](World& w) {
    AddLibraries(w, {"Quillmak7", "Quillmak5"});
    w.SetString(ExpertsKey("7.0"), "Quillmak7", "x");
    w.SetString(ExpertsKey("5.0"), "Quillmak5", "y");
  };
  const RunCase cases[] = {
      {__LINE__, "the Experts key can be neither opened nor created",
       [&](World& w) {
         AddVersions(w, {"7.0"});
         AddLibraries(w, {"Quillmak7"});
         w.FailCall("RegCreateKeyExA");
       },
       {Report("ERegistryException", "Failed to create key 'Software\\Borland\\Delphi\\7.0\\Experts'.")},
       1,
       {}},

      {__LINE__, "the write of the second row fails",
       [&](World& w) {
         installable(w);
         w.FailCall("RegSetValueExA", ERROR_ACCESS_DENIED, 2);
       },
       {Installed("Quillmak7"), Report("ERegistryException", "Failed to set data for 'Quillmak5'.")},
       1,
       {{"7.0", {{"quillmak7", Library("Quillmak7")}}}, {"5.0", {}}}},

      {__LINE__, "the delete of the first row fails: no removal notice",
       [&](World& w) {
         removable(w);
         w.FailCall("RegDeleteValueA");
       },
       {Report("ERegistryException", "Failed to delete value 'Quillmak7'.")},
       1,
       {{"7.0", {{"quillmak7", Sz("x")}}}, {"5.0", {{"quillmak5", Sz("y")}}}}},

      {__LINE__, "reading the data of a registered value fails",
       [&](World& w) {
         removable(w);
         w.FailCall("RegQueryValueExA", ERROR_ACCESS_DENIED, 2);
       },
       {Report("ERegistryException", "Failed to get data for 'Quillmak7'.")},
       1,
       {{"7.0", {{"quillmak7", Sz("x")}}}, {"5.0", {{"quillmak5", Sz("y")}}}}},

      {__LINE__, "the second row's version key denies KEY_CREATE_SUB_KEY from the first notice on (Windows)",
       [&](World& w) {
         AddVersions(w, {"7.0", "5.0"});
         AddLibraries(w, {"Quillmak7", "Quillmak5"});
         w.on_message_box = [](const hostwin::ShownBox&) {
           hostwin::TheWorld().DenyAccess(VersionKey("5.0"), KEY_CREATE_SUB_KEY);
         };
       },
       {Installed("Quillmak7"),
        Report("ERegistryException", "Failed to create key 'Software\\Borland\\Delphi\\5.0\\Experts'.")},
       1,
       {{"7.0", {{"quillmak7", Library("Quillmak7")}}}}},

      {__LINE__, "the program's own path is unknown",
       [&](World& w) {
         installable(w);
         w.FailCall("GetModuleFileNameW", 0);
       },
       {Report("Exception", "Cannot find the program's own path.")},
       1,
       {{"7.0", {}}}},
  };
  for (const RunCase& c : cases) Check(c);
  // Only the run's own path lookup failed above; the report found the name on its second try.
}

// When the module's path fails again inside the report, the report still names the program, by the
// name it ships with; with the path back, by the name it has now.
TEST_F(RunTest, TheReportNamesTheProgramEvenWithoutItsPath) {
  for (const int failures : {1, 2}) {
    SCOPED_TRACE(failures);
    hostwin::Reset();
    world().ansi_code_page = 936;
    world().module_path = kExeFolder + "Renamed.exe";
    for (int call = 1; call <= failures; ++call) world().FailCall("GetModuleFileNameW", 0, call);
    EXPECT_EQ(RunProgram(), 1);
    ASSERT_EQ(world().boxes.size(), 1u);
    const std::string module = failures == 2 ? "Brontiv.exe" : "Renamed.exe";
    EXPECT_EQ(MaskedAddress(world().boxes[0].text),
              "Exception Exception in module " + module + " at XXXXXXXX.\r\nCannot find the program's own path.\r\n");
  }
}

TEST_F(RunTest, EveryRowOfTheTableInItsOrder) {
  // Every version and every library: the install run writes all eight rows, the next run (seeded
  // as the install left it) removes them all.
  const auto everything = [](World& w) {
    for (const auto& row : kRows) {
      w.AddKey(VersionKey(row.version));
      w.AddFile(kExeFolder + row.value_name + ".dll");
    }
  };
  RunCase install{__LINE__, "install run", everything, {}, 0, {}};
  RunCase removal{__LINE__, "removal run",
                  [&](World& w) {
                    everything(w);
                    for (const auto& row : kRows)
                      w.SetString(ExpertsKey(row.version), row.value_name, kExeFolder + row.value_name + ".dll");
                  },
                  {}, 0, {}};
  for (const auto& row : kRows) {
    install.boxes.push_back(Installed(row.value_name));
    removal.boxes.push_back(Removed(row.value_name));
    install.experts[row.version][hostwin::Lower(row.value_name)] = Library(row.value_name);
    removal.experts[row.version];
  }
  Check(install);
  Check(removal);
}

// The probe opens the six version keys, oldest first, without creating any; the newest one present
// stays the current key.
TEST_F(RunTest, TheProbeOpensEveryVersionOldestFirst) {
  struct Case {
    int line;  // where the row stands, for a failure to name
    std::vector<std::string> present;
    const char* current;
  };
  const Case cases[] = {
      {__LINE__, {"2.0", "3.0", "4.0", "5.0", "6.0", "7.0"}, "7.0"},
      {__LINE__, {"3.0", "5.0"}, "5.0"},
      {__LINE__, {"2.0"}, "2.0"},
      {__LINE__, {"7.0", "6.0"}, "7.0"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.current);
    hostwin::Reset();
    for (const std::string& version : c.present) world().AddKey(VersionKey(version));
    TRegistry accessor;
    const Setup1::VersionPresent found = Setup1::ProbeVersions(accessor);
    EXPECT_EQ(world().calls, ProbeCalls());
    for (const char* version : kProbedVersions) {
      const bool present = std::find(c.present.begin(), c.present.end(), version) != c.present.end();
      EXPECT_EQ(found[version[0] - '0'], present) << version;
    }
    EXPECT_EQ(world().OpenKeyPaths(), std::vector<std::string>{hostwin::Lower(VersionKey(c.current))});
  }
}

// A notice tells of a change already made: while each box is up, its row's value is written (or
// gone) and the next row's is not touched yet.
TEST_F(RunTest, TheRegistryHoldsTheChangeWhileItsNoticeIsUp) {
  for (const bool removal : {false, true}) {
    SCOPED_TRACE(removal ? "removal run" : "install run");
    hostwin::Reset();
    world().module_path = kExeFolder + "Brontiv.exe";
    AddVersions(world(), {"7.0", "5.0"});
    AddLibraries(world(), {"Quillmak7", "Quillmak5"});
    if (removal) {
      world().SetString(ExpertsKey("7.0"), "Quillmak7", "x");
      world().SetString(ExpertsKey("5.0"), "Quillmak5", "y");
    }
    std::vector<std::string> while_shown;
    world().on_message_box = [&](const hostwin::ShownBox&) {
      std::string state;
      for (const char* version : {"7.0", "5.0"}) {
        const RegValue* value = world().FindValue(ExpertsKey(version), std::string("Quillmak") + version[0]);
        state += std::string(version) + "=" + (value ? value->data.c_str() : "(none)") + " ";
      }
      while_shown.push_back(state);
    };
    EXPECT_EQ(RunProgram(), 0);
    const std::vector<std::string> expected =
        removal ? std::vector<std::string>{"7.0=(none) 5.0=y ", "7.0=(none) 5.0=(none) "}
                : std::vector<std::string>{"7.0=C:\\Tools\\Quillmak7.dll 5.0=(none) ",
                                           "7.0=C:\\Tools\\Quillmak7.dll 5.0=C:\\Tools\\Quillmak5.dll "};
    EXPECT_EQ(while_shown, expected);
  }
}

TEST_F(RunTest, OnlyTheVersionsPresentAreTouched) {
  world().module_path = kExeFolder + "Brontiv.exe";
  AddVersions(world(), {"3.0"});
  AddLibraries(world(), {"Quillmak7", "Quillmak5", "Quillmakp", "Quillmak3", "Quillmak"});
  EXPECT_EQ(RunProgram(), 0);
  const std::vector<std::string> probe(world().calls.begin(), world().calls.begin() + 6);
  EXPECT_EQ(probe, ProbeCalls());
  // Up to the look back at what the run left (for the entry in Apps & features), which reads only.
  const auto look_back = std::find(world().calls.begin(), world().calls.end(),
                                   "RegOpenKeyExA Software\\Borland\\Delphi\\3.0\\Experts");
  std::vector<std::string> after_probe(world().calls.begin() + 6, look_back);
  const std::vector<std::string> expected = {
      "FindFirstFileA C:\\Tools\\Quillmakp.dll",
      "RegCreateKeyExA Software\\Borland\\Delphi\\3.0\\Experts",
      "RegQueryValueExA Quillmakp",
      "RegSetValueExA Quillmakp",
      "FindFirstFileA C:\\Tools\\Quillmak3.dll",
      "RegCreateKeyExA Software\\Borland\\Delphi\\3.0\\Experts",
      "RegQueryValueExA Quillmak3",
      "RegSetValueExA Quillmak3",
  };
  EXPECT_EQ(after_probe, expected);
}

TEST_F(RunTest, AtADriveRootThePathsCarryTwoBackslashes) {
  world().module_path = "E:\\Brontiv.exe";
  AddVersions(world(), {"7.0"});
  world().AddFile("E:\\Quillmak7.dll");
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(world().Values(ExpertsKey("7.0")), (Values{{"quillmak7", Sz("E:\\\\Quillmak7.dll")}}));
}

// Exe folders whose name the system's ANSI code page cannot spell, or which are too deep for the
// ANSI functions: the library beside the exe is registered in a form the IDE's LoadLibraryA opens,
// its folder's 8.3 form, and never one a look-alike names; without such a form the run ends with
// the report before anything is opened.
struct FolderForm {
  int line;  // where the row stands, for a failure to name
  const char* what;
  UINT code_page;
  std::u16string exe_folder;     // without its final backslash
  std::u16string short_folder;   // its 8.3 form; empty when 8.3 names are off
  std::string registered;        // the folder the registered value names; empty: the report
  std::string decoy;             // a look-alike folder holding a Quillmak7.dll of its own
  const std::string* why = nullptr;  // for the report: the documented reason
};

const std::u16string kDeep = u"C:\\" + std::u16string(250, u'd');  // its library paths: 267 characters
const std::string kUtf8Tools = Bytes("E5 B7 A5 E5 85 B7");             // 工具 in UTF-8

std::vector<FolderForm> FolderForms() {
  return {
      {__LINE__, "1252: a Chinese folder, by its 8.3 form", 1252, u"C:\\工具", u"C:\\__~~~FHE", "C:\\__~~~FHE\\", ""},
      {__LINE__, "1252: full-width letters, whose look-alike folder has a library too", 1252, u"C:\\ｔｏｏｌｓ",
       u"C:\\TOOLS~1", "C:\\TOOLS~1\\", "C:\\tools"},
      {__LINE__, "1252: a full-width backslash, which a look-alike makes a separator", 1252, u"C:\\a＼b", u"C:\\AB~1",
       "C:\\AB~1\\", "C:\\a\\b"},
      {__LINE__, "1252: a letter with a circumflex 1252 lacks", 1252, u"C:\\Ĉode", u"C:\\CODE~1", "C:\\CODE~1\\",
       "C:\\Code"},
      {__LINE__, "932: an accented letter", 932, u"C:\\Café", u"C:\\CAFE~1", "C:\\CAFE~1\\", "C:\\Cafe"},
      {__LINE__, "932: the yen sign, whose look-alike is the backslash", 932, u"C:\\a¥b", u"C:\\AB~1", "C:\\AB~1\\",
       "C:\\a\\b"},
      {__LINE__, "936: a Korean folder", 936, u"C:\\한글", u"C:\\0A1B~1", "C:\\0A1B~1\\", ""},
      {__LINE__, "936: a Chinese folder, as it is", 936, u"C:\\工具", u"C:\\__~~~FHE", "C:\\" + kTools + "\\", ""},
      {__LINE__, "1252: a folder too deep for the ANSI functions", 1252, kDeep, u"C:\\DDDDDD~1", "C:\\DDDDDD~1\\", ""},
      {__LINE__, "65001: a Chinese folder, as it is", 65001, u"C:\\工具", u"C:\\__~~~FHE", "C:\\" + kUtf8Tools + "\\", ""},
      {__LINE__, "65001: an accented letter, as it is", 65001, u"C:\\Café", u"C:\\CAFE~1", "C:\\Caf\xC3\xA9\\", ""},
      {__LINE__, "1252: a Chinese folder without 8.3 names", 1252, u"C:\\工具", u"", "", "", &documented::kUnspellableTail},
      {__LINE__, "1252: full-width letters without 8.3 names", 1252, u"C:\\ｔｏｏｌｓ", u"", "", "C:\\tools",
       &documented::kUnspellableTail},
      {__LINE__, "1252: too deep without 8.3 names", 1252, kDeep, u"", "", "", &documented::kTooDeepTail},
      {__LINE__, "65001: too deep without 8.3 names", 65001, kDeep, u"", "", "", &documented::kTooDeepTail},
      {__LINE__, "936: a Korean folder too deep, without 8.3 names", 936, kDeep + u"\\한글", u"", "", "",
       &documented::kUnspellableTail},
  };
}

TEST_F(RunTest, TheLibraryIsRegisteredInAFormTheIdeCanLoad) {
  for (const FolderForm& c : FolderForms()) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    world().ansi_code_page = c.code_page;
    world().module_path_wide = c.exe_folder + u"\\Brontiv.exe";
    if (!c.short_folder.empty()) world().short_paths[c.exe_folder] = c.short_folder;
    AddVersions(world(), {"7.0"});
    if (!c.registered.empty()) world().AddFile(c.registered + "Quillmak7.dll");
    if (!c.decoy.empty()) world().AddFile(c.decoy + "\\Quillmak7.dll");

    EXPECT_EQ(RunProgram(), c.why ? 1 : 0);
    ASSERT_EQ(world().boxes.size(), 1u);
    if (!c.why) {
      EXPECT_EQ(world().Values(ExpertsKey("7.0")), (Values{{"quillmak7", Sz(c.registered + "Quillmak7.dll")}}));
      continue;
    }
    EXPECT_TRUE(world().calls.empty()) << "nothing opened before the report";
    EXPECT_FALSE(world().HasKey(ExpertsKey("7.0")));
    const std::u16string expected = u"Exception Exception in module Brontiv.exe at XXXXXXXX.\r\n" +
                                    Decoded(documented::kFolderHead, "GBK") + c.exe_folder +
                                    Decoded(*c.why, "GBK") + u".\r\n";
    std::u16string shown = TextTheUserReads(world().boxes[0]);
    const size_t at = shown.find(u" at ");
    ASSERT_NE(at, std::u16string::npos);
    shown.replace(at + 4, 8, u"XXXXXXXX");
    EXPECT_EQ(shown, expected) << "the report reads as the user should read it";
  }
}

// A cut path or a path split in the wrong code page names another folder; a library there must
// not be the one registered.
TEST_F(RunTest, TheLibraryBesideTheExeIsRegisteredNotOneInTheFolderAWrongSplitGives) {
  for (const MisleadingExeFolder& place : MisleadingExeFolders()) {
    CASE_TRACE(place, place.what);
    PutExeIn(place);
    AddVersions(world(), {"7.0", "5.0"});
    world().AddFile(place.folder + "Quillmak5.dll");
    world().AddFile(place.wrong_folder + "Quillmak7.dll");
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(world().boxes.size(), 1u);
    EXPECT_FALSE(world().HasKey(ExpertsKey("7.0")));
    EXPECT_EQ(world().Values(ExpertsKey("5.0")), (Values{{"quillmak5", Sz(place.folder + "Quillmak5.dll")}}));
  }
}

// One run at a time: the lock is taken before anything is read and given back only once the
// registry is released, on every way out.
TEST_F(RunTest, ARunHoldsTheLockFromBeforeTheProbeToTheEnd) {
  using Owner = World::MutexOwner;
  struct Case {
    int line;  // where the row stands, for a failure to name
    const char* what;
    std::function<void(World&)> arrange;
    int exit_code;
    size_t boxes_in_the_run;  // boxes shown while the lock was held; a report comes after
  };
  const Case cases[] = {
      {__LINE__, "an install run", [](World& w) { AddVersions(w, {"7.0", "5.0"}); AddLibraries(w, {"Quillmak7", "Quillmak5"}); }, 0, 2},
      {__LINE__, "no IDE: the report", [](World& w) { AddLibraries(w, {"Quillmak7"}); }, 1, 0},
      {__LINE__, "a failing write after a notice",
       [](World& w) {
         AddVersions(w, {"7.0", "5.0"});
         AddLibraries(w, {"Quillmak7", "Quillmak5"});
         w.FailCall("RegSetValueExA", ERROR_ACCESS_DENIED, 2);
       },
       1, 1},
      {__LINE__, "a lock abandoned by a copy that died is taken over",
       [](World& w) {
         w.mutexes[documented::kRunLockName].owner = Owner::Abandoned;
         AddVersions(w, {"7.0"});
         AddLibraries(w, {"Quillmak7"});
       },
       0, 1},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    world().module_path = kExeFolder + "Brontiv.exe";
    c.arrange(world());
    EXPECT_EQ(RunProgram(), c.exit_code);
    ASSERT_EQ(world().mutexes.count(documented::kRunLockName), 1u);
    const World::Mutex& lock = world().mutexes.at(documented::kRunLockName);
    EXPECT_EQ(lock.owner, Owner::None) << "given back";
    EXPECT_EQ(lock.handles, 0);
    EXPECT_EQ(lock.taken_at_call, 0u) << "taken before the first registry or file call";
    EXPECT_EQ(lock.released_at_call, world().calls.size()) << "held until the last call";
    EXPECT_EQ(lock.released_at_box, c.boxes_in_the_run) << "held until the last notice was dismissed";
    EXPECT_EQ(world().bad_handle_closes, 0);
  }
}

// A second copy started while the first runs waits, and then toggles what the first one left.
TEST_F(RunTest, ACopyStartedDuringAnotherRunsOnceTheOtherIsDone) {
  world().ansi_code_page = 936;
  world().module_path = kExeFolder + "Brontiv.exe";
  AddVersions(world(), {"7.0"});
  AddLibraries(world(), {"Quillmak7"});
  world().mutexes[documented::kRunLockName].owner = World::MutexOwner::OtherCopy;
  size_t calls_while_waiting = 1;
  world().on_wait_for_other = [&](World::Mutex& mutex) {
    calls_while_waiting = world().calls.size();
    world().SetString(ExpertsKey("7.0"), "Quillmak7", kExeFolder + "Quillmak7.dll");  // its install run
    mutex.owner = World::MutexOwner::None;
  };
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(calls_while_waiting, 0u) << "nothing read before the other copy was done";
  EXPECT_EQ(world().boxes.size(), 1u);
  EXPECT_EQ(world().boxes[0].text, documented::RemovedText("Quillmak7", "Delphi 7"));
  EXPECT_EQ(world().FindValue(ExpertsKey("7.0"), "Quillmak7"), nullptr);
}

// Another holder of the lock that never lets go (a copy whose notice is hidden behind other windows,
// any program that made the name): after a person's patience the run asks, and waits again on retry;
// cancel, or a quiet run, ends with nothing touched and exit code 1. Never an endless silent wait.
TEST_F(RunTest, ALockHeldTooLongIsAskedAboutNeverWaitedForUnseen) {
  struct Case {
    int line;  // where the row stands, for a failure to name
    const char* what;
    std::vector<std::string> arguments;
    std::map<size_t, int> answers;  // box number -> button
    int released_at_wait;           // the holder lets go during this wait (0: never)
    std::vector<std::string> boxes;
    int exit_code;
    size_t waits;
    bool installed;
  };
  const std::string waiting = documented::kNoticeCaption + "|" + documented::kOtherCopyRunning;
  const Case cases[] = {
      {__LINE__, "cancel", {}, {{1, IDCANCEL}}, 0, {waiting}, 1, 1, false},
      {__LINE__, "retry twice, then the holder lets go", {}, {{1, IDRETRY}, {2, IDRETRY}}, 3, {waiting, waiting, Installed("Quillmak7")}, 0, 3, true},
      {__LINE__, "the holder lets go in time: no box", {}, {}, 1, {Installed("Quillmak7")}, 0, 1, true},
      {__LINE__, "quiet: no box, gives up", {"/quiet"}, {}, 0, {}, 1, 1, false},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    world().ansi_code_page = 936;
    world().module_path = kExeFolder + "Brontiv.exe";
    world().std_output_type = FILE_TYPE_DISK;
    AddVersions(world(), {"7.0"});
    AddLibraries(world(), {"Quillmak7"});
    world().box_answers = c.answers;
    world().mutexes[documented::kRunLockName].owner = World::MutexOwner::OtherCopy;
    int waits = 0;
    world().on_wait_for_other = [&](World::Mutex& mutex) {
      if (++waits == c.released_at_wait) mutex.owner = World::MutexOwner::None;
    };
    EXPECT_EQ(RunProgram(c.arguments), c.exit_code);
    std::vector<std::string> shown;
    for (const auto& box : world().boxes) shown.push_back(box.caption + "|" + box.text);
    EXPECT_EQ(shown, c.boxes);
    if (!c.boxes.empty() && c.boxes[0] == waiting) {
      EXPECT_EQ(world().boxes[0].style, MB_RETRYCANCEL | MB_ICONWARNING);
    }
    EXPECT_EQ(world().wait_timeouts, std::vector<DWORD>(c.waits, documented::kLockPatienceMs));
    EXPECT_EQ(world().FindValue(ExpertsKey("7.0"), "Quillmak7") != nullptr, c.installed);
    if (!c.installed) {
      EXPECT_TRUE(world().calls.empty()) << "nothing touched";
      // Cancelled, the record names the reason; given up quietly, it carries the report's text.
      const std::string reason = Utf8(documented::kStillRunningMessage);
      const std::string record = c.arguments.empty() ? "failed\t" + reason + "\r\n"
                                                     : "failed\tException Exception in module Brontiv.exe at XXXXXXXX. " +
                                                           reason + ".\r\n";
      EXPECT_EQ(MaskedAddress(world().std_output), record);
    }
    EXPECT_EQ(world().mutexes.at(documented::kRunLockName).handles, 0);
    EXPECT_EQ(world().bad_handle_closes, 0);
  }
}

// Without the lock the run would share the registry with another copy unseen: it ends with the
// report instead, before anything is read or written.
TEST_F(RunTest, WithoutTheLockNothingIsTouched) {
  for (const char* api : {"CreateMutexA", "WaitForSingleObject"}) {
    SCOPED_TRACE(api);
    Check({__LINE__, "the lock cannot be had",
           [&](World& w) {
             AddVersions(w, {"7.0"});
             AddLibraries(w, {"Quillmak7"});
             w.FailCall(api, 0);
           },
           {Report("Exception", documented::kNoLockMessage + ".")},
           1,
           {}});
    EXPECT_TRUE(world().calls.empty());
    for (const auto& [name, mutex] : world().mutexes) EXPECT_EQ(mutex.handles, 0) << name;
    EXPECT_EQ(world().bad_handle_closes, 0);
  }
}

// Every row of the decision table, on row 1 of the target table.
TEST_F(RunTest, DecisionTable) {
  struct Case {
    int line;  // where the row stands, for a failure to name
    bool decided, install_mode, registered;
    const char* action;  // "delete", "write" or "none"
    bool install_mode_after;
  };
  const Case cases[] = {
      {__LINE__, false, false, true, "delete", false}, {__LINE__, false, false, false, "write", true},
      {__LINE__, true, false, true, "delete", false},  {__LINE__, true, false, false, "none", false},
      {__LINE__, true, true, true, "none", true},      {__LINE__, true, true, false, "write", true},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, ::testing::Message() << c.decided << c.install_mode << c.registered);
    hostwin::Reset();
    world().AddFile(kExeFolder + "Quillmak7.dll");
    if (c.registered) world().SetString(ExpertsKey("7.0"), "Quillmak7", "D:\\x.dll");
    Setup1::InstallDir = kExeFolder;
    Setup1::RunState state;
    state.Decided = c.decided;
    state.InstallMode = c.install_mode;
    {
      TRegistry accessor;
      Setup1::ToggleExpert(accessor, "Delphi 7", true, "\\7.0", "Quillmak7", state);
    }
    const RegValue* value = world().FindValue(ExpertsKey("7.0"), "Quillmak7");
    const std::string action = c.registered ? (value ? "none" : "delete")
                                            : (value ? "write" : "none");
    EXPECT_EQ(action, c.action);
    EXPECT_EQ(world().boxes.size(), std::string(c.action) == "none" ? 0u : 1u);
    EXPECT_EQ(state.InstallMode, c.install_mode_after);
    EXPECT_TRUE(state.Decided);
    EXPECT_EQ(state.CurrentValue, c.registered ? "D:\\x.dll" : "");
    EXPECT_EQ(state.DllPath, "C:\\Tools\\Quillmak7.dll");
  }
}

}  // namespace
