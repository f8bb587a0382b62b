// The in-memory Windows that the host stand-in serves: registry, files, the module's path, the
// locale, message boxes and the unhandled-exception filter. Tests arrange it, run the program's
// code against it, then inspect it. It follows what Windows and Wine do; where the two differ it
// can play either.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostwin {

struct RegValue {
  DWORD type = REG_SZ;
  std::string data;  // raw bytes as stored, NUL terminators included when the writer gave them
  // Written by a wide function: `data` is UTF-16LE, which the ANSI functions read back converted to the
  // system code page (a character it lacks as "?"), as Windows stores every string.
  bool wide = false;
  bool operator==(const RegValue& other) const { return type == other.type && data == other.data && wide == other.wide; }
};

struct ShownBox {
  std::string text;     // what MessageBoxA was given (empty for MessageBoxW)
  std::string caption;
  UINT style = 0;
  int open_keys = 0;  // key handles open while the box was up
  bool wide = false;  // shown by MessageBoxW
  std::u16string wide_text;  // what MessageBoxW was given (empty for MessageBoxA)
  std::u16string wide_caption;
};

// How GetModuleFileNameW cuts a path longer than the buffer. Windows Vista and later fill the buffer
// less one character and a NUL; XP fills it all, without a NUL, and so does Wine.
enum class CutModulePath { WithNul, WithoutNul };
// Windows refuses DOS times after 2107; Wine's conversion wraps the year around instead.
enum class DosTimeAfter2107 { Fails, Wraps };
// Windows refuses a new key under a parent whose DACL denies KEY_CREATE_SUB_KEY; Wine creates it.
enum class ParentCreateRight { Checked, Ignored };

// What RaiseException does to the process: it never returns to the caller.
struct ProcessCrash : std::runtime_error {
  ProcessCrash(DWORD code, DWORD flags)
      : std::runtime_error("process ended by an unhandled exception"), code(code), flags(flags) {}
  DWORD code;
  DWORD flags;
};

// Builds a FILETIME from a UTC calendar time.
FILETIME MakeFileTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

struct Internals;

class World {
 public:
  // --- registry (paths below HKEY_CURRENT_USER, without a leading backslash; case-insensitive)
  struct Key;
  Key& AddKey(const std::string& path);  // with its parents; returns the key itself
  void SetValue(const std::string& key, const std::string& name, DWORD type, const std::string& data);
  void SetString(const std::string& key, const std::string& name, const std::string& text);  // REG_SZ + NUL
  void RefuseFullAccess(const std::string& key);  // opening it with write rights is denied
  void DenyAccess(const std::string& key, REGSAM rights);  // opening it asking for any of `rights` is denied
  void AddVolatileKey(const std::string& path);  // its parents are made as by AddKey
  // A registry link at `path` (made like a key) to `target`; both below HKEY_CURRENT_USER.
  void AddLink(const std::string& path, const std::string& target);
  // The machine's keys (HKEY_LOCAL_MACHINE) by the path to use with the calls above: each registry
  // view is a root of its own. The host build is a 64-bit process, which sees the 32-bit view, where
  // 32-bit installers write, only when it opens a key with KEY_WOW64_32KEY.
  static std::string MachineKey(const std::string& path, bool thirty_two_bit_view = true);
  bool HasKey(const std::string& path) const;
  const RegValue* FindValue(const std::string& key, const std::string& name) const;
  std::map<std::string, RegValue> Values(const std::string& key) const;  // by lower-case name
  size_t KeyCount() const { return keys_.size(); }
  int OpenKeyCount() const { return static_cast<int>(open_keys_.size()); }
  std::vector<std::string> OpenKeyPaths() const;  // lower case, one per open handle

  // --- files (full ANSI paths in the system code page). Matching ignores the case of ASCII
  // letters, never that of a double-byte character's trail byte (Wine also folds letters such as
  // É and é, which no test needs).
  void AddFile(const std::string& path, FILETIME last_write = MakeFileTime(2020, 6, 1),
               DWORD attributes = FILE_ATTRIBUTE_ARCHIVE);
  void AddDirectory(const std::string& path);
  int OpenFindCount() const { return open_finds_; }
  int OpenTokenCount() const { return static_cast<int>(token_handles_.size()); }

