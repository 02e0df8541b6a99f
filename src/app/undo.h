// Taking a run back from its record.
#ifndef QUENNET_APP_UNDO_H_
#define QUENNET_APP_UNDO_H_

#include "cli.h"

namespace quennet {

// Reads the record that `request` names and renames each folder in it back,
// from its last line to its first; returns the status.
int Undo(const Request& request);

}  // namespace quennet

#endif  // QUENNET_APP_UNDO_H_
