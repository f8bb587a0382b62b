// The stand-in's Win32 functions over the in-memory World.
#include "standin/hostworld.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace hostwin {
namespace {

// Holds the one World that TheWorld returns. The static is built on first use, and Reset swaps in
// a new World, so a World& taken before a Reset refers to the discarded one.
std::unique_ptr<World>& WorldSlot() {
  static std::unique_ptr<World> world = std::make_unique<World>();
  return world;
}

// Joins a parent key path and a relative one, dropping empty parts the way Windows tolerates a
// trailing backslash.
std::string JoinKey(const std::string& parent, const std::string& sub) {
  // Only non-empty parts are appended, each after a backslash unless the result is still empty.
  // For example, JoinKey("software\\a", "b\\\\c\\") sees the parts "b", "", "c" and "", and gives
  // "software\\a\\b\\c". With an empty parent, no leading backslash is added.
  std::string result = parent;
  size_t start = 0;
  // Using <= lets the part after the last backslash be read. Once end reaches sub.size(), start
  // moves past it and the loop stops.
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

// The code pages the stand-in knows. Their characters are converted by the host's iconv: the real
// mappings, not a table of our own.
struct CodePage {
  // The number that GetACP, GetCPInfo and the conversion functions compare against.
  UINT id;
  BYTE lead_bytes[MAX_LEADBYTES];  // pairs of inclusive ranges, ending with 0, 0
  // The name passed to iconv_open for this code page.
  const char* iconv_name;
};
// The rows for 1252 and 65001 have no lead-byte ranges, so CharLength counts every byte of theirs
// as one character.
constexpr CodePage kCodePages[] = {
    {1252, {0}, "CP1252"},
    {932, {0x81, 0x9F, 0xE0, 0xFC}, "CP932"},
    {936, {0x81, 0xFE}, "CP936"},
    {949, {0x81, 0xFE}, "CP949"},
    {950, {0x81, 0xFE}, "CP950"},
    {65001, {0}, "UTF-8"},
};

// A linear search. nullptr means an id outside the table, which callers report as an unknown code
// page.
const CodePage* FindCodePage(UINT id) {
  for (const CodePage& page : kCodePages)
    if (page.id == id) return &page;
  return nullptr;
}

// The length in bytes of the character at `at` of an ANSI string in the system code page: 2 for
// a lead byte with its trail byte, else 1.
size_t CharLength(const std::string& text, size_t at) {
  // Reads the world's ansi_code_page on every call, so a test that changes it changes how strings
  // are split. Precondition: at < text.size(), because text[at] is read before any bounds check.
  const CodePage* page = FindCodePage(TheWorld().ansi_code_page);
  const BYTE byte = static_cast<BYTE>(text[at]);
  // A lead byte in the last position has no trail byte and counts as 1. So does every byte when
  // the system code page is unknown.
  if (!page || at + 1 >= text.size()) return 1;
  // Walks the low/high pairs until a zero low bound or the end of the array. Under CP932, byte
  // 0xE5 lies in 0xE0 to 0xFC and gives 2.
  for (int i = 0; i + 1 < MAX_LEADBYTES && page->lead_bytes[i] != 0; i += 2)
    if (byte >= page->lead_bytes[i] && byte <= page->lead_bytes[i + 1]) return 2;
  return 1;
}

// The UTF-16 length of an ANSI string: every character of the code page is one unit.
size_t Utf16Length(const std::string& text) {
  size_t units = 0;
  // Steps by CharLength, so a two-byte character counts once. Under CP932, "a\x82\xA0b" gives i =
  // 0, 1, 3 and 3 units.
  for (size_t i = 0; i < text.size(); i += CharLength(text, i)) ++units;
  return units;
}

// A path as the file system compares it: ASCII letters folded, never a trail byte; a run of
// backslashes inside the path is one separator, but a leading pair is a UNC prefix and stays, and
// a trail byte 0x5C is no separator at all.
std::string NormalisePath(const std::string& path) {
  std::string result;
  bool after_separator = false;
  for (size_t i = 0; i < path.size();) {
    const size_t length = CharLength(path, i);
    // Only a single-byte backslash separates. A 0x5C that is the trail byte of a two-byte
    // character is copied with its lead byte.
    const bool separator = length == 1 && path[i] == '\\';
    // Drops a backslash that follows another, except at i <= 1, which keeps a leading "\\\\".
    // "C:\\\\X" becomes "c:\\x".
    if (!(separator && after_separator && i > 1))
      result += length == 1 ? Lower(path.substr(i, 1)) : path.substr(i, length);
    after_separator = separator;
    i += length;
  }
  return result;
}

// Where the last part of a path starts.
size_t LastPartOf(const std::string& path) {
  // Steps character by character, so a trail byte 0x5C never counts as a separator. "dir\\file"
  // gives 4; a path with no backslash gives 0.
  size_t start = 0;
  for (size_t i = 0; i < path.size(); i += CharLength(path, i))
    if (path[i] == '\\') start = i + 1;
  return start;
}

const World::OpenKey* FindOpenKey(HKEY key) {
  // HKEY_CURRENT_USER is never in open_keys_. It maps to this root, with an empty path and full
  // access, so sub-key paths under it start at the top of keys_.
  static const World::OpenKey root{"", KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return &root;
  auto& open = TheWorld().open_keys_;
  auto it = open.find(key);
  return it == open.end() ? nullptr : &it->second;
}

HKEY NewKeyHandle(const std::string& path, REGSAM sam) {
  // Each handle is a fresh heap object, so its address is unique while it is open. RegCloseKey or
  // Reset deletes it.
  HKEY handle = new HKEY__{0};
  // The access asked for is kept with the path, so later value calls can check it.
  TheWorld().open_keys_[handle] = World::OpenKey{path, sam};
  return handle;
}

World::Key* KeyAt(HKEY key) {
  // Gives nullptr both for an unknown handle and for an open handle whose path is no longer in
  // keys_. BeginValueCall reports either as ERROR_INVALID_HANDLE.
  const World::OpenKey* open = FindOpenKey(key);
  if (!open) return nullptr;
  auto& keys = TheWorld().keys_;
  auto it = keys.find(open->path);
  return it == keys.end() ? nullptr : &it->second;
}

// A null name means the default value, stored under the empty string.
std::string ValueName(LPCSTR name) { return name ? name : ""; }

// FILETIME counts 100-nanosecond ticks, so a second is 10^7 ticks.
constexpr uint64_t kTicksPerSecond = 10000000ull;
// Added to a 1970-based day count, this gives the 1601-based count that FILETIME uses.
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Treats January and February as months 11 and 12 of the year before, so the leap day falls at
  // the end of the year. For 2020-06-01: era 5, yoe 20, doy 92 and doe 7397 give 18414.
  y -= m <= 2;
  // Floors the division for negative years, so each era spans 400 whole years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Moves day 0 to 0000-03-01, the start of the era cycle that the arithmetic below assumes.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days that came before, to find the year of the era, from 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0 to 11); it is turned back into a calendar month and day below.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

uint64_t Ticks(const FILETIME& time) {
  // Joins the two 32-bit halves into one tick count. FromTicks splits them again, low part first,
  // in FILETIME's field order.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}


// InvalidBytes is kept apart from UnknownCodePage, so MultiByteToWideChar can return 0 under
// MB_ERR_INVALID_CHARS and throw otherwise.
enum class Decoded { Ok, UnknownCodePage, InvalidBytes };

Decoded DecodeToUtf16(UINT code_page, const std::string& bytes, std::u16string* wide) {
  const hostwin::CodePage* page = hostwin::FindCodePage(code_page);
  if (!page) return Decoded::UnknownCodePage;
  // The target is UTF-16LE, whatever the host's byte order. If iconv cannot open the pair, the
  // result is the same as for a code page outside the table.
  iconv_t converter = iconv_open("UTF-16LE", page->iconv_name);
  if (converter == reinterpret_cast<iconv_t>(-1)) return Decoded::UnknownCodePage;
  // A copy is made because iconv advances non-const char pointers.
  std::string in = bytes;
  // Leaves four output bytes for each input byte, plus four spare.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in_at = &in[0];
  char* out_at = &out[0];
  size_t in_left = in.size(), out_left = out.size();
  // A single call with no flush call. Invalid input, and an incomplete sequence at the end, both
  // give -1.
  const size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) return Decoded::InvalidBytes;
  wide->clear();
  // out.size() - out_left is the number of bytes written. Each pair is joined low byte first, so
  // 0x41 0x00 becomes u'A'.
  for (size_t i = 0; i + 1 < out.size() - out_left; i += 2)
    wide->push_back(static_cast<char16_t>(static_cast<unsigned char>(out[i]) |
                                          static_cast<unsigned char>(out[i + 1]) << 8));
  return Decoded::Ok;
}

}  // namespace

// Always dereferences the current slot, so after a Reset it returns the new World.
World& TheWorld() { return *WorldSlot(); }

// Folds ASCII letters only. Bytes at or above 0x80 keep their value, so non-ASCII letters and
// trail bytes are not folded.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Frees the handles the code under test never closed while the old World's maps still list them.
// Find and mutex handles are heap ints; key handles are HKEY__ objects.
void Reset() {
  for (auto& [handle, key] : TheWorld().open_keys_) delete handle;
  for (HANDLE find : TheWorld().find_handles_) delete static_cast<int*>(find);
  for (auto& [handle, name] : TheWorld().mutex_handles_) delete static_cast<int*>(handle);
  WorldSlot() = std::make_unique<World>();
}

// For 2020-06-01 00:00:00: 18414 + 134774 = 153188 days, 13235443200 seconds, then times 10^7
// ticks.
FILETIME MakeFileTime(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = DaysFromCivil(year, month, day) + kDaysFrom1601To1970;
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  return FromTicks(static_cast<uint64_t>(seconds) * kTicksPerSecond);
}

// Creates every prefix of the path under its lower-case form and returns the last one. Each entry
// keeps the spelling of the first part that made it: AddKey("Software\\App") creates "software",
// named "Software", and "software\\app", named "App".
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
  // Replaces the stored spelling of the name along with the data, unlike RegSetValueExA, which
  // keeps the first spelling.
  AddKey(key).values[Lower(name)] = {name, RegValue{type, data}};
}

void World::SetString(const std::string& key, const std::string& name, const std::string& text) {
  // The terminating NUL is part of the REG_SZ data, so "abc" is stored as 4 bytes and
  // RegQueryValueExA reports size 4.
  SetValue(key, name, REG_SZ, text + std::string(1, '\0'));
}

// Denies every right outside KEY_READ. OpenOrCreate then allows an open for KEY_READ and refuses
// one for KEY_ALL_ACCESS, because only the latter overlaps.
void World::RefuseFullAccess(const std::string& key) { DenyAccess(key, KEY_ALL_ACCESS & ~KEY_READ); }

void World::DenyAccess(const std::string& key, REGSAM rights) {
  // Replaces any earlier denial rather than adding to it.
  AddKey(key).denied_access = rights;
}

void World::AddVolatileKey(const std::string& path) {
  // CreateChild then refuses a child of this key unless the child is created with
  // REG_OPTION_VOLATILE.
  AddKey(path).is_volatile = true;
}

void World::AddLink(const std::string& path, const std::string& target) {
  // A link's only value names its target; it shows as such when the tree is listed.
  SetValue(path, "SymbolicLinkValue", REG_LINK, target);
  // Walk follows link_target. The value set above only makes the link visible when values are
  // listed.
  AddKey(path).link_target = target;
}

std::u16string World::ModulePathWide() const {
  // A wide path set by the test wins. Otherwise module_path is decoded in the current ANSI code
  // page on each call.
  if (!module_path_wide.empty()) return module_path_wide;
  std::u16string wide;
  // Throws, so a test whose module path is not text of the code page fails loudly instead of
  // getting an empty path.
  if (DecodeToUtf16(ansi_code_page, module_path, &wide) != Decoded::Ok)
    throw std::logic_error("the module path is no text of code page " + std::to_string(ansi_code_page));
  return wide;
}

// Looks the path up in lower case, so the check ignores ASCII case.
bool World::HasKey(const std::string& path) const { return keys_.count(Lower(path)) != 0; }

// One entry per open handle, so a key opened twice and never closed shows up twice.
std::vector<std::string> World::OpenKeyPaths() const {
  std::vector<std::string> paths;
  for (const auto& [handle, key] : open_keys_) paths.push_back(key.path);
  return paths;
}

// nullptr when either the key or the value is missing. Both names are matched in lower case.
const RegValue* World::FindValue(const std::string& key, const std::string& name) const {
  auto k = keys_.find(Lower(key));
  if (k == keys_.end()) return nullptr;
  auto v = k->second.values.find(Lower(name));
  return v == k->second.values.end() ? nullptr : &v->second.second;
}

// Returns a copy keyed by lower-case name; the stored spelling of each name is dropped.
std::map<std::string, RegValue> World::Values(const std::string& key) const {
  std::map<std::string, RegValue> result;
  auto k = keys_.find(Lower(key));
  if (k != keys_.end())
    for (const auto& [lower, named] : k->second.values) result[lower] = named.second;
  return result;
}

void World::AddFile(const std::string& path, FILETIME last_write, DWORD attributes) {
  // Stored as given. FindFirstFileA normalises both sides, so case and doubled backslashes need
  // not match.
  files_[path] = File{attributes, last_write};
}

void World::AddDirectory(const std::string& path) {
  // Every directory gets the same fixed time.
  AddFile(path, MakeFileTime(2020, 6, 1), FILE_ATTRIBUTE_DIRECTORY);
}

void World::FailCall(const std::string& api, LONG error, int occurrence) {
  // The occurrence counts from the calls already made. After 2 calls, occurrence 1 fails call 3.
  // faults_ can hold several plans for one api.
  faults_.emplace(api, Fault{call_counts_[api] + occurrence, error});
}

bool World::ShouldFail(const std::string& api, LONG* error) {
  // Every call is counted, failed or not, so each api call must reach ShouldFail exactly once for
  // the planned numbers to line up.
  const long call = ++call_counts_[api];
  auto range = faults_.equal_range(api);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.at_call == call) {
      *error = it->second.error;
      // Erased so the fault fires once; the function returns straight after, so the erased
      // iterator is not used again.
      faults_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace hostwin

using hostwin::TheWorld;
using hostwin::ValueName;
using hostwin::World;

namespace {

// What every value function does first: record the call, play a planned failure, find the key
// and check that the handle was opened with the right it needs.
LONG BeginValueCall(const char* api, HKEY key, LPCSTR name, REGSAM needed, World::Key** found) {
  World& world = TheWorld();
  // The call is logged before a planned failure, so failed calls still appear in calls.
  world.calls.push_back(std::string(api) + " " + ValueName(name));
  LONG error;
  // A planned failure is returned before the handle is even looked up.
  if (world.ShouldFail(api, &error)) return error;
  const World::OpenKey* open = hostwin::FindOpenKey(key);
  *found = hostwin::KeyAt(key);
  // Covers both an unknown handle and one whose key is absent from keys_. open is non-null past
  // here, because KeyAt found it too.
  if (!*found) return ERROR_INVALID_HANDLE;
  // Any one of the needed bits in the handle's access is enough.
  if (!(open->access & needed)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

std::string ParentPath(const std::string& path) {
  // "a\\b\\c" gives "a\\b". A path with no backslash gives "", the root.
  const size_t last = path.rfind('\\');
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

// Makes the key `name` under `parent` (lower-case path), as far as the parent lets it.
LONG CreateChild(const std::string& parent, const std::string& name, DWORD options, std::string* path) {
  World& world = TheWorld();
  // A parent missing from keys_, such as the root "", skips both checks below.
  auto found = world.keys_.find(parent);
  if (found != world.keys_.end()) {
    const World::Key& key = found->second;
    if (key.is_volatile && !(options & REG_OPTION_VOLATILE)) return ERROR_CHILD_MUST_BE_VOLATILE;
    // A denied create right only blocks creation when the world's ParentCreateRight is Checked.
    if ((key.denied_access & KEY_CREATE_SUB_KEY) &&
        world.parent_create_right == hostwin::ParentCreateRight::Checked)
      return ERROR_ACCESS_DENIED;
  }
  *path = hostwin::JoinKey(parent, hostwin::Lower(name));
  World::Key& created = world.keys_[*path];
  created.name = name;
  // A key is volatile exactly when it was created with REG_OPTION_VOLATILE.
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
    // Skips the empty parts left by doubled or trailing backslashes.
    if (name.empty()) continue;
    // A part counts as last when only backslashes follow it, so in "a\\b\\" the part b is last.
    const bool last = sub.find_first_not_of('\\', begin) == std::string::npos;
    const std::string next = hostwin::JoinKey(current, hostwin::Lower(name));
    auto found = world.keys_.find(next);
    if (found == world.keys_.end()) {
      // An open stops at the first missing part.
      if (!create) return ERROR_FILE_NOT_FOUND;
      // CreateChild moves current to the new key. Every later part is then missing too, so each is
      // created in turn.
      if (const LONG error = CreateChild(current, name, options, &current)) return error;
      *created = true;
      continue;
    }
    // The target keeps its stored spelling here, so a created target gets its name in that case.
    const std::string& given_target = found->second.link_target;
    const std::string target = hostwin::Lower(given_target);
    if (target.empty()) {
      current = next;
    } else if (world.keys_.count(target)) {
      current = target;
    } else if (create && last && world.keys_.count(ParentPath(target))) {
      // When the target has no backslash, rfind gives npos and npos + 1 wraps to 0, so the whole
      // target is the name.
      const std::string target_name = given_target.substr(given_target.rfind('\\') + 1);
      if (const LONG error = CreateChild(ParentPath(target), target_name, options, &current)) return error;
      *created = true;
    } else {
      // A broken link ends any open, and any create where the link is not the last part.
      return ERROR_FILE_NOT_FOUND;
    }
  }
  *path = current;
  // path holds the lower-case path of the key reached, which for a link is its target.
  return ERROR_SUCCESS;
}

LONG OpenOrCreate(const char* api, HKEY key, LPCSTR sub_key, REGSAM sam, bool create, DWORD options,
                  PHKEY result, LPDWORD disposition) {
  World& world = TheWorld();
  const std::string sub = ValueName(sub_key);
  // Logged before a planned failure, as in BeginValueCall.
  world.calls.push_back(std::string(api) + " " + sub);
  LONG error;
  if (world.ShouldFail(api, &error)) return error;
  const World::OpenKey* parent = hostwin::FindOpenKey(key);
  // A null result pointer is reported like a bad parent handle.
  if (!parent || !result) return ERROR_INVALID_HANDLE;
  // A sub-key starting with a backslash is refused before any walk.
  if (!sub.empty() && sub[0] == '\\') return ERROR_BAD_PATHNAME;
  std::string path;
  bool created = false;
  // Any error from Walk is returned with no handle made.
  if (const LONG walked = Walk(parent->path, sub, create, options, &path, &created)) return walked;
  if (!created) {
    // Key security is checked when an existing key is opened.
    const World::Key& existing = world.keys_.at(path);
    // Any overlap between the denied rights and the rights asked for refuses the open. A created
    // key skips this check.
    if (existing.denied_access & sam) return ERROR_ACCESS_DENIED;
  }
  // disposition is optional; RegOpenKeyExA passes null.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = hostwin::NewKeyHandle(path, sam);
  return ERROR_SUCCESS;
}

}  // namespace

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM sam, PHKEY result) {
  // The reserved argument is ignored. create is false, so a missing key gives
  // ERROR_FILE_NOT_FOUND.
  return OpenOrCreate("RegOpenKeyExA", key, sub_key, sam, false, REG_OPTION_NON_VOLATILE, result, nullptr);
}

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD options, REGSAM sam,
                            LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  // The class and security arguments are ignored; only the options reach CreateChild.
  return OpenOrCreate("RegCreateKeyExA", key, sub_key, sam, true, options, result, disposition);
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD size) {
  World::Key* k = nullptr;
  if (const LONG error = BeginValueCall("RegQueryValueExA", key, name, KEY_QUERY_VALUE, &k)) return error;
  // A buffer with no size is refused, after the call is logged and counted.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  auto it = k->values.find(hostwin::Lower(ValueName(name)));
  if (it == k->values.end()) return ERROR_FILE_NOT_FOUND;
  const hostwin::RegValue& value = it->second.second;
  if (type) *type = value.type;
  // Stored data includes any NUL written with it.
  const DWORD stored = static_cast<DWORD>(value.data.size());
  if (data) {
    // A buffer that is too small is left untouched; size gets the needed count. For "abc", stored
    // as 4 bytes, a 3-byte buffer gives size 4 and ERROR_MORE_DATA.
    if (*size < stored) {
      *size = stored;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.data.data(), stored);
  }
  // With data null, this answers a size-only query.
  if (size) *size = stored;
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  World::Key* k = nullptr;
  if (const LONG error = BeginValueCall("RegSetValueExA", key, name, KEY_SET_VALUE, &k)) return error;
  // The bytes are kept exactly as given; no NUL is added.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Overwriting a value keeps the name as first written, in its own case, as Windows and Wine do.
  const std::string lower = hostwin::Lower(ValueName(name));
  const auto existing = k->values.find(lower);
  // If "Path" was written first, a later "PATH" replaces its data but the value is still listed as
  // "Path".
  const std::string stored_name = existing != k->values.end() ? existing->second.first : ValueName(name);
  k->values[lower] = {stored_name, hostwin::RegValue{type, bytes}};
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  World::Key* k = nullptr;
  if (const LONG error = BeginValueCall("RegDeleteValueA", key, name, KEY_SET_VALUE, &k)) return error;
  // erase returns the number removed, so a missing value gives ERROR_FILE_NOT_FOUND.
  return k->values.erase(hostwin::Lower(ValueName(name))) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegCloseKey(HKEY key) {
  World& world = TheWorld();
  // The predefined root is never in open_keys_, so closing it succeeds with no bookkeeping.
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  auto it = world.open_keys_.find(key);
  if (it == world.open_keys_.end()) {
    // Counts unknown handles, including a second close of the same handle, so a test can see them.
    ++world.bad_handle_closes;
    return ERROR_INVALID_HANDLE;
  }
  world.open_keys_.erase(it);
  // Deleted only after the map entry is gone.
  delete key;
  return ERROR_SUCCESS;
}

DWORD WINAPI GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  World& world = TheWorld();
  LONG error;
  // A size of 0 returns 0 and writes nothing.
  if (world.ShouldFail("GetModuleFileNameW", &error) || size == 0) return 0;
  const std::u16string path = world.ModulePathWide();
  // When the path fits with its NUL, the return value excludes the NUL.
  if (path.size() < size) {
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
  }
  // When it does not fit, exactly size units are copied and size is returned. For a 10-unit path
  // and size 10, all 10 are copied, and CutModulePath decides whether the last becomes NUL.
  std::copy(path.begin(), path.begin() + size, buffer);
  if (world.cut_module_path == hostwin::CutModulePath::WithNul) buffer[size - 1] = 0;
  return size;
}

DWORD WINAPI GetShortPathNameW(LPCWSTR long_path, LPWSTR short_path, DWORD size) {
  World& world = TheWorld();
  LONG error;
  // A null long_path returns 0.
  if (world.ShouldFail("GetShortPathNameW", &error) || !long_path) return 0;
  const std::u16string path = long_path;
  const auto found = world.short_paths.find(path);
  // A path with no entry in short_paths comes back unchanged.
  const std::u16string& result = found == world.short_paths.end() ? path : found->second;
  // The buffer needs room for the NUL too: with size equal to the length, nothing is written and
  // length + 1 is returned.
  if (size <= result.size()) return static_cast<DWORD>(result.size() + 1);
  std::copy(result.begin(), result.end(), short_path);
  short_path[result.size()] = 0;
  return static_cast<DWORD>(result.size());
}

// GNU ld's name for where the executable is mapped: like a Windows module handle, its load address.
extern "C" char __executable_start;

// The same address is returned for every name, including null.
HMODULE WINAPI GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(&__executable_start); }

LCID WINAPI GetThreadLocale() { return TheWorld().thread_locale; }

namespace {

struct LocaleCodePage {
  LCID locale;
  UINT code_page;
};
// Maps each listed locale to the ANSI code page that GetLocaleInfoA reports; other locales give 0.
constexpr LocaleCodePage kLocales[] = {
    {0x0409, 1252}, {0x0407, 1252}, {0x0411, 932}, {0x0804, 936}, {0x0412, 949}, {0x0404, 950},
};

}  // namespace

int WINAPI GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
  LONG error;
  // Every other LCTYPE gives 0.
  if (TheWorld().ShouldFail("GetLocaleInfoA", &error) || type != LOCALE_IDEFAULTANSICODEPAGE) return 0;
  for (const auto& entry : kLocales) {
    if (entry.locale != locale) continue;
    const std::string text = std::to_string(entry.code_page);
    const int needed = static_cast<int>(text.size()) + 1;
    // A size of 0 asks for the count with NUL: code page 932 gives "932" and 4.
    if (size == 0) return needed;
    // A buffer that is too small gives 0 and is not written.
    if (size < needed) return 0;
    std::memcpy(data, text.c_str(), needed);
    return needed;
  }
  return 0;
}

