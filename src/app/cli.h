// The command line: what its words ask for.
#ifndef QUENNET_APP_CLI_H_
#define QUENNET_APP_CLI_H_

#include <string>
#include <vector>

#include "path.h"
#include "status.h"

namespace quennet {

struct Request {
  enum { kWrong, kHelp, kVersion, kListKept, kRun, kUndo } what = kWrong;
  Mode mode = Mode::kRename;
  std::vector<std::u16string> folders;  // for kRun, in the order given
  std::u16string record;                // for kUndo: a file, or "-" for standard input
  std::size_t kept = 0;        // for kUndo: else the kept record of this number, 1 the newest
  std::u16string problem;      // for kWrong: what is wrong, one line
  bool windows_names = false;  // for kRun: Windows' name rules on every file system
  std::vector<std::u16string> ignored;  // for kRun: names of folders the walk passes over
  std::u16string folder_note;           // for kRun: said after a walk error of the one folder
  std::u16string record_file;           // for kRun and kUndo: where to keep the exact record
};

// `arguments` are the command line's words after the program's name, read
// by the conventions of the system whose paths have `style`: "/?" asks for
// help on Windows, and "\\" separates there too.
Request ParseArguments(const std::vector<std::u16string>& arguments,
                       PathStyle style = kNativeStyle);

}  // namespace quennet

#endif  // QUENNET_APP_CLI_H_
