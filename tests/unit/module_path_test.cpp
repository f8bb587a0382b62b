#include "platform/module_path.h"

#include "platform/exceptions.h"
#include "test_world.h"

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr UINT kWesternCodePage = 1252;
constexpr UINT kShiftJisCodePage = 932;
constexpr size_t kLibraryName = 13;  // Quillmak7.dll
// The longest path the ANSI file and library functions take: MAX_PATH (260) with its NUL, as
// Microsoft's "Maximum Path Length Limitation" page gives it.
constexpr size_t kLongestLibraryPath = 259;

// "昞" in GBK is 95 5C: its second byte is a backslash.
const std::string kTrailBackslash = "\x95\x5C";

struct FolderCase {
  int line;  // where the row stands, for a failure to name
  const char* what;
  std::u16string path;
  std::u16string folder;
};

TEST(FolderWithBackslash, FollowsTheFolderRule) {
  const FolderCase cases[] = {
      {__LINE__, "plain folder", u"C:\\Tools\\Brontiv.exe", u"C:\\Tools\\"},
      {__LINE__, "drive root keeps its backslash", u"C:\\Brontiv.exe", u"C:\\\\"},
      {__LINE__, "UNC share", u"\\\\server\\share\\Brontiv.exe", u"\\\\server\\share\\"},
      {__LINE__, "drive without backslash", u"C:Brontiv.exe", u"C:\\"},
      {__LINE__, "root of the current drive", u"\\Brontiv.exe", u"\\\\"},
      {__LINE__, "no folder at all", u"Brontiv.exe", u"\\"},
      // 昞 is 95 5C in code page 936: in UTF-16 no part of a character is a separator.
      {__LINE__, "folder ending in a character whose GBK trail byte is 5C", u"C:\\昞\\Brontiv.exe", u"C:\\昞\\"},
      {__LINE__, "that character right before the name", u"C:\\A\\昞Brontiv.exe", u"C:\\A\\"},
  };
  for (const FolderCase& c : cases) {
    CASE_TRACE(c, c.what);
    EXPECT_EQ(FolderWithBackslash(c.path), c.folder);
  }
}

TEST(FileNameOf, TakesThePartAfterTheFolder) {
  EXPECT_EQ(FileNameOf(u"C:\\Tools\\Brontiv.exe"), u"Brontiv.exe");
  EXPECT_EQ(FileNameOf(u"C:\\A\\昞x.exe"), u"昞x.exe");
  EXPECT_EQ(FileNameOf(u"C:Brontiv.exe"), u"Brontiv.exe");
}

class ModulePathTest : public WorldTest {};