UINT WINAPI GetACP() { return TheWorld().ansi_code_page; }

BOOL WINAPI GetCPInfo(UINT code_page, LPCPINFO info) {
  LONG error;
  if (TheWorld().ShouldFail("GetCPInfo", &error)) return FALSE;
  // CP_ACP becomes the world's ANSI code page.
  if (code_page == CP_ACP) code_page = GetACP();
  const hostwin::CodePage* page = hostwin::FindCodePage(code_page);
  if (!page) return FALSE;
  *info = CPINFO{};
  // MaxCharSize is 2 when the row has any lead-byte range, else 1.
  info->MaxCharSize = page->lead_bytes[0] ? 2 : 1;
  info->DefaultChar[0] = '?';
  // Copies the whole array, including its closing 0, 0 pair.
  std::memcpy(info->LeadByte, page->lead_bytes, MAX_LEADBYTES);
  return TRUE;
}


int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR bytes, int size, LPWSTR wide,
                               int wide_size) {
  World& world = TheWorld();
  LONG error;
  if (world.ShouldFail("MultiByteToWideChar", &error)) return 0;
  if (code_page == CP_ACP) code_page = GetACP();
  // A length of 0 is refused; -1 means up to and with the NUL.
  if (!bytes || size == 0 || size < -1 || wide_size < 0) return 0;
  // missing_code_pages lets a test make a code page in the table fail as if absent.
  if (world.missing_code_pages.count(code_page)) return 0;
  // With -1, the NUL is included, so the count returned includes it.
  const std::string text = size == -1 ? std::string(bytes, std::strlen(bytes) + 1) : std::string(bytes, size);
  std::u16string converted;
  switch (hostwin::DecodeToUtf16(code_page, text, &converted)) {
    case hostwin::Decoded::UnknownCodePage:
      return 0;
    case hostwin::Decoded::InvalidBytes:
      // With MB_ERR_INVALID_CHARS, invalid bytes give 0; without it, the throw below follows.
      if (flags & MB_ERR_INVALID_CHARS) return 0;
      // Windows puts its own replacement in; the stand-in does not guess which.
      throw std::logic_error("the stand-in cannot tell what code page " + std::to_string(code_page) +
                             " makes of these bytes");
    case hostwin::Decoded::Ok:
      break;
  }
  const int length = static_cast<int>(converted.size());
  // A wide_size of 0 asks for the count of UTF-16 units.
  if (wide_size == 0) return length;
  // A buffer that is too small gives 0 and is not written.
  if (wide_size < length) return 0;
  std::copy(converted.begin(), converted.end(), wide);
  return length;
}

