// What a run and an undo share: the set-up before the candidates are known,
// and the renames, the closing line and the status after.
#ifndef QUENNET_JOB_H_
#define QUENNET_JOB_H_

#include <memory>
#include <string>
#include <vector>

#include "leaf.h"
#include "pool.h"
#include "progress.h"
#include "status.h"

namespace quennet {

// Watches interrupts from now on and starts the workers for work on
// `folders`: as many as pay off for them, and only as many as the
// descriptors left can serve; with `grow`, the walk may add more while its
// listings wait on the device. Null, with the line written, where not even
// one worker can walk.
std::unique_ptr<WorkerPool> StartJob(const std::vector<std::u16string>& folders, bool grow);

// Renames `list` unless an interrupt came first, writes the closing line of
// `job` in `mode`, and returns the status, or ends the process as the
// interrupt would have. `incomplete` says that something went wrong before.
// Nothing is renamed where a candidate lies on a file system whose driver
// loses renamed folders. With `windows_names`, Windows' rules for names
// hold on every file system.
int RenameAndClose(const LeafFolderList& list, Job job, Mode mode, Progress& progress,
                   WorkerPool& pool, bool incomplete, bool windows_names = false);

}  // namespace quennet

#endif  // QUENNET_JOB_H_
