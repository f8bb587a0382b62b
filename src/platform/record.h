// The record a script keeps of a run: one line of UTF-8 for each change and for a failure, on the
// standard output the process was given.
#pragma once

#include "platform/screen_text.h"

// Writes `line` in UTF-8, its line breaks folded into blanks, followed by CR LF, where the process's
// standard output is a file or a pipe (`Brontiv.exe /install > log.txt`, a deployment agent
// capturing it). Where there is none, or it is a console or a device, nothing is written; a write
// that fails is no failure of the run.
void WriteRecordLine(const ScreenText& line);
