// Taking a run back from its record.
#include "undo.h"

#include "console.h"
#include "finish.h"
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
  Job job;
  job.action = Action::kUndo;
  job.mode = request.mode;
  if (!StartJob({u"."}, Workers::kForRenamesAlone, job)) return kIncomplete;
  LeafFolderList list;
  RecordProblem problem;
  RecordCounts counts;
  std::u16string encoding;
  if (!ReadRecord(DecodeRecord(bytes, &encoding), list, problem, counts, job.pool.get())) {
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
  if (!request.record_file.empty() && !MakeNamedRecord(request.record_file, job.record)) {
    return kUsage;
  }
  job.progress = StartProgress();
  return FinishJob(list, job);
}

}  // namespace quennet
