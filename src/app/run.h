// The whole run, from the command line's words to the status.
#ifndef QUENNET_APP_RUN_H_
#define QUENNET_APP_RUN_H_

#include <string>
#include <string_view>
#include <vector>

namespace quennet {

// `program` is the command line's first word, how quennet was started;
// `arguments` are the words after it. Sets the locale, walks, folds,
// renames and reports, or undoes a record; returns the status.
int Run(std::u16string_view program, const std::vector<std::u16string>& arguments);

}  // namespace quennet

#endif  // QUENNET_APP_RUN_H_
