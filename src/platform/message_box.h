// Message boxes whose text keeps reading right on a Windows set to another code page.
#pragma once

#include <string>

#include "platform/screen_text.h"

// Box styles and answers by Windows' own numbers (MB_OK, ..., IDRETRY), for callers that include
// no Windows header.
namespace BoxStyle {
constexpr unsigned kOk = 0x0;
constexpr unsigned kOkCancel = 0x1;
constexpr unsigned kRetryCancel = 0x5;
constexpr unsigned kWarning = 0x30;
constexpr unsigned kInformation = 0x40;
constexpr unsigned kSecondButtonDefault = 0x100;
}  // namespace BoxStyle
constexpr int kOkAnswer = 1;
constexpr int kRetryAnswer = 4;

// Whether a person can see the process's boxes: not on a window station that is not visible (a
// service's, a scheduled task's that runs whether or not the user is logged on), where a box would
// wait for ever for an answer nobody can give. CannotTell where the system does not answer.
enum class Sight { Seen, Unseen, CannotTell };
Sight BoxesCanBeSeen();

// Where the system's ANSI code page is the program's own (936) and no piece is UTF-8, the bytes go
// to MessageBoxA unchanged. Elsewhere every piece is converted to UTF-16 from its own code page and shown by
// MessageBoxW; where the system cannot convert one (a Windows without East Asian support), the
// bytes go to MessageBoxA after all. Blocks until dismissed; returns the button pressed (IDOK, ...),
// or 0 where the box could not be shown.
int ShowMessageBox(const ScreenText& text, const ScreenText& caption, unsigned style);

// A plain message box: no owner, one OK button, no icon, for the program's own texts (code page 936
// bytes). Blocks until dismissed.
void ShowMessage(const std::string& text, const std::string& caption);
