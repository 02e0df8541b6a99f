// Taking a run back from its record.
#include "undo.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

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
#include "utf8.h"

namespace quennet {

namespace {

// Reads the rename lines of the record at `path` ("-": standard input)
// into `renames`: a piece at a time in UTF-8 where it says so itself and
// the user names no encoding; else whole, in the encoding the user names,
// where the guess would be wrong (on Windows the locale cannot choose
// another code page for one run), or as guessed. False, with the line
// written, where it cannot be read or is no record to undo.
bool ReadLinesOf(const std::u16string& path, RecordRenames& renames) {
  std::error_code error;
  std::unique_ptr<FileReader> reader = FileReader::Open(path, error);
  // Enough of its start to tell its mark.
  std::string bytes;
  for (std::string piece; reader && bytes.size() < 3;) {
    if ((error = reader->Read(piece, std::size_t{1} << 16)) || piece.empty()) break;
    bytes += piece;
  }
  if (error) {
    ReportRecordProblem(path, 0, DescribeError(error));
    return false;
  }
  const char* named = std::getenv("QUENNET_RECORD_ENCODING");
  bool by_name = named && *named;
  RecordProblem problem;
  std::u16string encoding = u"UTF-8";
  bool read;
  if (!by_name && IsUtf8Record(bytes)) {
    read = ReadUtf8RenameLines(*reader, std::string(Utf8RecordText(bytes)), renames, problem);
  } else {
    for (std::string piece;
         !(error = reader->Read(piece, std::size_t{1} << 20)) && !piece.empty();) {
      bytes += piece;
    }
    if (error) {
      ReportRecordProblem(path, 0, DescribeError(error));
      return false;
    }
    std::u16string text;
    if (!by_name) {
      text = DecodeRecord(bytes, &encoding);
    } else if (!DecodeRecordIn(bytes, named, text, encoding)) {
      ReportRecordProblem(
          path, 0, std::u16string(Say(Message::kNoSuchEncoding)) + Printable(DecodeName(named)));
      return false;
    }
    std::string().swap(bytes);
    read = ReadRenameLines(text, renames, problem);
  }
  if (read) return true;
  // A line that is none of ours may be one read in the wrong encoding.
  if (problem.foreign) problem.why += ReadAsText(encoding);
  ReportRecordProblem(path, problem.line, problem.why);
  return false;
}

// Says what the record's lines found besides their candidates; true where
// the undo cannot be complete: a last line cut short, whose rename stays.
bool ReportCounts(const RecordCounts& counts) {
  if (counts.cut_line > 0) ReportLine(Message::kLastLineCut, RecordLineText(counts.cut_line));
  // An undo run twice finds every folder back already: no failure.
  if (counts.already_back > 0) {
    ReportLine(Message::kAlreadyBack, DecimalText(static_cast<long long>(counts.already_back)));
  }
  if (counts.relative > 0 && counts.relative_missing * 2 > counts.relative) {
    ReportLine(Message::kUndoWhereTheRunStarted);
  }
  return counts.cut_line > 0;
}

}  // namespace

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
  // Read before interrupts are watched: until then Ctrl+C ends a wait for
  // standard input, and nothing is renamed yet.
  RecordRenames renames;
  if (!ReadLinesOf(record, renames)) return kUsage;
  bool relative = record != u"-" && RootLength(record) == 0;
  job.header.undo_of =
      relative && !job.header.started_in.empty() ? Joined(job.header.started_in, record) : record;
  job.action = Action::kUndo;
  job.mode = request.mode;
  // The folders of a record mostly lie where the undo starts.
  if (!StartJob({u"."}, Workers::kForRenamesAlone, job)) return kIncomplete;
  RecordProblem problem;
  LeafFolderList list;
  RecordCounts counts;
  if (!FindCandidates(renames, list, problem, counts, job.pool.get())) {
    ReportRecordProblem(record, problem.line, problem.why);
    return kUsage;
  }
  // The candidates hold their own names and folders.
  renames = RecordRenames();
  job.incomplete = ReportCounts(counts);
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
  return RenameAndReport(list, job);
}

}  // namespace quennet
