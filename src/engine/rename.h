// The rename loop that a run and an undo share: candidates in list order,
// renamed on the pool in windows, each rename's line written before the
// window after it starts.
#ifndef QUENNET_ENGINE_RENAME_H_
#define QUENNET_ENGINE_RENAME_H_

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "leaf.h"
#include "progress.h"
#include "status.h"
#include "stop.h"

namespace quennet {

class RecordFile;
class Volumes;
class WorkerPool;

// How many renames are made in one window: their lines go to the record,
// and on the device, in one piece before the window starts, while the
// window before renames.
constexpr std::size_t kRecordWindow = 1000;

struct RenameTally {
  long long changed = 0;         // renames made
  long long refused = 0;         // renames refused, each reported on standard error
  long long unrecorded = 0;      // renames made whose line could not be written
  std::error_code output_error;  // the write to standard output that failed
  std::error_code record_error;  // the write or sync of the exact record that failed
};

// Called with each candidate just before it is renamed or checked, the
// folder it lies in already opened and verified (or, in a preview on a
// share, taken as the walk found it): where a test changes the tree behind
// the walk's back. With a pool, on any worker.
using BeforeRename = std::function<void(const LeafFolder&)>;

// What a run asks of the renames besides the candidates.
struct RenameOptions {
  // An undo restores names that stood side by side before: Windows' rule
  // against names that differ only in letter case holds for a run's alone.
  Action action = Action::kRun;
  bool windows_names = false;           // Windows' rules for names on every file system
  std::vector<std::u16string> ignored;  // names the walk passed over, which no new name may be
  RecordFile* record = nullptr;         // the exact record, where one is kept
  const StopToken* stop = nullptr;      // no rename starts once it is stopped
  Volumes* volumes = nullptr;           // the job's; else the renames ask the system themselves
};

// Renames each candidate from its name to its new name, in windows of
// kRecordWindow in list order, each window folder by folder (the folders in
// the order their first leaf comes, each one's leaves in list order), never
// replacing anything; each rename's line is written in list order as soon
// as it and those before it are done. Stops at the first line that cannot
// be written, and once `options.stop` is stopped. With `progress`, shows
// how many are done on the progress line. With `pool`, the folders are
// renamed on the workers it has working, each by one; the lines, the errors
// and the tally come out the same. Windows' rules for
// names hold on the file systems Windows reads, and with
// `options.windows_names` on every one. A new name refused as taken, by
// the system or by those rules, where what is there differs from it only in
// letter case, is refused as Refusal::kCaseTwin; where the very name is
// there, as AlreadyExists(). With `options.record`, in a real run, each
// window's lines are written to the exact record and on the device before
// the window's first rename starts; a window whose lines fail to get there
// is not renamed. Each refusal follows its line there, and a done line
// tells, for every few renames settled and at the end, which were made.
RenameTally RenameLeaves(const LeafFolderList& list, Mode mode = Mode::kRename,
                         Progress* progress = nullptr, WorkerPool* pool = nullptr,
                         const BeforeRename& before_rename = {}, const RenameOptions& options = {});

}  // namespace quennet

#endif  // QUENNET_ENGINE_RENAME_H_
