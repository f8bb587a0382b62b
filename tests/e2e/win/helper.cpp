// e2e_helper.exe: runs one end-to-end scenario inside a Wine prefix. It seeds HKCU\Software\Borland
// and the exe folder from a script, starts Brontiv.exe, presses OK on each of its message boxes
// while recording them, and writes what it saw and the registry afterwards (format: script_format.h).
//
//   e2e_helper [--watch | --pictures FOLDER] SCRIPT RESULT
//
// --watch leaves the boxes to a person at the screen and only records them.
// --pictures also saves each box as it stands on the screen, before pressing OK, as
// FOLDER\runR-boxB.bmp (for tools/screenshots; needs a real display driver).
// For the fault scenarios it also locks keys (DACLs), makes volatile keys and registry links, loads
// e2e_faults.dll (beside the helper) into the exe before it runs, and can run the exe as its
// debugger, which makes the system's unhandled-exception filter decline.
// ANSI calls (but for reading a box as the user sees it) and pointer-sized types, so the same
// source serves a 32-bit build as well.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../script_format.h"
#include "box_picture.h"

namespace {

constexpr char kBorlandKey[] = "Software\\Borland";
constexpr char kDialogClass[] = "#32770";
constexpr int kTextControl = 0xFFFF;
constexpr int kIconControl = 0x0440;
constexpr DWORD kPollMs = 5;
constexpr UINT kSendTryMs = 50;
constexpr DWORD kRunLimitMs = 30000;  // a run that needs longer is hung on something unseen
constexpr DWORD kWatchLimitMs = 600000;  // a person reading the boxes

[[noreturn]] void Fail(const std::string& what, DWORD error = GetLastError()) {
  std::fprintf(stderr, "e2e_helper: %s (error %lu)\n", what.c_str(), static_cast<unsigned long>(error));
  std::exit(2);
}

PSID UserSid() {
  static std::vector<BYTE> user;
  if (user.empty()) {
    HANDLE token;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) Fail("cannot open the process token");
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) Fail("cannot read the user's SID");
    CloseHandle(token);
  }
  return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// Gives `key` a DACL of its own: the user is denied `deny` (if any) and allowed `allow`. Wine keeps it
// only in the running wineserver; it is checked when a key is opened.
LONG SetKeyDacl(HKEY key, DWORD allow, DWORD deny) {
  BYTE buffer[256];
  auto* acl = reinterpret_cast<PACL>(buffer);
  if (!InitializeAcl(acl, sizeof buffer, ACL_REVISION) ||
      (deny && !AddAccessDeniedAce(acl, ACL_REVISION, deny, UserSid())) ||
      (allow && !AddAccessAllowedAce(acl, ACL_REVISION, allow, UserSid())))
    return static_cast<LONG>(GetLastError());
  return static_cast<LONG>(
      SetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr));
}

// Opens a key to take it apart. REG_OPTION_OPEN_LINK opens a link itself rather than its target, so
// that nothing outside the tree being deleted is followed; a key whose DACL denies the user gets
// the user's full access back first (its owner may always rewrite the DACL).
LONG OpenToDelete(HKEY parent, const std::string& name, HKEY* key) {
  LONG error = RegOpenKeyExA(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, key);
  if (error != ERROR_ACCESS_DENIED) return error;
  HKEY locked;
  if (RegOpenKeyExA(parent, name.c_str(), REG_OPTION_OPEN_LINK, WRITE_DAC, &locked) != ERROR_SUCCESS) return error;
  error = SetKeyDacl(locked, KEY_ALL_ACCESS, 0);
  RegCloseKey(locked);
  if (error != ERROR_SUCCESS) Fail("cannot unlock key " + name, error);
  return RegOpenKeyExA(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, key);
}

