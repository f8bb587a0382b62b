// e2e_faults.dll: test equipment that e2e_helper loads into a Brontiv.exe it started suspended. It
// rewrites the exe's import address table entries for the registry functions, the message boxes
// and RaiseException with stubs that
//   - fail the Nth call of a registry function with a chosen error, as planned in the environment
//     variable BRONTIV_FAULTS: the scenario's `fail` steps (../steps.h), each ended by ";";
//   - write to the file named by BRONTIV_KEY_LOG, as the result's `keys` lines (../result.h), every
//     key opened and closed, and the number of keys open when a box is shown, when an exception is
//     raised and when the process ends:
//       keys open HANDLE PATH | keys close HANDLE | keys box OPEN | keys raise CODE OPEN | keys exit OPEN
//   - fake, where the plan holds an `account` step, what the program reads of the accounts: the
//     token's user (GetTokenInformation), the two lookups (LookupAccountSidW, LookupAccountNameW)
//     and wtsapi32's session query, which the exe finds through GetProcAddress;
//   - load, at the run's first registry call (once the program has set up its library search), each
//     library named in BRONTIV_PROBE_LOADS (each name ended by ";") by bare name, and write where it
//     came from: `library NAME PATH` (the result's line, result.h)
// A key that the exe opens is what the exe must close; handles opened by Wine itself are not seen.
// Never part of Brontiv.exe: the exe is not linked with it and does not know it.
#include <windows.h>
#include <sddl.h>
#include <cstring>

#include "../steps.h"

namespace {

constexpr int kMaxFaults = 16;
constexpr int kMaxKeys = 64;

enum Api { kOpenKey, kCreateKey, kQueryValue, kSetValue, kDeleteValue, kCloseKey, kApiCount };
const char* const kApiNames[kApiCount] = {"RegOpenKeyExA",   "RegCreateKeyExA", "RegQueryValueExA",
                                          "RegSetValueExA",  "RegDeleteValueA", "RegCloseKey"};

struct Fault {
  int api;
  long call;
  LONG error;
};

Fault g_faults[kMaxFaults];
std::string g_lacked_function;  // a `lacks` step's: GetProcAddress finds none of this name
int g_fault_count = 0;
long g_calls[kApiCount] = {};
HKEY g_open[kMaxKeys] = {};
HANDLE g_log = INVALID_HANDLE_VALUE;

decltype(&RegOpenKeyExA) g_RegOpenKeyExA;
decltype(&RegCreateKeyExA) g_RegCreateKeyExA;
decltype(&RegQueryValueExA) g_RegQueryValueExA;
decltype(&RegSetValueExA) g_RegSetValueExA;
decltype(&RegDeleteValueA) g_RegDeleteValueA;
decltype(&RegCloseKey) g_RegCloseKey;
decltype(&MessageBoxA) g_MessageBoxA;
decltype(&MessageBoxW) g_MessageBoxW;
decltype(&RaiseException) g_RaiseException;
decltype(&GetTokenInformation) g_GetTokenInformation;
decltype(&LookupAccountSidW) g_LookupAccountSidW;
decltype(&LookupAccountNameW) g_LookupAccountNameW;
decltype(&GetProcAddress) g_GetProcAddress;

// The accounts of an `account` step: the process's (SID and name) and its session's user.
struct FakeAccounts {
  bool on = false;
  std::string sid, name, desktop, desktop_sid;
};
FakeAccounts g_accounts;

// --- the log: whole lines, written at once, so that a process that dies keeps what it wrote

void Append(char* line, size_t* length, const char* text) {
  while (*text && *length < 1000) line[(*length)++] = *text++;
}

void AppendNumber(char* line, size_t* length, unsigned long long value, unsigned base) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value);
  while (n && *length < 1000) line[(*length)++] = digits[--n];
}

int OpenCount() {
  int count = 0;
  for (HKEY key : g_open) count += key != nullptr;
  return count;
}

