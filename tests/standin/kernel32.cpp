// kernel32: the module's path and its 8.3 forms, the code page functions, files and their times,
// mutexes, and the unhandled-exception filter.
#include <algorithm>
#include <cstring>
#include <utility>

#include "standin/internal.h"

using hostwin::Internals;
using hostwin::TheWorld;
using hostwin::World;

namespace {

// A path as the file system compares it: ASCII letters folded, never a trail byte; a run of
// backslashes inside the path is one separator, but a leading pair is a UNC prefix and stays, and
// a trail byte 0x5C is no separator at all.
std::string NormalisePath(const std::string& path) {
  std::string result;
  bool after_separator = false;
  for (size_t i = 0; i < path.size();) {
    const size_t length = hostwin::CharLength(path, i);
    const bool separator = length == 1 && path[i] == '\\';
    if (!(separator && after_separator && i > 1))
      result += length == 1 ? hostwin::Lower(path.substr(i, 1)) : path.substr(i, length);
    after_separator = separator;
    i += length;
  }
  return result;
}

// Where the last part of a path starts.
size_t LastPartOf(const std::string& path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); i += hostwin::CharLength(path, i))
    if (path[i] == '\\') start = i + 1;
  return start;
}

}  // namespace

DWORD WINAPI GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  World& world = TheWorld();
  LONG error;
  if (Internals::ShouldFail(world, "GetModuleFileNameW", &error) || size == 0) return 0;
  const std::u16string path = world.ModulePathWide();
  if (path.size() < size) {
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
  }
  std::copy(path.begin(), path.begin() + size, buffer);
  if (world.cut_module_path == hostwin::CutModulePath::WithNul) buffer[size - 1] = 0;
  return size;
}

DWORD WINAPI GetShortPathNameW(LPCWSTR long_path, LPWSTR short_path, DWORD size) {
  World& world = TheWorld();
  LONG error;
  if (Internals::ShouldFail(world, "GetShortPathNameW", &error) || !long_path) return 0;
  const std::u16string path = long_path;
  const auto found = world.short_paths.find(path);
  const std::u16string& result = found == world.short_paths.end() ? path : found->second;
  if (size <= result.size()) return static_cast<DWORD>(result.size() + 1);
  std::copy(result.begin(), result.end(), short_path);
  short_path[result.size()] = 0;
  return static_cast<DWORD>(result.size());
}

// GNU ld's name for where the executable is mapped: like a Windows module handle, its load address.
extern "C" char __executable_start;

HMODULE WINAPI GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(&__executable_start); }

UINT WINAPI GetACP() { return TheWorld().ansi_code_page; }

int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR bytes, int size, LPWSTR wide,
                               int wide_size) {
  World& world = TheWorld();
  LONG error;
  if (Internals::ShouldFail(world, "MultiByteToWideChar", &error)) return 0;
  if (code_page == CP_ACP) code_page = GetACP();
  // A length of 0 is refused; -1 means up to and with the NUL.
  if (!bytes || size == 0 || size < -1 || wide_size < 0) return 0;
  if (world.missing_code_pages.count(code_page)) return 0;
  const std::string text = size == -1 ? std::string(bytes, std::strlen(bytes) + 1) : std::string(bytes, size);
  std::u16string converted;
  switch (hostwin::DecodeToUtf16(code_page, text, &converted)) {
    case hostwin::Decoded::UnknownCodePage:
      return 0;
    case hostwin::Decoded::InvalidBytes:
      if (flags & MB_ERR_INVALID_CHARS) return 0;
      // Windows puts its own replacement in; the stand-in does not guess which.
      throw std::logic_error("the stand-in cannot tell what code page " + std::to_string(code_page) +
                             " makes of these bytes");
    case hostwin::Decoded::Ok:
      break;
  }
  const int length = static_cast<int>(converted.size());
  if (wide_size == 0) return length;
  if (wide_size < length) return 0;
  std::copy(converted.begin(), converted.end(), wide);
  return length;
}

