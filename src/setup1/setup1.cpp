#include "setup1/setup1.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/account.h"
#include "platform/exceptions.h"
#include "platform/file_exists.h"
#include "platform/module_path.h"
#include "platform/run_lock.h"
#include "platform/running_ide.h"
#include "setup1/notices.h"
#include "setup1/uninstall_entry.h"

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

// The IDE's settings are under this key, then its profile: "Delphi", or the name given to its -r.
constexpr char kBorlandKey[] = "\\Software\\Borland\\";
constexpr char kExpertsKey[] = "\\Experts";
constexpr char kLibraryExtension[] = ".dll";

// The probe runs upwards, so the key left current afterwards is the newest version's.
constexpr const char* kVersionKeys[] = {"\\2.0", "\\3.0", "\\4.0", "\\5.0", "\\6.0", "\\7.0"};
constexpr int kOldestVersion = 2;

// Where Delphi's installer keeps each version's machine-wide settings (RootDir and the rest), for
// every user of the machine: the user's own key appears only once they start that version.
constexpr char kMachineDelphiKey[] = "Software\\Borland\\Delphi";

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

// "Brontiv.exe 旁边没有适用于您的 Delphi 版本的插件库，注册表没有改动。\r\n请把压缩包中的全部文件解压到同一个文件夹，
// 再从那里启动 Brontiv.exe": the toggle's words for the same, to the person who double-clicked it.
constexpr char kNoLibraryHereMessage[] =
    "Brontiv.exe \xC5\xD4\xB1\xDF\xC3\xBB\xD3\xD0\xCA\xCA\xD3\xC3\xD3\xDA\xC4\xFA\xB5\xC4 Delphi \xB0\xE6\xB1\xBE\xB5\xC4\xB2"
    "\xE5\xBC\xFE\xBF\xE2\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED\xC3\xBB\xD3\xD0\xB8\xC4\xB6\xAF\xA1\xA3\r\n\xC7\xEB\xB0\xD1\xD1\xB9"
    "\xCB\xF5\xB0\xFC\xD6\xD0\xB5\xC4\xC8\xAB\xB2\xBF\xCE\xC4\xBC\xFE\xBD\xE2\xD1\xB9\xB5\xBD\xCD\xAC\xD2\xBB\xB8\xF6\xCE\xC4"
    "\xBC\xFE\xBC\xD0\xA3\xAC\xD4\xD9\xB4\xD3\xC4\xC7\xC0\xEF\xC6\xF4\xB6\xAF Brontiv.exe";

// "插件是为运行本程序的帐户注册的，不能以系统帐户运行；请在用户的上下文中部署，注册表没有改动": a deployment
// tool started it as a service account, whose registry no person's Delphi reads.
constexpr char kServiceAccountMessage[] =
    "\xB2\xE5\xBC\xFE\xCA\xC7\xCE\xAA\xD4\xCB\xD0\xD0\xB1\xBE\xB3\xCC\xD0\xF2\xB5\xC4\xD5\xCA\xBB\xA7\xD7\xA2\xB2\xE1\xB5\xC4"
    "\xA3\xAC\xB2\xBB\xC4\xDC\xD2\xD4\xCF\xB5\xCD\xB3\xD5\xCA\xBB\xA7\xD4\xCB\xD0\xD0\xA3\xBB\xC7\xEB\xD4\xDA\xD3\xC3\xBB\xA7\xB5"
    "\xC4\xC9\xCF\xCF\xC2\xCE\xC4\xD6\xD0\xB2\xBF\xCA\xF0\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED\xC3\xBB\xD3\xD0\xB8\xC4\xB6\xAF";
// "已取消，注册表没有改动": the record's failure of a start the user cancelled.
constexpr char kCancelledMessage[] =
    "\xD2\xD1\xC8\xA1\xCF\xFB\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED\xC3\xBB\xD3\xD0\xB8\xC4\xB6\xAF";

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

std::string IdeKey(const RunOptions& Options) { return kBorlandKey + Options.Profile; }

std::string ExpertsKey(const RunOptions& Options, const std::string& VersionKey) {
  return IdeKey(Options) + VersionKey + kExpertsKey;
}

void OpenExpertsKey(TRegistry& RegAccessor, const std::string& key) {
  if (!RegAccessor.OpenKey(key, true))
    throw ERegistryException("Failed to create key '" + key.substr(1) + "'");
}

// Opens an existing key, fully or to read it only; false where it is missing. One that is there but
// cannot be opened is a failure that names it: taking it for empty would be a guess told as a fact.
bool OpenExisting(TRegistry& RegAccessor, const std::string& key, bool read_only) {
  const KeyOpened opened = RegAccessor.OpenExistingKey(key, read_only);
  if (opened == KeyOpened::Refused) throw ERegistryException("Failed to open key '" + key.substr(1) + "'");
  return opened == KeyOpened::Yes;
}