// RegDeleteKeyA would open the key the usual way and so delete a link's target; NtDeleteKey takes
// the handle of the key itself.
LONG DeleteOpenKey(HKEY key) {
  using NtDeleteKeyFunction = LONG(NTAPI*)(HANDLE);
  static const auto nt_delete_key =
      reinterpret_cast<NtDeleteKeyFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDeleteKey")));
  if (!nt_delete_key) Fail("ntdll has no NtDeleteKey");
  return nt_delete_key(key) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

void DeleteTree(HKEY parent, const std::string& name) {
  HKEY key;
  const LONG opened = OpenToDelete(parent, name, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return;
  if (opened != ERROR_SUCCESS) Fail("cannot open key " + name + " to delete it", opened);
  char child[256];
  DWORD size = sizeof child;
  // Always the first child: each one is gone before the next look.
  while (RegEnumKeyExA(key, 0, child, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    DeleteTree(key, child);
    size = sizeof child;
  }
  const LONG error = DeleteOpenKey(key);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) Fail("cannot delete key " + name, error);
}

HKEY CreateKey(const std::string& path, DWORD options = REG_OPTION_NON_VOLATILE) {
  HKEY key;
  const LONG error = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr,
                                     &key, nullptr);
  if (error != ERROR_SUCCESS) Fail("cannot create key " + path, error);
  return key;
}

// --- keys that fight back

void LockKey(const std::string& path, DWORD allow, DWORD deny) {
  HKEY key;
  LONG error = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, &key);
  if (error != ERROR_SUCCESS) Fail("cannot open key " + path + " to lock it", error);
  error = SetKeyDacl(key, allow, deny);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) Fail("cannot lock key " + path, error);
}

// The registry's own name of the current user's hive, as a link's target must give it.
std::wstring UserHive() {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(UserSid(), &text)) Fail("cannot name the user's SID");
  const std::string sid = text;
  LocalFree(text);
  return L"\\Registry\\User\\" + std::wstring(sid.begin(), sid.end());
}

// A registry link at `path` to `target`, both below HKEY_CURRENT_USER (ASCII paths).
void CreateLink(const std::string& path, const std::string& target) {
  HKEY key = CreateKey(path, REG_OPTION_CREATE_LINK);
  const std::wstring full = UserHive() + L"\\" + std::wstring(target.begin(), target.end());
  const LONG error = RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(full.data()),
                                    static_cast<DWORD>(full.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) Fail("cannot link key " + path, error);
}

// A link's target as the result gives it: the path below HKEY_CURRENT_USER when it lies there.
std::string LinkTarget(const std::string& utf16) {
  std::wstring target(utf16.size() / sizeof(wchar_t), L'\0');
  if (!target.empty()) CopyMemory(&target[0], utf16.data(), target.size() * sizeof(wchar_t));
  const std::wstring hive = UserHive() + L"\\";
  if (target.size() >= hive.size() && CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, target.data(),
                                                      static_cast<int>(hive.size()), hive.data(),
                                                      static_cast<int>(hive.size())) == CSTR_EQUAL)
    target.erase(0, hive.size());
  return std::string(target.begin(), target.end());
}

void SetValue(const std::string& key_path, const std::string& name, DWORD type, const std::string& data) {
  HKEY key = CreateKey(key_path);
  // RegSetValueExA counts a string's NUL itself when the caller left it out and a NUL follows the
  // data; a byte other than NUL after the data keeps a string without one as given.
  const std::string buffer = data + 'X';
  const LONG error = RegSetValueExA(key, name.c_str(), 0, type,
                                    reinterpret_cast<const BYTE*>(buffer.data()), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) Fail("cannot set value " + name, error);
}

// Paths reach the helper as the system's ANSI bytes or as UTF-16 (the folders that code page cannot
// spell); the files are made through the wide functions either way.
std::wstring FromCodePage(UINT code_page, const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0)), L'\0');
  if (wide.empty() || !MultiByteToWideChar(code_page, 0, bytes.data(), size, &wide[0], static_cast<int>(wide.size())))
    Fail("cannot read a path in code page " + std::to_string(code_page));
  return wide;
}

std::wstring FromUtf16Bytes(const std::string& bytes) {
  std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
  if (!wide.empty()) CopyMemory(&wide[0], bytes.data(), wide.size() * sizeof(wchar_t));
  return wide;
}

// For the log.
std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  std::string bytes(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &bytes[0], static_cast<int>(bytes.size()), nullptr, nullptr);
  return bytes;
}

// Creates every folder above `path`.
void CreateParents(const std::wstring& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != L'\\' || path[i - 1] == L':') continue;
    const std::wstring folder = path.substr(0, i);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      Fail("cannot create folder " + Utf8(folder));
  }
}

void CreateFolder(const std::wstring& path) {
  CreateParents(path);
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    Fail("cannot create folder " + Utf8(path));
}

