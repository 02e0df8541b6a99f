// The shells' completion of quennet's words, made from the table of options.
#ifndef QUENNET_APP_COMPLETION_H_
#define QUENNET_APP_COMPLETION_H_

#include <string>

namespace quennet {

// Each shell's completion file, as UTF-8: bash's (for bash-completion, by
// the command's name), zsh's (_quennet, for its fpath) and fish's. Each
// offers only the words quennet then takes: the options where they may
// stand, folders where quennet walks them, files after --undo and
// --record, and the numbers of the kept runs after --undo-kept, as
// `quennet --kept` lists them and in its order.
std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();

}  // namespace quennet

#endif  // QUENNET_APP_COMPLETION_H_
