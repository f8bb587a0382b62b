// Finding the exe's message boxes and reading them: the bytes the ANSI functions give back, and what
// the user reads.
#include "helper.h"

namespace helper {
namespace {

constexpr char kDialogClass[] = "#32770";
constexpr int kTextControl = 0xFFFF;
constexpr int kIconControl = 0x0440;
constexpr UINT kSendTryMs = 50;

struct BoxSearch {
  DWORD process_id;
  const std::vector<HWND>* seen;
  HWND found;
};

// A box counts once it is visible with its text in place; a box already recorded does not count
// again (a window being torn down can still look visible for a moment).
BOOL CALLBACK FindBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || !IsWindowVisible(window) || !GetDlgItem(window, kTextControl)) return TRUE;
  char class_name[16];
  if (!GetClassNameA(window, class_name, sizeof class_name) || lstrcmpA(class_name, kDialogClass) != 0)
    return TRUE;
  for (HWND seen : *search->seen)
    if (seen == window) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

HWND NewVisibleBox(DWORD process_id, const std::vector<HWND>& seen) {
  BoxSearch search{process_id, &seen, nullptr};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string WindowText(HWND window) {
  std::vector<char> text(65536);
  const int length = GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
  return std::string(text.data(), length > 0 ? length : 0);
}

namespace {

// Sends to a control of the exe's box. A debugged exe's thread stops at each debug event until this
// thread serves it, and with Common Controls 6 a box loads libraries while it comes up: a plain
// SendMessage could then wait for ever. So the send gives up after a moment, the events are served
// and the send is tried again.
LRESULT SendToControl(HWND box, int control, UINT message, WPARAM wparam, LPARAM lparam, bool wide,
                      const ServeDebugEvents& serve) {
  const HWND target = GetDlgItem(box, control);
  if (!serve) return wide ? SendMessageW(target, message, wparam, lparam) : SendMessageA(target, message, wparam, lparam);
  DWORD_PTR result = 0;
  const auto send = wide ? SendMessageTimeoutW : SendMessageTimeoutA;
  while (!send(target, message, wparam, lparam, SMTO_NORMAL, kSendTryMs, &result)) {
    if (!IsWindow(target)) return 0;
    serve();
  }
  return static_cast<LRESULT>(result);
}

}  // namespace

std::string BoxText(HWND box, const ServeDebugEvents& serve) {
  std::vector<char> text(65536);
  const auto length = SendToControl(box, kTextControl, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                                    false, serve);
  return std::string(text.data(), static_cast<size_t>(length));
}

// What the user reads, in UTF-16LE, whichever function showed the box: on a system whose code page
// is not 936 the ANSI reads above give only a lossy conversion of it.
std::string WideWindowText(HWND window) {
  std::vector<WCHAR> text(65536);
  const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(length > 0 ? length : 0));
  return e2e::Utf16Bytes(text);
}

std::string WideBoxText(HWND box, const ServeDebugEvents& serve) {
  std::vector<WCHAR> text(65536);
  const auto length = SendToControl(box, kTextControl, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                                    true, serve);
  text.resize(static_cast<size_t>(length));
  return e2e::Utf16Bytes(text);
}

bool BoxHasIcon(HWND box, const ServeDebugEvents& serve) {
  return SendToControl(box, kIconControl, STM_GETICON, 0, 0, false, serve) != 0;
}

bool IsShowing(HWND box) { return IsWindow(box) && IsWindowVisible(box); }

}  // namespace helper
