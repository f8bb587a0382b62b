#include "platform/platform.h"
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
  const char* what;
  FILETIME written;            // UTC
  LONG bias_minutes;           // UTC = local + bias
  DosTimeAfter2107 dos_after;  // Windows refuses, Wine wraps around
  bool expected;
};

class FileExistsTest : public WorldTest {};

TEST_F(FileExistsTest, LastWriteTimeMustBeADosTimeInLocalTime) {
  const ExistsCase cases[] = {
      {"ordinary file", MakeFileTime(2003, 5, 1), 0, DosTimeAfter2107::Fails, true},
      {"before 1980", MakeFileTime(1979, 6, 1), 0, DosTimeAfter2107::Fails, false},
      {"after 2107", MakeFileTime(2110, 6, 1), 0, DosTimeAfter2107::Fails, false},
      {"after 2107 where the conversion wraps", MakeFileTime(2110, 6, 1), 0, DosTimeAfter2107::Wraps,
       false},
      {"last second of 2107", MakeFileTime(2107, 12, 31, 23, 59, 59), 0, DosTimeAfter2107::Wraps, true},
      {"first second of 1980", MakeFileTime(1980, 1, 1, 0, 0, 0), 0, DosTimeAfter2107::Fails, true},
      {"1980 in UTC, still 1979 at UTC-5", MakeFileTime(1980, 1, 1, 3), 300, DosTimeAfter2107::Fails,
       false},
      {"1979 in UTC, already 1980 at UTC+8", MakeFileTime(1979, 12, 31, 20), -480,
       DosTimeAfter2107::Fails, true},
      {"2107 in UTC, already 2108 at UTC+8", MakeFileTime(2107, 12, 31, 20), -480,
       DosTimeAfter2107::Wraps, false},
      // The exact bounds, to the tick, in local time.
      {"first tick of 1980", MakeFileTime(1980, 1, 1, 0, 0, 0), 0, DosTimeAfter2107::Fails, true},
      {"last tick of 1979", Shifted(MakeFileTime(1980, 1, 1, 0, 0, 0), -1), 0, DosTimeAfter2107::Fails,
       false},
      {"last tick of 2107", Shifted(MakeFileTime(2108, 1, 1, 0, 0, 0), -1), 0, DosTimeAfter2107::Wraps, true},
      {"first tick of 2108 where the conversion wraps", MakeFileTime(2108, 1, 1, 0, 0, 0), 0,
       DosTimeAfter2107::Wraps, false},
      {"first tick of 2108 where the conversion fails", MakeFileTime(2108, 1, 1, 0, 0, 0), 0,
       DosTimeAfter2107::Fails, false},
      {"first tick of 1980 at UTC+8", MakeFileTime(1979, 12, 31, 16, 0, 0), -480, DosTimeAfter2107::Fails,
       true},
      {"last tick of 1979 at UTC+8", Shifted(MakeFileTime(1979, 12, 31, 16, 0, 0), -1), -480,
       DosTimeAfter2107::Fails, false},
      {"last tick of 2107 at UTC-5", Shifted(MakeFileTime(2108, 1, 1, 5, 0, 0), -1), 300,
       DosTimeAfter2107::Wraps, true},
      {"first tick of 2108 at UTC-5", MakeFileTime(2108, 1, 1, 5, 0, 0), 300, DosTimeAfter2107::Wraps,
       false},
  };
  for (const ExistsCase& c : cases) {
    SCOPED_TRACE(c.what);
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

}  // namespace
