#ifndef QUENNET_RUN_H_
#define QUENNET_RUN_H_

#include <string>
#include <vector>

#include "progress.h"
#include "quennet.h"
#include "record.h"
#include "rename.h"

namespace quennet {

class WorkerPool;

// Exit statuses.
constexpr int kCompleted = 0;
constexpr int kUsage = 1;  // wrong arguments, or a record that cannot be undone: nothing touched
constexpr int kIncomplete = 2;  // something could not be walked or renamed

// The whole run: `arguments` are the command line's words after the program's
// name. Sets the locale, walks, folds, renames and reports; returns the status.
int Run(const std::vector<std::u16string>& arguments);

// What a run and an undo share once the candidates are known: renames
// `list` unless an interrupt came first, writes the closing line of
// `closing` (of its preview in a preview), and returns the status, or ends
// the process as the interrupt would have. `incomplete` says that something
// went wrong before.
int RenameAndClose(const LeafFolderList& list, Mode mode, Progress& progress, WorkerPool& pool,
                   bool incomplete, Closing closing);

}  // namespace quennet

#endif  // QUENNET_RUN_H_
