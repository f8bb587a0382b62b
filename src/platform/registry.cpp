#include "platform/registry.h"

#include <vector>

#include "platform/exceptions.h"
#include "platform/wide_text.h"
#include "platform/win32.h"

namespace {

const HKEY kRootKey = HKEY_CURRENT_USER;
constexpr REGSAM kAccess = KEY_ALL_ACCESS;
constexpr DWORD kReserved = 0;
constexpr LPSTR kNoClass = nullptr;
constexpr LPSECURITY_ATTRIBUTES kDefaultSecurity = nullptr;

// A leading backslash marks a path as taken from the root key; the API wants it without.
std::string RelativeToRoot(const std::string& key) {
  return !key.empty() && key[0] == '\\' ? key.substr(1) : key;
}

// A 64-bit process reaches a 32-bit installer's machine keys only through the 32-bit view; a 32-bit
// process is in that view already and passes no flag (Windows 2000 does not know it).
constexpr REGSAM kThirtyTwoBitView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : 0;

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

bool MachineHasKey(const std::string& key) {
  UniqueKey opened;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | kThirtyTwoBitView, opened.put()) ==
         ERROR_SUCCESS;
}

void RegistryKeyTraits::Close(pointer key) { RegCloseKey(key); }

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(const std::string& key, bool can_create) {
  const std::string path = RelativeToRoot(key);
  UniqueKey opened;
  const LONG result =
      can_create ? RegCreateKeyExA(kRootKey, path.c_str(), kReserved, kNoClass, REG_OPTION_NON_VOLATILE,
                                   kAccess, kDefaultSecurity, opened.put(), nullptr)
                 : RegOpenKeyExA(kRootKey, path.c_str(), 0, kAccess, opened.put());
  return MakeCurrent(result, std::move(opened));
}

KeyOpened TRegistry::OpenExistingKey(const std::string& key, bool read_only) {
  UniqueKey opened;
  const LONG result =
      RegOpenKeyExA(kRootKey, RelativeToRoot(key).c_str(), 0, read_only ? KEY_READ : kAccess, opened.put());
  if (MakeCurrent(result, std::move(opened))) return KeyOpened::Yes;
  return result == ERROR_FILE_NOT_FOUND ? KeyOpened::Missing : KeyOpened::Refused;
}

bool TRegistry::MakeCurrent(long result, UniqueKey opened) {
  if (result != ERROR_SUCCESS) return false;
  current_key_ = std::move(opened);
  return true;
}

void TRegistry::CloseKey() { current_key_.reset(); }

std::string TRegistry::ReadString(const std::string& name) {
  std::optional<std::string> text = TryReadString(name);
  if (!text) throw ERegistryException("Invalid data type for '" + name + "'");
  return *text;
}

std::optional<std::string> TRegistry::TryReadString(const std::string& name) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  // A missing value, or one without data, is simply not there: no error.
  if (RegQueryValueExA(current_key_.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0)
    return std::string();

  std::vector<BYTE> data(size);
  if (RegQueryValueExA(current_key_.get(), name.c_str(), nullptr, &type, data.data(), &size) !=
      ERROR_SUCCESS)
    throw ERegistryException("Failed to get data for '" + name + "'");
  if (!IsStringType(type)) return std::nullopt;

  // Stored strings need not end in a NUL, and may hold more after one: take up to the first.
  const char* text = reinterpret_cast<const char*>(data.data());
  size_t length = 0;
  while (length < size && text[length] != '\0') ++length;
  return std::string(text, length);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  const DWORD size = static_cast<DWORD>(value.size() + 1);  // with its NUL
  if (RegSetValueExA(current_key_.get(), name.c_str(), kReserved, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.c_str()), size) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + name + "'");
}

bool TRegistry::TryWriteText(const std::string& name, const ScreenText& value) {
  WideText wide_name, wide_value;
  if (!ToWide(ScreenText(name, CodePage::Chinese), &wide_name) || !ToWide(value, &wide_value)) return false;
  const DWORD size = static_cast<DWORD>(wide_value.size() * sizeof(char16_t));  // with its NUL
  return RegSetValueExW(current_key_.get(), reinterpret_cast<LPCWSTR>(wide_name.data()), kReserved, REG_SZ,
                        reinterpret_cast<const BYTE*>(wide_value.data()), size) == ERROR_SUCCESS;
}

bool TRegistry::TryWriteNumber(const std::string& name, unsigned long value) {
  const DWORD data = value;
  return RegSetValueExA(current_key_.get(), name.c_str(), kReserved, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data) == ERROR_SUCCESS;
}

bool TRegistry::DeleteKey(const std::string& key) {
  const LONG result = RegDeleteKeyA(kRootKey, RelativeToRoot(key).c_str());
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool TRegistry::DeleteValue(const std::string& name) {
  return RegDeleteValueA(current_key_.get(), name.c_str()) == ERROR_SUCCESS;
}
