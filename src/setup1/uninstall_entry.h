// The add-ins' entry where Windows users look for what is installed: Settings' Apps & features,
// Control Panel's Programs and Features (Add or Remove Programs before Vista). One per user, under
// HKEY_CURRENT_USER, for each registry profile, with the commands that remove the add-ins again.
#pragma once

#include "platform/registry.h"
#include "setup1/command_line.h"

namespace Setup1 {

// What a run left under its profile's Experts keys.
enum class Left {
  RegisteredHere,  // at least one library beside the exe, registered with this path
  ElsewhereOnly,   // registrations of the add-ins, none of them with this path
  Nothing,         // none of the eight values
};

// Makes the run's profile's entry true to what the run left: written (anew) where a library beside
// the exe is registered, removed where nothing is, left as it is where only other folders' are. Never
// touches another program's entry nor another profile's. False where it could not be done.
bool KeepTheEntryTrue(TRegistry& RegAccessor, Left left, const RunOptions& Options);

// The entry is second to the job: where it could not be made true, the record says so, and nothing
// else of the run changes.
void TellEntryNotWritten(const RunOptions& Options);

}  // namespace Setup1
