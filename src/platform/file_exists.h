// The library existence test.
#pragma once

#include <string>

// True when a file (not a folder) exists at `path` and its last-write time is a valid DOS time in
// local time (1980 to 2107).
bool FileExists(const std::string& path);

// True when a file (not a folder) is at `path`, whatever its date: a registered library elsewhere,
// which Delphi loads if it is there at all.
bool FileIsThere(const std::string& path);