// An empty file, or a copy of `library` when one is given, last written at `last_write_utc`.
void CreateFileAt(const std::wstring& path, const SYSTEMTIME& last_write_utc, const std::wstring& library) {
  CreateParents(path);
  if (!library.empty() && !CopyFileW(library.c_str(), path.c_str(), FALSE)) Fail("cannot copy the library to " + Utf8(path));
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, library.empty() ? CREATE_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot create file " + Utf8(path));
  FILETIME time;
  if (!SystemTimeToFileTime(&last_write_utc, &time) || !SetFileTime(file, nullptr, nullptr, &time))
    Fail("cannot date file " + Utf8(path));
  CloseHandle(file);
}

void CopyExe(const std::wstring& source, const std::wstring& target) {
  CreateParents(target);
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) Fail("cannot copy " + Utf8(source) + " to " + Utf8(target));
}

// The table names Wine's 8.3 form of a folder; a Wine that makes another one fails the scenario here
// rather than in a registry value.
void CheckShortForm(const std::wstring& path, const std::wstring& expected) {
  wchar_t short_path[MAX_PATH];
  const DWORD length = GetShortPathNameW(path.c_str(), short_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) Fail("no 8.3 form of " + Utf8(path));
  if (std::wstring(short_path, length) != expected)
    Fail("Wine's 8.3 form of " + Utf8(path) + " is " + Utf8(std::wstring(short_path, length)) + ", not " +
             Utf8(expected) + " as the table says",
         0);
}