  // --- process and system
  // The executable's path: in UTF-16 when given, else `module_path`'s bytes read in the system's
  // ANSI code page.
  std::string module_path = "C:\\Tools\\Brontiv.exe";
  std::u16string module_path_wide;
  std::u16string ModulePathWide() const;
  // Folders' 8.3 forms, as GetShortPathNameW gives them (full paths, no final backslash). A folder
  // not listed has none, as on a volume with 8.3 names switched off, and comes back as it is. The
  // files are not aliased: a test adds a library under the name the program will look for.
  std::map<std::u16string, std::u16string> short_paths;
  CutModulePath cut_module_path = CutModulePath::WithoutNul;
  // The system's ANSI code page (GetACP, CP_ACP). The program reads no user locale, so the stand-in
  // has none.
  UINT ansi_code_page = 1252;
  // Code pages MultiByteToWideChar refuses, as a Windows without East Asian support refuses 936.
  // The ones it knows are those of its code page table, mapped by the host's iconv.
  std::set<UINT> missing_code_pages;
  LONG time_zone_bias_minutes = 0;  // UTC = local + bias, as in TIME_ZONE_INFORMATION
  DosTimeAfter2107 dos_time_after_2107 = DosTimeAfter2107::Fails;
  ParentCreateRight parent_create_right = ParentCreateRight::Checked;
  // The unhandled-exception filter: a process being debugged has every exception left to its
  // debugger (EXCEPTION_CONTINUE_SEARCH); else the top-level filter set with
  // SetUnhandledExceptionFilter is asked first, and where it leaves the exception, the system's own
  // handling answers `unhandled_filter_result`: EXCEPTION_EXECUTE_HANDLER where no post-mortem
  // debugger is registered, EXCEPTION_CONTINUE_SEARCH where one (Dr. Watson, winedbg --auto, a
  // just-in-time debugger) has attached.
  bool being_debugged = false;
  LPTOP_LEVEL_EXCEPTION_FILTER top_level_filter = nullptr;
  LONG unhandled_filter_result = EXCEPTION_EXECUTE_HANDLER;

  // --- the library loader. kernel32 exports SetDefaultDllDirectories on Windows 8 and later (and
  // Vista and 7 with KB2533623), SetDllDirectoryW on XP SP1 and later; GetProcAddress finds them
  // only where the flags say so. A library loaded by bare name comes from the first folder of the
  // search that holds a file of that name: the exe's folder, then (unless SetDllDirectoryW(L"")
  // dropped it, or SetDefaultDllDirectories restricted the search) the current folder, then the
  // system folder; only the system folder once SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)
  // was called. A library already loaded is reused by its name, wherever it came from.
  bool has_set_default_dll_directories = true;
  bool has_set_dll_directory = true;
  DWORD default_dll_directories = 0;  // as given to SetDefaultDllDirectories
  bool current_folder_searched = true;
  std::string system_folder = "C:\\WINDOWS\\system32";
  std::string current_folder = "C:\\";
  std::vector<std::string> loaded_libraries;  // the full path of every library loaded, in order
  // The process-wide settings and the first acts, in order: "SetDefaultDllDirectories",
  // "SetDllDirectoryW", "LoadLibraryA", "SetUnhandledExceptionFilter", "CreateMutexA", "MessageBox",
  // "WriteFile" (a record line), "OpenProcessToken", "FindWindowA".
  std::vector<std::string> sequence;

  // --- accounts. The process runs as the account whose SID is `process_account`; the session it
  // runs in, whose desktop shows its boxes, belongs to `session_user` ("DOMAIN\\name", as
  // wtsapi32's WTSQuerySessionInformationW gives WTSDomainName and WTSUserName; empty for a session
  // without a user). `accounts` is what LookupAccountSidW and LookupAccountNameW know: SID (as
  // text, S-1-...) -> "DOMAIN\\name". Names in UTF-8, which the wide functions hand out in UTF-16. `has_session_query`: false where wtsapi32 or its query is
  // missing (Windows 2000 without Terminal Services), or where the query fails.
  std::map<std::string, std::string> accounts = {{"S-1-5-21-1-2-3-1000", "PC\\user"}};
  std::string process_account = "S-1-5-21-1-2-3-1000";
  std::string session_user = "PC\\user";
  bool has_session_query = true;
  // Whether the process's window station is visible (UOI_FLAGS has WSF_VISIBLE): not for a service's,
  // or a scheduled task's that runs whether or not the user is logged on. A box shown on an invisible
  // one is recorded all the same: no person could have answered it.
  bool window_station_visible = true;
  // Top-level windows on the desktop, by class (FindWindowA).
  std::set<std::string> window_classes;

