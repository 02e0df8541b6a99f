// Writing the exact record.
#include "record_file.h"

#include "fs.h"
#include "record_format.h"
#include "utf8.h"

namespace quennet {

RecordFile::RecordFile(std::u16string path, std::unique_ptr<NewFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}

// Lines added since the last Sync are written all the same, in one piece, but
// not waited for.
RecordFile::~RecordFile() {
  if (!pending_.empty()) file_->Append(pending_);
}

std::unique_ptr<RecordFile> RecordFile::Create(std::u16string path, const RecordHeader& header,
                                               std::error_code& error) {
  std::unique_ptr<NewFile> file = NewFile::Create(path, error);
  if (!file) return nullptr;
  std::unique_ptr<RecordFile> record(new RecordFile(std::move(path), std::move(file)));
  record->pending_ = "\xEF\xBB\xBF";
  record->Add(std::u16string(kExactHeader) + u"\n" + HeaderLines(header));
  // The first line written now, so that a file that takes no line says so
  // before anything is renamed.
  error = record->file_->Append(record->pending_);
  record->pending_.clear();
  if (error) return nullptr;
  return record;
}

void RecordFile::Add(std::u16string_view line) {
  // The exact form leaves no unit that is no character: plain UTF-8. Line
  // ends are LF on every system, which every reader of the record takes.
  AppendEncodedName(line, pending_);
}

std::error_code RecordFile::Sync() {
  // One write for a window's lines: a write of each would cost more than
  // the renames they record.
  std::error_code error = file_->Append(pending_);
  pending_.clear();
  if (!error) error = file_->Sync();
  return error;
}

}  // namespace quennet
