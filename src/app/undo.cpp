// Taking a run back from its record.
#include "undo.h"

#include "job.h"
#include "console.h"
#include "fs.h"
#include "record_format.h"
#include "record_locale.h"
#include "record_read.h"
#include "report.h"
#include "text.h"

namespace quennet {

int Undo(const Request& request) {
  // Read whole before interrupts are watched: until then Ctrl+C ends a wait
  // for standard input, and nothing is renamed yet.
  std::string bytes;
  std::error_code error =
      request.record == u"-" ? ReadStandardInput(bytes) : ReadWholeFile(request.record, bytes);
  if (error) {
    ReportRecordProblem(request.record, 0, DescribeError(error));
    return kUsage;
  }
  // The folders of a record mostly lie where the undo starts.
  std::unique_ptr<WorkerPool> pool = StartJob({u"."}, false);
  if (!pool) return kIncomplete;
  LeafFolderList list;
  RecordProblem problem;
  RecordCounts counts;
  std::u16string encoding;
  if (!ReadRecord(DecodeRecord(bytes, &encoding), list, problem, counts, pool.get())) {
    // A line that is none of ours may be one read in the wrong encoding.
    if (problem.foreign) problem.why += ReadAsText(encoding);
    ReportRecordProblem(request.record, problem.line, problem.why);
    return kUsage;
  }
  // An undo run twice finds every folder back already: no failure.
  if (counts.already_back > 0) {
    ReportLine(Message::kAlreadyBack, DecimalText(static_cast<long long>(counts.already_back)));
  }
  if (counts.relative > 0 && counts.relative_missing * 2 > counts.relative) {
    ReportLine(Message::kUndoWhereTheRunStarted);
  }
  std::string().swap(bytes);
  // The undo's own record, once there is something to undo.
  KeptRecord kept;
  if (!request.record_file.empty() && !MakeNamedRecord(request.record_file, kept)) return kUsage;
  Progress progress = StartProgress();
  return RenameAndClose(list, Job::kUndo, request.mode, progress, *pool, false, {}, &kept);
}

}  // namespace quennet