void Log(const char* verb, unsigned long long hex_value, bool with_hex, const char* text, bool with_count) {
  if (g_log == INVALID_HANDLE_VALUE) return;
  char line[1024];
  size_t length = 0;
  Append(line, &length, "keys ");
  Append(line, &length, verb);
  if (with_hex) {
    Append(line, &length, " ");
    AppendNumber(line, &length, hex_value, 16);
  }
  if (text) {
    Append(line, &length, " ");
    Append(line, &length, text);
  }
  if (with_count) {
    Append(line, &length, " ");
    AppendNumber(line, &length, static_cast<unsigned>(OpenCount()), 10);
  }
  line[length++] = '\n';
  DWORD written;
  WriteFile(g_log, line, static_cast<DWORD>(length), &written, nullptr);
}

// --- libraries loaded by bare name

char g_probed_loads[1024];
bool g_probed = false;
std::string g_loaded_by_the_exe;  // planted names the exe loaded itself, each followed by ";"

// Two hex digits a byte ("-" for none), as the result's byte fields are written.
void AppendHex(std::string* line, const void* bytes, size_t size) {
  if (size == 0) *line += "-";
  for (size_t i = 0; i < size; ++i) {
    const unsigned char byte = static_cast<const unsigned char*>(bytes)[i];
    *line += "0123456789ABCDEF"[byte >> 4];
    *line += "0123456789ABCDEF"[byte & 0xF];
  }
}

