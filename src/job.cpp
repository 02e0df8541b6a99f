// The set-up, the renames and the closing line of a run or an undo.
#include "job.h"

#include <unordered_set>

#include "budget.h"
#include "memory.h"
#include "messages.h"
#include "os/console.h"
#include "os/fs.h"
#include "os/process.h"
#include "rename.h"
#include "report.h"
#include "text.h"

namespace quennet {

std::unique_ptr<WorkerPool> StartJob(const std::vector<std::u16string>& folders, bool grow) {
  WatchInterrupts();
  ThreadGuess guess = GuessThreads(folders);
  std::size_t workers = WorkersThatFit(guess.first);
  if (workers == 0) {
    ReportLine(Message::kTooFewDescriptors);
    return nullptr;
  }
  return std::make_unique<WorkerPool>(workers, grow ? WorkersThatFit(guess.most) : 0);
}

namespace {

// The first folder of `list` that lies on a file system whose driver loses
// what a renamed folder holds, or null: looked at once for each given
// folder, and for each folder of a record.
const ParentFolder* OnDriverThatLoses(const LeafFolderList& list) {
  std::unordered_set<const void*> seen;
  for (const LeafFolder& leaf : list) {
    const ParentFolder& parent = *leaf.parent;
    if (!seen.insert(parent.top ? static_cast<const void*>(parent.top.get()) : &parent).second) {
      continue;
    }
    FolderRef folder = parent.top;
    if (!folder) {
      Found found;
      std::error_code error;
      folder = OpenParent(parent, found, error);
    }
    if (folder && FactsOf(folder).loses_renamed) return &parent;
  }
  return nullptr;
}

}  // namespace

int RenameAndClose(const LeafFolderList& list, Job job, Mode mode, Progress& progress,
                   WorkerPool& pool, bool incomplete, bool windows_names) {
  // An interrupted walk saw only part of the tree: nothing is renamed; nor
  // after memory ran out.
  bool renaming = !Interrupted() && !MemoryRanOut();
  RenameTally tally;
  // Nor where standard output is closed: every rename would go unrecorded.
  if (renaming && list.size() > 0) {
    tally.output_error = CheckOutput();
    renaming = !tally.output_error;
  }
  if (renaming) {
    if (const ParentFolder* folder = OnDriverThatLoses(list)) {
      ReportLine(Message::kDriverLosesRenamed, Printable(folder->path));
      incomplete = true;
      renaming = false;
    }
  }
  if (renaming) {
    // Should memory give out for good from here, the last words say that
    // renames were made.
    KeepLastWords(std::u16string(Say(Message::kOutOfMemoryInRenames)) + u"\n");
    tally = RenameLeaves(list, mode, progress.shows_renames ? &progress : nullptr, &pool, {},
                         windows_names);
  }
  ClearProgress(progress);
  incomplete = incomplete || tally.refused;

  std::error_code output_error = tally.output_error;
  if (!output_error) output_error = Write(Stream::kOut, ClosingLine(job, mode, tally.changed));
  if (output_error) {
    ReportLostLines(output_error, job, mode, tally.changed, tally.unrecorded);
    incomplete = true;
  }
  if (MemoryRanOut()) {
    ReportLine(renaming ? Message::kOutOfMemoryInRenames : Message::kOutOfMemoryInWalk);
    incomplete = true;
  }
  if (Interrupted()) {
    ReportLine(Message::kInterrupted);
    return EndInterrupted();
  }
  return incomplete ? kIncomplete : kCompleted;
}

}  // namespace quennet
