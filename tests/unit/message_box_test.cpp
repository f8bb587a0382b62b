// The boxes on systems of every ANSI code page: the GBK bytes unchanged where the code page is 936,
// the same text in UTF-16 elsewhere, and the bytes again where the system cannot convert 936.
#include "main/program.h"
#include "platform/error_report.h"
#include "platform/message_box.h"
#include "setup1/notices.h"
#include "documented.h"
#include "test_world.h"

namespace {

// The texts as documented readings; their bytes are held to the documented ones in notices_test
// and run_test.
const std::u16string kNoticeCaption = u"安装Delphi源码排列";
const std::u16string kInstalledQuillmak7 =
    u"Quillmak7已成功地安装到Delphi 7\r可在Delphi 7的 \"Tools\" 菜单下可找到运行行菜单\r再次运行 Brontiv.exe "
    u"可以反安装这个程序";
const std::u16string kRemovedQuillmak5 = u"Quillmak5 已从 Delphi 5 删除！";
const std::u16string kNoIdeLine = u"Delphi 2, 3, 4, 5, 6 , 7 都没装呀！.";

const std::string kRemovedQuillmak5Bytes = documented::RemovedText("Quillmak5", "Delphi 5");

class CodePageTest : public WorldTest {};

TEST_F(CodePageTest, NoticesReadAsChineseOnEveryCodePage) {
  for (UINT code_page : {932u, 1252u, 949u, 950u}) {
    SCOPED_TRACE(code_page);
    hostwin::Reset();
    world().ansi_code_page = code_page;
    Setup1::ShowInstalledNotice("Quillmak7", "Delphi 7");
    Setup1::ShowNotice(Setup1::RemovalNotice("Quillmak5", "Delphi 5"));
    ASSERT_EQ(world().boxes.size(), 2u);
    for (const auto& box : world().boxes) {
      EXPECT_TRUE(box.wide);
      EXPECT_EQ(box.wide_caption, kNoticeCaption);
      EXPECT_EQ(box.style, MB_OK);
    }
    EXPECT_EQ(world().boxes[0].wide_text, kInstalledQuillmak7) << "lone CRs, the doubled 行 and all";
    EXPECT_EQ(world().boxes[1].wide_text, kRemovedQuillmak5);
  }
}

TEST_F(CodePageTest, OnCodePage936TheBytesGoOutUnchanged) {
  world().ansi_code_page = 936;
  Setup1::ShowNotice(Setup1::RemovalNotice("Quillmak5", "Delphi 5"));
  ASSERT_EQ(world().boxes.size(), 1u);
  EXPECT_FALSE(world().boxes[0].wide);
  EXPECT_EQ(world().boxes[0].caption, documented::kNoticeCaption);
  EXPECT_EQ(world().boxes[0].text, kRemovedQuillmak5Bytes);
}

// A renamed exe: its name is in the system's code page, the rest of the report in GBK.
TEST_F(CodePageTest, TheReportNamesTheModuleFromTheSystemCodePage) {
  struct Case {
    int line;  // where the row stands, for a failure to name
    UINT code_page;
    std::string exe_name;
    std::u16string reads;
  };
  const Case cases[] = {
      {__LINE__, 1252, Bytes("42 72 6F 6E 74 69 76 E9") + ".exe", u"Brontivé.exe"},
      {__LINE__, 932, Bytes("83 75 83 8D 83 93") + ".exe", u"ブロン.exe"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.code_page);
    hostwin::Reset();
    world().ansi_code_page = c.code_page;
    world().module_path = "C:\\Tools\\" + c.exe_name;
    EXPECT_EQ(RunProgram(), 1) << "no IDE";
    ASSERT_EQ(world().boxes.size(), 1u);
    const auto& box = world().boxes[0];
    ASSERT_TRUE(box.wide);
    EXPECT_EQ(box.wide_caption, u"Application Error");
    EXPECT_EQ(box.style, 0x2010u);
    const std::u16string head = u"Exception ERegistryException in module " + c.reads + u" at ";
    const std::u16string tail = u".\r\n" + kNoIdeLine + u"\r\n";
    ASSERT_EQ(box.wide_text.size(), head.size() + 8 + tail.size()) << "eight digits of raise address";
    EXPECT_EQ(box.wide_text.substr(0, head.size()), head);
    EXPECT_EQ(box.wide_text.substr(head.size() + 8), tail);
  }
}

// Where the system lacks code page 936 (Windows 2000 and XP without East Asian support), the program's
// own texts still reach MessageBoxW, converted without the system's help.
TEST_F(CodePageTest, WithoutCodePage936TheProgramsOwnTextsStillReadRight) {
  world().ansi_code_page = 1252;
  world().missing_code_pages = {936};
  Setup1::ShowNotice(Setup1::RemovalNotice("Quillmak5", "Delphi 5"));
  ReportUnhandledException(ERegistryException(documented::kNoIdeMessage));
  ASSERT_EQ(world().boxes.size(), 2u);
  EXPECT_TRUE(world().boxes[0].wide);
  EXPECT_EQ(world().boxes[0].wide_caption, Decoded(documented::kNoticeCaption, "GBK"));
  EXPECT_EQ(world().boxes[0].wide_text, Decoded(kRemovedQuillmak5Bytes, "GBK"));
  EXPECT_TRUE(world().boxes[1].wide);
  const std::u16string text = world().boxes[1].wide_text;
  EXPECT_EQ(text.substr(text.find(u".\r\n") + 3), Decoded(documented::kNoIdeMessage + ".\r\n", "GBK"));
}

// A piece the system cannot convert that is not the program's own (the module's name, in the system's
// code page): the bytes go to MessageBoxA, as the system would show them.
TEST_F(CodePageTest, WhereTheSystemCannotConvertANameTheBytesGoOutAsBefore) {
  world().ansi_code_page = 1252;
  world().FailCall("MultiByteToWideChar", 0, 3);  // the report's third conversion call: the module's name
  ReportUnhandledException(ERegistryException("Failed to set data for 'Quillmak7'"));
  ASSERT_EQ(world().boxes.size(), 1u);
  EXPECT_FALSE(world().boxes[0].wide);
  EXPECT_EQ(world().boxes[0].caption, "Application Error");
  EXPECT_EQ(world().boxes[0].style, 0x2010u);
}

TEST(ScreenText, PiecesOfOneCodePageJoinAndEmptyOnesAreDropped) {
  ScreenText text;
  text.Add("a", CodePage::Chinese).Add("", CodePage::SystemAnsi).Add("b", CodePage::Chinese)
      .Add("c", CodePage::SystemAnsi);
  ASSERT_EQ(text.Pieces().size(), 2u);
  EXPECT_EQ(text.Pieces()[0].bytes, "ab");
  EXPECT_EQ(text.Pieces()[1].bytes, "c");
  EXPECT_EQ(text.Bytes(), "abc");
}

// The stand-in's conversion, on the rules the platform code relies on.
TEST_F(CodePageTest, StandInConvertsAsWindowsDoes) {
  world().ansi_code_page = 932;
  const std::string katakana = Bytes("83 75 83 8D");  // ブロ
  char16_t wide[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, katakana.data(), 4, nullptr, 0), 2) << "length only";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, katakana.data(), 4, wide, 1), 0) << "buffer too small";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, katakana.data(), 4, wide, 8), 2);
  EXPECT_EQ(std::u16string(wide, 2), u"ブロ");
  EXPECT_EQ(MultiByteToWideChar(936, 0, katakana.data(), 0, wide, 8), 0) << "no bytes is an error";
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x83", 1, wide, 8), 0) << "a lone lead byte";
  EXPECT_EQ(MultiByteToWideChar(437, 0, "a", 1, wide, 8), 0) << "a code page the stand-in lacks";
}

}  // namespace
