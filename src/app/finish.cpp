// The set-up, the renames and the closing line of a run or an undo.
#include "finish.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "budget.h"
#include "console.h"
#include "fs.h"
#include "interrupts.h"
#include "messages.h"
#include "out_of_memory.h"
#include "path.h"
#include "record_file.h"
#include "rename.h"
#include "report.h"
#include "text.h"

namespace quennet {

Job::Job() = default;

Job::~Job() {
  ForgetInterruptStop(stop);
  ForgetMemoryStop(stop);
}

bool StartJob(const std::vector<std::u16string>& folders, Workers workers, Job& job) {
  KeepInterruptedWords(std::u16string(Say(Message::kInterrupted)) + u"\n");
  WatchInterrupts(job.stop);
  StopWhenMemoryRunsOut(job.stop);
  ThreadGuess guess = GuessThreads(folders);
  bool walk = workers == Workers::kForWalk;
  std::size_t count = WorkersThatFit(walk ? guess.walk : guess.first);
  if (count == 0) {
    ReportLine(Message::kTooFewDescriptors);
    return false;
  }
  job.pool = std::make_unique<WorkerPool>(count, walk ? WorkersThatFit(guess.most) : 0);
  return true;
}

namespace {

// The first folder of `list` that lies on a file system whose driver loses
// what a renamed folder holds, or null: looked at once for each given
// folder, and for a record's folders once for each device they lie on.
const ParentFolder* OnDriverThatLoses(const LeafFolderList& list, Volumes& volumes) {
  std::unordered_set<const void*> tops;
  std::unordered_set<std::uint64_t> devices;
  for (const LeafFolder& leaf : list) {
    const ParentFolder& parent = *leaf.parent;
    FolderRef folder = parent.top;
    if (folder) {
      if (!tops.insert(folder.get()).second) continue;
    } else {
      // A folder the record could not find is renamed in nowhere.
      if (parent.refusal || !parent.id.known || !devices.insert(parent.id.device).second) continue;
      Found found;
      std::error_code error;
      folder = OpenParent(parent, found, error);
    }
    if (folder && volumes.FactsOf(folder).loses_renamed) return &parent;
  }
  return nullptr;
}

}  // namespace

std::u16string MillisecondText(std::chrono::system_clock::time_point time, Clock clock,
                               const char* format) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()) % 1000;
  char text[64] = "1970-01-01 00:00:00";
  const std::tm* fields = clock == Clock::kUtc ? std::gmtime(&seconds) : std::localtime(&seconds);
  if (fields) std::strftime(text, sizeof text, format, fields);
  std::string written = text;
  std::snprintf(text, sizeof text, ".%03d", static_cast<int>(millis.count()));
  written += text;
  return std::u16string(written.begin(), written.end());
}

JobRecord::JobRecord() = default;
JobRecord::~JobRecord() = default;

void StampJob(std::u16string_view program, Job& job) {
  std::u16string here;
  // A working folder that is gone leaves relative paths to the undo's own.
  if (CurrentFolder(here)) here.clear();
  job.header.started_in = here;
  job.header.time =
      MillisecondText(std::chrono::system_clock::now(), Clock::kUtc, "%Y-%m-%dT%H:%M:%S") + u"Z";
  job.header.version = u"" QUENNET_VERSION;
  // Found on the PATH, it is "quennet" there too; else by the path it was
  // started by, which a paste into another folder must still reach.
  bool by_path =
      std::any_of(program.begin(), program.end(), [](char16_t c) { return IsSeparator(c); });
  job.program.clear();
  if (by_path)
    job.program =
        RootLength(program) > 0 || here.empty() ? std::u16string(program) : Joined(here, program);
}

bool MakeNamedRecord(const std::u16string& path, Job& job) {
  JobRecord& record = job.record;
  std::error_code error;
  record.file = RecordFile::Create(path, job.header, error);
  if (record.file) return true;
  ReportLine(Message::kCannotMakeRecord, Printable(path) + u": " + DescribeError(error));
  return false;
}

