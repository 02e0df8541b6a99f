// The command line: what the words ask for, the usage and the help.
#ifndef QUENNET_CLI_H_
#define QUENNET_CLI_H_

#include <string>
#include <system_error>
#include <vector>

#include "rename.h"

namespace quennet {

struct Request {
  enum { kWrong, kHelp, kVersion, kRun, kUndo } what = kWrong;
  Mode mode = Mode::kRename;
  std::vector<std::u16string> folders;  // for kRun, in the order given
  std::u16string record;                // for kUndo: a file, or "-" for standard input
  std::u16string problem;               // for kWrong: what is wrong, one line
  std::u16string folder_note;           // for kRun: said after a walk error of the one folder
};

// `arguments` are the command line's words after the program's name.
Request ParseArguments(const std::vector<std::u16string>& arguments);

// On standard error, for wrong arguments.
std::error_code WriteUsage();
std::error_code WriteHelp();

}  // namespace quennet

#endif  // QUENNET_CLI_H_
