#ifndef QUENNET_RUN_H_
#define QUENNET_RUN_H_

#include <string>
#include <system_error>
#include <vector>

#include "progress.h"
#include "quennet.h"

namespace quennet {

// Exit statuses.
constexpr int kCompleted = 0;
constexpr int kUsage = 1;
constexpr int kIncomplete = 2;  // something could not be walked or renamed

// How many renames may be made before the line of the first of them is
// written: a run killed at any moment leaves at most this many unrecorded.
constexpr std::size_t kRecordWindow = 1000;

struct RenameTally {
  long long changed = 0;         // renames made
  bool refused = false;          // some rename was refused and reported on standard error
  long long unrecorded = 0;      // renames made whose line could not be written
  std::error_code output_error;  // the write to standard output that failed
};

enum class Mode {
  kRename,
  kPreview,  // rename nothing; report what a real run would, as far as can be known
};

// Folds each leaf's name in list order and renames those that changed, never
// replacing anything, each rename's line written before the next starts.
// Stops at the first line that cannot be written, and after an interrupt.
// With `progress`, shows how many are done on the progress line.
// With `pool`, the leaves of different folders are renamed on all its
// workers, each folder's by one worker in list order; the lines, the errors
// and the tally come out the same, and at most kRecordWindow renames are
// made ahead of their lines.
RenameTally RenameLeaves(LeafFolderList& list, Mode mode = Mode::kRename,
                         Progress* progress = nullptr, WorkerPool* pool = nullptr);

// The whole run: `arguments` are the command line's words after the program's
// name. Sets the locale, walks, folds, renames and reports; returns the status.
int Run(const std::vector<std::u16string>& arguments);

}  // namespace quennet

#endif  // QUENNET_RUN_H_
