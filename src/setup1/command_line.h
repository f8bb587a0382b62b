// What a start is asked to do: the switches a script or a shortcut gives (/install, /uninstall,
// /quiet, /?), in the way Windows installers read theirs. A start without switches is the toggle.
#pragma once

#include <string>
#include <vector>

namespace Setup1 {

// Which way the run goes: decided by the first applicable row (the toggle), or asked for.
enum class RunMode { Toggle, Install, Uninstall };

struct RunOptions {
  RunMode Mode = RunMode::Toggle;
  bool Quiet = false;  // no message box at all: the exit code and the record tell the outcome
};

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
// alone. An unknown switch, or /install with /uninstall, is not understood.
CommandLine ReadCommandLine(const std::vector<std::string>& Arguments);

// Answers a start that asked for help (exit code 0) or was not understood (exit code 2): the usage
// text, unless quiet, and for the latter a record line. Touches nothing else.
int AnswerWithUsage(const CommandLine& Command);

}  // namespace Setup1