// `library NAME PATH`: the name, and the UTF-16LE path of the module it loaded ("-" for none).
void LogLoad(const std::string& name, HMODULE module) {
  WCHAR path[MAX_PATH] = {0};
  const DWORD length = module ? GetModuleFileNameW(module, path, MAX_PATH) : 0;
  std::string line = "library ";
  AppendHex(&line, name.data(), name.size());
  line += " ";
  AppendHex(&line, path, length * sizeof(WCHAR));
  line += "\n";
  DWORD written;
  WriteFile(g_log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Each planted name not yet recorded, loaded by bare name as a system library would load it.
void ProbeLoads() {
  if (g_probed || g_log == INVALID_HANDLE_VALUE) return;
  g_probed = true;
  const std::string names = g_probed_loads;
  for (size_t start = 0, end; (end = names.find(';', start)) != std::string::npos; start = end + 1) {
    const std::string name = names.substr(start, end - start);
    if (g_loaded_by_the_exe.find(name + ";") == std::string::npos) LogLoad(name, LoadLibraryA(name.c_str()));
  }
}

decltype(&LoadLibraryA) g_LoadLibraryA;

// The exe's own load of a planted name (by any path) is what is recorded for it: a library it loads,
// uses and frees before the probe (wtsapi32) would be gone by then, and the probe's bare name would
// find the planted copy whatever the exe did.
HMODULE WINAPI LoadLibraryStub(LPCSTR path) {
  const HMODULE module = g_LoadLibraryA(path);
  const char* slash = std::strrchr(path, '\\');
  const std::string name = slash ? slash + 1 : path;
  if (g_log != INVALID_HANDLE_VALUE && std::string(g_probed_loads).find(name + ";") != std::string::npos &&
      g_loaded_by_the_exe.find(name + ";") == std::string::npos) {
    g_loaded_by_the_exe += name + ";";
    LogLoad(name, module);
  }
  return module;
}

// --- the plan

bool PlannedFailure(Api api, LONG* error) {
  const long call = ++g_calls[api];
  for (int i = 0; i < g_fault_count; ++i) {
    if (g_faults[i].api == api && g_faults[i].call == call) {
      *error = g_faults[i].error;
      return true;
    }
  }
  return false;
}

void ReadPlan(const std::string& plan) {
  for (size_t start = 0, end; (end = plan.find(';', start)) != std::string::npos && g_fault_count < kMaxFaults;
       start = end + 1) {
    e2e::Step step;
    std::string error;
    if (!e2e::ParseStep(e2e::Fields(plan.substr(start, end - start)), &step, &error)) continue;
    if (const auto* account = std::get_if<e2e::Account>(&step))
      g_accounts = FakeAccounts{true, account->sid, account->name, account->desktop, account->desktop_sid};
    if (const auto* lacks = std::get_if<e2e::Lacks>(&step)) g_lacked_function = lacks->function;
    const auto* fail = std::get_if<e2e::Fail>(&step);
    if (!fail) continue;
    for (int api = 0; api < kApiCount; ++api)
      if (fail->api == kApiNames[api])
        g_faults[g_fault_count++] = Fault{api, static_cast<long>(fail->call), static_cast<LONG>(fail->error)};
  }
}

// --- the stubs

void Opened(HKEY key, LPCSTR path) {
  for (HKEY& slot : g_open) {
    if (!slot) {
      slot = key;
      break;
    }
  }
  Log("open", reinterpret_cast<ULONG_PTR>(key), true, path ? path : "", false);
}

LONG WINAPI OpenKeyStub(HKEY parent, LPCSTR path, DWORD options, REGSAM access, PHKEY result) {
  ProbeLoads();
  LONG error;
  if (PlannedFailure(kOpenKey, &error)) return error;
  error = g_RegOpenKeyExA(parent, path, options, access, result);
  if (error == ERROR_SUCCESS) Opened(*result, path);
  return error;
}

LONG WINAPI CreateKeyStub(HKEY parent, LPCSTR path, DWORD reserved, LPSTR class_name, DWORD options,
                          REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  LONG error;
  if (PlannedFailure(kCreateKey, &error)) return error;
  error = g_RegCreateKeyExA(parent, path, reserved, class_name, options, access, security, result, disposition);
  if (error == ERROR_SUCCESS) Opened(*result, path);
  return error;
}

LONG WINAPI QueryValueStub(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  LONG error;
  if (PlannedFailure(kQueryValue, &error)) return error;
  return g_RegQueryValueExA(key, name, reserved, type, data, size);
}

LONG WINAPI SetValueStub(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  LONG error;
  if (PlannedFailure(kSetValue, &error)) return error;
  return g_RegSetValueExA(key, name, reserved, type, data, size);
}

LONG WINAPI DeleteValueStub(HKEY key, LPCSTR name) {
  LONG error;
  if (PlannedFailure(kDeleteValue, &error)) return error;
  return g_RegDeleteValueA(key, name);
}

LONG WINAPI CloseKeyStub(HKEY key) {
  LONG error;
  if (PlannedFailure(kCloseKey, &error)) return error;
  error = g_RegCloseKey(key);
  for (HKEY& slot : g_open)
    if (slot == key) slot = nullptr;
  Log("close", reinterpret_cast<ULONG_PTR>(key), true, nullptr, false);
  return error;
}

int WINAPI MessageBoxStub(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  Log("box", 0, false, nullptr, true);
  return g_MessageBoxA(owner, text, caption, style);
}

int WINAPI WideMessageBoxStub(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  Log("box", 0, false, nullptr, true);
  return g_MessageBoxW(owner, text, caption, style);
}

void WINAPI RaiseExceptionStub(DWORD code, DWORD flags, DWORD count, const ULONG_PTR* arguments) {
  Log("raise", code, true, nullptr, true);
  g_RaiseException(code, flags, count, arguments);
}

// --- the accounts

// The SID written as `text` (S-1-...) into `buffer` of `size` bytes; `needed` says how many it takes.
bool SidInto(const std::string& text, void* buffer, DWORD size, DWORD* needed) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidA(text.c_str(), &sid)) return false;
  *needed = GetLengthSid(sid);
  const bool fits = size >= *needed && CopySid(size, buffer, sid);
  LocalFree(sid);
  return fits;
}

bool IsSid(PSID sid, const std::string& text) {
  PSID other = nullptr;
  if (text.empty() || !ConvertStringSidToSidA(text.c_str(), &other)) return false;
  const bool same = EqualSid(sid, other);
  LocalFree(other);
  return same;
}

// The step's names are UTF-8; the wide functions hand them out in UTF-16.
std::wstring Wide(const std::string& utf8) {
  wchar_t wide[256];
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, 256);
  return length > 0 ? std::wstring(wide, length - 1) : std::wstring();
}
std::wstring DomainOf(const std::string& account) { return Wide(account.substr(0, account.find('\\'))); }
std::wstring NameOf(const std::string& account) { return Wide(account.substr(account.find('\\') + 1)); }

