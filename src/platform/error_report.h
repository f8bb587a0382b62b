// The report shown when a failure ends the run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/screen_text.h"

// The report's text: class, module file name, raise offset in the module, message, and a final
// "." unless the message already ends in one (or is empty). The module name is as the user sees it
// (AsTheUserSeesIt); everything else is the program's own text, but for what the message names.
ScreenText UnhandledErrorText(const Exception& failure, const ScreenText& module_name,
                              std::uint32_t raise_offset);

// The exit code of a run that failed.
constexpr int kFailureExitCode = 1;

// Sets the program's own top-level exception filter, which the system's unhandled-exception filter
// consults first in a process no debugger is attached to: it answers "handle it" for the program's
// own failure, so that the report shows whatever post-mortem debugger (Dr. Watson, a just-in-time
// debugger, winedbg) or error reporting the system has, and hands every other exception to the
// filter that was there before. A debugger already attached is never asked past: the system
// filter leaves the failure to it without consulting ours.
void LeaveOwnFailuresToTheReport();

// Offers the failure to the system's unhandled-exception filter first. When the filter leaves it
// to us, writes the report's text to the record (record.h), shows the report unless `quiet`, and
// returns the exit code 1; when it does not, raises the failure as a structured exception for the
// system to end the process, and does not return.
int ReportUnhandledException(const Exception& failure, bool quiet = false);

// The record's line for a failure that ends the run without the report: "failed", a tab, `text`.
void RecordFailure(const ScreenText& text);
