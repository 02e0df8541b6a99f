#ifndef QUENNET_RUN_H_
#define QUENNET_RUN_H_

#include <string>
#include <vector>

namespace quennet {

// Exit statuses.
constexpr int kCompleted = 0;
constexpr int kUsage = 1;
constexpr int kIncomplete = 2;  // something could not be walked or renamed

// The whole run: `arguments` are the command line's words after the program's
// name. Sets the locale, walks, folds, renames and reports; returns the status.
int Run(const std::vector<std::u16string>& arguments);

}  // namespace quennet

#endif  // QUENNET_RUN_H_
