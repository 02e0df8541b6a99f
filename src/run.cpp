// The whole run: the command line's request carried out.
#include "run.h"

#include "cli.h"
#include "job.h"
#include "memory.h"
#include "messages.h"
#include "os/console.h"
#include "report.h"
#include "undo.h"
#include "walk.h"

namespace quennet {

namespace {

int RenameFolders(const Request& request) {
  std::unique_ptr<WorkerPool> pool = StartJob(request.folders, true);
  if (!pool) return kIncomplete;
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  Progress progress = StartProgress();
  auto tick = [&](std::size_t folders, std::size_t leaves) {
    if (ProgressDue(progress)) DrawProgress(progress, WalkProgressText(folders, leaves));
  };
  CollectLeafFolders(list, request.folders, problems, tick, pool.get(), request.ignored);
  ClearProgress(progress);
  for (const WalkProblem& problem : problems) {
    ReportWalkProblem(problem, problem.path == request.folders.front() ? request.folder_note : u"");
  }
  return RenameAndClose(list, Job::kRun, request.mode, progress, *pool, !problems.empty(),
                        request.windows_names);
}

}  // namespace

int Run(const std::vector<std::u16string>& arguments) {
  UseUserLocale();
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
