#include "setup1/uninstall_entry.h"

#include "platform/module_path.h"
#include "platform/record.h"
#include "setup1/setup1.h"
#include "version.h"

namespace Setup1 {

namespace {

// Per-user entries, which Windows lists for that user alone and which need no administrator.
constexpr char kUninstallKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Delphi's own profile's entry; another profile's has its name after a dot.
constexpr char kEntryKey[] = "Brontiv.Quillmak";

// "Delphi 源码排列插件 (Quillmak)", then " -rNAME" under a profile.
constexpr char kDisplayName[] = "Delphi \xD4\xB4\xC2\xEB\xC5\xC5\xC1\xD0\xB2\xE5\xBC\xFE (Quillmak)";

constexpr unsigned long kYes = 1;
constexpr char kEntryNotWritten[] = "entry-not-written\t";  // the record's line, before the entry's key

bool UnderAProfile(const RunOptions& Options) { return !UnderDelphisOwnProfile(Options); }

std::string EntryKey(const RunOptions& Options) {
  return kUninstallKey + std::string(kEntryKey) + (UnderAProfile(Options) ? "." + Options.Profile : std::string());
}

ScreenText Own(const char* text) { return ScreenText(text, CodePage::Chinese); }

// The exe in the form its registrations use (its folder's own name or 8.3 form, which opens it).
ScreenText ExePath() {
  return ScreenText(InstallDir, CodePage::SystemAnsi).Add(AsTheUserSeesIt(FileNameOf(ModuleFileName())));
}

// The command that takes this profile's add-ins away again, as Windows runs it: `exe`, quoted.
ScreenText RemovalCommand(const ScreenText& exe, const RunOptions& Options) {
  ScreenText command = Own("\"");
  command.Add(exe).Add("\" /uninstall", CodePage::Chinese);
  // A name with a blank is one argument only in quotes.
  const char* quote = Options.Profile.find(' ') != std::string::npos ? "\"" : "";
  if (UnderAProfile(Options))
    command.Add(std::string(" ") + quote + "/profile=", CodePage::Chinese)
        .Add(Options.Profile, CodePage::SystemAnsi)
        .Add(quote, CodePage::Chinese);
  return command;
}

bool WriteEntry(TRegistry& RegAccessor, const RunOptions& Options) {
  ScreenText name = Own(kDisplayName);
  if (UnderAProfile(Options)) name.Add(" -r", CodePage::Chinese).Add(Options.Profile, CodePage::SystemAnsi);
  // The folder without its final backslash (a drive's root keeps one).
  const ScreenText folder(InstallDir.substr(0, InstallDir.size() - 1), CodePage::SystemAnsi);
  const ScreenText exe = ExePath();
  const ScreenText command = RemovalCommand(exe, Options);
  ScreenText quiet = command;
  quiet.Add(" /quiet", CodePage::Chinese);

  if (!RegAccessor.OpenKey(EntryKey(Options), true)) return false;
  const struct {
    const char* Name;
    ScreenText Value;
  } texts[] = {
      {"DisplayName", name},
      {"DisplayIcon", exe},
      {"DisplayVersion", Own(BRONTIV_FILE_VERSION)},
      {"Publisher", Own(BRONTIV_COMPANY_NAME)},
      {"InstallLocation", folder},
      {"UninstallString", command},
      {"QuietUninstallString", quiet},
  };
  bool written = true;
  for (const auto& text : texts) written &= RegAccessor.TryWriteText(text.Name, text.Value);
  for (const char* flag : {"NoModify", "NoRepair"}) written &= RegAccessor.TryWriteNumber(flag, kYes);
  return written;
}

}  // namespace

bool KeepTheEntryTrue(TRegistry& RegAccessor, Left left, const RunOptions& Options) {
  if (left == Left::RegisteredHere) return WriteEntry(RegAccessor, Options);
  if (left == Left::Nothing) return RegAccessor.DeleteKey(EntryKey(Options));
  return true;
}

void TellEntryNotWritten(const RunOptions& Options) {
  WriteRecordLine(Own(kEntryNotWritten).Add(EntryKey(Options).substr(1), CodePage::SystemAnsi));
}

}  // namespace Setup1
