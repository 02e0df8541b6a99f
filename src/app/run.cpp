// The whole run: the command line's request carried out.
#include "run.h"

#include "cli.h"
#include "console.h"
#include "finish.h"
#include "fs.h"
#include "kept.h"
#include "messages.h"
#include "out_of_memory.h"
#include "record_file.h"
#include "record_format.h"
#include "report.h"
#include "text.h"
#include "undo.h"
#include "walk.h"

namespace quennet {

namespace {

// The run proper: walks the folders the request names, then renames what
// the walk found.
int WalkAndRename(const Request& request, std::u16string_view program) {
  Job job;
  job.action = Action::kRun;
  job.mode = request.mode;
  StampJob(program, job);
  job.header.folders = request.folders;
  // A record that cannot be kept as asked stops the run before the walk.
  if (!request.record_file.empty() && !MakeNamedRecord(request.record_file, job)) {
    return kUsage;
  }
  if (!StartJob(request.folders, Workers::kForWalk, job)) {
    // Nothing was renamed, so nothing is left to keep.
    if (job.record.file) {
      std::u16string path = job.record.file->path();
      job.record.file.reset();
      RemoveRecordFile(path);
    }
    return kIncomplete;
  }
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  job.progress = StartProgress();
  WalkOptions walk;
  walk.tick = [&](std::size_t folders, std::size_t leaves) {
    if (ProgressDue(job.progress)) DrawProgress(job.progress, WalkProgressText(folders, leaves));
  };
  walk.pool = job.pool.get();
  walk.ignored = request.ignored;
  walk.stop = &job.stop;
  walk.preview = request.mode == Mode::kPreview;
  CollectLeafFolders(list, request.folders, problems, walk);
  ClearProgress(job.progress);
  for (const WalkProblem& problem : problems) {
    ReportWalkProblem(problem, problem.path == request.folders.front() ? request.folder_note : u"");
  }
  // Every run that renames keeps its record where --undo-kept finds it:
  // standard output may be a terminal, which keeps no line, or a pipe or a
  // file that misses some, and a run without one could not be taken back.
  if (request.mode == Mode::kRename && !list.empty()) {
    bool named = job.record.file != nullptr;
    std::u16string why;
    if (!KeepRecordInStateFolder(job, why)) {
      if (named) {
        ReportLine(Message::kCannotNoteRecord, why);
      } else {
        ReportLine(Message::kNoRecordNoRename, NoRecordText(why));
        return kIncomplete;
      }
    }
  }
  // The record says what failed in the walk too.
  if (job.record.file) {
    for (const WalkProblem& problem : problems) {
      job.record.file->Add(WalkProblemText(problem, ExactText));
    }
  }
  job.renames.windows_names = request.windows_names;
  job.renames.ignored = request.ignored;
  job.incomplete = !problems.empty();
  return RenameAndReport(list, job);
}

}  // namespace

int Run(std::u16string_view program, const std::vector<std::u16string>& arguments) {
  HoldClosedStandardStreams();
  std::u16string unset_locale = UseUserLocale();
  SetAudience({UserReadsJapanese, CanShow, SystemErrorText});
  if (!unset_locale.empty()) ReportLine(Message::kCannotSetLocale, Printable(unset_locale));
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
      return Print(HelpText());
    case Request::kVersion:
      return Print(u"quennet " QUENNET_VERSION u"\n");
    case Request::kListKept:
      return ListKeptRecords();
    case Request::kRun:
      return WalkAndRename(request, program);
    case Request::kUndo:
      return Undo(request, program);
  }
  return kUsage;
}

}  // namespace quennet
