// Taking a run back from its record.
#include "undo.h"

#include <algorithm>

#include "console.h"
#include "finish.h"
#include "fs.h"
#include "kept.h"
#include "path.h"
#include "record_format.h"
#include "record_locale.h"
#include "record_read.h"
#include "report.h"
#include "text.h"

namespace quennet {

int Undo(const Request& request, std::u16string_view program) {
  Job job;
  StampJob(program, job);
  std::u16string record = request.record;
  if (request.kept > 0) {
    bool listed = true;
    record = KeptRunPath(request.kept, listed);
    if (!listed) return kUsage;
    if (record.empty()) {
      ReportLine(Message::kNoSuchKeptRecord, DecimalText(static_cast<long long>(request.kept)));
      return kUsage;
    }
  }
  // Read whole before interrupts are watched: until then Ctrl+C ends a wait
  // for standard input, and nothing is renamed yet.
  std::string bytes;
  std::error_code error = record == u"-" ? ReadStandardInput(bytes) : ReadWholeFile(record, bytes);
  if (error) {
    ReportRecordProblem(record, 0, DescribeError(error));
    return kUsage;
  }
  bool relative = record != u"-" && RootLength(record) == 0;
  job.header.undo_of =
      relative && !job.header.started_in.empty() ? Joined(job.header.started_in, record) : record;
  job.action = Action::kUndo;
  job.mode = request.mode;
  // The folders of a record mostly lie where the undo starts.
  if (!StartJob({u"."}, Workers::kForRenamesAlone, job)) return kIncomplete;
  LeafFolderList list;
  RecordProblem problem;
  RecordCounts counts;
  std::u16string encoding;
  if (!ReadRecord(DecodeRecord(bytes, &encoding), list, problem, counts, job.pool.get())) {
    // A line that is none of ours may be one read in the wrong encoding.
    if (problem.foreign) problem.why += ReadAsText(encoding);
    ReportRecordProblem(record, problem.line, problem.why);
    return kUsage;
  }
  // What a write cut short left is not taken for a line: its rename stays.
  if (counts.cut_line > 0) {
    ReportLine(Message::kLastLineCut, RecordLineText(counts.cut_line));
    job.incomplete = true;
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
  if (!request.record_file.empty() && !MakeNamedRecord(request.record_file, job)) {
    return kUsage;
  }
  // Kept where standard output may miss lines, and where it takes back a
  // kept run, so that the list of kept records can tell that run undone.
  // The undo goes on without: what it takes back was recorded already.
  if (request.mode == Mode::kRename && !list.empty() &&
      (!OutputIsFile() || IsKeptRecord(job.header.undo_of))) {
    bool named = job.record.file != nullptr;
    std::u16string why;
    if (!KeepRecordInStateFolder(job, why)) {
      ReportLine(named ? Message::kCannotNoteRecord : Message::kCannotKeepRecord, why);
    }
  }
  job.progress = StartProgress();
  return FinishJob(list, job);
}

}  // namespace quennet