namespace {

// One character (one UTF-16 unit, or a surrogate pair) in `code_page` by iconv; false when the code
// page has no bytes for it. `exact` tells whether those bytes read back as the same character: glibc
// maps some characters to look-alikes (CP932's 5C for ¥), which Windows counts as a best fit.
bool EncodeCharacter(UINT code_page, const std::u16string& character, std::string* bytes, bool* exact) {
  const hostwin::CodePage* page = hostwin::FindCodePage(code_page);
  if (!page) return false;
  // The reverse of DecodeToUtf16: from UTF-16LE to the code page.
  iconv_t converter = iconv_open(page->iconv_name, "UTF-16LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in;
  // Each unit is written low byte first to match UTF-16LE.
  for (char16_t unit : character) {
    in += static_cast<char>(unit & 0xFF);
    in += static_cast<char>(unit >> 8);
  }
  // Sixteen bytes is the room given for one character's bytes.
  std::string out(16, '\0');
  char* in_at = &in[0];
  char* out_at = &out[0];
  size_t in_left = in.size(), out_left = out.size();
  const size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  // A nonzero return counts irreversible conversions; it is refused like an error, and the round
  // trip below tells exact bytes from the rest.
  if (result == static_cast<size_t>(-1) || result != 0) return false;
  bytes->assign(out.data(), out.size() - out_left);
  std::u16string back;
  *exact = hostwin::DecodeToUtf16(code_page, *bytes, &back) == hostwin::Decoded::Ok && back == character;
  return true;
}

// The look-alikes Windows' "best fit" takes where a code page lacks a character (measured under
// Wine with WideCharToMultiByte and no flags; only the ones the tests need).
struct BestFit {
  // The code page this look-alike applies to.
  UINT code_page;
  // The UTF-16 unit that the code page lacks.
  char16_t from;
  // The single byte written in its place.
  char to;
};
constexpr BestFit kBestFits[] = {
    {1252, u'\u0108', 'C'},  // Ĉ
    {932, u'\u00E9', 'e'},   // é
};

// Only code page 1252 maps the full-width block; there U+FF21 becomes 0xFF21 - 0xFF01 + 0x21 =
// 0x41, 'A'. Other code pages use the table alone, and every result is one byte.
bool BestFitFor(UINT code_page, char16_t character, std::string* bytes) {
  // The full-width forms of ASCII (！ to ～, U+FF01 to U+FF5E), ＼ among them, become ASCII itself.
  if (code_page == 1252 && character >= 0xFF01 && character <= 0xFF5E) {
    *bytes = std::string(1, static_cast<char>(character - 0xFF01 + 0x21));
    return true;
  }
  for (const BestFit& fit : kBestFits)
    if (fit.code_page == code_page && fit.from == character) {
      *bytes = std::string(1, fit.to);
      return true;
    }
  return false;
}

}  // namespace

int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_size, LPSTR bytes, int size,
                               LPCSTR default_char, LPBOOL used_default_char) {
  World& world = TheWorld();
  LONG error;
  if (world.ShouldFail("WideCharToMultiByte", &error)) return 0;
  if (code_page == CP_ACP) code_page = GetACP();
  // wide_size follows the same rules as MultiByteToWideChar: 0 and values below -1 are refused.
  if (!wide || wide_size == 0 || wide_size < -1 || size < 0) return 0;
  // Unlike MultiByteToWideChar, a code page outside the table is rejected before any conversion.
  if (world.missing_code_pages.count(code_page) || !hostwin::FindCodePage(code_page)) return 0;
  // Microsoft's page: for UTF-8 the flags must be 0 and both default-character arguments NULL.
  if (code_page == CP_UTF8 && (flags || default_char || used_default_char)) return 0;
  // With -1, the NUL is appended and converted, so it counts in the result.
  const std::u16string text = wide_size == -1 ? std::u16string(wide) + u'\0' : std::u16string(wide, wide_size);
  std::string converted;
  bool used_default = false;
  for (size_t i = 0; i < text.size();) {
    // A high surrogate is paired only when a low one follows; a lone surrogate is converted on its
    // own.
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const std::u16string character = text.substr(i, pair ? 2 : 1);
    i += character.size();
    std::string encoded;
    bool exact = false;
    const bool encodes = EncodeCharacter(code_page, character, &encoded, &exact);
    // iconv's bytes are used when they round-trip, or when best fit is allowed.
    if (encodes && (exact || !(flags & WC_NO_BEST_FIT_CHARS))) {
      converted += encoded;
    } else if (!(flags & WC_NO_BEST_FIT_CHARS) && !pair && BestFitFor(code_page, character[0], &encoded)) {
      converted += encoded;
    } else {
      // Only the first byte of default_char is used; without one, '?'.
      converted += default_char ? default_char[0] : '?';
      used_default = true;
    }
  }
  // Set even when the output is only measured.
  if (used_default_char) *used_default_char = used_default;
  const int length = static_cast<int>(converted.size());
  // A size of 0 returns the byte count without writing.
  if (size == 0) return length;
  if (size < length) return 0;
  std::copy(converted.begin(), converted.end(), bytes);
  return length;
}

HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
  World& world = TheWorld();
  // Logged before the planned failure, like the registry calls.
  world.calls.push_back(std::string("FindFirstFileA ") + name);
  LONG error;
  if (world.ShouldFail("FindFirstFileA", &error)) return INVALID_HANDLE_VALUE;
  const std::string path = name;
  // Wine's ANSI file functions take up to MAX_PATH UTF-16 characters, however many bytes those
  // are; one more and they fail.
  if (hostwin::Utf16Length(path) > MAX_PATH) return INVALID_HANDLE_VALUE;
  // Normalised with the current ANSI code page, so two-byte characters keep their trail bytes and
  // ASCII case is ignored.
  const std::string wanted = hostwin::NormalisePath(path);
  // Takes the first stored file whose normalised path equals the name; wildcards are compared as
  // literal text.
  const auto it = std::find_if(world.files_.begin(), world.files_.end(),
                               [&](const auto& file) { return hostwin::NormalisePath(file.first) == wanted; });
  if (it == world.files_.end()) return INVALID_HANDLE_VALUE;
  *data = WIN32_FIND_DATAA{};
  data->dwFileAttributes = it->second.attributes;
  data->ftLastWriteTime = it->second.last_write;
  // cFileName is the last part of the name as the caller wrote it, not as the file was stored.
  const std::string leaf = path.substr(hostwin::LastPartOf(path));
  // At most MAX_PATH - 1 bytes are copied; the structure was zeroed above, so the name stays
  // NUL-terminated.
  std::strncpy(data->cFileName, leaf.c_str(), MAX_PATH - 1);
  // open_finds_ counts handles not yet closed; FindClose lowers it.
  ++world.open_finds_;
  HANDLE find = new int(0);
  world.find_handles_.insert(find);
  return find;
}

