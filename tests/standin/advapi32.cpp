// advapi32: the registry functions, over the world's keys. Key security is checked when a key is
// opened, as Wine and Windows do; links are followed, and created where Windows creates them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "standin/internal.h"

using hostwin::Internals;
using hostwin::TheWorld;
using hostwin::World;

namespace {

const World::OpenKey* FindOpenKey(HKEY key, REGSAM sam = 0) {
  static const World::OpenKey root{"", KEY_ALL_ACCESS};
  static const World::OpenKey machine32{hostwin::kMachineView32, KEY_ALL_ACCESS};
  static const World::OpenKey machine64{hostwin::kMachineView64, KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return &root;
  // A 64-bit process, as the host build is, reaches the 32-bit view only by asking for it.
  if (key == HKEY_LOCAL_MACHINE) return sam & KEY_WOW64_32KEY ? &machine32 : &machine64;
  auto& open = Internals::OpenKeys(TheWorld());
  auto it = open.find(key);
  return it == open.end() ? nullptr : &it->second;
}

HKEY NewKeyHandle(const std::string& path, REGSAM sam) {
  HKEY handle = new HKEY__{0};
  Internals::OpenKeys(TheWorld())[handle] = World::OpenKey{path, sam};
  return handle;
}

World::Key* KeyAt(HKEY key) {
  const World::OpenKey* open = FindOpenKey(key);
  if (!open) return nullptr;
  auto& keys = Internals::Keys(TheWorld());
  auto it = keys.find(open->path);
  return it == keys.end() ? nullptr : &it->second;
}

std::string ValueName(LPCSTR name) { return name ? name : ""; }

// What every value function does first: record the call, play a planned failure, find the key
// and check that the handle was opened with the right it needs.
LONG BeginValueCall(const char* api, HKEY key, LPCSTR name, REGSAM needed, World::Key** found) {
  World& world = TheWorld();
  world.calls.push_back(std::string(api) + " " + ValueName(name));
  LONG error;
  if (Internals::ShouldFail(world, api, &error)) return error;
  const World::OpenKey* open = FindOpenKey(key);
  *found = KeyAt(key);
  if (!*found) return ERROR_INVALID_HANDLE;
  if (!(open->access & needed)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

std::string ParentPath(const std::string& path) {
  const size_t last = path.rfind('\\');
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

// Makes the key `name` under `parent` (lower-case path), as far as the parent lets it.
LONG CreateChild(const std::string& parent, const std::string& name, DWORD options, std::string* path) {
  World& world = TheWorld();
  auto found = Internals::Keys(world).find(parent);
  if (found != Internals::Keys(world).end()) {
    const World::Key& key = found->second;
    if (key.is_volatile && !(options & REG_OPTION_VOLATILE)) return ERROR_CHILD_MUST_BE_VOLATILE;
    if ((key.denied_access & KEY_CREATE_SUB_KEY) &&
        world.parent_create_right == hostwin::ParentCreateRight::Checked)
      return ERROR_ACCESS_DENIED;
  }
  *path = hostwin::JoinKey(parent, hostwin::Lower(name));
  World::Key& created = Internals::Keys(world)[*path];
  created.name = name;
  created.is_volatile = (options & REG_OPTION_VOLATILE) != 0;
  return ERROR_SUCCESS;
}

// Walks `sub` from `start` one key at a time, through links, making the missing keys when
// `create`. A link whose target is missing leads nowhere (ERROR_FILE_NOT_FOUND), unless its target's
// parent exists and the link is the key to be created: then the target is made.
LONG Walk(const std::string& start, const std::string& sub, bool create, DWORD options, std::string* path,
          bool* created) {
  World& world = TheWorld();
  std::string current = start;
  *created = false;
  size_t begin = 0;
  while (begin <= sub.size()) {
    size_t end = sub.find('\\', begin);
    if (end == std::string::npos) end = sub.size();
    const std::string name = sub.substr(begin, end - begin);
    begin = end + 1;
    if (name.empty()) continue;
    const bool last = sub.find_first_not_of('\\', begin) == std::string::npos;
    const std::string next = hostwin::JoinKey(current, hostwin::Lower(name));
    auto found = Internals::Keys(world).find(next);
    if (found == Internals::Keys(world).end()) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      if (const LONG error = CreateChild(current, name, options, &current)) return error;
      *created = true;
      continue;
    }
    const std::string& given_target = found->second.link_target;
    const std::string target = hostwin::Lower(given_target);
    if (target.empty()) {
      current = next;
    } else if (Internals::Keys(world).count(target)) {
      current = target;
    } else if (create && last && Internals::Keys(world).count(ParentPath(target))) {
      const std::string target_name = given_target.substr(given_target.rfind('\\') + 1);
      if (const LONG error = CreateChild(ParentPath(target), target_name, options, &current)) return error;
      *created = true;
    } else {
      return ERROR_FILE_NOT_FOUND;
    }
  }
  *path = current;
  return ERROR_SUCCESS;
}

LONG OpenOrCreate(const char* api, HKEY key, LPCSTR sub_key, REGSAM sam, bool create, DWORD options,
                  PHKEY result, LPDWORD disposition) {
  World& world = TheWorld();
  const std::string sub = ValueName(sub_key);
  world.calls.push_back(std::string(api) + " " + sub);
  LONG error;
  if (Internals::ShouldFail(world, api, &error)) return error;
  const World::OpenKey* parent = FindOpenKey(key, sam);
  if (!parent || !result) return ERROR_INVALID_HANDLE;
  if (!sub.empty() && sub[0] == '\\') return ERROR_BAD_PATHNAME;
  std::string path;
  bool created = false;
  if (const LONG walked = Walk(parent->path, sub, create, options, &path, &created)) return walked;
  if (!created) {
    // Key security is checked when an existing key is opened.
    const World::Key& existing = Internals::Keys(world).at(path);
    if (existing.denied_access & sam) return ERROR_ACCESS_DENIED;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewKeyHandle(path, sam);
  return ERROR_SUCCESS;
}

}  // namespace

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM sam, PHKEY result) {
  return OpenOrCreate("RegOpenKeyExA", key, sub_key, sam, false, REG_OPTION_NON_VOLATILE, result, nullptr);
}

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD options, REGSAM sam,
                            LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  return OpenOrCreate("RegCreateKeyExA", key, sub_key, sam, true, options, result, disposition);
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD size) {
  World::Key* k = nullptr;
  if (const LONG error = BeginValueCall("RegQueryValueExA", key, name, KEY_QUERY_VALUE, &k)) return error;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  auto it = k->values.find(hostwin::Lower(ValueName(name)));
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  const hostwin::RegValue& value = it->second.second;
  if (type) *type = value.type;
  const DWORD stored = static_cast<DWORD>(value.data.size());
  if (data) {
    if (*size < stored) {
      *size = stored;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data.data(), stored);
  }
  if (size) *size = stored;
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  World::Key* k = nullptr;
  if (const LONG error = BeginValueCall("RegSetValueExA", key, name, KEY_SET_VALUE, &k)) return error;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Overwriting a value keeps the name as first written, in its own case, as Windows and Wine do.
  const std::string lower = hostwin::Lower(ValueName(name));
  const auto existing = k->values.find(lower);
  const std::string stored_name = existing != k->values.end() ? existing->second.first : ValueName(name);
  k->values[lower] = {stored_name, hostwin::RegValue{type, bytes}};
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::string ansi_name;  // the program's value names are ASCII
  for (const char16_t* at = reinterpret_cast<const char16_t*>(name); *at; ++at) ansi_name += static_cast<char>(*at);
  World::Key* k = nullptr;
  if (const LONG error = BeginValueCall("RegSetValueExW", key, ansi_name.c_str(), KEY_SET_VALUE, &k)) return error;
  const std::string lower = hostwin::Lower(ansi_name);
  const auto existing = k->values.find(lower);
  const std::string stored_name = existing != k->values.end() ? existing->second.first : ansi_name;
  hostwin::RegValue value{type, std::string(reinterpret_cast<const char*>(data), size)};
  value.wide = type == REG_SZ || type == REG_EXPAND_SZ;
  k->values[lower] = {stored_name, value};
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  World& world = TheWorld();
  world.calls.push_back(std::string("RegDeleteKeyA ") + ValueName(sub_key));
  LONG error;
  if (Internals::ShouldFail(world, "RegDeleteKeyA", &error)) return error;
  const World::OpenKey* parent = FindOpenKey(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  const std::string path = hostwin::JoinKey(parent->path, hostwin::Lower(ValueName(sub_key)));
  auto& keys = Internals::Keys(world);
  const auto found = keys.find(path);
  if (found == keys.end()) return ERROR_FILE_NOT_FOUND;
  if (found->second.denied_access & DELETE) return ERROR_ACCESS_DENIED;
  for (const auto& [other, unused] : keys)
    if (other.size() > path.size() && other.compare(0, path.size() + 1, path + "\\") == 0) return ERROR_ACCESS_DENIED;
  keys.erase(found);
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  World::Key* k = nullptr;
  if (const LONG error = BeginValueCall("RegDeleteValueA", key, name, KEY_SET_VALUE, &k)) return error;
  return k->values.erase(hostwin::Lower(ValueName(name))) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegCloseKey(HKEY key) {
  World& world = TheWorld();
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  auto it = Internals::OpenKeys(world).find(key);
  if (it == Internals::OpenKeys(world).end()) {
    ++world.bad_handle_closes;
    return ERROR_INVALID_HANDLE;
  }
  Internals::OpenKeys(world).erase(it);
  delete key;
  return ERROR_SUCCESS;
}

// --- accounts: SIDs are kept as text in the world and handed out in their binary form.

namespace {

constexpr int kWtsUserName = 5, kWtsDomainName = 7;

// "S-1-5-21-1-2-3-1000" as Windows lays a SID out: revision, sub-authority count, a 48-bit
// big-endian authority, then each sub-authority as a little-endian DWORD.
std::string BinarySid(const std::string& text) {
  std::vector<unsigned long long> parts;
  for (size_t at = 2; at <= text.size();) {
    const size_t end = std::min(text.find('-', at), text.size());
    parts.push_back(std::stoull(text.substr(at, end - at)));
    at = end + 1;
  }
  std::string sid = {static_cast<char>(parts[0]), static_cast<char>(parts.size() - 2)};
  for (int shift = 40; shift >= 0; shift -= 8) sid += static_cast<char>(parts[1] >> shift & 0xFF);
  for (size_t i = 2; i < parts.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8) sid += static_cast<char>(parts[i] >> shift & 0xFF);
  return sid;
}

std::string SidBytes(PSID sid) {
  const auto* bytes = static_cast<const char*>(sid);
  return std::string(bytes, 8 + 4 * static_cast<unsigned char>(bytes[1]));
}

bool Failing(const char* api) {
  LONG error;
  return Internals::ShouldFail(TheWorld(), api, &error);
}

// The world keeps account names in UTF-8; the wide functions hand them out in UTF-16.
std::u16string Wide(const std::string& utf8) {
  std::u16string wide;
  hostwin::DecodeToUtf16(CP_UTF8, utf8, &wide);
  return wide;
}

std::u16string LowerAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// Copies `text` with its NUL where it fits, as the lookups do; else says how much room it needs.
bool CopyOut(const std::u16string& text, LPWSTR buffer, LPDWORD size) {
  const bool fits = *size > text.size();
  if (fits) std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  *size = static_cast<DWORD>(fits ? text.size() : text.size() + 1);
  return fits;
}

std::u16string PartOfName(const std::string& account, bool domain) {
  const size_t slash = account.find('\\');
  if (slash == std::string::npos) return domain ? std::u16string() : Wide(account);
  return Wide(domain ? account.substr(0, slash) : account.substr(slash + 1));
}

BOOL WINAPI QuerySession(HANDLE, DWORD, int what, LPWSTR* buffer, DWORD* size) {
  World& world = TheWorld();
  if (Failing("WTSQuerySessionInformationW") || (what != kWtsUserName && what != kWtsDomainName)) return FALSE;
  const std::u16string text = PartOfName(world.session_user, what == kWtsDomainName);
  *buffer = reinterpret_cast<LPWSTR>(new char16_t[text.size() + 1]);
  std::memcpy(*buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  *size = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  return TRUE;
}

void WINAPI FreeSessionMemory(PVOID memory) { delete[] static_cast<char16_t*>(memory); }

}  // namespace

FARPROC hostwin::SessionFunction(const std::string& name) {
  if (!TheWorld().has_session_query) return nullptr;
  if (name == "WTSQuerySessionInformationW") return reinterpret_cast<FARPROC>(&QuerySession);
  if (name == "WTSFreeMemory") return reinterpret_cast<FARPROC>(&FreeSessionMemory);
  return nullptr;
}

BOOL WINAPI OpenProcessToken(HANDLE, DWORD, PHANDLE token) {
  TheWorld().sequence.push_back("OpenProcessToken");
  if (Failing("OpenProcessToken")) return FALSE;
  *token = new int(0);
  Internals::TokenHandles(TheWorld()).insert(*token);
  return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID buffer, DWORD size, LPDWORD needed) {
  if (Failing("GetTokenInformation") || !Internals::TokenHandles(TheWorld()).count(token) || what != TokenUser) return FALSE;
  const std::string sid = BinarySid(TheWorld().process_account);
  *needed = static_cast<DWORD>(sizeof(TOKEN_USER) + sid.size());
  if (size < *needed) return FALSE;
  auto* user = static_cast<TOKEN_USER*>(buffer);
  user->User.Sid = user + 1;
  user->User.Attributes = 0;
  std::memcpy(user + 1, sid.data(), sid.size());
  return TRUE;
}

BOOL WINAPI EqualSid(PSID first, PSID second) { return SidBytes(first) == SidBytes(second); }

BOOL WINAPI LookupAccountSidW(LPCWSTR, PSID sid, LPWSTR name, LPDWORD name_size, LPWSTR domain, LPDWORD domain_size,
                              SID_NAME_USE* use) {
  if (Failing("LookupAccountSidW")) return FALSE;
  for (const auto& [text, account] : TheWorld().accounts) {
    if (BinarySid(text) != SidBytes(sid)) continue;
    *use = SidTypeUser;
    const bool name_fits = CopyOut(PartOfName(account, false), name, name_size);
    return CopyOut(PartOfName(account, true), domain, domain_size) && name_fits;
  }
  return FALSE;
}

BOOL WINAPI LookupAccountNameW(LPCWSTR, LPCWSTR wanted, PSID sid, LPDWORD sid_size, LPWSTR domain, LPDWORD domain_size,
                               SID_NAME_USE* use) {
  if (Failing("LookupAccountNameW")) return FALSE;
  // Account names match without regard to the case of ASCII letters, with or without the domain.
  const std::u16string name = LowerAscii(reinterpret_cast<const char16_t*>(wanted));
  for (const auto& [text, account] : TheWorld().accounts) {
    if (LowerAscii(Wide(account)) != name && LowerAscii(PartOfName(account, false)) != name) continue;
    const std::string binary = BinarySid(text);
    if (*sid_size < binary.size()) {
      *sid_size = static_cast<DWORD>(binary.size());
      return FALSE;
    }
    std::memcpy(sid, binary.data(), binary.size());
    *use = SidTypeUser;
    return CopyOut(PartOfName(account, true), domain, domain_size);
  }
  return FALSE;
}