// Opens every string value of an Experts key with LoadLibraryA, as the IDE does, and writes which
// file that loaded: `loads NAME PATH` (PATH in UTF-16LE, "-" when nothing loaded).
void CheckLoads(std::FILE* out) {
  HKEY delphi;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Borland\\Delphi", 0, KEY_READ, &delphi) != ERROR_SUCCESS) return;
  char version[256];
  for (DWORD v = 0;; ++v) {
    DWORD version_size = sizeof version;
    if (RegEnumKeyExA(delphi, v, version, &version_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY experts;
    if (RegOpenKeyExA(delphi, (std::string(version) + "\\Experts").c_str(), 0, KEY_READ, &experts) != ERROR_SUCCESS)
      continue;
    for (DWORD i = 0;; ++i) {
      char name[256];
      BYTE data[2048];
      DWORD name_size = sizeof name, data_size = sizeof data - 1, type = 0;
      if (RegEnumValueA(experts, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
      if (type != REG_SZ) continue;
      data[data_size] = 0;
      std::wstring loaded;
      if (HMODULE library = LoadLibraryA(reinterpret_cast<const char*>(data))) {
        // The loader may keep the path as it was given, 8.3 form and all: the long form tells which file.
        static wchar_t path[32768], long_path[32768];
        const DWORD length = GetModuleFileNameW(library, path, 32768);
        const DWORD long_length = length ? GetLongPathNameW(path, long_path, 32768) : 0;
        loaded = long_length && long_length < 32768 ? std::wstring(long_path, long_length) : std::wstring(path, length);
        FreeLibrary(library);
      }
      std::fprintf(out, "loads %s %s\n", e2e::ToHex(std::string(name, name_size)).c_str(),
                   e2e::ToHex(e2e::Utf16Bytes(loaded)).c_str());
    }
    RegCloseKey(experts);
  }
  RegCloseKey(delphi);
}

// --- watching the program's boxes

struct BoxSearch {
  DWORD process_id;
  const std::vector<HWND>* seen;
  HWND found;
};

// A box counts once it is visible with its text in place; a box already recorded does not count
// again (a window being torn down can still look visible for a moment).
BOOL CALLBACK FindBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || !IsWindowVisible(window) || !GetDlgItem(window, kTextControl)) return TRUE;
  char class_name[16];
  if (!GetClassNameA(window, class_name, sizeof class_name) || lstrcmpA(class_name, kDialogClass) != 0)
    return TRUE;
  for (HWND seen : *search->seen)
    if (seen == window) return TRUE;
  search->found = window;
  return FALSE;
}

HWND NewVisibleBox(DWORD process_id, const std::vector<HWND>& seen) {
  BoxSearch search{process_id, &seen, nullptr};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string WindowText(HWND window) {
  std::vector<char> text(65536);
  const int length = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  return std::string(text.data(), length > 0 ? length : 0);
}

// Lets a debugged exe go on past its pending debug events; empty when the exe is not debugged.
using ServeDebugEvents = std::function<void()>;

// Sends to a control of the exe's box. A debugged exe's thread stops at each debug event until this
// thread serves it, and with Common Controls 6 a box loads libraries while it comes up: a plain
// SendMessage could then wait for ever. So the send gives up after a moment, the events are served
// and the send is tried again.
LRESULT SendToControl(HWND box, int control, UINT message, WPARAM wparam, LPARAM lparam, bool wide,
                      const ServeDebugEvents& serve) {
  const HWND target = GetDlgItem(box, control);
  if (!serve) return wide ? SendMessageW(target, message, wparam, lparam) : SendMessageA(target, message, wparam, lparam);
  DWORD_PTR result = 0;
  const auto send = wide ? SendMessageTimeoutW : SendMessageTimeoutA;
  while (!send(target, message, wparam, lparam, SMTO_NORMAL, kSendTryMs, &result)) {
    if (!IsWindow(target)) return 0;
    serve();
  }
  return static_cast<LRESULT>(result);
}

std::string BoxText(HWND box, const ServeDebugEvents& serve) {
  std::vector<char> text(65536);
  const auto length = SendToControl(box, kTextControl, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                                    false, serve);
  return std::string(text.data(), static_cast<size_t>(length));
}

// What the user reads, in UTF-16LE, whichever function showed the box: on a system whose code page
// is not 936 the ANSI reads above give only a lossy conversion of it.
std::string WideWindowText(HWND window) {
  std::vector<WCHAR> text(65536);
  const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(length > 0 ? length : 0));
  return e2e::Utf16Bytes(text);
}

std::string WideBoxText(HWND box, const ServeDebugEvents& serve) {
  std::vector<WCHAR> text(65536);
  const auto length = SendToControl(box, kTextControl, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                                    true, serve);
  text.resize(static_cast<size_t>(length));
  return e2e::Utf16Bytes(text);
}

bool BoxHasIcon(HWND box, const ServeDebugEvents& serve) {
  return SendToControl(box, kIconControl, STM_GETICON, 0, 0, false, serve) != 0;
}

bool IsShowing(HWND box) { return IsWindow(box) && IsWindowVisible(box); }

void DumpKey(HKEY parent, const std::string& path, const std::string& name, std::FILE* out);

// --- the run's own extras

// Whether the runs load e2e_faults.dll into the exe (from the `inject` line on), and where the
// library logs the keys (BRONTIV_KEY_LOG).
struct Injection {
  bool on = false;
  std::string key_log;
};

// The two copies of a `copies` run: B is started together with A, or while A's first box is up.
enum class SecondStart { None, Together, DuringFirstBox };

// What the next run alone does besides starting the exe.
struct RunPlan {
  std::string faults;           // the library's plan of failing calls (BRONTIV_FAULTS)
  bool debug = false;           // the helper is the exe's debugger
  std::vector<std::pair<size_t, std::function<void()>>> during;  // done while box N is up
  SecondStart second = SecondStart::None;  // a second copy of the exe as well
};

constexpr char kFaultLibrary[] = "e2e_faults.dll";
constexpr DWORD kLoadLimitMs = 30000;

// What the exe's debugger saw: the code of the exception that ended the process (its second chance).
struct DebugOutcome {
  bool crashed = false;
  DWORD code = 0;
};

// Handles one debug event, if one comes within `wait_ms`. Every exception goes on to the program
// as if no debugger were there, apart from the loader's first breakpoint.
void PumpDebugEvent(DWORD wait_ms, DebugOutcome* outcome) {
  DEBUG_EVENT event;
  if (!WaitForDebugEvent(&event, wait_ms)) return;
  DWORD status = DBG_CONTINUE;
  if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
    const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
    if (!event.u.Exception.dwFirstChance) *outcome = {true, record.ExceptionCode};
    if (record.ExceptionCode != EXCEPTION_BREAKPOINT || !event.u.Exception.dwFirstChance)
      status = DBG_EXCEPTION_NOT_HANDLED;
  } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
    if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
  } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
    if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
  }
  ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
}

// Waits for `object`, serving the debug events of a debugged exe meanwhile.
bool WaitServing(HANDLE object, DWORD wait_ms, bool debugging, DebugOutcome* outcome) {
  if (!debugging) return WaitForSingleObject(object, wait_ms) == WAIT_OBJECT_0;
  PumpDebugEvent(wait_ms, outcome);
  return WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
}