// The ANSI module and file functions answer in the system code page, whatever the user locale:
// the folder rule must split by that code page's characters.
TEST_F(ModulePathTest, TheFolderIsSplitInTheSystemCodePageWhateverTheUserLocale) {
  const std::string cafe = "C:\\Caf\xE9";  // é in code page 1252; a GBK lead byte
  struct Case {
    int line;  // where the row stands, for a failure to name
    const char* what;
    UINT code_page;
    std::string exe, folder;
  };
  const Case cases[] = {
      {__LINE__, "936 throughout", kGbkCodePage, "D:\\" + kTrailBackslash + "\\Brontiv.exe",
       "D:\\" + kTrailBackslash + "\\"},
      {__LINE__, "936 under an English user locale", kGbkCodePage, "D:\\" + kTrailBackslash + "\\Brontiv.exe",
       "D:\\" + kTrailBackslash + "\\"},
      {__LINE__, "1252 throughout: two characters", kWesternCodePage, "D:\\" + kTrailBackslash + "\\Brontiv.exe",
       "D:\\" + kTrailBackslash + "\\\\"},
      {__LINE__, "1252 under a Chinese user locale", kWesternCodePage, cafe + "\\Brontiv.exe", cafe + "\\"},
      {__LINE__, "the same bytes in 936 name a file at the root", kGbkCodePage, cafe + "\\Brontiv.exe",
       "C:\\\\"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    world().ansi_code_page = c.code_page;
    world().module_path = c.exe;
    EXPECT_EQ(ExecutableDirectory(kLibraryName), c.folder);
  }
}

// Code page 932 has two lead-byte ranges, 81-9F and E0-FC; A1-DF are single-byte katakana.
TEST_F(ModulePathTest, CodePage932HasTwoLeadByteRanges) {
  world().ansi_code_page = kShiftJisCodePage;
  struct Case {
    int line;  // where the row stands, for a failure to name
    const char* what;
    std::string last_char;  // of the folder; each ends in the byte 5C
    std::string folder;
  };
  const Case cases[] = {
      {__LINE__, "表 (95 5C), first range", "\x95\x5C", "D:\\\x95\x5C\\"},
      {__LINE__, "濬 (E0 5C), second range", "\xE0\x5C", "D:\\\xE0\x5C\\"},
      {__LINE__, "犾 (FB 5C), second range", "\xFB\x5C", "D:\\\xFB\x5C\\"},
      {__LINE__, "half-width ｡ (A1) and a backslash: two characters", "\xA1\x5C", "D:\\\xA1\\\\\\"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    world().module_path = "D:\\" + c.last_char + "\\Brontiv.exe";
    EXPECT_EQ(ExecutableDirectory(kLibraryName), c.folder);
  }
}

// The whole path is read however long it is; a folder too deep for the ANSI functions is taken in its
// 8.3 form, which the stand-in only gives for the folder's true, whole name.
TEST_F(ModulePathTest, LongPathsAreNeverCut) {
  using hostwin::CutModulePath;
  for (auto cut : {CutModulePath::WithNul, CutModulePath::WithoutNul}) {
    SCOPED_TRACE(static_cast<int>(cut));
    for (size_t length : {259u, 260u, 261u, 262u, 521u, 522u, 523u, 600u, 20000u, 32766u}) {
      SCOPED_TRACE(length);
      hostwin::Reset();
      world().cut_module_path = cut;
      const std::string folder = "C:\\" + std::string(length - 15, 'd');
      world().module_path = folder + "\\Brontiv.exe";
      ASSERT_EQ(world().module_path.size(), length);
      const std::u16string wide_folder(folder.begin(), folder.end());
      EXPECT_EQ(ModuleFileName(), wide_folder + u"\\Brontiv.exe");
      world().short_paths[wide_folder] = u"C:\\DDDDDD~1";
      const bool fits = folder.size() + 1 + kLibraryName <= kLongestLibraryPath;
      EXPECT_EQ(ExecutableDirectory(kLibraryName), fits ? folder + "\\" : "C:\\DDDDDD~1\\");
    }
  }
}

// The library's path at the limit of the ANSI functions, and one character past it: the folder as it
// is, then its 8.3 form (or, without one, the report). Each side of the limit, in single and double
// bytes.
TEST_F(ModulePathTest, TheLongestLibraryPathIsTakenAsItIs) {
  struct Case {
    int line;
    UINT code_page;
    std::string unit;  // one character of the folder's name, in that code page
    std::u16string wide_unit;
    size_t library_path;  // characters, the folder's backslash and the library's name included
    bool as_it_is;
  };
  const Case cases[] = {
      {__LINE__, kWesternCodePage, "d", u"d", kLongestLibraryPath, true},
      {__LINE__, kWesternCodePage, "d", u"d", kLongestLibraryPath + 1, false},
      {__LINE__, kGbkCodePage, kTools.substr(0, 2), u"工", kLongestLibraryPath, true},
      {__LINE__, kGbkCodePage, kTools.substr(0, 2), u"工", kLongestLibraryPath + 1, false},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.library_path);
    hostwin::Reset();
    world().ansi_code_page = c.code_page;
    // C:\ + name + \Quillmak7.dll
    const size_t name_length = c.library_path - 3 - 1 - kLibraryName;
    std::string folder = "C:\\";
    std::u16string wide_folder = u"C:\\";
    for (size_t i = 0; i < name_length; ++i) folder += c.unit, wide_folder += c.wide_unit;
    world().module_path_wide = wide_folder + u"\\Brontiv.exe";
    world().short_paths[wide_folder] = u"C:\\DDDDDD~1";
    EXPECT_EQ(ExecutableDirectory(kLibraryName), c.as_it_is ? folder + "\\" : "C:\\DDDDDD~1\\");
    world().short_paths.clear();
    if (c.as_it_is) {
      EXPECT_EQ(ExecutableDirectory(kLibraryName), folder + "\\");
    } else {
      EXPECT_NE(RaisedMessage([] { ExecutableDirectory(kLibraryName); }).find("259"), std::string::npos);
    }
  }
}

// Folders of 工具 x 40 (80 characters): two of them fit the ANSI functions as they are, four need
// the 8.3 form.
TEST_F(ModulePathTest, LongDoubleBytePathsAreNeverCut) {
  world().ansi_code_page = kGbkCodePage;
  for (int folders : {2, 4}) {
    SCOPED_TRACE(folders);
    std::string folder = "C:";
    std::u16string wide_folder = u"C:";
    for (int i = 1; i <= folders; ++i) {
      folder += "\\" + Repeat(kTools, 40);
      wide_folder += u"\\";
      for (int j = 0; j < 40; ++j) wide_folder += u"工具";
    }
    world().module_path = folder + "\\Brontiv.exe";
    world().short_paths[wide_folder] = u"C:\\A~1\\B~1";
    EXPECT_EQ(ModuleFileName(), wide_folder + u"\\Brontiv.exe");
    EXPECT_EQ(ExecutableDirectory(kLibraryName), folders == 2 ? folder + "\\" : "C:\\A~1\\B~1\\");
  }
}

TEST_F(ModulePathTest, UnknownPathIsAFailure) {
  world().FailCall("GetModuleFileNameW", 0);
  EXPECT_EQ(RaisedMessage([] { ModuleFileName(); }), "Cannot find the program's own path");
  world().module_path = "C:\\" + std::string(40000, 'd') + "\\Brontiv.exe";
  EXPECT_EQ(RaisedMessage([] { ModuleFileName(); }), "Cannot find the program's own path")
      << "longer than any Windows path";
  world().module_path = "C:\\" + std::string(32752, 'd') + "\\Brontiv.exe";
  ASSERT_EQ(world().module_path.size(), 32767u);
  EXPECT_EQ(RaisedMessage([] { ModuleFileName(); }), "Cannot find the program's own path")
      << "fills the largest buffer but its last character: may be cut";
}

}  // namespace
