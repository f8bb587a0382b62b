// The process's whole life, apart from the system's own start-up: one run, and the report when a
// failure escapes it. Returns the exit code: 0 the run completed, 1 a failure, 2 a command line it
// did not understand.
#pragma once

#include <string>
#include <vector>

// `arguments` are the command line's, after the program's own name.
int RunProgram(const std::vector<std::string>& arguments = {});