std::string HelperFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) Fail("cannot find the helper's own path");
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Loads the fault library into the suspended exe through a thread of its own that calls
// LoadLibraryA (kernel32 lies at the same address in every process of a session).
void LoadFaultLibrary(HANDLE process, bool debugging, DebugOutcome* outcome) {
  const std::string library = HelperFolder() + kFaultLibrary;
  void* remote = VirtualAllocEx(process, nullptr, library.size() + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote || !WriteProcessMemory(process, remote, library.c_str(), library.size() + 1, nullptr))
    Fail("cannot hand the library's path to the exe");
  const auto load_library = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, load_library, remote, 0, nullptr);
  if (!thread) Fail("cannot start a thread in the exe");
  const DWORD started = GetTickCount();
  while (!WaitServing(thread, kPollMs, debugging, outcome))
    if (GetTickCount() - started > kLoadLimitMs) Fail("the exe did not load " + library, 0);
  DWORD loaded = 0;
  GetExitCodeThread(thread, &loaded);
  CloseHandle(thread);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  if (!loaded) Fail("the exe could not load " + library, 0);
}

// The library's log, less the single opens and closes: `keys box N`, `keys raise CODE N`,
// `keys exit N` (N keys open at that moment) and `keys patched N` (imports rewritten).
void CopyKeyLog(const std::string& log, std::FILE* out) {
  std::vector<std::vector<std::string>> lines;
  if (!e2e::ReadScript(log.c_str(), &lines)) return;
  for (const auto& fields : lines) {
    if (fields.empty() || fields[0] == "open" || fields[0] == "close") continue;
    std::fprintf(out, "keys");
    for (const std::string& field : fields) std::fprintf(out, " %s", field.c_str());
    std::fprintf(out, "\n");
  }
}

// Now and then Wine cannot map a new process's shared user data page, and the process ends before
// any of its code has run: CreateProcessA then fails with ERROR_INTERNAL_ERROR and the log shows
// "failed to map the shared user data". The exe never ran, so it is started again.
void StartProcess(const std::wstring& exe, DWORD flags, PROCESS_INFORMATION* process) {
  constexpr int kTries = 3;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring command_line = L"\"" + exe + L"\"";
  for (int tries = 1;; ++tries) {
    if (CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, process))
      return;
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || tries == kTries) Fail("cannot start " + Utf8(exe), error);
    std::fprintf(stderr, "e2e_helper: Wine could not start %s (error %lu), trying again\n", Utf8(exe).c_str(),
                 static_cast<unsigned long>(error));
  }
}

void Run(const std::wstring& exe, bool watch, const std::string& pictures, int number, const Injection& inject,
         const RunPlan& plan,
         std::FILE* out) {
  // On the disk at once: should this process be ended from outside, the result still shows how far it got.
  std::fprintf(out, "run %d\n", number);
  std::fflush(out);
  PROCESS_INFORMATION process{};
  // The library reads its plan from the environment the exe inherits.
  SetEnvironmentVariableA("BRONTIV_FAULTS", inject.on ? plan.faults.c_str() : nullptr);
  SetEnvironmentVariableA("BRONTIV_KEY_LOG", inject.on ? inject.key_log.c_str() : nullptr);
  if (inject.on) DeleteFileA(inject.key_log.c_str());
  const DWORD flags = (inject.on ? CREATE_SUSPENDED : 0) | (plan.debug ? DEBUG_ONLY_THIS_PROCESS : 0);
  StartProcess(exe, flags, &process);
  DebugOutcome outcome;
  if (inject.on) {
    LoadFaultLibrary(process.hProcess, plan.debug, &outcome);
    ResumeThread(process.hThread);
  }
  CloseHandle(process.hThread);

  const DWORD started = GetTickCount();
  const DWORD limit = watch ? kWatchLimitMs : kRunLimitMs;
  const ServeDebugEvents serve =
      plan.debug ? ServeDebugEvents([&outcome] { PumpDebugEvent(kPollMs, &outcome); }) : nullptr;
  bool exited = false;
  std::vector<HWND> seen;
  while (GetTickCount() - started < limit) {
    // Look once more after the exit, so that no box is missed.
    exited = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    if (HWND box = NewVisibleBox(process.dwProcessId, seen)) {
      seen.push_back(box);
      std::fprintf(out, "box %d %s %s %s %s\n", BoxHasIcon(box, serve) ? 1 : 0, e2e::ToHex(WindowText(box)).c_str(),
                   e2e::ToHex(BoxText(box, serve)).c_str(), e2e::ToHex(WideWindowText(box)).c_str(),
                   e2e::ToHex(WideBoxText(box, serve)).c_str());
      // What the registry holds while the box is up, before anyone presses OK.
      std::fprintf(out, "box-registry\n");
      DumpKey(HKEY_CURRENT_USER, kBorlandKey, kBorlandKey, out);
      std::fprintf(out, "box-registry-end\n");
      std::fflush(out);
      if (!pictures.empty()) {
        const std::string path = pictures + "\\run" + std::to_string(number) + "-box" + std::to_string(seen.size()) + ".bmp";
        if (!e2e::SaveBmp(e2e::SettledPicture(box), path)) Fail("cannot take a picture of the box into " + path);
      }
      for (const auto& [box_number, action] : plan.during)
        if (box_number == seen.size()) action();
      // Posted, not sent, for the same reason as SendToControl: the loop below serves the events.
      if (!watch) PostMessageA(box, WM_COMMAND, IDOK, 0);
      while (IsShowing(box) && GetTickCount() - started < limit) WaitServing(process.hProcess, kPollMs, plan.debug, &outcome);
      continue;
    }
    if (exited) break;
    WaitServing(process.hProcess, kPollMs, plan.debug, &outcome);
  }
  DWORD code = 0;
  if (exited && GetExitCodeProcess(process.hProcess, &code)) {
    std::fprintf(out, "exit %lu\n", static_cast<unsigned long>(code));
  } else {
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, 5000);
    std::fprintf(out, "exit timeout\n");
  }
  if (outcome.crashed) std::fprintf(out, "crash %08lX\n", static_cast<unsigned long>(outcome.code));
  if (plan.debug) DebugActiveProcessStop(process.dwProcessId);
  CloseHandle(process.hProcess);
  if (inject.on) CopyKeyLog(inject.key_log, out);
}

