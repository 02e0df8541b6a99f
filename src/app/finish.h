// What a run and an undo share: the job they are, its set-up before the
// candidates are known, and the renames, the closing line and the status
// after.
#ifndef QUENNET_APP_FINISH_H_
#define QUENNET_APP_FINISH_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fs.h"
#include "leaf.h"
#include "pool.h"
#include "progress.h"
#include "record_format.h"
#include "rename.h"
#include "status.h"
#include "stop.h"

namespace quennet {

class RecordFile;

// The exact record of a job besides standard output: the one --record
// names, or one made in the user's state folder.
struct JobRecord {
  JobRecord();
  ~JobRecord();
  std::unique_ptr<RecordFile> file;
  // Made in the user's state folder: removed where nothing was renamed, else
  // named on the last line where standard output is no file or misses lines.
  bool in_state_folder = false;
  // The state folder's note of a record kept elsewhere (--record), so that
  // the kept runs count it: removed where nothing was renamed.
  std::u16string note;
};

// One run or one undo: what it does, and what it owns while it works.
struct Job {
  Job();
  // Interrupts and memory running out stop it no longer.
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  Action action = Action::kRun;
  Mode mode = Mode::kRename;
  // Set by the interrupts and by memory running out once StartJob has run.
  StopToken stop;
  std::unique_ptr<WorkerPool> pool;
  Progress progress;
  JobRecord record;
  Volumes volumes;          // what the job learns of its folders' file systems
  RenameOptions renames;    // the stop, the record and the volumes are the job's own
  bool incomplete = false;  // something went wrong before the renames
  RecordHeader header;      // what the exact record says of the job
  std::u16string program;   // how the hint calls quennet: its absolute path, or empty for "quennet"
};

// Fills in where, when and by which version `job` runs, for its record's
// header, and how the hint calls quennet: by `program` where it was started
// by a path, made absolute.
void StampJob(std::u16string_view program, Job& job);

// Whether the workers are for a walk, which settles its own count, or for
// the renames of a record alone.
enum class Workers { kForWalk, kForRenamesAlone };

// `time` in `format` (strftime's) to the second, then ".mmm".
enum class Clock { kLocal, kUtc };
std::u16string MillisecondText(std::chrono::system_clock::time_point time, Clock clock,
                               const char* format);

// Lets interrupts and memory running out stop `job` from now on, and starts
// its `workers` for work on `folders`: as many as pay off for them, and only
// as many as the descriptors left can serve; for a walk, as many as it starts
// on, which may add more while they pay or its listings wait on the device.
// False, with the line written, where not even one worker can walk.
bool StartJob(const std::vector<std::u16string>& folders, Workers workers, Job& job);

// Makes the record file that --record names; false, with the line written,
// where it cannot be made, or is there already.
bool MakeNamedRecord(const std::u16string& path, Job& job);

// Renames all of `list` unless the job was stopped first, writes the job's
// closing line, settles its record and says what the user must know, and
// returns the status, or ends the process as an interrupt would have.
// Nothing is renamed where a candidate lies on a file system whose driver
// loses renamed folders. The lines and the closing line go to the job's
// exact record too, where it keeps one.
int RenameAndReport(const LeafFolderList& list, Job& job);

}  // namespace quennet

#endif  // QUENNET_APP_FINISH_H_
