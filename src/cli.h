// The command line: what the words ask for, the usage and the help.
#ifndef QUENNET_CLI_H_
#define QUENNET_CLI_H_

#include <string>
#include <vector>

#include "rename.h"

namespace quennet {

struct Request {
  enum { kUsage, kHelp, kVersion, kRun } what = kUsage;
  Mode mode = Mode::kRename;
  std::u16string folder;
};

// `arguments` are the command line's words after the program's name.
Request ParseArguments(const std::vector<std::u16string>& arguments);

void WriteUsage();
void WriteHelp();

}  // namespace quennet

#endif  // QUENNET_CLI_H_