int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_size, LPSTR bytes, int size,
                               LPCSTR default_char, LPBOOL used_default_char) {
  World& world = TheWorld();
  LONG error;
  if (Internals::ShouldFail(world, "WideCharToMultiByte", &error)) return 0;
  if (code_page == CP_ACP) code_page = GetACP();
  if (!wide || wide_size == 0 || wide_size < -1 || size < 0) return 0;
  if (world.missing_code_pages.count(code_page) || !hostwin::FindCodePage(code_page)) return 0;
  // Microsoft's page: for UTF-8 the flags must be 0 and both default-character arguments NULL.
  if (code_page == CP_UTF8 && (flags || default_char || used_default_char)) return 0;
  const std::u16string text = wide_size == -1 ? std::u16string(wide) + u'\0' : std::u16string(wide, wide_size);
  std::string converted;
  bool used_default = false;
  for (size_t i = 0; i < text.size();) {
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const std::u16string character = text.substr(i, pair ? 2 : 1);
    i += character.size();
    std::string encoded;
    bool exact = false;
    const bool encodes = hostwin::EncodeCharacter(code_page, character, &encoded, &exact);
    if (encodes && (exact || !(flags & WC_NO_BEST_FIT_CHARS))) {
      converted += encoded;
    } else if (!(flags & WC_NO_BEST_FIT_CHARS) && !pair && hostwin::BestFitFor(code_page, character[0], &encoded)) {
      converted += encoded;
    } else {
      converted += default_char ? default_char[0] : '?';
      used_default = true;
    }
  }
  if (used_default_char) *used_default_char = used_default;
  const int length = static_cast<int>(converted.size());
  if (size == 0) return length;
  if (size < length) return 0;
  std::copy(converted.begin(), converted.end(), bytes);
  return length;
}

DWORD WINAPI GetLastError() { return TheWorld().last_error; }
void WINAPI SetLastError(DWORD error) { TheWorld().last_error = error; }

HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
  World& world = TheWorld();
  world.calls.push_back(std::string("FindFirstFileA ") + name);
  LONG error;
  const auto failed = [](DWORD why) {
    SetLastError(why);
    return INVALID_HANDLE_VALUE;
  };
  if (Internals::ShouldFail(world, "FindFirstFileA", &error)) return failed(static_cast<DWORD>(error));
  const std::string path = name;
  // Wine's ANSI file functions take up to MAX_PATH UTF-16 characters, however many bytes those
  // are; one more and they fail.
  if (hostwin::Utf16Length(path) > MAX_PATH) return failed(ERROR_FILENAME_EXCED_RANGE);
  const std::string wanted = NormalisePath(path);
  const auto it = std::find_if(Internals::Files(world).begin(), Internals::Files(world).end(),
                               [&](const auto& file) { return NormalisePath(file.first) == wanted; });
  if (it == Internals::Files(world).end()) return failed(ERROR_FILE_NOT_FOUND);
  *data = WIN32_FIND_DATAA{};
  data->dwFileAttributes = it->second.attributes;
  data->ftLastWriteTime = it->second.last_write;
  const std::string leaf = path.substr(LastPartOf(path));
  std::strncpy(data->cFileName, leaf.c_str(), MAX_PATH - 1);
  ++Internals::OpenFinds(world);
  HANDLE find = new int(0);
  Internals::FindHandles(world).insert(find);
  return find;
}

BOOL WINAPI FindClose(HANDLE find) {
  World& world = TheWorld();
  if (!Internals::FindHandles(world).erase(find)) {
    ++world.bad_handle_closes;
    return FALSE;
  }
  delete static_cast<int*>(find);
  --Internals::OpenFinds(world);
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
  LONG error;
  if (Internals::ShouldFail(TheWorld(), "FileTimeToLocalFileTime", &error)) return FALSE;
  const int64_t shift = static_cast<int64_t>(TheWorld().time_zone_bias_minutes) * 60 *
                        static_cast<int64_t>(hostwin::kTicksPerSecond);
  *local = hostwin::FromTicks(hostwin::Ticks(*utc) - static_cast<uint64_t>(shift));
  return TRUE;
}

