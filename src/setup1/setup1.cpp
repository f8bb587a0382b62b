#include "setup1/setup1.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/exceptions.h"
#include "platform/file_exists.h"
#include "platform/module_path.h"
#include "platform/run_lock.h"
#include "setup1/notices.h"

namespace Setup1 {

std::string InstallDir;

const std::array<ExpertTarget, 8> TargetTable = {{
    // DisplayName  VersionKey  ValueName     Version
    {"Delphi 7", "\\7.0", "Quillmak7", 7},
    {"Delphi 6", "\\6.0", "Quillmak6", 6},
    {"Delphi 5", "\\5.0", "Quillmak5", 5},
    {"Delphi 4", "\\4.0", "Quillmak4", 4},
    {"Delphi 3", "\\3.0", "Quillmakp", 3},
    {"Delphi 3", "\\3.0", "Quillmak3", 3},
    {"Delphi 2", "\\2.0", "Quillmak", 2},
    {"Delphi 2", "\\2.0", "Quillmak2", 2},
}};

namespace {

constexpr char kIdeKey[] = "\\Software\\Borland\\Delphi";
constexpr char kExpertsKey[] = "\\Experts";
constexpr char kLibraryExtension[] = ".dll";

// The probe runs upwards, so the key left current afterwards is the newest version's.
constexpr const char* kVersionKeys[] = {"\\2.0", "\\3.0", "\\4.0", "\\5.0", "\\6.0", "\\7.0"};
constexpr int kOldestVersion = 2;

// "Delphi 2, 3, 4, 5, 6 , 7 都没装呀！" — the blank before the last comma is part of the text.
constexpr char kNoIdeMessage[] =
    "Delphi 2, 3, 4, 5, 6 , 7 \xB6\xBC\xC3\xBB\xD7\xB0\xD1\xBD\xA3\xA1";

// "Brontiv.exe 旁边没有本用户所装 Delphi 版本的插件库，注册表没有改动": an install or removal was asked
// for, but no library beside the exe belongs to an IDE version this user has (typically the exe
// opened straight from a ZIP archive, which Explorer unpacks alone).
constexpr char kNoLibraryMessage[] =
    "Brontiv.exe \xC5\xD4\xB1\xDF\xC3\xBB\xD3\xD0\xB1\xBE\xD3\xC3\xBB\xA7\xCB\xF9\xD7\xB0 Delphi "
    "\xB0\xE6\xB1\xBE\xB5\xC4\xB2\xE5\xBC\xFE\xBF\xE2\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED\xC3\xBB\xD3\xD0\xB8\xC4"
    "\xB6\xAF";

enum class Action { None, Delete, Write };

// What a row's value holds, as the decision sees it.
enum Held : unsigned {
  kNothing = 1,       // no value, or one without text
  kThisPath = 2,      // exactly the library beside the exe
  kOtherPath = 4,     // another path
  kWrongType = 8,     // data of a type that is no string (only the explicit modes read past it)
  kRegistered = kThisPath | kOtherPath,
};

enum class Flag { No, Yes, Any };

bool Matches(Flag flag, bool value) { return flag == Flag::Any || (flag == Flag::Yes) == value; }

// What an applicable row does, from the run's mode and state so far and what its value holds.
struct Decision {
  RunMode Mode;
  Flag Decided;
  Flag InstallMode;
  unsigned Holds;  // Held values, any of them
  Action RegistryAction;
  bool StartsInstallRun;
};

constexpr Decision kDecisionTable[] = {
    // Mode              Decided    InstallMode value holds                          action          starts install run
    {RunMode::Toggle,    Flag::No,  Flag::No,  kRegistered,                        Action::Delete, false},
    {RunMode::Toggle,    Flag::No,  Flag::No,  kNothing,                           Action::Write,  true},
    {RunMode::Toggle,    Flag::Yes, Flag::No,  kRegistered,                        Action::Delete, false},
    {RunMode::Toggle,    Flag::Yes, Flag::No,  kNothing,                           Action::None,   false},
    {RunMode::Toggle,    Flag::Yes, Flag::Yes, kRegistered,                        Action::None,   false},
    {RunMode::Toggle,    Flag::Yes, Flag::Yes, kNothing,                           Action::Write,  false},
    // Asked to install: every row ends up naming the library beside the exe.
    {RunMode::Install,   Flag::Any, Flag::Any, kThisPath,                          Action::None,   false},
    {RunMode::Install,   Flag::Any, Flag::Any, kNothing | kOtherPath | kWrongType, Action::Write,  false},
    // Asked to remove: every registration goes, whatever it names.
    {RunMode::Uninstall, Flag::Any, Flag::Any, kNothing,                           Action::None,   false},
    {RunMode::Uninstall, Flag::Any, Flag::Any, kRegistered | kWrongType,           Action::Delete, false},
};

const Decision* Decide(const RunState& State, Held held) {
  for (const Decision& row : kDecisionTable)
    if (row.Mode == State.Options.Mode && Matches(row.Decided, State.Decided) &&
        Matches(row.InstallMode, State.InstallMode) && (row.Holds & held))
      return &row;
  return nullptr;  // undecided yet installing: cannot happen
}

// Reads the row's value into State.CurrentValue. The toggle keeps its rule that a value of another
// type ends the run; a run that was asked what to do replaces or deletes it.
Held ReadRow(TRegistry& RegAccessor, RunState& State) {
  if (State.Options.Mode == RunMode::Toggle) {
    State.CurrentValue = RegAccessor.ReadString(State.ValueName);
  } else if (std::optional<std::string> text = RegAccessor.TryReadString(State.ValueName)) {
    State.CurrentValue = *text;
  } else {
    State.CurrentValue.clear();
    return kWrongType;
  }
  if (State.CurrentValue.empty()) return kNothing;
  return State.CurrentValue == State.DllPath ? kThisPath : kOtherPath;
}

std::string ExpertsKey(const std::string& VersionKey) {
  return kIdeKey + VersionKey + kExpertsKey;
}

void OpenExpertsKey(TRegistry& RegAccessor, const std::string& key) {
  if (!RegAccessor.OpenKey(key, true))
    throw ERegistryException("Failed to create key '" + key.substr(1) + "'");
}

void RemoveRegistration(TRegistry& RegAccessor, const RunState& State, const std::string& DisplayName) {
  // A failed delete must not be announced as a removal.
  if (!RegAccessor.DeleteValue(State.ValueName))
    throw ERegistryException("Failed to delete value '" + State.ValueName + "'");
  TellRemoved(State.ValueName, DisplayName, State.CurrentValue, State.Options.Quiet);
}

void AddRegistration(TRegistry& RegAccessor, const RunState& State, const std::string& DisplayName) {
  RegAccessor.WriteString(State.ValueName, State.DllPath);
  TellInstalled(State.ValueName, DisplayName, State.DllPath, State.Options.Quiet);
}

// The longest library file name of the table: the folder must leave room for it.
size_t LongestLibraryName() {
  size_t longest = 0;
  for (const ExpertTarget& row : TargetTable) longest = std::max(longest, std::strlen(row.ValueName));
  return longest + std::strlen(kLibraryExtension);
}

}  // namespace

VersionPresent ProbeVersions(TRegistry& RegAccessor) {
  VersionPresent found;
  int version = kOldestVersion;
  for (const char* key : kVersionKeys) found[version++] = RegAccessor.OpenKey(kIdeKey + std::string(key), false);
  return found;
}

void ToggleExpert(TRegistry& RegAccessor, const std::string& DisplayName, bool VersionPresent,
                  const std::string& VersionKey, const std::string& ValueName, RunState& State) {
  State.ValueName = ValueName;
  State.DllPath = InstallDir + ValueName + kLibraryExtension;
  if (!VersionPresent || !FileExists(State.DllPath)) return;

  OpenExpertsKey(RegAccessor, ExpertsKey(VersionKey));
  const Held held = ReadRow(RegAccessor, State);

  if (const Decision* decision = Decide(State, held)) {
    if (decision->RegistryAction == Action::Delete) RemoveRegistration(RegAccessor, State, DisplayName);
    if (decision->RegistryAction == Action::Write) AddRegistration(RegAccessor, State, DisplayName);
    if (decision->StartsInstallRun) State.InstallMode = true;
  }
  State.Decided = true;
}

void RegisterExperts(const RunOptions& Options) {
  // Taken before anything is read and given back after the accessor: a second copy's run starts
  // only once this one is whole. A quiet run may not ask to wait longer.
  const RunLock OneRunAtATime(Options.Quiet ? nullptr : AskToWaitForTheOtherCopy);
  TRegistry RegAccessor;  // released on every way out, after its current key
  InstallDir = ExecutableDirectory(LongestLibraryName());

  const VersionPresent present = ProbeVersions(RegAccessor);
  if (!present.Any())
    throw ERegistryException(kNoIdeMessage);

  RunState State;
  State.Options = Options;
  for (const ExpertTarget& row : TargetTable)
    ToggleExpert(RegAccessor, row.DisplayName, present[row.Version], row.VersionKey, row.ValueName, State);
  // No row was applicable, so nothing was opened: an install or removal that was asked for did
  // nothing, which a script must not take for success. The toggle stays silent, as it always was.
  if (State.Options.Mode != RunMode::Toggle && !State.Decided) throw Exception(kNoLibraryMessage);
  RegAccessor.CloseKey();
}

}  // namespace Setup1