namespace {

// What the renames left for the end of a job to say and settle.
struct Outcome {
  RenameTally tally;
  bool renaming = false;      // the renames were started
  bool stopped = false;       // something stopped the job before its end
  bool record_stays = false;  // the record names a rename, or was asked for and kept
  bool record_told = false;   // the record's place is said on the last line
  std::error_code output_error;
  bool incomplete = false;
};

// Whether `list` may be renamed at all: not after a stopped walk, which saw
// only part of the tree, nor to a standard output that is closed, where
// every line would be lost, nor on a driver that loses renamed folders.
bool MayRename(const LeafFolderList& list, Job& job, Outcome& outcome) {
  if (job.stop.stopped()) return false;
  if (list.size() > 0 && (outcome.tally.output_error = CheckOutput())) return false;
  if (const ParentFolder* folder = OnDriverThatLoses(list, job.volumes)) {
    ReportLine(Message::kDriverLosesRenamed, Printable(PathOf(*folder)));
    outcome.incomplete = true;
    return false;
  }
  return true;
}

// Writes the closing line to standard output, or says why it and lines
// before it could not be written.
void WriteClosingLine(const Job& job, Outcome& outcome) {
  const RenameTally& tally = outcome.tally;
  outcome.output_error = tally.output_error;
  if (!outcome.output_error) {
    outcome.output_error = Write(Stream::kOut, ClosingLine(job.action, job.mode, tally.changed));
  }
  if (!outcome.output_error) return;
  // A reader that quit may not have read what it was given either; the
  // record has every line.
  const RecordFile* file = job.record.file.get();
  std::u16string note = LostLinesNote(OutputIsPipe(), outcome.record_stays ? file->path() : u"");
  ReportLine(Message::kCannotWrite, LostLinesText(outcome.output_error, job.action, job.mode,
                                                  tally.changed, tally.unrecorded) +
                                        note);
  outcome.incomplete = true;
}

// Removes the job's record where it names no rename and need not stay, and
// else ends it with the closing line and puts it on the device.
void SettleRecord(Job& job, Outcome& outcome) {
  RenameTally& tally = outcome.tally;
  const Action action = job.action;
  const Mode mode = job.mode;
  if (job.record.file && !outcome.record_stays) {
    std::u16string path = job.record.file->path();
    job.record.file.reset();
    RemoveRecordFile(path);
    // Removed, it held no rename made; the failure that stopped the run
    // before its first rename is said all the same.
    if (tally.record_error) {
      ReportLine(Message::kCannotWriteRecord,
                 Printable(path) + u": " + RecordRemovedText(tally.record_error));
      outcome.incomplete = true;
    }
  }
  // A note left behind would list a run that renamed nothing; it is said
  // with 0 renamed, so nothing is lost where it cannot go.
  if (!job.record.note.empty() && tally.changed == 0) RemoveRecordFile(job.record.note);
  RecordFile* file = job.record.file.get();
  if (!file) return;
  std::error_code& error = tally.record_error;
  if (!error) {
    file->Add(ClosingLine(action, mode, tally.changed));
    if (tally.refused > 0) file->Add(RefusedCountLine(action, tally.refused, true));
    error = file->Sync();
  }
  if (error) {
    ReportLine(
        Message::kCannotWriteRecord,
        Printable(file->path()) + u": " + RecordFailedText(error, action, mode, tally.changed));
    outcome.incomplete = true;
  }
}

// Says on the last line where the job's record is and how to take the run
// back, as a command that works pasted into any folder.
void SayWhereTheRecordIs(Job& job) {
  std::u16string path = job.record.file->path();
  if (RootLength(path) == 0 && !job.header.started_in.empty()) {
    path = Joined(job.header.started_in, path);
  }
  job.record.file.reset();
  // An undo's record cannot be undone: it says where it is, and no more.
  ReportLine(Message::kRecordKept,
             job.action == Action::kRun ? RecordKeptText(path, job.program) : Printable(path));
}

}  // namespace

int RenameAndReport(const LeafFolderList& list, Job& job) {
  Outcome outcome;
  outcome.incomplete = job.incomplete;
  RenameOptions& options = job.renames;
  options.action = job.action;
  options.record = job.record.file.get();
  options.stop = &job.stop;
  options.volumes = &job.volumes;
  outcome.renaming = MayRename(list, job, outcome);
  if (outcome.renaming) {
    // Should memory give out for good from here, the last words say that
    // renames were made.
    KeepLastWords(std::u16string(Say(Message::kOutOfMemoryInRenames)) + u"\n");
    Progress* progress = job.progress.shows_renames ? &job.progress : nullptr;
    outcome.tally = RenameLeaves(list, job.mode, progress, job.pool.get(), {}, options);
  }
  ClearProgress(job.progress);
  const RenameTally& tally = outcome.tally;
  outcome.incomplete = outcome.incomplete || tally.refused;
  // A record that holds no rename is removed: one kept for the job always,
  // one asked for where the run stopped before its first rename, so that
  // the same run asked again does not find it in the way. Refusals and
  // folders that could not be walked stop nothing: their lines are its own.
  outcome.stopped = !outcome.renaming || tally.output_error || tally.record_error ||
                    MemoryRanOut() || Interrupted();
  bool in_state_folder = job.record.in_state_folder;
  outcome.record_stays =
      job.record.file && (tally.changed > 0 || (!in_state_folder && !outcome.stopped));
  // The record kept in the state folder is named where standard output is
  // no file, or may lack lines; else that file holds them all. The one
  // --record named is the user's, named only where a stop may have left
  // standard output short of it.
  outcome.record_told =
      outcome.record_stays &&
      (in_state_folder ? !OutputIsFile() || outcome.stopped : outcome.stopped && tally.changed > 0);
  bool refusals_in_record =
      outcome.record_stays && (!in_state_folder || !OutputIsFile() || outcome.stopped);
  WriteClosingLine(job, outcome);
  SettleRecord(job, outcome);
  // Refusals scroll away on a terminal, and its status shows nowhere.
  if (tally.refused > 0) {
    WriteStandardError(RefusedCountLine(job.action, tally.refused, refusals_in_record));
  }
  if (MemoryRanOut()) {
    ReportLine(outcome.renaming ? Message::kOutOfMemoryInRenames : Message::kOutOfMemoryInWalk);
    outcome.incomplete = true;
  }
  bool interrupted = Interrupted();
  if (interrupted) ReportLine(Message::kInterrupted);
  if (job.record.file && (outcome.record_told || outcome.output_error || interrupted)) {
    SayWhereTheRecordIs(job);
  }
  if (interrupted) return EndInterrupted();
  return outcome.incomplete ? kIncomplete : kCompleted;
}

}  // namespace quennet
