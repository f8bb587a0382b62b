#include "platform/running_ide.h"

#include "platform/win32.h"

namespace {

// The class of the IDE's main window, the same in Delphi 2 to 7.
constexpr char kIdeWindowClass[] = "TAppBuilder";
constexpr LPCSTR kAnyTitle = nullptr;

}  // namespace

bool DelphiIsRunning() { return FindWindowA(kIdeWindowClass, kAnyTitle) != nullptr; }