void RemoveRegistration(TRegistry& RegAccessor, const RunState& State, const std::string& DisplayName) {
  // A failed delete must not be announced as a removal.
  if (!RegAccessor.DeleteValue(State.ValueName))
    throw ERegistryException("Failed to delete value '" + State.ValueName + "'");
  TellRemoved(State.ValueName, DisplayName, State.CurrentValue, State.Options.Quiet);
}

void AddRegistration(TRegistry& RegAccessor, const RunState& State, const std::string& DisplayName) {
  RegAccessor.WriteString(State.ValueName, State.DllPath);
  TellInstalled(State.ValueName, DisplayName, State.DllPath, State.CurrentValue, State.Options.Quiet);
}

std::string LibraryPath(const std::string& ValueName) { return InstallDir + ValueName + kLibraryExtension; }

// Whether a registered path surely names no file: only a full path without variables or wildcards
// can be looked for, and only a look that found nothing says so; of any other it cannot be told, and
// the file is taken as there.
bool NamesNoFile(const std::string& path) {
  const bool full = (path.size() > 2 && path[1] == ':' && path[2] == '\\') || path.rfind("\\\\", 0) == 0;
  return full && path.find_first_of("%*?") == std::string::npos && LookForFile(path) == FileLook::Nothing;
}

// What a row's registration is, read without changing anything: a missing Experts key holds nothing.
RowStatus StatusOf(TRegistry& RegAccessor, const RunOptions& Options, const ExpertTarget& row, std::string* path) {
  const std::string library = LibraryPath(row.ValueName);
  std::optional<std::string> value = std::string();
  if (OpenExisting(RegAccessor, ExpertsKey(Options, row.VersionKey), true)) value = RegAccessor.TryReadString(row.ValueName);
  if (value) *path = *value;
  if (!FileExists(library)) return RowStatus::NoLibrary;
  if (!value) return RowStatus::OtherType;
  if (value->empty()) return RowStatus::Unregistered;
  if (*value == library) return RowStatus::Registered;
  return NamesNoFile(*value) ? RowStatus::Missing : RowStatus::Elsewhere;
}

// /status: every row of the versions present, newest first. All that /install would leave as it is
// is exit code 0; a library beside the exe registered elsewhere or not at all, 3.
int ReportStatus(TRegistry& RegAccessor, const VersionPresent& present, const RunOptions& Options,
                 const Account& account) {
  StatusBox box(account);
  bool any_library = false, all_registered = true;
  for (const ExpertTarget& row : TargetTable) {
    if (!present[row.Version]) continue;
    std::string path;
    const RowStatus status = StatusOf(RegAccessor, Options, row, &path);
    box.Add(row.ValueName, row.DisplayName, status, path);
    if (status == RowStatus::NoLibrary) continue;
    any_library = true;
    all_registered &= status == RowStatus::Registered;
  }
  if (!any_library) throw Exception(kNoLibraryMessage);
  RegAccessor.CloseKey();
  box.Show(Options.Quiet);
  return all_registered ? 0 : kNotAllRegisteredExitCode;
}

// What the run left under its profile: read back, for the entry in Apps & features.
Left WhatIsLeft(TRegistry& RegAccessor, const VersionPresent& present, const RunOptions& Options) {
  Left left = Left::Nothing;
  for (const ExpertTarget& row : TargetTable) {
    if (!present[row.Version] || RegAccessor.OpenExistingKey(ExpertsKey(Options, row.VersionKey), true) != KeyOpened::Yes)
      continue;
    const std::optional<std::string> value = RegAccessor.TryReadString(row.ValueName);
    if (value && *value == LibraryPath(row.ValueName)) return Left::RegisteredHere;
    if (!value || !value->empty()) left = Left::ElsewhereOnly;
  }
  return left;
}

// After a run that changed or made sure of its registrations (not /status): the entry in Apps &
// features made true to them. Second to the job: a failure here changes nothing else of the run.
void UpdateTheEntry(TRegistry& RegAccessor, const VersionPresent& present, const RunOptions& Options) {
  bool kept = false;
  try {
    kept = KeepTheEntryTrue(RegAccessor, WhatIsLeft(RegAccessor, present, Options), Options);
  } catch (const Exception&) {
  }
  if (!kept) TellEntryNotWritten(Options);
}

// The versions the machine has but this user never started, as the message names them ("5、7").
std::string VersionsNeverStarted() {
  std::string versions;
  for (const char* key : kVersionKeys) {
    if (!MachineHasKey(kMachineDelphiKey + std::string(key))) continue;
    if (!versions.empty()) versions += VersionSeparator;
    versions += key[1];  // the digit of "\\7.0"
  }
  return versions;
}

// No version key for this user. Where the machine has Delphi all the same, they have not started it
// yet (Delphi makes the key then): "not installed" would send them to install it again. The key is
// Delphi's to make, so none is made here.
[[noreturn]] void NoVersionPresent(const RunOptions& Options) {
  const std::string versions = VersionsNeverStarted();
  if (versions.empty()) throw ERegistryException(kNoIdeMessage);
  throw EExplained(NeverStartedMessage(versions, UnderDelphisOwnProfile(Options) ? "" : Options.Profile));
}

