// The files of a scenario: folders, the exe and its libraries (empty files, or copies of a real
// library), Wine's 8.3 forms, and which file a registered path opens.
#include "helper.h"

namespace helper {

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

std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
  }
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
  const HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                    library.empty() ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  if (created == INVALID_HANDLE_VALUE) Fail("cannot create file " + Utf8(path));
  const OwnedHandle file(created);
  FILETIME time;
  if (!SystemTimeToFileTime(&last_write_utc, &time) || !SetFileTime(file.get(), nullptr, nullptr, &time))
    Fail("cannot date file " + Utf8(path));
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
  OwnedKey delphi;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Borland\\Delphi", 0, KEY_READ, delphi.put()) != ERROR_SUCCESS) return;
  char version[256];
  for (DWORD v = 0;; ++v) {
    DWORD version_size = sizeof version;
    if (RegEnumKeyExA(delphi.get(), v, version, &version_size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    OwnedKey experts;
    if (RegOpenKeyExA(delphi.get(), (std::string(version) + "\\Experts").c_str(), 0, KEY_READ, experts.put()) !=
        ERROR_SUCCESS)
      continue;
    for (DWORD i = 0;; ++i) {
      char name[256];
      BYTE data[2048];
      DWORD name_size = sizeof name, data_size = sizeof data - 1, type = 0;
      if (RegEnumValueA(experts.get(), i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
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
  }
}

}  // namespace helper
