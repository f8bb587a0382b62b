#include "main/program.h"

#include <new>

#include "platform/error_report.h"
#include "platform/exceptions.h"
#include "platform/library_search.h"
#include "platform/message_box.h"
#include "setup1/command_line.h"
#include "setup1/notices.h"
#include "setup1/setup1.h"

namespace {

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  const char* ClassName() const override { return "EOutOfMemory"; }
};

}  // namespace

int RunProgram(const std::vector<std::string>& arguments) {
  // Before anything can load a library by bare name, or fail.
  RestrictLibrarySearch();
  LeaveOwnFailuresToTheReport();

  Setup1::CommandLine command = Setup1::ReadCommandLine(arguments);
  // A box where no person can see it would wait for ever: such a run is quiet, and its record and
  // exit code tell. Where it cannot be told, boxes as ever.
  if (BoxesCanBeSeen() == Sight::Unseen) command.Options.Quiet = true;
  if (command.Asked != Setup1::CommandLine::Request::Run) return Setup1::AnswerWithUsage(command);
  const bool quiet = command.Options.Quiet;
  // The run's own resources are released by the time a failure arrives here, so the report
  // never holds a registry key open.
  try {
    return Setup1::RegisterExperts(command.Options);
  } catch (const EExplained& failure) {
    Setup1::TellFailure(failure.Text(), quiet);
    return kFailureExitCode;
  } catch (const EUnattended& failure) {
    return ReportUnhandledException(failure, true);
  } catch (const EAbort& cancelled) {
    RecordFailure(cancelled.Text());
    return kFailureExitCode;
  } catch (const Exception& failure) {
    return ReportUnhandledException(failure, quiet);
  } catch (const std::bad_alloc&) {
    return ReportUnhandledException(EOutOfMemory(), quiet);
  }
}
