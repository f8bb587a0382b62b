// advapi32: the registry functions, over the world's keys. Key security is checked when a key is
// opened, as Wine and Windows do; links are followed, and created where Windows creates them.
#include <algorithm>
#include <cstring>

#include "standin/internal.h"

using hostwin::Internals;
using hostwin::TheWorld;
using hostwin::World;

namespace {

const World::OpenKey* FindOpenKey(HKEY key) {
  static const World::OpenKey root{"", KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return &root;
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
  const World::OpenKey* parent = FindOpenKey(key);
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

LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  World::Key* k = nullptr;
  if (const LONG error = BeginValueCall("RegDeleteValueA", key, name, KEY_SET_VALUE, &k)) return error;
  return k->values.erase(hostwin::Lower(ValueName(name))) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegCloseKey(HKEY key) {
  World& world = TheWorld();
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  auto it = Internals::OpenKeys(world).find(key);
  if (it == Internals::OpenKeys(world).end()) {
    ++world.bad_handle_closes;
    return ERROR_INVALID_HANDLE;
  }
  Internals::OpenKeys(world).erase(it);
  delete key;
  return ERROR_SUCCESS;
}