  // --- the standard output: FILE_TYPE_UNKNOWN for none (a program started from Explorer), or the
  // type of what the starter handed over; what was written to it.
  DWORD std_output_type = FILE_TYPE_UNKNOWN;
  std::string std_output;

  // --- named mutexes, by name. A mutex another copy of the program holds makes a wait call
  // `on_wait_for_other`, which plays that copy (it may release or abandon the mutex); one still held
  // afterwards ends a wait with a time limit with WAIT_TIMEOUT, and would block an endless one for
  // ever, which the stand-in reports by throwing std::logic_error.
  enum class MutexOwner { None, Us, OtherCopy, Abandoned };
  struct Mutex {
    MutexOwner owner = MutexOwner::None;
    int handles = 0;            // open handles of ours
    size_t taken_at_call = 0;   // calls made before we took it (the size of `calls` then)
    size_t taken_at_box = 0;    // boxes shown before we took it
    size_t released_at_call = 0, released_at_box = 0;
  };
  std::map<std::string, Mutex> mutexes;
  std::function<void(Mutex&)> on_wait_for_other;
  // Closes of a handle never handed out, or closed twice (RegCloseKey, FindClose, CloseHandle):
  // Windows only says ERROR_INVALID_HANDLE and goes on, so a double close would pass unseen.
  int bad_handle_closes = 0;

  // --- planned failures: the `occurrence`-th call to `api` from now on fails with `error`
  // (for functions without an error result, the call returns its failure value).
  void FailCall(const std::string& api, LONG error = ERROR_ACCESS_DENIED, int occurrence = 1);

  DWORD last_error = 0;  // GetLastError's, as the functions that say why they failed set it

  // --- what the program did
  std::vector<ShownBox> boxes;
  std::vector<std::string> calls;  // e.g. "RegCreateKeyExA Software\Borland\Delphi\7.0\Experts"
  std::vector<DWORD> filtered_exception_codes;
  std::function<void(const ShownBox&)> on_message_box;  // runs while the box is "up"
  std::map<size_t, int> box_answers;  // box number (from 1) -> the button pressed; IDOK for the others
  std::vector<DWORD> wait_timeouts;   // what each WaitForSingleObject on a mutex waited at most

  // The registry as listed: `root` and every key under it, in path order, each by its path as its
  // keys were named and with its values by their own names.
  struct ListedKey {
    std::string path;
    std::vector<std::pair<std::string, RegValue>> values;
    bool operator==(const ListedKey& other) const { return path == other.path && values == other.values; }
  };
  std::vector<ListedKey> ListTree(const std::string& root) const;
  void DeleteTree(const std::string& root);  // `root` and every key under it

  // The records of the stand-in's functions (internal.h reaches them).
  struct Key {
    std::string name;
    std::map<std::string, std::pair<std::string, RegValue>> values;  // lower name -> (name, value)
    REGSAM denied_access = 0;
    bool is_volatile = false;
    std::string link_target;  // the key a link leads to, as given; empty for a plain key
  };
  struct File {
    DWORD attributes;
    FILETIME last_write;
  };
  struct OpenKey {
    std::string path;  // lower case, "" for the root
    REGSAM access;
  };

 private:
  friend struct Internals;
  bool ShouldFail(const std::string& api, LONG* error);
  std::map<std::string, Key> keys_;  // lower-case path -> key
  std::map<std::string, File> files_;  // path as added -> file; matched as the file system would
  std::map<HKEY, OpenKey> open_keys_;
  std::map<HANDLE, std::string> mutex_handles_;  // handle -> mutex name
  std::set<HANDLE> find_handles_;
  std::set<HANDLE> token_handles_;
  int open_finds_ = 0;
  struct Fault {
    long at_call;
    LONG error;
  };
  std::map<std::string, long> call_counts_;
  std::multimap<std::string, Fault> faults_;
};

// The one world the stand-in's functions act on. Reset() starts a fresh, empty one.
World& TheWorld();
void Reset();

// Key and value names as the registry matches them: ASCII letters folded, every other byte kept.
std::string Lower(std::string text);

}  // namespace hostwin
