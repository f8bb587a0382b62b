// What a start is asked to do: the switches a script or a shortcut gives (/install, /uninstall,
// /status, /quiet, /profile=NAME, /?), in the way Windows installers read theirs. A start without
// switches is the toggle.
#pragma once

#include <string>
#include <vector>

namespace Setup1 {

// Which way the run goes: decided by the first applicable row (the toggle), or asked for; or only
// what is registered where, touching nothing.
enum class RunMode { Toggle, Install, Uninstall, Status };

// The key under Software\Borland where the IDE keeps its settings: Delphi's own, unless the IDE is
// started with -rNAME, which keeps a whole profile of them under Software\Borland\NAME instead.
constexpr char kDefaultProfile[] = "Delphi";

struct RunOptions {
  RunMode Mode = RunMode::Toggle;
  bool Quiet = false;  // no message box at all: the exit code and the record tell the outcome
  std::string Profile = kDefaultProfile;  // the system's ANSI bytes, as the command line gave them
};

// Whether the run works under Delphi's own profile: "/profile=delphi" names the same key as none, as
// the registry matches key names without regard to case.
bool UnderDelphisOwnProfile(const RunOptions& Options);

struct CommandLine {
  enum class Request { Run, Help, NotUnderstood };
  Request Asked = Request::Run;
  RunOptions Options;
  std::string NotUnderstood;  // the first argument it could not take, as given
};

// The exit code of a start whose command line was not understood.
constexpr int kCommandLineExitCode = 2;

// Reads the arguments after the program's own name. A switch starts with "/" or "-" and is matched
// without regard to case; any other argument (a file dropped on the exe passes its path) is left
// alone. An unknown switch, more than one of /install, /uninstall and /status, or a /profile= that
// names no single registry key (empty, with a backslash, over 255 characters, or given twice) is
// not understood.
CommandLine ReadCommandLine(const std::vector<std::string>& Arguments);

// Answers a start that asked for help (exit code 0) or was not understood (exit code 2): the usage
// text, unless quiet, and for the latter a record line. Touches nothing else.
int AnswerWithUsage(const CommandLine& Command);

}  // namespace Setup1
