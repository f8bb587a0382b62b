// The notices: one message box per registry value written or deleted, in Simplified Chinese
// (code page 936 bytes, which reach the screen unchanged on a system whose code page is 936).
#pragma once

#include <string>

#include "platform/account.h"

namespace Setup1 {

extern const char NoticeCaption[];

// The installed and removal notice texts for one row of the target table.
std::string InstalledNotice(const std::string& ValueName, const std::string& DisplayName);
std::string RemovalNotice(const std::string& ValueName, const std::string& DisplayName);

// Shows `Text` under NoticeCaption with one OK button and no icon; returns once dismissed.
void ShowNotice(const std::string& Text);
void ShowInstalledNotice(const std::string& ValueName, const std::string& DisplayName);

// A change made, told: its notice unless the run is quiet, and its line in the record (the action,
// the library, the IDE version and the path: the one written, or the one the deleted value named;
// for a write over a value that named another path, that path too, so that nothing is lost).
void TellInstalled(const std::string& ValueName, const std::string& DisplayName, const std::string& Path,
                   const std::string& Replaced, bool Quiet);
void TellRemoved(const std::string& ValueName, const std::string& DisplayName, const std::string& Path, bool Quiet);

// Asks, once another copy has kept the run waiting long, whether to wait again (retry) or give up
// (cancel). The other copy's notice may be hidden behind other windows. Raises EAbort where the
// question could not be shown.
bool AskToWaitForTheOtherCopy();

// Asks, before anything is read, whether to go on registering for the account the process runs
// as, which is not the desktop's user: true for OK, and always true where the run may not ask.
// Where the run goes on, the record names the two accounts. Raises EAbort where the question could
// not be shown.
bool AskToRegisterForAnotherAccount(const Account& account, bool MayAsk);

// Tells, after a run that changed something, that Delphi is running and shows the change only once
// it is started again: a box unless quiet, and a line in the record.
void TellToRestartDelphi(bool Quiet);

// The failure of a start that finds no version key for the user while the machine has Delphi
// `Versions` (such as "7" or "5、7", joined by VersionSeparator): Delphi makes that key when it
// first starts, under the profile `Profile` when it is started with -rPROFILE (empty: Delphi's own).
ScreenText NeverStartedMessage(const std::string& Versions, const std::string& Profile);
extern const char VersionSeparator[];

// A failure the user can mend, told in their words: its line in the record, and a box unless quiet.
void TellFailure(const ScreenText& Text, bool Quiet);

// What /status finds for one row of a version the user has.
enum class RowStatus {
  Registered,    // its value names the library beside the exe
  Unregistered,  // no value, or one without text
  Elsewhere,     // its value names another path
  OtherType,     // its value holds data of a type that is no string
  NoLibrary,     // the library is not beside the exe (whatever the value holds)
  Missing,       // its value names another path, where no file is: Delphi complains at every start
};
// The /status box, a line a row, each row's line in the record as it is added.
class StatusBox {
 public:
  // Run as another account than the desktop's user, the box says whose registry it shows.
  explicit StatusBox(const Account& account);
  // `Path`: what the value names, where it names something; else empty.
  void Add(const char* ValueName, const char* DisplayName, RowStatus Status, const std::string& Path);
  void Show(bool Quiet) const;  // one box, unless quiet

 private:
  ScreenText text_;
};

}  // namespace Setup1
