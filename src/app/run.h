// The whole run, from the command line's words to the status.
#ifndef QUENNET_APP_RUN_H_
#define QUENNET_APP_RUN_H_

#include <string>
#include <vector>

namespace quennet {

// `arguments` are the command line's words after the program's name. Sets
// the locale, walks, folds, renames and reports, or undoes a record;
// returns the status.
int Run(const std::vector<std::u16string>& arguments);

}  // namespace quennet

#endif  // QUENNET_APP_RUN_H_