// --- two copies at once

struct Copy {
  const char* name;
  PROCESS_INFORMATION process{};
  bool started = false;
  bool exited = false;
  HWND box = nullptr;  // its box that is up, not yet answered
  DWORD box_seen = 0;  // when that box came up
};

// How long a box waits before it is answered while the other copy runs without a box of its own:
// long enough for that copy to show one, so that the order of answers below is really played. The
// first wait after B starts covers B's start-up.
constexpr DWORD kOtherCopyGraceMs = 250;
constexpr DWORD kSecondStartGraceMs = 1500;

void StartCopy(const std::wstring& exe, Copy* copy) {
  StartProcess(exe, 0, &copy->process);
  CloseHandle(copy->process.hThread);
  copy->started = true;
}

void WriteBox(HWND box, const char* copy, std::FILE* out) {
  std::fprintf(out, "box %d %s %s %s %s %s\n", BoxHasIcon(box, nullptr) ? 1 : 0, e2e::ToHex(WindowText(box)).c_str(),
               e2e::ToHex(BoxText(box, nullptr)).c_str(), e2e::ToHex(WideWindowText(box)).c_str(),
               e2e::ToHex(WideBoxText(box, nullptr)).c_str(), copy);
  std::fprintf(out, "box-registry\n");
  DumpKey(HKEY_CURRENT_USER, kBorlandKey, kBorlandKey, out);
  std::fprintf(out, "box-registry-end\n");
  std::fflush(out);
}