BOOL WINAPI FindClose(HANDLE find) {
  World& world = TheWorld();
  // An unknown handle, or one already closed, is counted and refused.
  if (!world.find_handles_.erase(find)) {
    ++world.bad_handle_closes;
    return FALSE;
  }
  delete static_cast<int*>(find);
  --world.open_finds_;
  return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
  LONG error;
  if (TheWorld().ShouldFail("FileTimeToLocalFileTime", &error)) return FALSE;
  // The bias in minutes becomes ticks, and local = UTC - bias, so a bias of -60 gives a local time
  // one hour later.
  const int64_t shift = static_cast<int64_t>(TheWorld().time_zone_bias_minutes) * 60 *
                        static_cast<int64_t>(hostwin::kTicksPerSecond);
  *local = hostwin::FromTicks(hostwin::Ticks(*utc) - static_cast<uint64_t>(shift));
  return TRUE;
}

BOOL WINAPI FileTimeToDosDateTime(const FILETIME* time, WORD* dos_date, WORD* dos_time) {
  LONG error;
  if (TheWorld().ShouldFail("FileTimeToDosDateTime", &error)) return FALSE;
  // Whole seconds only; the sub-second ticks are dropped.
  const uint64_t seconds = hostwin::Ticks(*time) / hostwin::kTicksPerSecond;
  // Turns the 1601-based day count back into a 1970-based one for CivilFromDays.
  const int64_t days = static_cast<int64_t>(seconds / 86400) - hostwin::kDaysFrom1601To1970;
  const unsigned in_day = static_cast<unsigned>(seconds % 86400);
  int64_t year;
  unsigned month, day;
  hostwin::CivilFromDays(days, &year, &month, &day);
  // Dates before 1980 cannot be written in DOS form.
  if (year < 1980) return FALSE;
  // Unless this fails, a later year is masked to 7 bits and wraps. For 2020-06-01 12:34:56: date
  // (40 << 9) | (6 << 5) | 1 = 20673; time (12 << 11) | (34 << 5) | 28 = 25692.
  if (year > 2107 && TheWorld().dos_time_after_2107 == hostwin::DosTimeAfter2107::Fails) return FALSE;
  *dos_date = static_cast<WORD>((((year - 1980) & 0x7F) << 9) | (month << 5) | day);
  *dos_time = static_cast<WORD>(((in_day / 3600) << 11) | ((in_day / 60 % 60) << 5) | (in_day % 60 / 2));
  return TRUE;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  World& world = TheWorld();
  LONG error;
  // A missing name, or initial ownership, gives nullptr.
  if (world.ShouldFail("CreateMutexA", &error) || !name || initial_owner) return nullptr;
  // Handles with the same name share one Mutex, whose handles field counts them.
  World::Mutex& mutex = world.mutexes[name];
  ++mutex.handles;
  HANDLE handle = new int(0);
  world.mutex_handles_[handle] = name;
  return handle;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD) {
  World& world = TheWorld();
  LONG error;
  const auto found = world.mutex_handles_.find(object);
  // ShouldFail is called first, so the call is counted even for an unknown handle.
  if (world.ShouldFail("WaitForSingleObject", &error) || found == world.mutex_handles_.end()) return WAIT_FAILED;
  World::Mutex& mutex = world.mutexes.at(found->second);
  if (mutex.owner == World::MutexOwner::OtherCopy && world.on_wait_for_other) world.on_wait_for_other(mutex);
  if (mutex.owner == World::MutexOwner::OtherCopy)
    throw std::logic_error("waits for ever on " + found->second + ", which another copy holds");
  // An abandoned mutex is still taken, but the wait reports WAIT_ABANDONED.
  const bool abandoned = mutex.owner == World::MutexOwner::Abandoned;
  mutex.owner = World::MutexOwner::Us;
  // Records how far calls and boxes had got, so a test can check what happened while the mutex was
  // held. A second wait while already held is not counted.
  mutex.taken_at_call = world.calls.size();
  mutex.taken_at_box = world.boxes.size();
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

BOOL WINAPI ReleaseMutex(HANDLE object) {
  World& world = TheWorld();
  const auto found = world.mutex_handles_.find(object);
  if (found == world.mutex_handles_.end()) return FALSE;
  World::Mutex& mutex = world.mutexes.at(found->second);
  // Only a mutex this process holds can be released.
  if (mutex.owner != World::MutexOwner::Us) return FALSE;  // ERROR_NOT_OWNER
  mutex.owner = World::MutexOwner::None;
  // The release point is recorded the same way as the take point.
  mutex.released_at_call = world.calls.size();
  mutex.released_at_box = world.boxes.size();
  return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object) {
  World& world = TheWorld();
  const auto found = world.mutex_handles_.find(object);
  if (found == world.mutex_handles_.end()) {
    // Windows says ERROR_INVALID_HANDLE and goes on; a test wants to know.
    ++world.bad_handle_closes;
    return FALSE;
  }
  // Closing lowers the shared handle count but leaves ownership as it was.
  --world.mutexes.at(found->second).handles;
  delete static_cast<int*>(object);
  world.mutex_handles_.erase(found);
  return TRUE;
}

LONG WINAPI UnhandledExceptionFilter(EXCEPTION_POINTERS* pointers) {
  // Records the exception code and returns whatever result the test chose.
  TheWorld().filtered_exception_codes.push_back(pointers->ExceptionRecord->ExceptionCode);
  return TheWorld().unhandled_filter_result;
}

void WINAPI RaiseException(DWORD code, DWORD flags, DWORD, const ULONG_PTR*) {
  // Throws ProcessCrash, so a test can catch the crash; the function never returns.
  throw hostwin::ProcessCrash(code, flags);
}

namespace {

int ShowBox(hostwin::ShownBox box, UINT style) {
  World& world = TheWorld();
  box.style = style;
  // Records how many keys were open when the box appeared, so a test can check they were closed
  // first.
  box.open_keys = world.OpenKeyCount();
  world.boxes.push_back(box);
  // The hook sees the box after it has been recorded; the answer is always IDOK.
  if (world.on_message_box) world.on_message_box(box);
  return IDOK;
}

}  // namespace

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  hostwin::ShownBox box;
  // A null text or caption is stored as empty.
  box.text = text ? text : "";
  box.caption = caption ? caption : "";
  return ShowBox(box, type);
}

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  hostwin::ShownBox box;
  // wide marks which pair of fields holds the text.
  box.wide = true;
  box.wide_text = text ? text : u"";
  box.wide_caption = caption ? caption : u"";
  return ShowBox(box, type);
}
