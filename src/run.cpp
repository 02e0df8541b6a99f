#include "run.h"

#include <algorithm>

#include "cli.h"
#include "memory.h"
#include "platform.h"
#include "pool.h"
#include "progress.h"
#include "quennet.h"
#include "record.h"
#include "refusal.h"
#include "rename.h"
#include "undo.h"

namespace quennet {

namespace {

int RunFolders(const Request& request) {
  WatchInterrupts();

  const std::vector<std::u16string>& folders = request.folders;
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  Progress progress = StartProgress();
  auto tick = [&](std::size_t listed, std::size_t leaves) {
    if (!ProgressDue(progress)) return;
    std::u16string walked = DecimalText(listed);
    std::u16string found = DecimalText(leaves);
    DrawProgress(progress,
                 Localized(u"走査中: フォルダー " + walked + u" 個、末端 " + found + u" 個",
                           u"walking: " + walked + u" folders, " + found + u" leaves"));
  };
  // As many threads as pay off for the folders, and only as many as the
  // descriptors left can serve.
  // While listings wait on the device, the walk may grow to `most`, again
  // only as far as the descriptors allow.
  std::size_t threads = 1;
  std::size_t most = 1;
  for (const std::u16string& folder : folders) {
    threads = std::max(threads, UsefulThreads(folder));
    most = std::max(most, MostUsefulThreads(folder));
  }
  std::size_t workers = WorkersThatFit(threads);
  if (workers == 0) {
    ReportTooFewDescriptors();
    return kIncomplete;
  }
  WorkerPool pool(workers, WorkersThatFit(most));
  CollectLeafFolders(list, folders, problems, tick, &pool);
  ClearProgress(progress);
  for (const WalkProblem& problem : problems) {
    ReportWalkProblem(problem, problem.path == folders.front() ? request.folder_note : u"");
  }
  return RenameAndClose(list, request.mode, progress, pool, !problems.empty(), Closing::kChanged);
}

}  // namespace

int RenameAndClose(const LeafFolderList& list, Mode mode, Progress& progress, WorkerPool& pool,
                   bool incomplete, Closing closing) {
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
    tally = RenameLeaves(list, mode, progress.shows_renames ? &progress : nullptr, &pool);
  }
  ClearProgress(progress);
  incomplete = incomplete || tally.refused;

  // A preview's closing line is the one after its run's.
  if (mode == Mode::kPreview) closing = static_cast<Closing>(static_cast<int>(closing) + 1);
  std::error_code output_error = tally.output_error;
  if (!output_error) output_error = Write(Stream::kOut, ClosingLine(closing, tally.changed));
  if (output_error) {
    ReportLostLines(output_error, closing, tally.changed, tally.unrecorded);
    incomplete = true;
  }
  if (MemoryRanOut()) {
    ReportOutOfMemory(renaming);
    incomplete = true;
  }
  if (Interrupted()) {
    ReportInterrupted();
    return EndInterrupted();
  }
  return incomplete ? kIncomplete : kCompleted;
}

int Run(const std::vector<std::u16string>& arguments) {
  UseUserLocale();
  Request request = ParseArguments(arguments);
  WatchMemory(kIncomplete);
  // Texts that cannot be written fail like a record that cannot.
  switch (request.what) {
    case Request::kWrong: {
      std::error_code error = Write(Stream::kError, request.problem + u"\n");
      if (!error) error = WriteUsage();
      return error ? kIncomplete : kUsage;
    }
    case Request::kHelp:
      return WriteHelp() ? kIncomplete : kCompleted;
    case Request::kVersion:
      return Write(Stream::kOut, u"quennet " QUENNET_VERSION u"\n") ? kIncomplete : kCompleted;
    case Request::kRun:
      return RunFolders(request);
    case Request::kUndo:
      return Undo(request);
  }
  return kUsage;
}

}  // namespace quennet
