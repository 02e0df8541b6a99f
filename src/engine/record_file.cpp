// Writing the exact record.
#include "record_file.h"

#include "fs.h"
#include "record_format.h"
#include "report.h"
#include "text.h"
#include "utf8.h"

namespace quennet {

void LetGoOfRecord(const std::u16string& path) {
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
  static_cast<void>(WaitSync());
  if (!failure_ && !pending_.empty()) static_cast<void>(file_->Append(pending_));
}

std::unique_ptr<RecordFile> RecordFile::Create(std::u16string path, const RecordHeader& header,
                                               std::error_code& error) {
  std::unique_ptr<NewFile> file = NewFile::Create(path, error);
  if (!file) return nullptr;
  std::unique_ptr<RecordFile> record = Over(path, std::move(file), header, error);
  // Made just now, and holding no whole line: a run asked again would find
  // it in its way.
  if (!record) LetGoOfRecord(path);
  return record;
}

std::unique_ptr<RecordFile> RecordFile::Over(std::u16string path, std::unique_ptr<NewFile> file,
                                             const RecordHeader& header, std::error_code& error) {
  std::unique_ptr<RecordFile> record(new RecordFile(std::move(path), std::move(file)));
  record->pending_ = "\xEF\xBB\xBF";
  record->Add(std::u16string(kExactHeader) + u"\n" + HeaderLines(header));
  // The first line written now, so that a file that takes no line says so
  // before anything is renamed.
  error = record->Write();
  if (error) return nullptr;
  return record;
}

void RecordFile::Add(std::u16string_view line) {
  // The exact form leaves no unit that is no character: plain UTF-8. Line
  // ends are LF on every system, which every reader of the record takes.
  AppendEncodedName(line, pending_);
}

std::error_code RecordFile::Write() {
  // One write for the lines of the renames done since the last, as
  // standard output's are written.
  if (!failure_ && !pending_.empty()) failure_ = file_->Append(pending_);
  pending_.clear();
  return failure_;
}

void RecordFile::StartSync() {
  // A failure of the last sync stays in failure_, for the next write.
  static_cast<void>(WaitSync());
  syncing_ = true;
  // The thread shares the file alone, which is not closed until WaitSync
  // has joined it; writes beside the sync are the system's to order.
  sync_thread_ = StartThread([this] { sync_error_ = file_->Sync(); });
  if (!sync_thread_) sync_error_ = file_->Sync();
}

std::error_code RecordFile::WaitSync() {
  if (!syncing_) return {};
  sync_thread_.reset();
  syncing_ = false;
  if (!failure_) failure_ = sync_error_;
  return sync_error_;
}

std::error_code RecordFile::Sync() {
  if (std::error_code error = WaitSync()) return error;
  if (std::error_code error = Write()) return error;
  failure_ = file_->Sync();
  return failure_;
}

}  // namespace quennet
