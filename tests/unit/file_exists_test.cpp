#include "platform/file_exists.h"
#include "test_world.h"

namespace {

using hostwin::DosTimeAfter2107;
using hostwin::MakeFileTime;

const std::string kPath = "C:\\Tools\\Quillmak7.dll";

// `time` moved by `ticks` (100 ns each).
FILETIME Shifted(FILETIME time, long long ticks) {
  const unsigned long long moved =
      ((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime) + ticks;
  return FILETIME{static_cast<DWORD>(moved), static_cast<DWORD>(moved >> 32)};
}

struct ExistsCase {
  int line;  // where the row stands, for a failure to name
  const char* what;
  FILETIME written;            // UTC
  LONG bias_minutes;           // UTC = local + bias
  DosTimeAfter2107 dos_after;  // Windows refuses, Wine wraps around
  bool expected;
};

class FileExistsTest : public WorldTest {};

TEST_F(FileExistsTest, LastWriteTimeMustBeADosTimeInLocalTime) {
  const ExistsCase cases[] = {
      {__LINE__, "ordinary file", MakeFileTime(2003, 5, 1), 0, DosTimeAfter2107::Fails, true},
      {__LINE__, "before 1980", MakeFileTime(1979, 6, 1), 0, DosTimeAfter2107::Fails, false},
      {__LINE__, "after 2107", MakeFileTime(2110, 6, 1), 0, DosTimeAfter2107::Fails, false},
      {__LINE__, "after 2107 where the conversion wraps", MakeFileTime(2110, 6, 1), 0, DosTimeAfter2107::Wraps,
       false},
      {__LINE__, "last second of 2107", MakeFileTime(2107, 12, 31, 23, 59, 59), 0, DosTimeAfter2107::Wraps, true},
      {__LINE__, "first second of 1980", MakeFileTime(1980, 1, 1, 0, 0, 0), 0, DosTimeAfter2107::Fails, true},
      {__LINE__, "1980 in UTC, still 1979 at UTC-5", MakeFileTime(1980, 1, 1, 3), 300, DosTimeAfter2107::Fails,
       false},
      {__LINE__, "1979 in UTC, already 1980 at UTC+8", MakeFileTime(1979, 12, 31, 20), -480,
       DosTimeAfter2107::Fails, true},
      {__LINE__, "2107 in UTC, already 2108 at UTC+8", MakeFileTime(2107, 12, 31, 20), -480,
       DosTimeAfter2107::Wraps, false},
      // The exact bounds, to the tick, in local time.
      {__LINE__, "first tick of 1980", MakeFileTime(1980, 1, 1, 0, 0, 0), 0, DosTimeAfter2107::Fails, true},
      {__LINE__, "last tick of 1979", Shifted(MakeFileTime(1980, 1, 1, 0, 0, 0), -1), 0, DosTimeAfter2107::Fails,
       false},
      {__LINE__, "last tick of 2107", Shifted(MakeFileTime(2108, 1, 1, 0, 0, 0), -1), 0, DosTimeAfter2107::Wraps, true},
      {__LINE__, "first tick of 2108 where the conversion wraps", MakeFileTime(2108, 1, 1, 0, 0, 0), 0,
       DosTimeAfter2107::Wraps, false},
      {__LINE__, "first tick of 2108 where the conversion fails", MakeFileTime(2108, 1, 1, 0, 0, 0), 0,
       DosTimeAfter2107::Fails, false},
      {__LINE__, "first tick of 1980 at UTC+8", MakeFileTime(1979, 12, 31, 16, 0, 0), -480, DosTimeAfter2107::Fails,
       true},
      {__LINE__, "last tick of 1979 at UTC+8", Shifted(MakeFileTime(1979, 12, 31, 16, 0, 0), -1), -480,
       DosTimeAfter2107::Fails, false},
      {__LINE__, "last tick of 2107 at UTC-5", Shifted(MakeFileTime(2108, 1, 1, 5, 0, 0), -1), 300,
       DosTimeAfter2107::Wraps, true},
      {__LINE__, "first tick of 2108 at UTC-5", MakeFileTime(2108, 1, 1, 5, 0, 0), 300, DosTimeAfter2107::Wraps,
       false},
  };
  for (const ExistsCase& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    world().AddFile(kPath, c.written);
    world().time_zone_bias_minutes = c.bias_minutes;
    world().dos_time_after_2107 = c.dos_after;
    EXPECT_EQ(FileExists(kPath), c.expected);
    EXPECT_EQ(world().OpenFindCount(), 0) << "the search is closed again";
  }
}

TEST_F(FileExistsTest, FoldersAndMissingFilesDoNotCount) {
  world().AddDirectory(kPath);
  EXPECT_FALSE(FileExists(kPath));
  EXPECT_FALSE(FileExists("C:\\Tools\\Quillmak6.dll"));
  world().AddFile("C:\\Tools\\Quillmak5.dll");
  world().FailCall("FileTimeToLocalFileTime", 0);
  EXPECT_FALSE(FileExists("C:\\Tools\\Quillmak5.dll"));
  EXPECT_EQ(world().OpenFindCount(), 0);
}

// The stand-in matches paths as Wine does (measured): by characters of the system code page.
TEST_F(FileExistsTest, PathsAreMatchedByCharactersOfTheSystemCodePage) {
  const std::string gong = Bytes("B9 A4"), ju = Bytes("BE DF");  // 工, 具
  // 260 characters: 490 bytes in code page 936.
  const std::string gbk_folder = "C:\\" + Repeat(gong, 80) + "\\" + Repeat(ju, 80) + "\\" + Repeat(gong, 70);
  const std::string gbk_260 = gbk_folder + std::string(21, 'x') + ".dll";
  const std::string gbk_261 = gbk_folder + std::string(22, 'x') + ".dll";
  const std::string ascii_folder = "C:\\" + std::string(200, 'a') + "\\";
  const std::string ascii_260 = ascii_folder + std::string(52, 'b') + ".dll";
  const std::string ascii_261 = ascii_folder + std::string(53, 'b') + ".dll";
  const std::string upper_a = "C:\\" + Bytes("81 61") + "\\Quillmak7.dll";  // 乤 in code page 936
  const std::string upper_b = "C:\\" + Bytes("81 41") + "\\Quillmak7.dll";  // 丄
  struct Case {
    int line;  // where the row stands, for a failure to name
    const char* what;
    UINT code_page;
    std::string added, asked;
    bool found;
  };
  const Case cases[] = {
      {__LINE__, "260 single-byte characters", 1252, ascii_260, ascii_260, true},
      {__LINE__, "261 single-byte characters", 1252, ascii_261, ascii_261, false},
      {__LINE__, "260 characters in 490 bytes", 936, gbk_260, gbk_260, true},
      {__LINE__, "261 characters in 491 bytes", 936, gbk_261, gbk_261, false},
      {__LINE__, "the same 490 bytes in a single-byte code page", 1252, gbk_260, gbk_260, false},
      {__LINE__, "ASCII letters fold", 936, upper_a, "c:\\" + Bytes("81 61") + "\\QUILLMAK7.DLL", true},
      {__LINE__, "a trail byte never folds", 936, upper_a, upper_b, false},
      {__LINE__, "but the same bytes are two letters in code page 1252", 1252, upper_a, upper_b, true},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    world().ansi_code_page = c.code_page;
    world().AddFile(c.added);
    EXPECT_EQ(FileExists(c.asked), c.found);
  }
}

}  // namespace