// Copies `text` with its NUL, as the lookups do: the size is then the text's, or, where it does not
// fit, what it needs.
bool CopyOut(const std::wstring& text, LPWSTR buffer, LPDWORD size) {
  const bool fits = *size > text.size();
  if (fits) lstrcpyW(buffer, text.c_str());
  *size = static_cast<DWORD>(fits ? text.size() : text.size() + 1);
  return fits;
}

BOOL WINAPI TokenInformationStub(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID buffer, DWORD size, PDWORD needed) {
  if (!g_accounts.on || what != TokenUser) return g_GetTokenInformation(token, what, buffer, size, needed);
  auto* user = static_cast<TOKEN_USER*>(buffer);
  DWORD sid_size = 0;
  const bool fits = size > sizeof(TOKEN_USER) && SidInto(g_accounts.sid, user + 1, size - sizeof(TOKEN_USER), &sid_size);
  *needed = static_cast<DWORD>(sizeof(TOKEN_USER)) + sid_size;
  if (!fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  user->User.Sid = user + 1;
  user->User.Attributes = 0;
  return TRUE;
}

BOOL WINAPI LookupSidStub(LPCWSTR system, PSID sid, LPWSTR name, LPDWORD name_size, LPWSTR domain, LPDWORD domain_size,
                          PSID_NAME_USE use) {
  if (!g_accounts.on || g_accounts.name.empty() || !IsSid(sid, g_accounts.sid))
    return g_LookupAccountSidW(system, sid, name, name_size, domain, domain_size, use);
  *use = SidTypeUser;
  const bool name_fits = CopyOut(NameOf(g_accounts.name), name, name_size);
  if (CopyOut(DomainOf(g_accounts.name), domain, domain_size) && name_fits) return TRUE;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return FALSE;
}

BOOL WINAPI LookupNameStub(LPCWSTR system, LPCWSTR account, PSID sid, LPDWORD sid_size, LPWSTR domain,
                           LPDWORD domain_size, PSID_NAME_USE use) {
  if (!g_accounts.on || g_accounts.desktop.empty() || lstrcmpiW(account, Wide(g_accounts.desktop).c_str()) != 0)
    return g_LookupAccountNameW(system, account, sid, sid_size, domain, domain_size, use);
  *use = SidTypeUser;
  DWORD needed = 0;
  const bool sid_fits = SidInto(g_accounts.desktop_sid, sid, *sid_size, &needed);
  *sid_size = needed;
  if (CopyOut(DomainOf(g_accounts.desktop), domain, domain_size) && sid_fits) return TRUE;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return FALSE;
}

// wtsapi32's WTSQuerySessionInformationW for the session's user (WTSUserName 5, WTSDomainName 7):
// the step's `desktop`; empty for a session without a user.
wchar_t g_session_text[2][256];

BOOL WINAPI QuerySessionStub(HANDLE, DWORD, int what, LPWSTR* buffer, DWORD* size) {
  if (what != 5 && what != 7) return FALSE;
  const std::string& desktop = g_accounts.desktop;
  const std::wstring text = desktop.empty() ? std::wstring() : what == 5 ? NameOf(desktop) : DomainOf(desktop);
  wchar_t* answer = g_session_text[what == 5 ? 0 : 1];
  lstrcpynW(answer, text.c_str(), 256);
  *buffer = answer;
  *size = static_cast<DWORD>((lstrlenW(answer) + 1) * sizeof(wchar_t));
  return TRUE;
}

void WINAPI FreeSessionStub(PVOID) {}

FARPROC WINAPI GetProcAddressStub(HMODULE module, LPCSTR name) {
  const bool by_name = (reinterpret_cast<ULONG_PTR>(name) >> 16) != 0;
  // An older Windows, which lacks the function.
  if (by_name && !g_lacked_function.empty() && g_lacked_function == name) return nullptr;
  if (g_accounts.on && by_name && lstrcmpA(name, "WTSQuerySessionInformationW") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&QuerySessionStub));
  if (g_accounts.on && by_name && lstrcmpA(name, "WTSFreeMemory") == 0)
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FreeSessionStub));
  return g_GetProcAddress(module, name);
}