// Before the lock and before anything is read: the registry the run would change is the process's
// account's. A service account's serves nobody; another account's is asked about, unless the run
// only looks or may not ask. Where it cannot be told, the run goes on as it always did. Returns
// whose it is.
Account MakeSureOfTheAccount(const RunOptions& Options) {
  const Account account = WhoseRegistry();
  // No person watches a service account's run: its report goes to the record alone.
  if (account.whose == Whose::ServiceAccount) throw EUnattended(kServiceAccountMessage);
  if (account.whose == Whose::AnotherAccount &&
      !AskToRegisterForAnotherAccount(account, !Options.Quiet && Options.Mode != RunMode::Status))
    throw EAbort(kCancelledMessage);
  return account;
}

// The longest library file name of the table: the folder must leave room for it.
size_t LongestLibraryName() {
  size_t longest = 0;
  for (const ExpertTarget& row : TargetTable) longest = std::max(longest, std::strlen(row.ValueName));
  return longest + std::strlen(kLibraryExtension);
}

}  // namespace

VersionPresent ProbeVersions(TRegistry& RegAccessor, const RunOptions& Options) {
  VersionPresent found;
  int version = kOldestVersion;
  // /status only reads: a version key the user may read but not write is there all the same.
  for (const char* key : kVersionKeys)
    found[version++] = Options.Mode == RunMode::Status
                           ? RegAccessor.OpenExistingKey(IdeKey(Options) + key, true) == KeyOpened::Yes
                           : RegAccessor.OpenKey(IdeKey(Options) + key, false);
  return found;
}

void ToggleExpert(TRegistry& RegAccessor, const std::string& DisplayName, bool VersionPresent,
                  const std::string& VersionKey, const std::string& ValueName, RunState& State) {
  State.ValueName = ValueName;
  State.DllPath = LibraryPath(ValueName);
  if (!VersionPresent || !FileExists(State.DllPath)) return;

  const std::string key = ExpertsKey(State.Options, VersionKey);
  if (State.Options.Mode == RunMode::Uninstall) {
    // A removal that was asked for never writes: a missing Experts key holds nothing to delete.
    if (!OpenExisting(RegAccessor, key, false)) {
      State.Decided = true;
      return;
    }
  } else {
    OpenExpertsKey(RegAccessor, key);
  }
  const Held held = ReadRow(RegAccessor, State);

  if (const Decision* decision = Decide(State, held)) {
    if (decision->RegistryAction == Action::Delete) RemoveRegistration(RegAccessor, State, DisplayName);
    if (decision->RegistryAction == Action::Write) AddRegistration(RegAccessor, State, DisplayName);
    if (decision->StartsInstallRun) State.InstallMode = true;
    if (decision->RegistryAction != Action::None) State.Changed = true;
  }
  State.Decided = true;
}

int RegisterExperts(const RunOptions& Options) {
  const Account account = MakeSureOfTheAccount(Options);
  // Taken before anything is read and given back after the accessor: a second copy's run starts
  // only once this one is whole. A quiet run may not ask to wait longer.
  const RunLock OneRunAtATime(Options.Quiet ? nullptr : AskToWaitForTheOtherCopy);
  TRegistry RegAccessor;  // released on every way out, after its current key
  InstallDir = ExecutableDirectory(LongestLibraryName());

  const VersionPresent present = ProbeVersions(RegAccessor, Options);
  if (!present.Any()) NoVersionPresent(Options);
  if (Options.Mode == RunMode::Status) return ReportStatus(RegAccessor, present, Options, account);

  RunState State;
  State.Options = Options;
  try {
    for (const ExpertTarget& row : TargetTable)
      ToggleExpert(RegAccessor, row.DisplayName, present[row.Version], row.VersionKey, row.ValueName, State);
  } catch (const Exception&) {
    // The changes made stand: the entry is kept true to them.
    if (State.Changed) UpdateTheEntry(RegAccessor, present, Options);
    throw;
  }
  // No row was applicable, so nothing was opened: the run did nothing, which neither a script nor
  // the person who started it (the exe opened alone from a ZIP archive) may take for success.
  if (!State.Decided) {
    if (Options.Mode == RunMode::Toggle) throw EExplained(ScreenText(kNoLibraryHereMessage, CodePage::Chinese));
    throw Exception(kNoLibraryMessage);
  }
  UpdateTheEntry(RegAccessor, present, Options);
  RegAccessor.CloseKey();
  // The IDE reads Experts when it starts: a change made under a running one shows after a restart.
  // Not to another account's run: the Delphi on this desktop reads another registry, and never will.
  if (State.Changed && DelphiIsRunning())
    TellToRestartDelphi(Options.Quiet || account.whose == Whose::AnotherAccount);
  return 0;
}

}  // namespace Setup1
