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

KeptRecord::KeptRecord() = default;
KeptRecord::~KeptRecord() = default;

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
  KeptRecord& record = job.record;
  std::error_code error;
  record.file = RecordFile::Create(path, job.header, error);
  if (record.file) return true;
  ReportLine(Message::kCannotMakeRecord, Printable(path) + u": " + DescribeError(error));
  return false;
}

int FinishJob(const LeafFolderList& list, Job& job) {
  const Action action = job.action;
  const Mode mode = job.mode;
  Progress& progress = job.progress;
  bool incomplete = job.incomplete;
  RecordFile* file = job.record.file.get();
  RenameOptions& options = job.renames;
  options.action = action;
  options.record = file;
  options.stop = &job.stop;
  options.volumes = &job.volumes;
  // A stopped walk saw only part of the tree: nothing is renamed.
  bool renaming = !job.stop.stopped();
  RenameTally tally;
  // Nor where standard output is closed: every rename would go unrecorded.
  if (renaming && list.size() > 0) {
    tally.output_error = CheckOutput();
    renaming = !tally.output_error;
  }
  if (renaming) {
    if (const ParentFolder* folder = OnDriverThatLoses(list, job.volumes)) {
      ReportLine(Message::kDriverLosesRenamed, Printable(PathOf(*folder)));
      incomplete = true;
      renaming = false;
    }
  }
  if (renaming) {
    // Should memory give out for good from here, the last words say that
    // renames were made.
    KeepLastWords(std::u16string(Say(Message::kOutOfMemoryInRenames)) + u"\n");
    tally = RenameLeaves(list, mode, progress.shows_renames ? &progress : nullptr, job.pool.get(),
                         {}, options);
  }
  ClearProgress(progress);
  incomplete = incomplete || tally.refused;
  // A record that holds no rename is let go: one kept for the job always,
  // one asked for where the run stopped before its first rename, so that
  // the same run asked again does not find it in the way. Refusals and
  // folders that could not be walked stop nothing: their lines are its own.
  bool stopped =
      !renaming || tally.output_error || tally.record_error || MemoryRanOut() || Interrupted();
  bool record_stays = file && (tally.changed > 0 || (!job.record.in_state_folder && !stopped));
  // A record kept in the state folder is named where standard output is no
  // file, or may lack lines; else that file holds them all, and is said to.
  bool record_told = record_stays && (!job.record.in_state_folder || !OutputIsFile() || stopped);

  std::error_code output_error = tally.output_error;
  if (!output_error) output_error = Write(Stream::kOut, ClosingLine(action, mode, tally.changed));
  if (output_error) {
    // A reader that quit may not have read what it was given either; the
    // record has every line.
    std::u16string note = LostLinesNote(OutputIsPipe(), record_stays ? file->path() : u"");
    ReportLine(Message::kCannotWrite,
               LostLinesText(output_error, action, mode, tally.changed, tally.unrecorded) + note);
    incomplete = true;
  }
  if (file && !record_stays) {
    std::u16string path = file->path();
    job.record.file.reset();
    file = nullptr;
    LetGoOfRecord(path);
    // Removed, it held no rename made; the failure that stopped the run
    // before its first rename is said all the same.
    if (tally.record_error) {
      ReportLine(Message::kCannotWriteRecord,
                 Printable(path) + u": " + RecordFailedText(tally.record_error, action, mode, 0));
      incomplete = true;
    }
  }
  // A note left behind would list a run that renamed nothing; it is said
  // with 0 renamed, so nothing is lost where it cannot go.
  if (!job.record.note.empty() && tally.changed == 0) (void)RemoveFile(job.record.note);
  if (file) {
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
      incomplete = true;
    }
  }
  // Refusals scroll away on a terminal, and its status shows nowhere.
  if (tally.refused > 0) {
    WriteStandardError(RefusedCountLine(action, tally.refused, record_told));
  }
  if (MemoryRanOut()) {
    ReportLine(renaming ? Message::kOutOfMemoryInRenames : Message::kOutOfMemoryInWalk);
    incomplete = true;
  }
  bool interrupted = Interrupted();
  if (interrupted) ReportLine(Message::kInterrupted);
  // The last line says where the record kept in the state folder is.
  if (file && job.record.in_state_folder && (record_told || output_error || interrupted)) {
    std::u16string path = file->path();
    job.record.file.reset();
    // An undo's record cannot be undone: it says where it is, and no more.
    ReportLine(Message::kRecordKept,
               action == Action::kRun ? RecordKeptText(path, job.program) : Printable(path));
  }
  if (interrupted) return EndInterrupted();
  return incomplete ? kIncomplete : kCompleted;
}

}  // namespace quennet