// Starts two copies of the exe and answers their boxes, the later copy's first whenever both have
// one up: the order in which a copy without a lock would undo the other's changes. Each box line
// names its copy; `exit` is A's exit code, `exit-b` B's.
void RunCopies(const std::wstring& exe, SecondStart second, int number, std::FILE* out) {
  std::fprintf(out, "run %d\n", number);
  std::fflush(out);
  Copy copies[2] = {{"A"}, {"B"}};
  Copy& a = copies[0];
  Copy& b = copies[1];
  StartCopy(exe, &a);
  if (second == SecondStart::Together) StartCopy(exe, &b);
  DWORD b_started = GetTickCount();
  std::vector<HWND> seen;
  const DWORD started = GetTickCount();
  while (GetTickCount() - started < 2 * kRunLimitMs) {
    for (Copy& copy : copies) {
      if (!copy.started || copy.box) continue;
      copy.exited = WaitForSingleObject(copy.process.hProcess, 0) == WAIT_OBJECT_0;
      if (HWND box = NewVisibleBox(copy.process.dwProcessId, seen)) {
        seen.push_back(box);
        copy.box = box;
        copy.box_seen = GetTickCount();
        WriteBox(box, copy.name, out);
      }
    }
    if (!b.started && a.box) {
      StartCopy(exe, &b);
      b_started = GetTickCount();
    }
    if (a.exited && b.exited && !a.box && !b.box) break;
    Copy* answer = b.box ? &b : a.box ? &a : nullptr;
    if (answer) {
      Copy& other = answer == &a ? b : a;
      const DWORD grace = GetTickCount() - b_started < kSecondStartGraceMs ? kSecondStartGraceMs : kOtherCopyGraceMs;
      const bool other_may_show_one = other.started && !other.exited && !other.box;
      if (!other_may_show_one || GetTickCount() - answer->box_seen >= grace) {
        PostMessageA(answer->box, WM_COMMAND, IDOK, 0);
        while (IsShowing(answer->box) && GetTickCount() - started < 2 * kRunLimitMs) Sleep(kPollMs);
        answer->box = nullptr;
        continue;
      }
    }
    Sleep(kPollMs);
  }
  for (Copy& copy : copies) {
    if (!copy.started) Fail("the second copy never started", 0);
    DWORD code = 0;
    const char* line = &copy == &a ? "exit" : "exit-b";
    if (WaitForSingleObject(copy.process.hProcess, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(copy.process.hProcess, &code)) {
      std::fprintf(out, "%s %lu\n", line, static_cast<unsigned long>(code));
    } else {
      TerminateProcess(copy.process.hProcess, 255);
      WaitForSingleObject(copy.process.hProcess, 5000);
      std::fprintf(out, "%s timeout\n", line);
    }
    CloseHandle(copy.process.hProcess);
  }
}

// --- the registry afterwards

// A link is dumped as itself, its target given below HKEY_CURRENT_USER, and not followed.
void DumpKey(HKEY parent, const std::string& path, const std::string& name, std::FILE* out) {
  HKEY key;
  if (RegOpenKeyExA(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::fprintf(out, "key %s\n", e2e::ToHex(path).c_str());
  for (DWORD i = 0;; ++i) {
    char value_name[16384];
    DWORD name_size = sizeof value_name, type = 0, data_size = 0;
    if (RegEnumValueA(key, i, value_name, &name_size, nullptr, &type, nullptr, &data_size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(data_size + 1);
    name_size = sizeof value_name;
    if (RegEnumValueA(key, i, value_name, &name_size, nullptr, &type, data.data(), &data_size) != ERROR_SUCCESS)
      Fail("cannot read value " + std::string(value_name));
    const std::string bytes(reinterpret_cast<const char*>(data.data()), data_size);
    e2e::WriteValue(out, {path, std::string(value_name, name_size), type, type == REG_LINK ? LinkTarget(bytes) : bytes});
  }
  for (DWORD i = 0;; ++i) {
    char child[256];
    DWORD size = sizeof child;
    if (RegEnumKeyExA(key, i, child, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DumpKey(key, path + "\\" + child, child, out);
  }
  RegCloseKey(key);
}

// Wine takes each process's locale from its environment; a run in another locale than the
// scenario names would prove nothing.
void CheckLocale(unsigned long code_page, unsigned long locale) {
  if (GetACP() != code_page || GetThreadLocale() != locale)
    Fail("the locale is code page " + std::to_string(GetACP()) + ", locale " + std::to_string(GetThreadLocale()) +
             ", not code page " + std::to_string(code_page) + ", locale " + std::to_string(locale) +
             " as the script says",
         0);
}

bool ToNumber(const std::string& text, unsigned long* number) {
  char* end = nullptr;
  *number = std::strtoul(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  const bool watch = argc == 4 && std::string(argv[1]) == "--watch";
  const std::string pictures = argc == 5 && std::string(argv[1]) == "--pictures" ? argv[2] : "";
  if (argc != 3 && !watch && pictures.empty()) {
    std::fprintf(stderr, "usage: e2e_helper [--watch | --pictures FOLDER] SCRIPT RESULT\n");
    return 2;
  }
  std::vector<std::vector<std::string>> lines;
  if (!e2e::ReadScript(argv[argc - 2], &lines)) Fail(std::string("cannot read ") + argv[argc - 2]);
  std::FILE* out = std::fopen(argv[argc - 1], "wb");
  if (!out) Fail(std::string("cannot write ") + argv[argc - 1]);

  std::wstring exe, source, library;
  int runs = 0;
  Injection inject{false, std::string(argv[argc - 1]) + ".keys"};
  RunPlan plan;
  std::vector<std::string> also_dumped;  // keys outside Software\Borland that the scenario watches
  for (const auto& fields : lines) {
    if (fields.empty()) continue;
    const std::string& verb = fields[0];
    const auto hex = [&](size_t i) {
      std::string bytes;
      if (i >= fields.size() || !e2e::FromHex(fields[i], &bytes)) Fail("bad field in a " + verb + " line", 0);
      return bytes;
    };
    const auto number = [&](size_t i) {
      unsigned long n;
      if (i >= fields.size() || !ToNumber(fields[i], &n)) Fail("bad number in a " + verb + " line", 0);
      return n;
    };
    const auto lock = [&](size_t i) {
      const std::string path = hex(i);
      const DWORD allow = number(i + 1), deny = number(i + 2);
      return [path, allow, deny] { LockKey(path, allow, deny); };
    };
    if (verb == "locale") {
      CheckLocale(number(1), number(2));
    } else if (verb == "clear") {
      DeleteTree(HKEY_CURRENT_USER, kBorlandKey);
    } else if (verb == "also") {
      DeleteTree(HKEY_CURRENT_USER, hex(1));
      also_dumped.push_back(hex(1));
    } else if (verb == "lock") {
      lock(1)();
    } else if (verb == "volatile") {
      RegCloseKey(CreateKey(hex(1), REG_OPTION_VOLATILE));
    } else if (verb == "link") {
      CreateLink(hex(1), hex(2));
    } else if (verb == "inject") {
      inject.on = true;
    } else if (verb == "fail") {
      if (fields.size() != 4) Fail("bad fail line", 0);
      plan.faults += (plan.faults.empty() ? "" : ",") + fields[1] + " " + fields[2] + " " + fields[3];
    } else if (verb == "during") {
      if (fields.size() < 3 || fields[2] != "lock") Fail("a during line takes a lock", 0);
      plan.during.emplace_back(number(1), lock(3));
    } else if (verb == "debug") {
      plan.debug = true;
    } else if (verb == "copies") {
      if (fields.size() != 2 || (fields[1] != "together" && fields[1] != "during-first-box")) Fail("bad copies line", 0);
      plan.second = fields[1] == "together" ? SecondStart::Together : SecondStart::DuringFirstBox;
    } else if (verb == "source") {
      source = FromCodePage(CP_ACP, hex(1));
    } else if (verb == "library") {
      library = FromCodePage(CP_ACP, hex(1));
    } else if (verb == "exe" || verb == "wexe") {
      exe = verb == "exe" ? FromCodePage(CP_ACP, hex(1)) : FromUtf16Bytes(hex(1));
      if (source.empty()) Fail("exe before source", 0);
      CopyExe(source, exe);
    } else if (verb == "dir" || verb == "wdir") {
      CreateFolder(verb == "dir" ? FromCodePage(CP_ACP, hex(1)) : FromUtf16Bytes(hex(1)));
    } else if (verb == "short") {
      CheckShortForm(FromUtf16Bytes(hex(1)), FromUtf16Bytes(hex(2)));
    } else if (verb == "file" || verb == "wfile") {
      SYSTEMTIME time{};
      time.wYear = static_cast<WORD>(number(2));
      time.wMonth = static_cast<WORD>(number(3));
      time.wDay = static_cast<WORD>(number(4));
      time.wHour = static_cast<WORD>(number(5));
      time.wMinute = static_cast<WORD>(number(6));
      time.wSecond = static_cast<WORD>(number(7));
      CreateFileAt(verb == "file" ? FromCodePage(CP_ACP, hex(1)) : FromUtf16Bytes(hex(1)), time, library);
    } else if (verb == "key") {
      RegCloseKey(CreateKey(hex(1)));
    } else if (verb == "value") {
      SetValue(hex(1), hex(2), number(3), hex(4));
    } else if (verb == "run") {
      if (exe.empty()) Fail("run before exe", 0);
      if (plan.second != SecondStart::None) {
        if (inject.on || plan.debug || !plan.during.empty() || watch || !pictures.empty())
          Fail("two copies run on their own", 0);
        RunCopies(exe, plan.second, ++runs, out);
      } else {
        Run(exe, watch, pictures, ++runs, inject, plan, out);
      }
      plan = RunPlan{};
      DumpKey(HKEY_CURRENT_USER, kBorlandKey, kBorlandKey, out);
      if (!library.empty()) CheckLoads(out);
      for (const std::string& path : also_dumped) DumpKey(HKEY_CURRENT_USER, path, path, out);
      std::fprintf(out, "end\n");
      std::fflush(out);
    } else {
      Fail("unknown script line: " + verb, 0);
    }
  }
  std::fclose(out);
  return 0;
}
