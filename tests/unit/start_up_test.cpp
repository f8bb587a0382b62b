// What a start does before its run: the library search kept to the system folder, the program's own
// failure kept for its report, in that order and before the lock or any box.
#include <algorithm>

#include "documented.h"
#include "main/program.h"
#include "platform/error_report.h"

namespace {

using hostwin::World;

constexpr DWORD kSystemFolderOnly = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
const std::string kSystemFolder = "C:\\WINDOWS\\system32";

class StartUpTest : public WorldTest {};

size_t PositionOf(const std::vector<std::string>& sequence, const std::string& act) {
  return static_cast<size_t>(std::find(sequence.begin(), sequence.end(), act) - sequence.begin());
}

// Libraries named like the ones a message box loads, planted beside the exe and in the current
// folder: none may be what a later load by bare name gets, on any system the exe runs on.
TEST_F(StartUpTest, NoLibraryComesFromTheExeFolderOrTheCurrentFolder) {
  struct Case {
    int line;  // where the row stands, for a failure to name
    const char* system;
    bool has_set_default, set_default_works, has_set_dll_directory;
    std::vector<std::string> first_acts;  // before the failure filter
  };
  const Case cases[] = {
      {__LINE__, "Windows 8 and later, or 7 with KB2533623", true, true, true, {"SetDefaultDllDirectories"}},
      {__LINE__, "a SetDefaultDllDirectories that fails", true, false, true,
       {"SetDefaultDllDirectories", "SetDllDirectoryW", "LoadLibraryA", "LoadLibraryA"}},
      {__LINE__, "XP SP1 to 7 without the update", false, false, true, {"SetDllDirectoryW", "LoadLibraryA", "LoadLibraryA"}},
      {__LINE__, "Windows 2000", false, false, false, {"LoadLibraryA", "LoadLibraryA"}},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.system);
    hostwin::Reset();
    world().has_set_default_dll_directories = c.has_set_default;
    world().has_set_dll_directory = c.has_set_dll_directory;
    if (!c.set_default_works) world().FailCall("SetDefaultDllDirectories", ERROR_INVALID_PARAMETER);
    world().module_path = "C:\\Downloads\\Brontiv.exe";
    world().current_folder = "C:\\Work\\";
    for (const char* planted : {"C:\\Downloads\\uxtheme.dll", "C:\\Downloads\\dwmapi.dll", "C:\\Work\\uxtheme.dll",
                                "C:\\Work\\dwmapi.dll"})
      world().AddFile(planted);
    world().AddKey(VersionKey("7.0"));
    world().AddFile("C:\\Downloads\\Quillmak7.dll");

    EXPECT_EQ(RunProgram(), 0);
    std::vector<std::string> first_acts(world().sequence.begin(),
                                        world().sequence.begin() + static_cast<long>(c.first_acts.size()));
    EXPECT_EQ(first_acts, c.first_acts);
    EXPECT_LT(PositionOf(world().sequence, "SetUnhandledExceptionFilter"), PositionOf(world().sequence, "CreateMutexA"));
    EXPECT_LT(PositionOf(world().sequence, "CreateMutexA"), PositionOf(world().sequence, "MessageBox"));
    EXPECT_EQ(world().default_dll_directories, c.has_set_default && c.set_default_works ? kSystemFolderOnly : 0u);

    // What a message box of the run, or anything after it, gets by bare name.
    for (const char* name : {"uxtheme.dll", "dwmapi.dll"}) {
      SCOPED_TRACE(name);
      LoadLibraryA(name);
      EXPECT_EQ(world().loaded_libraries.back(), kSystemFolder + "\\" + name);
    }
  }
}

// The failure filter answers "handle it" for the program's own failure alone; every other
// exception goes to the filter that was there before (the run-time's own), as before.
TEST_F(StartUpTest, TheProgramsFilterKeepsOnlyItsOwnFailure) {
  static int earlier_calls;
  earlier_calls = 0;
  const LPTOP_LEVEL_EXCEPTION_FILTER earlier = [](EXCEPTION_POINTERS*) -> LONG {
    ++earlier_calls;
    return EXCEPTION_CONTINUE_EXECUTION;
  };
  SetUnhandledExceptionFilter(earlier);
  LeaveOwnFailuresToTheReport();
  LeaveOwnFailuresToTheReport();  // a second start-up in one process must not chain to itself
  struct Case {
    int line;  // where the row stands, for a failure to name
    DWORD code;
    LONG answer;
    int earlier_calls;
  };
  const Case cases[] = {
      {__LINE__, 0xE0425256, EXCEPTION_EXECUTE_HANDLER, 0},     // ours: "BRV" with severity "error"
      {__LINE__, 0xC0000005, EXCEPTION_CONTINUE_EXECUTION, 1},  // an access violation
      {__LINE__, 0xE06D7363, EXCEPTION_CONTINUE_EXECUTION, 1},  // a C++ exception of someone else's
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, ::testing::Message() << std::hex << c.code);
    earlier_calls = 0;
    EXCEPTION_RECORD record{};
    record.ExceptionCode = c.code;
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    EXPECT_EQ(UnhandledExceptionFilter(&pointers), c.answer);
    EXPECT_EQ(earlier_calls, c.earlier_calls);
  }
}

// A registered post-mortem debugger (Dr. Watson, winedbg --auto, a just-in-time debugger) would
// take the everyday failure, no Delphi at all, for a crash: the report comes all the same. A
// debugger already attached still gets it, and the report stays away.
TEST_F(StartUpTest, TheReportShowsWhateverPostMortemDebuggerIsRegistered) {
  struct Case {
    int line;  // where the row stands, for a failure to name
    const char* what;
    bool debugged;
    bool report;
  };
  const Case cases[] = {
      {__LINE__, "a post-mortem debugger registered", false, true},
      {__LINE__, "a debugger attached", true, false},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    world().ansi_code_page = 936;
    world().unhandled_filter_result = EXCEPTION_CONTINUE_SEARCH;  // the system's own handling would take it
    world().being_debugged = c.debugged;
    world().AddFile("C:\\Tools\\Quillmak7.dll");
    int exit_code = -1;
    try {
      exit_code = RunProgram();
    } catch (const hostwin::ProcessCrash& crash) {
      exit_code = static_cast<int>(crash.code);
    }
    EXPECT_EQ(exit_code, c.report ? 1 : static_cast<int>(0xE0425256));
    ASSERT_EQ(world().boxes.size(), c.report ? 1u : 0u);
    if (c.report) {
      EXPECT_NE(world().boxes[0].text.find(documented::kNoIdeMessage), std::string::npos);
    }
  }
}

}  // namespace
