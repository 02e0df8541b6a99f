// Taking a run back from its record.
#ifndef QUENNET_APP_UNDO_H_
#define QUENNET_APP_UNDO_H_

#include <string_view>

#include "cli.h"

namespace quennet {

// Reads the record that `request` names and renames each folder in it back,
// from its last line to its first; returns the status. `program` is how
// quennet was started, for the hint that takes the undo back.
int Undo(const Request& request, std::u16string_view program);

}  // namespace quennet

#endif  // QUENNET_APP_UNDO_H_
