// The stand-in's world: what tests arrange and inspect, and the calendar its file times use.
#include <memory>

#include "standin/internal.h"

namespace hostwin {
namespace {

std::unique_ptr<World>& WorldSlot() {
  static std::unique_ptr<World> world = std::make_unique<World>();
  return world;
}

}  // namespace

// Joins a parent key path and a relative one, dropping empty parts the way Windows tolerates a
// trailing backslash.
std::string JoinKey(const std::string& parent, const std::string& sub) {
  std::string result = parent;
  size_t start = 0;
  while (start <= sub.size()) {
    size_t end = sub.find('\\', start);
    if (end == std::string::npos) end = sub.size();
    if (end > start) {
      if (!result.empty()) result += '\\';
      result += sub.substr(start, end - start);
    }
    start = end + 1;
  }
  return result;
}


// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
static int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

uint64_t Ticks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}


World& TheWorld() { return *WorldSlot(); }

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void Reset() {
  World& world = TheWorld();
  for (auto& [handle, key] : Internals::OpenKeys(world)) delete handle;
  for (HANDLE find : Internals::FindHandles(world)) delete static_cast<int*>(find);
  for (auto& [handle, name] : Internals::MutexHandles(world)) delete static_cast<int*>(handle);
  WorldSlot() = std::make_unique<World>();
}

FILETIME MakeFileTime(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = DaysFromCivil(year, month, day) + kDaysFrom1601To1970;
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  return FromTicks(static_cast<uint64_t>(seconds) * kTicksPerSecond);
}

World::Key& World::AddKey(const std::string& path) {
  std::string lower;
  Key* key = nullptr;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    lower = JoinKey(lower, Lower(part));
    key = &keys_[lower];
    if (key->name.empty()) key->name = part;
    start = end + 1;
  }
  return *key;
}

void World::SetValue(const std::string& key, const std::string& name, DWORD type,
                     const std::string& data) {
  AddKey(key).values[Lower(name)] = {name, RegValue{type, data}};
}

void World::SetString(const std::string& key, const std::string& name, const std::string& text) {
  SetValue(key, name, REG_SZ, text + std::string(1, '\0'));
}

void World::RefuseFullAccess(const std::string& key) { DenyAccess(key, KEY_ALL_ACCESS & ~KEY_READ); }

void World::DenyAccess(const std::string& key, REGSAM rights) {
  AddKey(key).denied_access = rights;
}

void World::AddVolatileKey(const std::string& path) {
  AddKey(path).is_volatile = true;
}

void World::AddLink(const std::string& path, const std::string& target) {
  // A link's only value names its target; it shows as such when the tree is listed.
  SetValue(path, "SymbolicLinkValue", REG_LINK, target);
  AddKey(path).link_target = target;
}

std::u16string World::ModulePathWide() const {
  if (!module_path_wide.empty()) return module_path_wide;
  std::u16string wide;
  if (DecodeToUtf16(ansi_code_page, module_path, &wide) != Decoded::Ok)
    throw std::logic_error("the module path is no text of code page " + std::to_string(ansi_code_page));
  return wide;
}

namespace {

bool IsUnder(const std::string& lower_path, const std::string& lower_root) {
  return lower_path == lower_root || lower_path.rfind(lower_root + "\\", 0) == 0;
}

}  // namespace

std::vector<World::ListedKey> World::ListTree(const std::string& root) const {
  std::vector<ListedKey> listed;
  for (const auto& [lower_path, key] : keys_) {
    if (!IsUnder(lower_path, Lower(root))) continue;
    ListedKey entry;
    // Each part of the path by its key's own name.
    for (size_t end = lower_path.find('\\');; end = lower_path.find('\\', end + 1)) {
      if (!entry.path.empty()) entry.path += '\\';
      entry.path += keys_.at(lower_path.substr(0, end)).name;
      if (end == std::string::npos) break;
    }
    for (const auto& [lower_name, named] : key.values) entry.values.push_back(named);
    listed.push_back(entry);
  }
  return listed;
}

void World::DeleteTree(const std::string& root) {
  for (auto it = keys_.begin(); it != keys_.end();) it = IsUnder(it->first, Lower(root)) ? keys_.erase(it) : std::next(it);
}

std::string World::MachineKey(const std::string& path, bool thirty_two_bit_view) {
  return std::string(thirty_two_bit_view ? kMachineView32 : kMachineView64) + "\\" + path;
}

bool World::HasKey(const std::string& path) const { return keys_.count(Lower(path)) != 0; }

std::vector<std::string> World::OpenKeyPaths() const {
  std::vector<std::string> paths;
  for (const auto& [handle, key] : open_keys_) paths.push_back(key.path);
  return paths;
}

const RegValue* World::FindValue(const std::string& key, const std::string& name) const {
  auto k = keys_.find(Lower(key));
  if (k == keys_.end()) return nullptr;
  auto v = k->second.values.find(Lower(name));
  return v == k->second.values.end() ? nullptr : &v->second.second;
}

std::map<std::string, RegValue> World::Values(const std::string& key) const {
  std::map<std::string, RegValue> result;
  auto k = keys_.find(Lower(key));
  if (k != keys_.end())
    for (const auto& [lower, named] : k->second.values) result[lower] = named.second;
  return result;
}

void World::AddFile(const std::string& path, FILETIME last_write, DWORD attributes) {
  files_[path] = File{attributes, last_write};
}

void World::AddDirectory(const std::string& path) {
  AddFile(path, MakeFileTime(2020, 6, 1), FILE_ATTRIBUTE_DIRECTORY);
}

void World::FailCall(const std::string& api, LONG error, int occurrence) {
  faults_.emplace(api, Fault{call_counts_[api] + occurrence, error});
}

bool World::ShouldFail(const std::string& api, LONG* error) {
  const long call = ++call_counts_[api];
  auto range = faults_.equal_range(api);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.at_call == call) {
      *error = it->second.error;
      faults_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace hostwin
