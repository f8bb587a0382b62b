// The notices: one message box per registry value written or deleted, in Simplified Chinese
// (code page 936 bytes, which reach the screen unchanged on a system whose code page is 936).
#pragma once

#include <string>

namespace Setup1 {

extern const char NoticeCaption[];

// The installed and removal notice texts for one row of the target table.
std::string InstalledNotice(const std::string& ValueName, const std::string& DisplayName);
std::string RemovalNotice(const std::string& ValueName, const std::string& DisplayName);

// Shows `Text` under NoticeCaption with one OK button and no icon; returns once dismissed.
void ShowNotice(const std::string& Text);
void ShowInstalledNotice(const std::string& ValueName, const std::string& DisplayName);

// A change made, told: its notice unless the run is quiet, and its line in the record (the action,
// the library, the IDE version and the path: the one written, or the one the deleted value named).
void TellInstalled(const std::string& ValueName, const std::string& DisplayName, const std::string& Path,
                   bool Quiet);
void TellRemoved(const std::string& ValueName, const std::string& DisplayName, const std::string& Path, bool Quiet);

// Asks, once another copy has kept the run waiting long, whether to wait again (retry) or give up
// (cancel). The other copy's notice may be hidden behind other windows.
bool AskToWaitForTheOtherCopy();

}  // namespace Setup1
