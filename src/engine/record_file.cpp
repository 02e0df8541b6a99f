// Writing the exact record.
#include "record_file.h"

#include "fs.h"
#include "record_format.h"
#include "report.h"
#include "text.h"
#include "utf8.h"

namespace quennet {

void RemoveRecordFile(const std::u16string& path) {
  if (std::error_code error = RemoveFile(path)) {
    ReportLine(Message::kRecordStays, Printable(path) + u": " + DescribeError(error));
  }
}

RecordFile::RecordFile(std::u16string path, std::unique_ptr<NewFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}

// Lines added since the last write are written all the same, in one piece,
// but not waited for.
RecordFile::~RecordFile() {
  // Nothing is left to tell a failure to.
  static_cast<void>(WaitAhead());
  if (!failure_ && !pending_.empty()) static_cast<void>(Append(pending_));
}

std::unique_ptr<RecordFile> RecordFile::Create(std::u16string path, const RecordHeader& header,
                                               std::error_code& error) {
  std::unique_ptr<NewFile> file = NewFile::Create(path, error);
  if (!file) return nullptr;
  std::unique_ptr<RecordFile> record = Over(path, std::move(file), header, error);
  // Made just now, and holding no whole line: a run asked again would find
  // it in its way.
  if (!record) RemoveRecordFile(path);
  return record;
}

std::unique_ptr<RecordFile> RecordFile::Over(std::u16string path, std::unique_ptr<NewFile> file,
                                             const RecordHeader& header, std::error_code& error) {
  std::unique_ptr<RecordFile> record(new RecordFile(std::move(path), std::move(file)));
  record->pending_ = "\xEF\xBB\xBF";
  RecordHeader ahead = header;
  ahead.lines_ahead = true;
  record->Add(std::u16string(kExactHeader) + u"\n" + HeaderLines(ahead));
  // The first line written now, so that a file that takes no line says so
  // before anything is renamed.
  error = record->Write();
  if (error) return nullptr;
  return record;
}

std::error_code RecordFile::Append(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(append_);
  return file_->Append(bytes);
}

void RecordFile::Add(std::u16string_view line) {
  // The exact form leaves no unit that is no character: plain UTF-8. Line
  // ends are LF on every system, which every reader of the record takes.
  AppendEncodedName(line, pending_);
}

void RecordFile::AddAhead(std::u16string_view line) { AppendEncodedName(line, ahead_); }

std::error_code RecordFile::Write() {
  // One write for the lines of the renames done since the last, as
  // standard output's are written.
  if (!failure_ && !pending_.empty()) failure_ = Append(pending_);
  pending_.clear();
  return failure_;
}

void RecordFile::WriteAhead() {
  ahead_error_ = ahead_writing_.empty() ? std::error_code() : Append(ahead_writing_);
  if (!ahead_error_) ahead_error_ = file_->Sync();
}

bool RecordFile::TakeAhead() {
  // A failure of the work before stays in failure_, which this one gives.
  static_cast<void>(WaitAhead());
  started_ = true;
  ahead_writing_.swap(ahead_);
  ahead_.clear();
  // A file that failed takes no more: the renames of these lines never start.
  ahead_error_ = failure_;
  return !failure_;
}

void RecordFile::StartAhead() {
  if (!TakeAhead()) return;
  // The thread shares the file alone, which is not closed until WaitAhead
  // has joined it; its write takes turns with Write's, and a sync takes
  // whatever was written before it began.
  ahead_thread_ = StartThread([this] { WriteAhead(); });
  if (!ahead_thread_) WriteAhead();
}

std::error_code RecordFile::PutAhead() {
  if (TakeAhead()) WriteAhead();
  return WaitAhead();
}

std::error_code RecordFile::WaitAhead() {
  if (!started_) return {};
  ahead_thread_.reset();
  started_ = false;
  ahead_writing_.clear();
  if (!failure_) failure_ = ahead_error_;
  return ahead_error_;
}

std::error_code RecordFile::Sync() {
  if (std::error_code error = WaitAhead()) return error;
  if (std::error_code error = Write()) return error;
  failure_ = file_->Sync();
  return failure_;
}

}  // namespace quennet