// --- the import address table

struct Patch {
  const char* name;
  void* stub;
  void** original;
};

const Patch kPatches[] = {
    {"LoadLibraryA", reinterpret_cast<void*>(&LoadLibraryStub), reinterpret_cast<void**>(&g_LoadLibraryA)},
    {"RegOpenKeyExA", reinterpret_cast<void*>(&OpenKeyStub), reinterpret_cast<void**>(&g_RegOpenKeyExA)},
    {"RegCreateKeyExA", reinterpret_cast<void*>(&CreateKeyStub), reinterpret_cast<void**>(&g_RegCreateKeyExA)},
    {"RegQueryValueExA", reinterpret_cast<void*>(&QueryValueStub), reinterpret_cast<void**>(&g_RegQueryValueExA)},
    {"RegSetValueExA", reinterpret_cast<void*>(&SetValueStub), reinterpret_cast<void**>(&g_RegSetValueExA)},
    {"RegDeleteValueA", reinterpret_cast<void*>(&DeleteValueStub), reinterpret_cast<void**>(&g_RegDeleteValueA)},
    {"RegCloseKey", reinterpret_cast<void*>(&CloseKeyStub), reinterpret_cast<void**>(&g_RegCloseKey)},
    {"MessageBoxA", reinterpret_cast<void*>(&MessageBoxStub), reinterpret_cast<void**>(&g_MessageBoxA)},
    {"MessageBoxW", reinterpret_cast<void*>(&WideMessageBoxStub), reinterpret_cast<void**>(&g_MessageBoxW)},
    {"RaiseException", reinterpret_cast<void*>(&RaiseExceptionStub), reinterpret_cast<void**>(&g_RaiseException)},
    {"GetTokenInformation", reinterpret_cast<void*>(&TokenInformationStub),
     reinterpret_cast<void**>(&g_GetTokenInformation)},
    {"LookupAccountSidW", reinterpret_cast<void*>(&LookupSidStub), reinterpret_cast<void**>(&g_LookupAccountSidW)},
    {"LookupAccountNameW", reinterpret_cast<void*>(&LookupNameStub), reinterpret_cast<void**>(&g_LookupAccountNameW)},
    {"GetProcAddress", reinterpret_cast<void*>(&GetProcAddressStub), reinterpret_cast<void**>(&g_GetProcAddress)},
};

void WriteEntry(void** entry, void* value) {
  DWORD old;
  VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old);
  *entry = value;
  VirtualProtect(entry, sizeof *entry, old, &old);
}

// Patches each import of the exe by its name (the lookup table lists the names the exe asked for).
int PatchImports() {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int patched = 0;
  for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       directory.VirtualAddress && import->Name; ++import) {
    if (!import->OriginalFirstThunk) continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++entries) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (const Patch& patch : kPatches) {
        if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), patch.name) != 0) continue;
        void** entry = reinterpret_cast<void**>(&entries->u1.Function);
        *patch.original = *entry;
        WriteEntry(entry, patch.stub);
        ++patched;
      }
    }
  }
  return patched;
}

void Start() {
  char value[1024];
  if (GetEnvironmentVariableA("BRONTIV_KEY_LOG", value, sizeof value) - 1 < sizeof value - 1)
    g_log = CreateFileA(value, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (GetEnvironmentVariableA("BRONTIV_FAULTS", value, sizeof value) - 1 < sizeof value - 1) ReadPlan(value);
  const DWORD probes = GetEnvironmentVariableA("BRONTIV_PROBE_LOADS", g_probed_loads, sizeof g_probed_loads);
  if (probes == 0 || probes >= sizeof g_probed_loads) g_probed_loads[0] = '\0';
  char count[16];
  size_t length = 0;
  AppendNumber(count, &length, static_cast<unsigned>(PatchImports()), 10);
  count[length] = '\0';
  Log("patched", 0, false, count, false);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Start();
  if (reason == DLL_PROCESS_DETACH) Log("exit", 0, false, nullptr, true);
  return TRUE;
}
