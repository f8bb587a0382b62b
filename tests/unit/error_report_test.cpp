#include "platform/error_report.h"

#include <cstdint>
#include <functional>
#include <map>
#include <regex>
#include <utility>

#include "main/program.h"
#include "test_world.h"

namespace {

// A module name as the system's ANSI functions spell it.
ScreenText AnsiName(const char* name) { return ScreenText(name, CodePage::SystemAnsi); }

TEST(UnhandledErrorText, ClassModuleOffsetMessageAndFullStop) {
  struct Case {
    int line;  // where the row stands, for a failure to name
    std::string message;
    std::string second_line;
  };
  const Case cases[] = {
      {__LINE__, "Failed to set data for 'Quillmak7'", "Failed to set data for 'Quillmak7'."},
      {__LINE__, "Ends in a full stop.", "Ends in a full stop."},
      {__LINE__, "", ""},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.message);
    EXPECT_EQ(UnhandledErrorText(ERegistryException(c.message), AnsiName("Brontiv.exe"), 0x1A2B).Bytes(),
              "Exception ERegistryException in module Brontiv.exe at 00001A2B.\r\n" + c.second_line +
                  "\r\n");
  }
  EXPECT_EQ(UnhandledErrorText(Exception("x"), AnsiName("a.exe"), 0xFFFFFFFF).Bytes(),
            "Exception Exception in module a.exe at FFFFFFFF.\r\nx.\r\n");
}

// The module name comes from the system's ANSI functions; the rest is the program's own GBK.
TEST(UnhandledErrorText, TheModuleNameIsInTheSystemCodePage) {
  const ScreenText text = UnhandledErrorText(ERegistryException("m"), AnsiName("Brontiv.exe"), 0x10);
  ASSERT_EQ(text.Pieces().size(), 3u);
  EXPECT_EQ(text.Pieces()[0].code_page, CodePage::Chinese);
  EXPECT_EQ(text.Pieces()[1].bytes, "Brontiv.exe");
  EXPECT_EQ(text.Pieces()[1].code_page, CodePage::SystemAnsi);
  EXPECT_EQ(text.Pieces()[2].code_page, CodePage::Chinese);
}

class ReportTest : public WorldTest {};

TEST_F(ReportTest, ShownWhenTheSystemFilterLeavesItToUs) {
  for (LONG answer : {EXCEPTION_EXECUTE_HANDLER, EXCEPTION_CONTINUE_EXECUTION}) {
    SCOPED_TRACE(answer);
    hostwin::Reset();
    world().ansi_code_page = 936;
    world().module_path = "C:\\Some Folder\\Brontiv.exe";
    world().unhandled_filter_result = answer;
    EXPECT_EQ(ReportUnhandledException(ERegistryException("No IDE")), 1);
    ASSERT_EQ(world().filtered_exception_codes.size(), 1u);
    ASSERT_EQ(world().boxes.size(), 1u);
    const auto& box = world().boxes[0];
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.style, 0x2010u) << "task-modal, error icon";
    EXPECT_TRUE(std::regex_match(box.text, std::regex("Exception ERegistryException in module "
                                                      "Brontiv\\.exe at [0-9A-F]{8}\\.\r\nNo IDE\\.\r\n")))
        << box.text;
  }
}

// The module's name comes from its whole path, split in the code page the path is written in.
TEST_F(ReportTest, NamesTheModuleFromItsWholePath) {
  for (const MisleadingExeFolder& place : MisleadingExeFolders()) {
    CASE_TRACE(place, place.what);
    PutExeIn(place);
    ReportUnhandledException(ERegistryException("No IDE"));
    ASSERT_EQ(world().boxes.size(), 1u);
    const auto& box = world().boxes[0];
    // Off code page 936 the report goes out through MessageBoxW.
    if (box.wide)
      EXPECT_EQ(box.wide_text.rfind(u"Exception ERegistryException in module Brontiv.exe at ", 0), 0u);
    else
      EXPECT_EQ(box.text.rfind("Exception ERegistryException in module Brontiv.exe at ", 0), 0u) << box.text;
    EXPECT_EQ(box.wide, place.code_page != 936);
  }
}

