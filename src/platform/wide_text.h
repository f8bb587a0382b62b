// Text the program keeps in pieces of several code pages (ScreenText), as Unicode.
#pragma once

#include <string>
#include <vector>

#include "platform/screen_text.h"

// UTF-16 code units, for the wide functions. A vector, not a wide string: the static run-time's wide
// strings would add a third to the file.
using WideText = std::vector<char16_t>;

// The text in UTF-16 with a final NUL; false when the system lacks one of the code pages
// (MultiByteToWideChar then fails), other than the program's own: its texts are converted without
// the system where it lacks code page 936.
bool ToWide(const ScreenText& text, WideText* wide);

// UTF-16 (without its final NUL, if any) in UTF-8; empty when the system cannot convert it.
std::string ToUtf8(const WideText& wide);
