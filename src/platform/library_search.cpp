#include "platform/library_search.h"

#include <string>

#include "platform/win32.h"

namespace {

constexpr DWORD kSystemFolderOnly = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
constexpr WCHAR kNoExtraFolder[] = {0};           // SetDllDirectoryW(L""): the current folder is left out

// Looked up at run time: Windows 2000's kernel32 has neither, and an import would stop its loader.
using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCWSTR);

// What a message box loads by bare name on the systems that cannot keep the exe's folder out of the
// search: the visual styles (XP and later) and the desktop compositor (Vista and later). The rest of
// its libraries are Known DLLs, which Windows takes from the system folder only.
constexpr const char* kMessageBoxLibraries[] = {"uxtheme.dll", "dwmapi.dll"};

template <typename Function>
Function Kernel32Function(const char* name) {
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  return kernel32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name))) : nullptr;
}

}  // namespace

HMODULE LoadSystemLibrary(const char* name) {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryA((std::string(folder, length) + "\\" + name).c_str());
}

void RestrictLibrarySearch() {
  const auto set_default = Kernel32Function<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
  if (set_default && set_default(kSystemFolderOnly)) return;
  if (const auto set_dll_directory = Kernel32Function<SetDllDirectoryFunction>("SetDllDirectoryW"))
    set_dll_directory(kNoExtraFolder);
  // One the system lacks is simply not there (Windows 2000 has neither).
  for (const char* name : kMessageBoxLibraries) LoadSystemLibrary(name);
}
