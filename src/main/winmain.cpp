// Brontiv.exe: no window; each start is one registration run, shaped by its switches.
#include <string>
#include <vector>

#include "main/program.h"

// A GUI program all the same (the exe's subsystem says so): MinGW's start-up calls main when there
// is one, with the arguments msvcrt's __getmainargs split by the Windows rules.
int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return RunProgram(arguments);
}
