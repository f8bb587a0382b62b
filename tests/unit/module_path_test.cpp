#include "platform/module_path.h"

#include "platform/exceptions.h"
#include "platform/platform.h"
#include "test_world.h"

namespace {

constexpr LCID kChinesePrc = 0x0804;  // user locales; the code page the paths are in is set apart
constexpr LCID kEnglishUs = 0x0409;
constexpr LCID kJapanese = 0x0411;
constexpr UINT kGbkCodePage = 936;
constexpr UINT kWesternCodePage = 1252;
constexpr UINT kShiftJisCodePage = 932;

LeadByteTable Gbk() {
  LeadByteTable table{};
  for (int b = 0x81; b <= 0xFE; ++b) table[b] = true;
  return table;
}

struct FolderCase {
  const char* what;
  std::string path;
  std::string under_gbk;
  std::string single_byte;
};

// "昞" in GBK is 95 5C: its second byte is a backslash.
const std::string kTrailBackslash = "\x95\x5C";

TEST(FolderWithBackslash, FollowsTheFolderRuleWithAndWithoutDoubleByteCharacters) {
  const FolderCase cases[] = {
      {"plain folder", "C:\\Tools\\Brontiv.exe", "C:\\Tools\\", "C:\\Tools\\"},
      {"drive root keeps its backslash", "C:\\Brontiv.exe", "C:\\\\", "C:\\\\"},
      {"UNC share", "\\\\server\\share\\Brontiv.exe", "\\\\server\\share\\", "\\\\server\\share\\"},
      {"drive without backslash", "C:Brontiv.exe", "C:\\", "C:\\"},
      {"root of the current drive", "\\Brontiv.exe", "\\\\", "\\\\"},
      {"no folder at all", "Brontiv.exe", "\\", "\\"},
      {"folder ending in a double-byte character", "C:\\" + kTrailBackslash + "\\Brontiv.exe",
       "C:\\" + kTrailBackslash + "\\", "C:\\" + kTrailBackslash + "\\\\"},
      {"double-byte character right before the name", "C:\\A\\" + kTrailBackslash + "Brontiv.exe",
       "C:\\A\\", "C:\\A\\\x95\\"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FolderWithBackslash(c.path, Gbk()), c.under_gbk);
    EXPECT_EQ(FolderWithBackslash(c.path, LeadByteTable{}), c.single_byte);
  }
}

TEST(FileNameOf, NeverSplitsADoubleByteCharacter) {
  EXPECT_EQ(FileNameOf("C:\\Tools\\Brontiv.exe", LeadByteTable{}), "Brontiv.exe");
  EXPECT_EQ(FileNameOf("C:\\A\\" + kTrailBackslash + "x.exe", Gbk()), kTrailBackslash + "x.exe");
}

class ModulePathTest : public WorldTest {};

TEST_F(ModulePathTest, LeadBytesComeFromTheSystemCodePage) {
  world().ansi_code_page = kGbkCodePage;
  world().thread_locale = kEnglishUs;
  EXPECT_EQ(SystemCodePageLeadBytes(), Gbk());
  world().ansi_code_page = kWesternCodePage;
  world().thread_locale = kChinesePrc;
  EXPECT_EQ(SystemCodePageLeadBytes(), LeadByteTable{});
  world().ansi_code_page = kGbkCodePage;
  world().FailCall("GetCPInfo", 0);
  EXPECT_EQ(SystemCodePageLeadBytes(), LeadByteTable{}) << "unknown code page: single-byte";
}

// The ANSI module and file functions answer in the system code page, whatever the user locale:
// the folder rule must split by that code page's characters.
TEST_F(ModulePathTest, TheFolderIsSplitInTheSystemCodePageWhateverTheUserLocale) {
  const std::string cafe = "C:\\Caf\xE9";  // é in code page 1252; a GBK lead byte
  struct Case {
    const char* what;
    UINT code_page;
    LCID user_locale;
    std::string exe, folder;
  };
  const Case cases[] = {
      {"936 throughout", kGbkCodePage, kChinesePrc, "D:\\" + kTrailBackslash + "\\Brontiv.exe",
       "D:\\" + kTrailBackslash + "\\"},
      {"936 under an English user locale", kGbkCodePage, kEnglishUs, "D:\\" + kTrailBackslash + "\\Brontiv.exe",
       "D:\\" + kTrailBackslash + "\\"},
      {"1252 throughout: two characters", kWesternCodePage, kEnglishUs, "D:\\" + kTrailBackslash + "\\Brontiv.exe",
       "D:\\" + kTrailBackslash + "\\\\"},
      {"1252 under a Chinese user locale", kWesternCodePage, kChinesePrc, cafe + "\\Brontiv.exe", cafe + "\\"},
      {"the same bytes in 936 name a file at the root", kGbkCodePage, kEnglishUs, cafe + "\\Brontiv.exe",
       "C:\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world().ansi_code_page = c.code_page;
    world().thread_locale = c.user_locale;
    world().module_path = c.exe;
    EXPECT_EQ(ExecutableDirectory(), c.folder);
  }
}

// Code page 932 has two lead-byte ranges, 81-9F and E0-FC; A1-DF are single-byte katakana.
TEST_F(ModulePathTest, CodePage932HasTwoLeadByteRanges) {
  // The user locale and the system's ANSI code page agree, as they do when one setting makes both.
  world().thread_locale = kJapanese;
  world().ansi_code_page = kShiftJisCodePage;
  struct Case {
    const char* what;
    std::string last_char;  // of the folder; each ends in the byte 5C
    std::string folder;
  };
  const Case cases[] = {
      {"表 (95 5C), first range", "\x95\x5C", "D:\\\x95\x5C\\"},
      {"濬 (E0 5C), second range", "\xE0\x5C", "D:\\\xE0\x5C\\"},
      {"犾 (FB 5C), second range", "\xFB\x5C", "D:\\\xFB\x5C\\"},
      {"half-width ｡ (A1) and a backslash: two characters", "\xA1\x5C", "D:\\\xA1\\\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world().module_path = "D:\\" + c.last_char + "\\Brontiv.exe";
    EXPECT_EQ(ExecutableDirectory(), c.folder);
  }
}

TEST_F(ModulePathTest, LongPathsAreNeverCut) {
  using hostwin::CutModulePath;
  for (auto cut : {CutModulePath::WithNul, CutModulePath::WithoutNul, CutModulePath::LikeWine}) {
    SCOPED_TRACE(static_cast<int>(cut));
    for (size_t length : {259u, 260u, 261u, 262u, 521u, 522u, 523u, 600u, 20000u, 32766u}) {
      SCOPED_TRACE(length);
      world().cut_module_path = cut;
      const std::string folder = "C:\\" + std::string(length - 15, 'd');
      world().module_path = folder + "\\Brontiv.exe";
      ASSERT_EQ(world().module_path.size(), length);
      EXPECT_EQ(ModuleFileName(), world().module_path);
      EXPECT_EQ(ExecutableDirectory(), folder + "\\");
    }
  }
}

// Folders of 工具 x 40 (160 bytes each) from byte 3 on: in the second folder a character starts at
// byte 260, the first buffer's last; with one ASCII letter before the last folder's characters, one
// starts at byte 521 of a fourth folder, the second buffer's last.
TEST_F(ModulePathTest, LongDoubleBytePathsAreNeverCut) {
  using hostwin::CutModulePath;
  struct Case {
    const char* what;
    int folders;
    const char* padding;  // before the last folder's characters
  };
  const Case cases[] = {
      {"a character starts at the first buffer's last byte", 2, ""},
      {"a character ends at the first buffer's last byte", 2, "x"},
      {"starts at the first buffer's last byte, ends at the second's", 4, ""},
      {"starts at both buffers' last byte", 4, "x"},
  };
  world().ansi_code_page = kGbkCodePage;
  world().thread_locale = kChinesePrc;
  for (auto cut : {CutModulePath::WithNul, CutModulePath::WithoutNul, CutModulePath::LikeWine}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(cut));
      SCOPED_TRACE(c.what);
      world().cut_module_path = cut;
      std::string folder = "C:";
      for (int i = 1; i <= c.folders; ++i) folder += "\\" + std::string(i == c.folders ? c.padding : "") + Repeat(kTools, 40);
      world().module_path = folder + "\\Brontiv.exe";
      EXPECT_EQ(ModuleFileName(), world().module_path);
      EXPECT_EQ(ExecutableDirectory(), folder + "\\");
    }
  }
}

TEST_F(ModulePathTest, UnknownPathIsAFailure) {
  world().FailCall("GetModuleFileNameA", 0);
  EXPECT_EQ(RaisedMessage([] { ModuleFileName(); }), "Cannot find the program's own path");
  world().module_path = "C:\\" + std::string(40000, 'd') + "\\Brontiv.exe";
  EXPECT_EQ(RaisedMessage([] { ModuleFileName(); }), "Cannot find the program's own path")
      << "longer than any Windows path";
  world().module_path = "C:\\" + std::string(32752, 'd') + "\\Brontiv.exe";
  ASSERT_EQ(world().module_path.size(), 32767u);
  EXPECT_EQ(RaisedMessage([] { ModuleFileName(); }), "Cannot find the program's own path")
      << "fills the largest buffer but its last byte: may be cut";
}

}  // namespace
