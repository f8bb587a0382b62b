#include "platform/error_report.h"

#include "platform/message_box.h"
#include "platform/module_path.h"
#include "platform/record.h"
#include "platform/win32.h"

namespace {

// Our own software exception code: severity "error", the customer bit, and "BRV".
constexpr DWORD kFailureCode = 0xE0425256;
constexpr char kReportCaption[] = "Application Error";
constexpr UINT kReportStyle = MB_TASKMODAL | MB_ICONERROR;
constexpr char kFailedAction[] = "failed\t";  // the record line's first field

// The filter that was there before ours (the run-time's own, as a rule): every exception that is not
// the program's own failure still goes to it.
LPTOP_LEVEL_EXCEPTION_FILTER g_earlier_filter = nullptr;

LONG WINAPI LeaveOwnFailureToTheReport(EXCEPTION_POINTERS* pointers) {
  if (pointers->ExceptionRecord->ExceptionCode == kFailureCode) return EXCEPTION_EXECUTE_HANDLER;
  return g_earlier_filter ? g_earlier_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

std::string Hex8(std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

std::uint32_t OffsetInModule(const void* address) {
  const auto base = reinterpret_cast<ULONG_PTR>(GetModuleHandleA(nullptr));
  return static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(address) - base);
}

LONG OfferToSystemFilter(const Exception& failure) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = kFailureCode;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = const_cast<void*>(failure.RaiseAddress());
  // No register filled in (ContextFlags 0): RtlCaptureContext, which would fill them, came with
  // Windows XP and its import alone stops Windows 2000's loader. The filter only hands the context
  // on to a debugger or a crash dump, and the record already names the raise address.
  CONTEXT context{};
  EXCEPTION_POINTERS pointers{&record, &context};
  return UnhandledExceptionFilter(&pointers);
}

}  // namespace

ScreenText UnhandledErrorText(const Exception& failure, const ScreenText& module_name,
                              std::uint32_t raise_offset) {
  const std::string message = failure.Message();
  const char* full_stop = !message.empty() && message.back() != '.' ? "." : "";
  ScreenText text;
  text.Add(std::string("Exception ") + failure.ClassName() + " in module ", CodePage::Chinese)
      .Add(module_name)
      .Add(" at " + Hex8(raise_offset) + ".\r\n", CodePage::Chinese)
      .Add(failure.Text())
      .Add(std::string(full_stop) + "\r\n", CodePage::Chinese);
  return text;
}

void LeaveOwnFailuresToTheReport() {
  const LPTOP_LEVEL_EXCEPTION_FILTER earlier = SetUnhandledExceptionFilter(LeaveOwnFailureToTheReport);
  if (earlier != LeaveOwnFailureToTheReport) g_earlier_filter = earlier;
}

void RecordFailure(const ScreenText& text) {
  WriteRecordLine(ScreenText(kFailedAction, CodePage::Chinese).Add(text));
}

int ReportUnhandledException(const Exception& failure, bool quiet) {
  if (OfferToSystemFilter(failure) == EXCEPTION_CONTINUE_SEARCH) {
    // Not ours to report: end like any crashed program.
    RaiseException(kFailureCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  }
  ScreenText module_name("Brontiv.exe", CodePage::SystemAnsi);
  try {
    module_name = AsTheUserSeesIt(FileNameOf(ModuleFileName()));
  } catch (const Exception&) {
    // The report still goes out, under the name the program ships with.
  }
  const ScreenText text = UnhandledErrorText(failure, module_name, OffsetInModule(failure.RaiseAddress()));
  RecordFailure(text);
  if (!quiet) ShowMessageBox(text, ScreenText(kReportCaption, CodePage::Chinese), kReportStyle);
  return kFailureExitCode;
}
