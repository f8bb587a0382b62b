// e2e_helper.exe's parts, one file each: the registry around the exe's (registry.cpp), the files of a
// scenario (fixtures.cpp), the exe's boxes (boxes.cpp), the fault library and the debugger
// (debugging.cpp), starting and playing runs (runs.cpp), and the bench that plays a script's steps
// with them (helper.cpp). ANSI calls (but where a path or a box needs UTF-16) and pointer-sized
// types, so that the same source serves a 32-bit build as well.
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../result.h"
#include "platform/kernel_handle.h"
#include "platform/unique_handle.h"

namespace helper {

// Owned handles, through the program's own owner: released on every way out.
struct KeyTraits {
  using pointer = HKEY;
  static pointer None() { return nullptr; }
  static void Close(pointer key) { RegCloseKey(key); }
};
using OwnedKey = UniqueHandle<KeyTraits>;
using OwnedHandle = UniqueKernelHandle;

constexpr char kBorlandKey[] = "Software\\Borland";
constexpr DWORD kPollMs = 5;
constexpr DWORD kRunLimitMs = 30000;     // a run that needs longer is hung on something unseen
constexpr DWORD kWatchLimitMs = 600000;  // a person reading the boxes

// Says what went wrong on stderr (the log) and ends the helper with status 2.
[[noreturn]] void Fail(const std::string& what, DWORD error = GetLastError());

// --- registry.cpp
void DeleteTree(HKEY parent, const std::string& name);  // without following links, unlocking locked keys
OwnedKey CreateKey(const std::string& path, DWORD options = REG_OPTION_NON_VOLATILE);
// HKEY_LOCAL_MACHINE\Software in the view 32-bit installers write to, and a key made below HKLM there.
OwnedKey MachineSoftware();
void CreateMachineKey(const std::string& path);
void LockKey(const std::string& path, DWORD allow, DWORD deny);
void CreateLink(const std::string& path, const std::string& target);
void SetValue(const std::string& key_path, const std::string& name, DWORD type, const std::string& data);
// `key` lines for the tree at `name` under `parent`, listed as `path`, with their `value` lines.
void DumpKey(HKEY parent, const std::string& path, const std::string& name, std::FILE* out);

// --- fixtures.cpp
std::wstring FromCodePage(UINT code_page, const std::string& bytes);
std::wstring FromUtf16Bytes(const std::string& bytes);
std::string Utf8(const std::wstring& wide);  // for the log
std::string ReadWholeFile(const std::string& path);  // empty when there is none
void CreateFolder(const std::wstring& path);
// An empty file, or a copy of `library` when one is given, last written at `last_write_utc`.
void CreateFileAt(const std::wstring& path, const SYSTEMTIME& last_write_utc, const std::wstring& library);
void CopyExe(const std::wstring& source, const std::wstring& target);
void CheckShortForm(const std::wstring& path, const std::wstring& expected);
void CheckLoads(std::FILE* out);  // `loads` lines for every string value of an Experts key

// --- boxes.cpp
// Lets a debugged exe go on past its pending debug events; empty when the exe is not debugged.
using ServeDebugEvents = std::function<void()>;
HWND NewVisibleBox(DWORD process_id, const std::vector<HWND>& seen);
std::string WindowText(HWND window);
std::string BoxText(HWND box, const ServeDebugEvents& serve);
std::string WideWindowText(HWND window);
std::string WideBoxText(HWND box, const ServeDebugEvents& serve);
bool BoxHasIcon(HWND box, const ServeDebugEvents& serve);
bool IsShowing(HWND box);

// --- debugging.cpp
// Whether the runs load e2e_faults.dll into the exe (from the `inject` step on), and where the
// library writes its `keys` lines (BRONTIV_KEY_LOG).
struct Injection {
  bool on = false;
  std::string key_log;
};
// What the exe's debugger saw: the code of the exception that ended the process (its second chance).
struct DebugOutcome {
  bool crashed = false;
  DWORD code = 0;
};
void PumpDebugEvent(DWORD wait_ms, DebugOutcome* outcome);
bool WaitServing(HANDLE object, DWORD wait_ms, bool debugging, DebugOutcome* outcome);
void LoadFaultLibrary(HANDLE process, bool debugging, DebugOutcome* outcome);
void CopyKeyLog(const std::string& log, std::FILE* out);
// Registers Wine's own post-mortem debugger while it lives, as a prefix Wine makes has it, and puts
// back what the prefix had; in the helper's registry view, which is the exe's.
class ScopedPostMortemDebugger {
 public:
  ScopedPostMortemDebugger();
  ~ScopedPostMortemDebugger();
  ScopedPostMortemDebugger(const ScopedPostMortemDebugger&) = delete;
  ScopedPostMortemDebugger& operator=(const ScopedPostMortemDebugger&) = delete;

 private:
  struct Saved {
    const char* name;
    bool present;
    DWORD type;
    std::vector<char> data;
  };
  std::vector<Saved> saved_;
};

// --- runs.cpp
// The two copies of a `copies` run: B is started together with A, or while A's first box is up.
enum class SecondStart { None, Together, DuringFirstBox };
// What the next run alone does besides starting the exe.
struct RunPlan {
  std::string faults;  // the fault library's plan: its `fail` steps, each ended by ";" (BRONTIV_FAULTS)
  bool debug = false;  // the helper is the exe's debugger
  std::vector<std::pair<size_t, std::function<void()>>> during;  // done while box N is up
  SecondStart second = SecondStart::None;  // a second copy of the exe as well
  std::wstring arguments;       // the command line after the exe's name
  bool capture_output = false;  // a file as the exe's standard output, written back as `output`
  std::wstring held_mutex;      // held by the helper for the whole run
  std::vector<std::pair<size_t, int>> answers;  // box N answered with a button other than OK
  bool post_mortem = false;     // Wine's own post-mortem debugger registered for the run
  std::string probed_loads;     // names the fault library loads by bare name once the run has started, each ended by ";"
  std::wstring current_folder;  // the exe's current folder, where not the helper's own
  bool ide_window = false;      // a window of the IDE's class, TAppBuilder, made by the helper for the run
  bool unseen_station = false;  // the exe starts on a window station of the helper's own, which no one sees
  // Whether the run needs the fault library inside the exe: for the faults it plants or the loads it
  // probes, as for an `inject` step.
  bool NeedsFaultLibrary() const { return !faults.empty() || !probed_loads.empty(); }
};
// Starts `exe` with `arguments` after its name, in `current_folder` (the helper's own when empty), with
// `output` as its standard output when one is given, on `desktop` ("station\\desktop") when one is.
void StartProcess(const std::wstring& exe, DWORD flags, PROCESS_INFORMATION* process, const std::wstring& arguments = L"",
                  const std::wstring& current_folder = L"", HANDLE output = nullptr, const wchar_t* desktop = nullptr);
void Run(const std::wstring& exe, bool watch, const std::string& pictures, int number, const Injection& inject,
         const RunPlan& plan, std::FILE* out);
void RunCopies(const std::wstring& exe, SecondStart second, int number, std::FILE* out);

}  // namespace helper
