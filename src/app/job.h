// What a run and an undo share: the set-up before the candidates are known,
// and the renames, the closing line and the status after.
#ifndef QUENNET_APP_JOB_H_
#define QUENNET_APP_JOB_H_

#include <memory>
#include <string>
#include <vector>

#include "leaf.h"
#include "pool.h"
#include "progress.h"
#include "rename.h"
#include "status.h"

namespace quennet {

// Watches interrupts from now on and starts the workers for work on
// `folders`: as many as pay off for them, and only as many as the
// descriptors left can serve; with `grow`, as many as a walk starts on,
// which may add more while they pay or its listings wait on the device.
// Null, with the line written, where not even one worker can walk.
std::unique_ptr<WorkerPool> StartJob(const std::vector<std::u16string>& folders, bool grow);

class RecordFile;

// The exact record a job keeps besides standard output, if any.
struct KeptRecord {
  KeptRecord();
  ~KeptRecord();
  std::unique_ptr<RecordFile> file;
  // Kept in the user's state folder because standard output is a terminal:
  // let go where nothing was renamed, else named on the last line.
  bool for_terminal = false;
};

// Makes the record file that --record names; false, with the line written,
// where it cannot be made, or is there already.
bool MakeNamedRecord(const std::u16string& path, KeptRecord& record);

// For a run whose standard output is a terminal, which nothing keeps: a
// record in the user's state folder, named by the run's time, the newest
// 50 kept. One line, and none, where the folder cannot take it.
void KeepRecordForTerminal(KeptRecord& record);

// Renames `list` unless an interrupt came first, writes the closing line of
// `job` in `mode`, and returns the status, or ends the process as the
// interrupt would have. `incomplete` says that something went wrong before.
// Nothing is renamed where a candidate lies on a file system whose driver
// loses renamed folders. With `windows_names`, Windows' rules for names
// hold on every file system. With `record`, its lines and closing line go
// to the exact record too.
int RenameAndClose(const LeafFolderList& list, Job job, Mode mode, Progress& progress,
                   WorkerPool& pool, bool incomplete, RenameOptions options = {},
                   KeptRecord* record = nullptr);

}  // namespace quennet

#endif  // QUENNET_APP_JOB_H_
