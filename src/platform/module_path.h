// The executable's own path, the folder rule that turns it into the install folder, and the form of
// that folder the ANSI functions (ours, and the IDE's LoadLibraryA) can use.
#pragma once

#include <cstddef>
#include <string>

#include "platform/screen_text.h"

// The folder part of `path` followed by one backslash: everything up to the last "\" or ":", with
// a final "\" dropped unless it is the first character or follows "\" or ":".
std::u16string FolderWithBackslash(const std::u16string& path);

// The part of `path` after its folder.
std::u16string FileNameOf(const std::u16string& path);

// The full UTF-16 path of the running executable, however long. Raises Exception when it is unknown.
std::u16string ModuleFileName();

// `text` for a message box: the system's ANSI bytes where they spell it exactly, else UTF-8.
ScreenText AsTheUserSeesIt(const std::u16string& text);

// The folder of the running executable followed by one backslash, in the system's ANSI code page,
// in a form that the ANSI file and library functions open with a file name of up to
// `longest_file_name` characters after it: the folder's own name, else its 8.3 form. Raises
// Exception, saying why, when neither serves, or when the path is unknown.
std::string ExecutableDirectory(size_t longest_file_name);

// The longest path, in UTF-16 characters, that the ANSI file and library functions take: MAX_PATH
// with its terminating NUL.
constexpr size_t kLongestAnsiPath = 259;
