// The fault library in the exe, and the helper as the exe's debugger.
#include "helper.h"

namespace helper {

namespace {

constexpr char kFaultLibrary[] = "e2e_faults.dll";
constexpr DWORD kLoadLimitMs = 30000;

}  // namespace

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

namespace {

constexpr char kAeDebugKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug";
constexpr const char* kAeDebugValues[] = {"Debugger", "Auto"};

OwnedKey OpenAeDebug() {
  OwnedKey key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAeDebugKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                      key.put(), nullptr) != ERROR_SUCCESS)
    Fail("cannot open the AeDebug key");
  return key;
}

void SetText(HKEY key, const char* name, const std::string& text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

}  // namespace

ScopedPostMortemDebugger::ScopedPostMortemDebugger() {
  const OwnedKey key = OpenAeDebug();
  for (const char* name : kAeDebugValues) {
    Saved value{name, false, REG_NONE, {}};
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
      value.data.resize(size);
      value.present = RegQueryValueExA(key.get(), name, nullptr, &value.type,
                                       reinterpret_cast<BYTE*>(value.data.data()), &size) == ERROR_SUCCESS;
    }
    saved_.push_back(value);
  }
  SetText(key.get(), "Debugger", "winedbg --auto %ld %ld");
  SetText(key.get(), "Auto", "1");
}

// As the prefix had them: an empty Debugger with Auto 0 would show Wine's "debug it?" box instead.
ScopedPostMortemDebugger::~ScopedPostMortemDebugger() {
  const OwnedKey key = OpenAeDebug();
  for (const Saved& value : saved_) {
    if (value.present)
      RegSetValueExA(key.get(), value.name, 0, value.type, reinterpret_cast<const BYTE*>(value.data.data()),
                     static_cast<DWORD>(value.data.size()));
    else
      RegDeleteValueA(key.get(), value.name);
  }
}

// The library's `keys` lines, as it wrote them (result.h).
void CopyKeyLog(const std::string& log, std::FILE* out) {
  const std::string lines = ReadWholeFile(log);
  std::fwrite(lines.data(), 1, lines.size(), out);
}

}  // namespace helper
