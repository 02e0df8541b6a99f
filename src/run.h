#ifndef QUENNET_RUN_H_
#define QUENNET_RUN_H_

#include <string>
#include <vector>

#include "quennet.h"

namespace quennet {

// Exit statuses.
constexpr int kCompleted = 0;
constexpr int kUsage = 1;
constexpr int kIncomplete = 2;  // something could not be walked or renamed

struct RenameTally {
  long long changed = 0;  // renames made, each with its line on standard output
  bool refused = false;   // some rename was refused and reported on standard error
};

// Folds each leaf's name in list order and renames those that changed, never
// replacing anything.
RenameTally RenameLeaves(LeafFolderList& list);

// The whole run: `arguments` are the command line's words after the program's
// name. Sets the locale, walks, folds, renames and reports; returns the status.
int Run(const std::vector<std::u16string>& arguments);

}  // namespace quennet

#endif  // QUENNET_RUN_H_
