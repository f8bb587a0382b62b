// Whose registry a run changes. HKEY_CURRENT_USER is the hive of the account the process runs as,
// and the person at the keyboard is the user of the session it runs in: the two part ways under
// "Run as administrator" on a standard account (the administrator's password, so the
// administrator's hive), runas /user: and XP's "Run as...", and a deployment tool may start it as
// a service account, which has no Delphi of its own.
#pragma once

#include "platform/screen_text.h"

enum class Whose {
  DesktopUsers,    // the session's user: the account whose desktop the run shows its boxes on
  AnotherAccount,  // another account than the session's user
  ServiceAccount,  // LocalSystem, LocalService or NetworkService
  CannotTell,      // a call failed, or the session names no user: the run goes on as it always did
};

struct Account {
  Whose whose = Whose::CannotTell;
  // For another account: "DOMAIN\name" of each, as the user reads it (the system's ANSI bytes where
  // they spell it exactly, else UTF-8).
  ScreenText runs_as;
  ScreenText desktop_user;
};

// The process token's user against the session's user (by SID, so that two spellings of one account,
// or an administrator who elevated their own account, are the same account). Never fails: every
// call that does not answer makes the answer CannotTell.
Account WhoseRegistry();
