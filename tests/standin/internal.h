// What the stand-in's DLLs share and tests never see: handle bookkeeping, code pages, the calendar.
#pragma once

#include <cstdint>
#include <string>

#include "standin/hostworld.h"

namespace hostwin {

// Reaches the world's own records, which tests cannot.
struct Internals {
  static std::map<std::string, World::Key>& Keys(World& world) { return world.keys_; }
  static std::map<std::string, World::File>& Files(World& world) { return world.files_; }
  static std::map<HKEY, World::OpenKey>& OpenKeys(World& world) { return world.open_keys_; }
  static std::map<HANDLE, std::string>& MutexHandles(World& world) { return world.mutex_handles_; }
  static std::set<HANDLE>& FindHandles(World& world) { return world.find_handles_; }
  static std::set<HANDLE>& TokenHandles(World& world) { return world.token_handles_; }
  static int& OpenFinds(World& world) { return world.open_finds_; }
  static bool ShouldFail(World& world, const std::string& api, LONG* error) { return world.ShouldFail(api, error); }
};

// The roots of HKEY_LOCAL_MACHINE's two views among the world's keys (lower case, as keys are
// stored): no key below HKEY_CURRENT_USER has a name that starts with a control character.
constexpr char kMachineView32[] = "\x01hklm32";
constexpr char kMachineView64[] = "\x01hklm64";

// Joins a parent key path and a relative one, dropping empty parts the way Windows tolerates a
// trailing backslash.
std::string JoinKey(const std::string& parent, const std::string& sub);

// --- code pages (code_pages.cpp)
struct CodePage {
  UINT id;
  BYTE lead_bytes[MAX_LEADBYTES];  // pairs of inclusive ranges, ending with 0, 0
  const char* iconv_name;
};
const CodePage* FindCodePage(UINT id);
// The length in bytes of the character at `at` of an ANSI string in the system code page.
size_t CharLength(const std::string& text, size_t at);
// The UTF-16 length of an ANSI string: every character of the code page is one unit.
size_t Utf16Length(const std::string& text);
enum class Decoded { Ok, UnknownCodePage, InvalidBytes };
Decoded DecodeToUtf16(UINT code_page, const std::string& bytes, std::u16string* wide);
bool EncodeCharacter(UINT code_page, const std::u16string& character, std::string* bytes, bool* exact);
bool BestFitFor(UINT code_page, char16_t character, std::string* bytes);

// --- accounts (advapi32.cpp): wtsapi32's WTSQuerySessionInformationW and WTSFreeMemory by name,
// where the world has them; else null.
FARPROC SessionFunction(const std::string& name);

// --- the calendar (world.cpp)
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr int64_t kDaysFrom1601To1970 = 134774;
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d);
uint64_t Ticks(const FILETIME& time);
FILETIME FromTicks(uint64_t ticks);

}  // namespace hostwin
