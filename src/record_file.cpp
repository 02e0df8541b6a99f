// Writing the exact record.
#include "record_file.h"

#include "os/fs.h"
#include "record_format.h"
#include "utf8.h"

namespace quennet {

RecordFile::RecordFile(std::u16string path, std::unique_ptr<NewFile> file)
    : path_(std::move(path)), file_(std::move(file)) {}

RecordFile::~RecordFile() = default;

std::unique_ptr<RecordFile> RecordFile::Create(std::u16string path, std::error_code& error) {
  std::unique_ptr<NewFile> file = NewFile::Create(path, error);
  if (!file) return nullptr;
  std::unique_ptr<RecordFile> record(new RecordFile(std::move(path), std::move(file)));
  error = record->file_->Append("\xEF\xBB\xBF");
  if (!error) error = record->Add(std::u16string(kExactHeader) + u"\n");
  if (error) return nullptr;
  return record;
}

std::error_code RecordFile::Add(std::u16string_view line) {
  // The exact form leaves no unit that is no character: plain UTF-8. Line
  // ends are LF on every system, which every reader of the record takes.
  return file_->Append(EncodeName(line));
}

std::error_code RecordFile::Sync() { return file_->Sync(); }

}  // namespace quennet