// A module name the system's code page cannot spell reads as the user sees it, through MessageBoxW,
// even on code page 936; one it can spell goes out as the system's own bytes.
TEST_F(ReportTest, NamesTheModuleAsTheUserSeesIt) {
  struct Case {
    int line;  // where the row stands, for a failure to name
    UINT code_page;
    std::u16string exe;
    bool wide;
  };
  const Case cases[] = {
      {__LINE__, 1252, u"한글.exe", true}, {__LINE__, 936, u"한글.exe", true}, {__LINE__, 932, u"Brontivé.exe", true}, {__LINE__, 936, u"工具.exe", false},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.code_page);
    hostwin::Reset();
    world().ansi_code_page = c.code_page;
    world().module_path_wide = u"C:\\Tools\\" + c.exe;
    ReportUnhandledException(ERegistryException("No IDE"));
    ASSERT_EQ(world().boxes.size(), 1u);
    EXPECT_EQ(world().boxes[0].wide, c.wide);
    EXPECT_EQ(TextTheUserReads(world().boxes[0]).rfind(u"Exception ERegistryException in module " + c.exe + u" at ", 0), 0u);
  }
}

TEST_F(ReportTest, LeftToTheSystemWhenTheFilterDeclines) {
  world().being_debugged = true;
  try {
    ReportUnhandledException(ERegistryException("No IDE"));
    FAIL() << "the process should have ended";
  } catch (const hostwin::ProcessCrash& crash) {
    EXPECT_EQ(crash.flags, EXCEPTION_NONCONTINUABLE);
    // An application's own code (severity "error" and the customer bit: E in the top digit), so
    // the system never takes it for one of its own; the filter was offered the same code.
    EXPECT_EQ(crash.code & 0xF0000000u, 0xE0000000u) << std::hex << crash.code;
    EXPECT_EQ(world().filtered_exception_codes, std::vector<DWORD>{crash.code});
  }
  EXPECT_TRUE(world().boxes.empty());
}

// GNU ld's names for where the executable starts (the stand-in's module handle) and its code ends.
extern "C" char __executable_start;
extern "C" char __etext;

// The report's address, read back from its text.
std::uint32_t ReportedOffset(const std::string& text) {
  std::smatch found;
  if (!std::regex_search(text, found, std::regex(" at ([0-9A-F]{8})\\.\r\n"))) return 0;
  return static_cast<std::uint32_t>(std::stoul(found[1], nullptr, 16));
}

// Whole runs failing at different places: each report points at its own raise site, inside the
// executable's code, and the same site gives the same address every time.
TEST_F(ReportTest, EachRaiseSiteHasItsOwnAddressInTheCode) {
  const auto seven = [](hostwin::World& w) {
    w.AddKey(VersionKey("7.0"));
    w.AddFile("C:\\Tools\\Quillmak7.dll");
  };
  const std::pair<const char*, std::function<void(hostwin::World&)>> failures[] = {
      {"no IDE", [](hostwin::World&) {}},
      {"no module path", [](hostwin::World& w) { w.FailCall("GetModuleFileNameW", 0); }},
      {"Experts key not created", [&](hostwin::World& w) { seven(w); w.FailCall("RegCreateKeyExA"); }},
      {"value not written", [&](hostwin::World& w) { seven(w); w.FailCall("RegSetValueExA"); }},
      {"data not read",
       [&](hostwin::World& w) {
         seven(w);
         w.SetString(ExpertsKey("7.0"), "Quillmak7", "x");
         w.FailCall("RegQueryValueExA", ERROR_ACCESS_DENIED, 2);
       }},
      {"data of another type",
       [&](hostwin::World& w) {
         seven(w);
         w.SetValue(ExpertsKey("7.0"), "Quillmak7", REG_DWORD, "1234");
       }},
      {"value not deleted",
       [&](hostwin::World& w) {
         seven(w);
         w.SetString(ExpertsKey("7.0"), "Quillmak7", "x");
         w.FailCall("RegDeleteValueA");
       }},
  };
  const auto code_size = static_cast<std::uint32_t>(&__etext - &__executable_start);
  const auto offset_of = [](const std::function<void(hostwin::World&)>& arrange) {
    hostwin::Reset();
    hostwin::TheWorld().ansi_code_page = 936;  // the report's bytes go out as they are
    arrange(hostwin::TheWorld());
    EXPECT_EQ(RunProgram(), 1);
    const auto& boxes = hostwin::TheWorld().boxes;
    return boxes.empty() ? 0 : ReportedOffset(boxes.back().text);
  };
  std::map<std::uint32_t, std::string> sites;
  for (const auto& [what, arrange] : failures) {
    SCOPED_TRACE(what);
    const std::uint32_t offset = offset_of(arrange);
    EXPECT_GT(offset, 0u);
    EXPECT_LT(offset, code_size) << "inside the executable's code";
    EXPECT_TRUE(sites.emplace(offset, what).second) << "the same address as " << sites[offset];
    EXPECT_EQ(offset_of(arrange), offset) << "the same site, the same address";
  }
}

}  // namespace