BOOL WINAPI FileTimeToDosDateTime(const FILETIME* time, WORD* dos_date, WORD* dos_time) {
  LONG error;
  if (Internals::ShouldFail(TheWorld(), "FileTimeToDosDateTime", &error)) return FALSE;
  const uint64_t seconds = hostwin::Ticks(*time) / hostwin::kTicksPerSecond;
  const int64_t days = static_cast<int64_t>(seconds / 86400) - hostwin::kDaysFrom1601To1970;
  const unsigned in_day = static_cast<unsigned>(seconds % 86400);
  int64_t year;
  unsigned month, day;
  hostwin::CivilFromDays(days, &year, &month, &day);
  if (year < 1980) return FALSE;
  if (year > 2107 && TheWorld().dos_time_after_2107 == hostwin::DosTimeAfter2107::Fails) return FALSE;
  *dos_date = static_cast<WORD>((((year - 1980) & 0x7F) << 9) | (month << 5) | day);
  *dos_time = static_cast<WORD>(((in_day / 3600) << 11) | ((in_day / 60 % 60) << 5) | (in_day % 60 / 2));
  return TRUE;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  World& world = TheWorld();
  LONG error;
  world.sequence.push_back("CreateMutexA");
  if (Internals::ShouldFail(world, "CreateMutexA", &error) || !name || initial_owner) return nullptr;
  World::Mutex& mutex = world.mutexes[name];
  ++mutex.handles;
  HANDLE handle = new int(0);
  Internals::MutexHandles(world)[handle] = name;
  return handle;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  World& world = TheWorld();
  LONG error;
  const auto found = Internals::MutexHandles(world).find(object);
  if (Internals::ShouldFail(world, "WaitForSingleObject", &error) || found == Internals::MutexHandles(world).end()) return WAIT_FAILED;
  world.wait_timeouts.push_back(milliseconds);
  World::Mutex& mutex = world.mutexes.at(found->second);
  if (mutex.owner == World::MutexOwner::OtherCopy && world.on_wait_for_other) world.on_wait_for_other(mutex);
  if (mutex.owner == World::MutexOwner::OtherCopy && milliseconds != INFINITE) return WAIT_TIMEOUT;
  if (mutex.owner == World::MutexOwner::OtherCopy)
    throw std::logic_error("waits for ever on " + found->second + ", which another copy holds");
  const bool abandoned = mutex.owner == World::MutexOwner::Abandoned;
  mutex.owner = World::MutexOwner::Us;
  mutex.taken_at_call = world.calls.size();
  mutex.taken_at_box = world.boxes.size();
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

BOOL WINAPI ReleaseMutex(HANDLE object) {
  World& world = TheWorld();
  const auto found = Internals::MutexHandles(world).find(object);
  if (found == Internals::MutexHandles(world).end()) return FALSE;
  World::Mutex& mutex = world.mutexes.at(found->second);
  if (mutex.owner != World::MutexOwner::Us) return FALSE;  // ERROR_NOT_OWNER
  mutex.owner = World::MutexOwner::None;
  mutex.released_at_call = world.calls.size();
  mutex.released_at_box = world.boxes.size();
  return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object) {
  World& world = TheWorld();
  if (Internals::TokenHandles(world).erase(object)) {
    delete static_cast<int*>(object);
    return TRUE;
  }
  const auto found = Internals::MutexHandles(world).find(object);
  if (found == Internals::MutexHandles(world).end()) {
    // Windows says ERROR_INVALID_HANDLE and goes on; a test wants to know.
    ++world.bad_handle_closes;
    return FALSE;
  }
  --world.mutexes.at(found->second).handles;
  delete static_cast<int*>(object);
  Internals::MutexHandles(world).erase(found);
  return TRUE;
}

LONG WINAPI UnhandledExceptionFilter(EXCEPTION_POINTERS* pointers) {
  World& world = TheWorld();
  world.filtered_exception_codes.push_back(pointers->ExceptionRecord->ExceptionCode);
  // As Windows' and Wine's (kernelbase's UnhandledExceptionFilter): a debugged process leaves the
  // exception to its debugger; else the top-level filter comes first.
  if (world.being_debugged) return EXCEPTION_CONTINUE_SEARCH;
  if (world.top_level_filter) {
    const LONG answer = world.top_level_filter(pointers);
    if (answer != EXCEPTION_CONTINUE_SEARCH) return answer;
  }
  return world.unhandled_filter_result;
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  World& world = TheWorld();
  world.sequence.push_back("SetUnhandledExceptionFilter");
  return std::exchange(world.top_level_filter, filter);
}

// --- the library loader

namespace {

BOOL WINAPI SetDefaultDllDirectories(DWORD directories) {
  World& world = TheWorld();
  world.sequence.push_back("SetDefaultDllDirectories");
  LONG error;
  if (Internals::ShouldFail(world, "SetDefaultDllDirectories", &error)) return FALSE;
  world.default_dll_directories = directories;
  return TRUE;
}

BOOL WINAPI SetDllDirectoryW(LPCWSTR folder) {
  World& world = TheWorld();
  world.sequence.push_back("SetDllDirectoryW");
  // Only the empty string, which drops the current folder, is played.
  if (!folder || folder[0] != 0) throw std::logic_error("the stand-in plays SetDllDirectoryW(L\"\") only");
  world.current_folder_searched = false;
  return TRUE;
}

bool HasFile(World& world, const std::string& path) {
  const std::string wanted = NormalisePath(path);
  for (const auto& [name, file] : Internals::Files(world))
    if (NormalisePath(name) == wanted && !(file.attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  return false;
}

// Where a library named without a folder comes from.
std::string SearchForLibrary(World& world, const std::string& name) {
  const std::string in_system = world.system_folder + "\\" + name;
  if (world.default_dll_directories & 0x00000800) return in_system;  // LOAD_LIBRARY_SEARCH_SYSTEM32 alone
  const std::string exe = world.module_path.substr(0, LastPartOf(world.module_path));
  if (HasFile(world, exe + name)) return exe + name;
  if (world.current_folder_searched && HasFile(world, world.current_folder + name)) return world.current_folder + name;
  return in_system;
}

}  // namespace

FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR name) {
  const World& world = TheWorld();
  const std::string wanted = name;
  if (FARPROC session_function = hostwin::SessionFunction(wanted)) return session_function;
  if (wanted == "SetDefaultDllDirectories" && world.has_set_default_dll_directories)
    return reinterpret_cast<FARPROC>(&SetDefaultDllDirectories);
  if (wanted == "SetDllDirectoryW" && world.has_set_dll_directory) return reinterpret_cast<FARPROC>(&SetDllDirectoryW);
  return nullptr;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  const std::string& folder = TheWorld().system_folder;
  if (size <= folder.size()) return static_cast<UINT>(folder.size() + 1);
  std::strcpy(buffer, folder.c_str());
  return static_cast<UINT>(folder.size());
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
  World& world = TheWorld();
  world.sequence.push_back("LoadLibraryA");
  const std::string wanted = name;
  const bool bare = wanted.find('\\') == std::string::npos;
  std::string path = bare ? SearchForLibrary(world, wanted) : wanted;
  // A module already loaded is reused by its name.
  for (const std::string& loaded : world.loaded_libraries)
    if (bare && hostwin::Lower(loaded.substr(LastPartOf(loaded))) == hostwin::Lower(wanted)) path = loaded;
  world.loaded_libraries.push_back(path);
  return reinterpret_cast<HMODULE>(&world.loaded_libraries);
}

// A library stays in `loaded_libraries`: the list says what was ever loaded, and from where.
BOOL WINAPI FreeLibrary(HMODULE) { return TRUE; }

// --- the standard output

namespace {

int g_std_output;  // the one handle GetStdHandle hands out for it

}  // namespace

HANDLE WINAPI GetStdHandle(DWORD which) {
  if (which != STD_OUTPUT_HANDLE || TheWorld().std_output_type == FILE_TYPE_UNKNOWN) return nullptr;
  return &g_std_output;
}

DWORD WINAPI GetFileType(HANDLE file) {
  return file == &g_std_output ? TheWorld().std_output_type : FILE_TYPE_UNKNOWN;
}

BOOL WINAPI WriteFile(HANDLE file, const void* data, DWORD size, LPDWORD written, LPOVERLAPPED) {
  World& world = TheWorld();
  world.sequence.push_back("WriteFile");
  LONG error;
  if (file != &g_std_output || Internals::ShouldFail(world, "WriteFile", &error)) return FALSE;
  world.std_output.append(static_cast<const char*>(data), size);
  if (written) *written = size;
  return TRUE;
}

void WINAPI RaiseException(DWORD code, DWORD flags, DWORD, const ULONG_PTR*) {
  throw hostwin::ProcessCrash(code, flags);
}

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
