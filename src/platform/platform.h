// The few services the program's logic needs from the system, apart from the registry.
#pragma once

#include <string>

#include <cstddef>

// The folder of the running executable followed by one backslash, in the system's ANSI code page,
// in a form that the ANSI file and library functions open with a file name of up to
// `longest_file_name` characters after it: the folder's own name, else its 8.3 form. Raises
// Exception, saying why, when neither serves, or when the path is unknown.
std::string ExecutableDirectory(size_t longest_file_name);

// True when a file (not a folder) exists at `path` and its last-write time is a valid DOS time in
// local time (1980 to 2107).
bool FileExists(const std::string& path);

// A plain message box: no owner, one OK button, no icon, for the program's own texts (code page 936
// bytes). Blocks until dismissed.
void ShowMessage(const std::string& text, const std::string& caption);
