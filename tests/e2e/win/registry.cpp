// The registry around the exe's: DACLs, volatile keys and links that fight back, taking a tree
// apart without following its links, and listing it as the result gives it.
#include "helper.h"

#include <aclapi.h>
#include <sddl.h>

namespace helper {

PSID UserSid() {
  static std::vector<BYTE> user;
  if (user.empty()) {
    OwnedHandle token;
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) Fail("cannot open the process token");
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (!GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) Fail("cannot read the user's SID");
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
LONG OpenToDelete(HKEY parent, const std::string& name, OwnedKey* key) {
  LONG error = RegOpenKeyExA(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, key->put());
  if (error != ERROR_ACCESS_DENIED) return error;
  OwnedKey locked;
  if (RegOpenKeyExA(parent, name.c_str(), REG_OPTION_OPEN_LINK, WRITE_DAC, locked.put()) != ERROR_SUCCESS) return error;
  error = SetKeyDacl(locked.get(), KEY_ALL_ACCESS, 0);
  if (error != ERROR_SUCCESS) Fail("cannot unlock key " + name, error);
  return RegOpenKeyExA(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, key->put());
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
  OwnedKey key;
  const LONG opened = OpenToDelete(parent, name, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return;
  if (opened != ERROR_SUCCESS) Fail("cannot open key " + name + " to delete it", opened);
  char child[256];
  DWORD size = sizeof child;
  // Always the first child: each one is gone before the next look.
  while (RegEnumKeyExA(key.get(), 0, child, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    DeleteTree(key.get(), child);
    size = sizeof child;
  }
  const LONG error = DeleteOpenKey(key.get());
  if (error != ERROR_SUCCESS) Fail("cannot delete key " + name, error);
}

// A key opened through a handle of the 32-bit view stays in that view; on 32-bit Wine there is only one.
OwnedKey MachineSoftware() {
  OwnedKey key;
  const LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, key.put());
  if (error != ERROR_SUCCESS) Fail("cannot open the machine's Software key", error);
  return key;
}

void CreateMachineKey(const std::string& path) {
  OwnedKey key;
  const LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, key.put(), nullptr);
  if (error != ERROR_SUCCESS) Fail("cannot create the machine's key " + path, error);
}

OwnedKey CreateKey(const std::string& path, DWORD options) {
  OwnedKey key;
  const LONG error = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr,
                                     key.put(), nullptr);
  if (error != ERROR_SUCCESS) Fail("cannot create key " + path, error);
  return key;
}

// --- keys that fight back

void LockKey(const std::string& path, DWORD allow, DWORD deny) {
  OwnedKey key;
  LONG error = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, WRITE_DAC, key.put());
  if (error != ERROR_SUCCESS) Fail("cannot open key " + path + " to lock it", error);
  error = SetKeyDacl(key.get(), allow, deny);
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
  const OwnedKey key = CreateKey(path, REG_OPTION_CREATE_LINK);
  const std::wstring full = UserHive() + L"\\" + std::wstring(target.begin(), target.end());
  const LONG error = RegSetValueExW(key.get(), L"SymbolicLinkValue", 0, REG_LINK,
                                    reinterpret_cast<const BYTE*>(full.data()), static_cast<DWORD>(full.size() * sizeof(wchar_t)));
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
  const OwnedKey key = CreateKey(key_path);
  // RegSetValueExA counts a string's NUL itself when the caller left it out and a NUL follows the
  // data; a byte other than NUL after the data keeps a string without one as given.
  const std::string buffer = data + 'X';
  const LONG error = RegSetValueExA(key.get(), name.c_str(), 0, type,
                                    reinterpret_cast<const BYTE*>(buffer.data()), static_cast<DWORD>(data.size()));
  if (error != ERROR_SUCCESS) Fail("cannot set value " + name, error);
}

// --- the registry afterwards
// A link is dumped as itself, its target given below HKEY_CURRENT_USER, and not followed.
void DumpKey(HKEY parent, const std::string& path, const std::string& name, std::FILE* out) {
  OwnedKey owned;
  if (RegOpenKeyExA(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, owned.put()) != ERROR_SUCCESS) return;
  const HKEY key = owned.get();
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
}

}  // namespace helper
