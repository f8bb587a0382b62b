// The library existence test.
#pragma once

#include <string>

// True when a file (not a folder) exists at `path` and its last-write time is a valid DOS time in
// local time (1980 to 2107).
bool FileExists(const std::string& path);

// What a look for a file at `path` (whatever its date) finds: a registered library elsewhere, which
// Delphi loads if it is there at all. Nothing where no such file or folder is, or a folder stands
// there; CannotTell where the look itself failed (a share out of reach, access denied).
enum class FileLook { File, Nothing, CannotTell };
FileLook LookForFile(const std::string& path);
