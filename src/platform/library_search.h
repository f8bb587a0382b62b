// Where the libraries the process loads by bare name may come from.
#pragma once

// Keeps the exe's folder and the current folder out of the library search, before anything loads
// a library by bare name: people start Brontiv.exe from the folder it was unpacked to, often
// Downloads, where a library named like a system one (uxtheme.dll, dwmapi.dll, ...) would otherwise
// run with the user's rights as soon as a message box needs it.
//
// Where kernel32 has SetDefaultDllDirectories (Windows 8 and later; Vista and 7 with KB2533623) only
// the system folder is searched from then on. Elsewhere SetDllDirectoryW(L"") (XP SP1 and later)
// drops the current folder, and the libraries a message box loads by bare name are loaded first from
// the system folder by full path: a module already loaded is reused by its name, wherever a later
// search would have looked. Never fails: each step is the best the system offers.
void RestrictLibrarySearch();

// Loads `name` from the system folder by its full path, wherever the search would look: for a
// library the program looks up at run time. Null where the system lacks it.
struct HINSTANCE__;
HINSTANCE__* LoadSystemLibrary(const char* name);
