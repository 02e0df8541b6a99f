// The whole run: the command line's request carried out.
#include "run.h"

#include "cli.h"
#include "job.h"
#include "memory.h"
#include "messages.h"
#include "console.h"
#include "fs.h"
#include "record_file.h"
#include "report.h"
#include "undo.h"
#include "walk.h"

namespace quennet {

namespace {

int RenameFolders(const Request& request) {
  // A record that cannot be kept as asked stops the run before the walk.
  KeptRecord record;
  if (!request.record_file.empty() && !MakeNamedRecord(request.record_file, record)) {
    return kUsage;
  }
  std::unique_ptr<WorkerPool> pool = StartJob(request.folders, true);
  if (!pool) {
    // Nothing was renamed, so nothing is left to keep.
    if (record.file) {
      std::u16string path = record.file->path();
      record.file.reset();
      RemoveFile(path);
    }
    return kIncomplete;
  }
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  Progress progress = StartProgress();
  WalkOptions walk;
  walk.tick = [&](std::size_t folders, std::size_t leaves) {
    if (ProgressDue(progress)) DrawProgress(progress, WalkProgressText(folders, leaves));
  };
  walk.pool = pool.get();
  walk.ignored = request.ignored;
  CollectLeafFolders(list, request.folders, problems, walk);
  ClearProgress(progress);
  for (const WalkProblem& problem : problems) {
    ReportWalkProblem(problem, problem.path == request.folders.front() ? request.folder_note : u"");
  }
  // Nothing keeps a terminal's lines: the run keeps them itself.
  if (!record.file && request.mode == Mode::kRename && !list.empty() && OutputIsTerminal()) {
    KeepRecordForTerminal(record);
  }
  RenameOptions options;
  options.windows_names = request.windows_names;
  options.ignored = request.ignored;
  return RenameAndClose(list, Job::kRun, request.mode, progress, *pool, !problems.empty(), options,
                        &record);
}

}  // namespace

int Run(const std::vector<std::u16string>& arguments) {
  UseUserLocale();
  SetAudience({UserReadsJapanese, CanShow, SystemErrorText});
  Request request = ParseArguments(arguments);
  WatchMemory(kIncomplete);
  // Texts that cannot be written fail like a record that cannot.
  switch (request.what) {
    case Request::kWrong: {
      std::error_code error = Write(Stream::kError, request.problem + u"\n");
      if (!error) error = Write(Stream::kError, UsageText());
      return error ? kIncomplete : kUsage;
    }
    case Request::kHelp:
      return Write(Stream::kOut, HelpText()) ? kIncomplete : kCompleted;
    case Request::kVersion:
      return Write(Stream::kOut, u"quennet " QUENNET_VERSION u"\n") ? kIncomplete : kCompleted;
    case Request::kRun:
      return RenameFolders(request);
    case Request::kUndo:
      return Undo(request);
  }
  return kUsage;
}

}  // namespace quennet
