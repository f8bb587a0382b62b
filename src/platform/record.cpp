#include "platform/record.h"

#include "platform/wide_text.h"
#include "platform/win32.h"

namespace {

constexpr LPOVERLAPPED kNotOverlapped = nullptr;

// A GUI program's standard output is whatever its starter handed it: nothing at all when started
// from Explorer. Only a file or a pipe is a record someone keeps.
HANDLE RecordOutput() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return nullptr;
  const DWORD type = GetFileType(output);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE ? output : nullptr;
}

// One line: a run of CR and LF becomes one blank, and none ends the line.
WideText OneLine(const WideText& text) {
  WideText line;
  bool in_break = false;
  for (char16_t unit : text) {
    if (unit == 0) break;
    const bool line_break = unit == u'\r' || unit == u'\n';
    if (line_break && !in_break) line.push_back(u' ');
    if (!line_break) line.push_back(unit);
    in_break = line_break;
  }
  while (!line.empty() && line.back() == u' ') line.pop_back();
  return line;
}

}  // namespace

void WriteRecordLine(const ScreenText& line) {
  const HANDLE output = RecordOutput();
  WideText wide;
  if (!output || !ToWide(line, &wide)) return;
  const std::string bytes = ToUtf8(OneLine(wide)) + "\r\n";
  DWORD written = 0;
  WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, kNotOverlapped);
}
